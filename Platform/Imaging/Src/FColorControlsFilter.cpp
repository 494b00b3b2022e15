/*
 * Adjusts the saturation, brightness and contrast of an image, one pixel at a time. The pixels
 * arrive and leave as premultiplied linear floats, but the arithmetic runs on sRGB-encoded values,
 * so Apply takes the alpha out, encodes, adjusts, decodes and multiplies the alpha back in.
 * OutputImage reads the numbers once into a ColorControlsOp and hands it with the input image to
 * FFilterPointImage, so the op holds no link to the filter.
 */
#include "FColorControlsFilter.h"

#include "FFilterPointImage.h"
#include "FSRGBTransfer.h"

namespace
{
std::shared_ptr<const FFilterAttributes> ColorControlsAttributes()
{
    // Built on the first call and then shared, so the registry entry and every filter instance
    // point at the same attributes.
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

    void Apply(float* rgba, int count) const override
    {
        // Fetched once per call, so the pixel loop does not go through the table accessor for
        // every channel.
        const float* encode = FSRGBTransfer::EncodeSteps();
        const float* decode = FSRGBTransfer::DecodeSteps();
        const float saturation = m_fSaturation;
        // (v + brightness − 0.5) × contrast + 0.5 as one multiply-add.
        const float offset = (m_fBrightness - 0.5f) * m_fContrast + 0.5f;
        const float contrast = m_fContrast;
        for (int i = 0; i < count; ++i, rgba += 4)
        {
            const float a = rgba[3];
            // Written as a negation so that a NaN alpha is also cleared, and the division below
            // cannot meet a zero.
            if (!(a > 0.0f))
            {
                rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
                continue;
            }
            const float unpremultiply = a == 1.0f ? 1.0f : 1.0f / a;
            float e[3];
            for (int c = 0; c < 3; ++c)
                e[c] = FSRGBTransfer::Lookup(encode, rgba[c] * unpremultiply, &FSRGBTransfer::Encode);
            const float luma = 0.2125f * e[0] + 0.7154f * e[1] + 0.0721f * e[2];
            for (int c = 0; c < 3; ++c)
            {
                // With saturation 1, brightness 0.1 and contrast 2 the offset is -0.3, so an
                // encoded 0.6 becomes 1.2 - 0.3 = 0.9. The result is not clamped: outside 0 .. 1
                // Lookup falls back to the exact curve.
                const float v = (luma + saturation * (e[c] - luma)) * contrast + offset;
                rgba[c] = FSRGBTransfer::Lookup(decode, v, &FSRGBTransfer::Decode) * a;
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
    return FFilterPointImage::Make(Image(), std::make_shared<ColorControlsOp>(
                                                static_cast<float>(Number("inputSaturation")),
                                                static_cast<float>(Number("inputBrightness")),
                                                static_cast<float>(Number("inputContrast"))));
}
