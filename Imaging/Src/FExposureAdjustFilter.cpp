/*
 * Brightens or darkens an image by a power of two. OutputImage turns the exposure value into one
 * gain, and the point operation multiplies the three colour channels by it, pixel by pixel and in
 * place.
 */
#include "FExposureAdjustFilter.h"

#include <cmath>

#include "FFilterPointImage.h"

namespace
{
std::shared_ptr<const FFilterAttributes> ExposureAdjustAttributes()
{
    static const auto attributes = [] {
        auto a = std::make_shared<FFilterAttributes>();
        a->displayName = "Exposure Adjust";
        a->categories = {FFilterCategory::kColorAdjustment, FFilterCategory::kVideo, FFilterCategory::kStillImage,
                         FFilterCategory::kInterlaced, FFilterCategory::kNonSquarePixels, FFilterCategory::kBuiltIn};
        a->inputs = {FFilterInputAttributes::ImageInput(),
                     FFilterInputAttributes::Number("inputEV", FFilterInputType::kScalar, std::nullopt, std::nullopt,
                                                    -10.0, 10.0, 0.0, 0.0)};
        return std::shared_ptr<const FFilterAttributes>(a);
    }();
    return attributes;
}

class ExposureOp final : public FFilterPointOp
{
public:
    explicit ExposureOp(float gain) : m_fGain(gain) {}

    // Alpha stays as it is. Scaling premultiplied colour equals scaling the plain colour and
    // premultiplying afterwards, so no division by alpha is needed. Results above 1 are not
    // clamped here.
    void Apply(float* rgba, int count) const override
    {
        const float gain = m_fGain;
        for (int i = 0; i < count; ++i, rgba += 4)
        {
            rgba[0] *= gain;
            rgba[1] *= gain;
            rgba[2] *= gain;
        }
    }

private:
    float m_fGain;
};
} // namespace

void FExposureAdjustFilter::Register(FFilterRegistry& registry)
{
    registry.Register(kName, [] { return std::make_unique<FExposureAdjustFilter>(); }, ExposureAdjustAttributes());
}

FExposureAdjustFilter::FExposureAdjustFilter() : FFilter(kName, ExposureAdjustAttributes())
{
}

std::shared_ptr<const FFilterImage> FExposureAdjustFilter::OutputImage() const
{
    // The gain is computed once per output image: 0 gives 1 (no change), 1 gives 2 and −2 gives
    // 0.25.
    return FFilterPointImage::Make(Image(), std::make_shared<ExposureOp>(
                                                static_cast<float>(std::exp2(Number("inputEV")))));
}
