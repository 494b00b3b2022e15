/*
 * Adjusts saturation, brightness and contrast of an image on its sRGB-encoded values. OutputImage
 * reads the three numbers, packs them into a point operation and pairs that with the input image;
 * the arithmetic itself sits in Apply, which rewrites runs of linear premultiplied RGBA floats in
 * place. Registration and the constructor take the same attribute object.
 */
#include "FColorControlsFilter.h"

#include "FFilterPointImage.h"
#include "FSRGBTransfer.h"

namespace
{
std::shared_ptr<const FFilterAttributes> ColorControlsAttributes()
{
    // Built on the first call and kept, so that all filters of this kind point at one attribute
    // object.
    static const auto attributes = [] {
        auto a = std::make_shared<FFilterAttributes>();
        a->displayName = "Color Controls";
        a->categories = {FFilterCategory::kColorAdjustment, FFilterCategory::kVideo, FFilterCategory::kStillImage,
                         FFilterCategory::kInterlaced, FFilterCategory::kNonSquarePixels, FFilterCategory::kBuiltIn};
        a->inputs = {
            FFilterInputAttributes::ImageInput(),
            FFilterInputAttributes::Number("inputSaturation", FFilterInputType::kScalar, 0.0, std::nullopt, 0.0, 2.0,
                                           1.0, 1.0),
            FFilterInputAttributes::Number("inputBrightness", FFilterInputType::kScalar, -1.0, std::nullopt, -1.0,
                                           1.0, 0.0, 0.0),
            FFilterInputAttributes::Number("inputContrast", FFilterInputType::kScalar, 0.25, std::nullopt, 0.25, 4.0,
                                           1.0, 1.0)};
        return std::shared_ptr<const FFilterAttributes>(a);
    }();
    return attributes;
}

class ColorControlsOp final : public FFilterPointOp
{
public:
    ColorControlsOp(float saturation, float brightness, float contrast)
        : m_fSaturation(saturation), m_fBrightness(brightness), m_fContrast(contrast)
    {
    }

    // Keeps its working data on the stack and changes no member, so one operation can serve
    // several calls at once.
    void Apply(float* rgba, int count) const override
    {
        // Channel planes of up to kChunk pixels, so that the curves run as
        // vector instructions over whole planes.
        constexpr int kChunk = 256;
        float planes[3 * kChunk];
        float alpha[kChunk];
        const float saturation = m_fSaturation;
        // (v + brightness − 0.5) × contrast + 0.5 as one multiply-add.
        const float offset = (m_fBrightness - 0.5f) * m_fContrast + 0.5f;
        const float contrast = m_fContrast;
        for (int first = 0; first < count; first += kChunk)
        {
            const int n = count - first < kChunk ? count - first : kChunk;
            float* pixels = rgba + static_cast<std::ptrdiff_t>(first) * 4;
            float* r = planes;
            // The planes are packed by n, not by kChunk, so that one call on 3 * n values covers
            // all three. For a count of 300 the second chunk has n = 44, with planes at 0, 44 and
            // 88.
            float* g = planes + n;
            float* b = planes + 2 * n;
            for (int i = 0; i < n; ++i)
            {
                const float a = pixels[i * 4 + 3];
                alpha[i] = a;
                // The curve is not linear, so it needs colour without alpha; the test keeps a zero
                // alpha out of the division.
                const float unpremultiply = a > 0.0f ? 1.0f / a : 0.0f;
                r[i] = pixels[i * 4] * unpremultiply;
                g[i] = pixels[i * 4 + 1] * unpremultiply;
                b[i] = pixels[i * 4 + 2] * unpremultiply;
            }
            FSRGBTransfer::EncodeArray(planes, planes, 3 * n);
            for (int i = 0; i < n; ++i)
            {
                const float luma = 0.2125f * r[i] + 0.7154f * g[i] + 0.0721f * b[i];
                // Saturation is luma + (v − luma) × saturation, folded into one factor for v and
                // one shared base. With saturation 1, brightness 0.1 and contrast 2 the offset is
                // −0.3, so v = 0.5 gives 0.5 × 2 − 0.3 = 0.7.
                const float base = luma * (1.0f - saturation) * contrast + offset;
                r[i] = r[i] * (saturation * contrast) + base;
                g[i] = g[i] * (saturation * contrast) + base;
                b[i] = b[i] * (saturation * contrast) + base;
            }
            FSRGBTransfer::DecodeArray(planes, planes, 3 * n);
            for (int i = 0; i < n; ++i)
            {
                // A pixel of alpha 0 stays (0, 0, 0, 0).
                const float a = alpha[i] > 0.0f ? alpha[i] : 0.0f;
                // Back to linear premultiplied form, as the pixels came in; a negative or NaN
                // alpha is written as 0.
                pixels[i * 4] = r[i] * a;
                pixels[i * 4 + 1] = g[i] * a;
                pixels[i * 4 + 2] = b[i] * a;
                pixels[i * 4 + 3] = a;
            }
        }
    }

private:
    float m_fSaturation;
    float m_fBrightness;
    float m_fContrast;
};
} // namespace

void FColorControlsFilter::Register(FFilterRegistry& registry)
{
    registry.Register(kName, [] { return std::make_unique<FColorControlsFilter>(); }, ColorControlsAttributes());
}

FColorControlsFilter::FColorControlsFilter() : FFilter(kName, ColorControlsAttributes())
{
}

std::shared_ptr<const FFilterImage> FColorControlsFilter::OutputImage() const
{
    // Number returns a set value as it is, so no range is enforced here.
    return FFilterPointImage::Make(Image(), std::make_shared<ColorControlsOp>(
                                                static_cast<float>(Number("inputSaturation")),
                                                static_cast<float>(Number("inputBrightness")),
                                                static_cast<float>(Number("inputContrast"))));
}
