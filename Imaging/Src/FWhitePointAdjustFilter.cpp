/*
 * Scales the linear red, green and blue of an image by three gains decoded from a colour.
 * OutputImage reads the filter's image and colour and hands both to a point image, whose operation
 * multiplies runs of pixels. The gains are fixed when the operation is made, so a colour set later
 * shows only in a new output image.
 */
#include "FWhitePointAdjustFilter.h"

#include "FFilterPointImage.h"
#include "FSRGBTransfer.h"

namespace
{
std::shared_ptr<const FFilterAttributes> WhitePointAdjustAttributes()
{
    // Built on the first call and shared from then on by the registration and the instances.
    static const auto attributes = [] {
        auto a = std::make_shared<FFilterAttributes>();
        a->displayName = "White Point Adjust";
        a->categories = {FFilterCategory::kColorAdjustment, FFilterCategory::kVideo, FFilterCategory::kStillImage,
                         FFilterCategory::kInterlaced, FFilterCategory::kNonSquarePixels, FFilterCategory::kBuiltIn};
        a->inputs = {FFilterInputAttributes::ImageInput(),
                     FFilterInputAttributes::Of("inputColor", FFilterAttributeClass::kColor, FFilterColor::White())};
        return std::shared_ptr<const FFilterAttributes>(a);
    }();
    return attributes;
}

class WhitePointOp final : public FFilterPointOp
{
public:
    // Decoding happens once here, which leaves the loop with plain multiplications. A component of
    // 0.5 becomes a gain of about 0.214.
    explicit WhitePointOp(const FFilterColor& color)
        : m_fR(FSRGBTransfer::Decode(color.Red())), m_fG(FSRGBTransfer::Decode(color.Green())),
          m_fB(FSRGBTransfer::Decode(color.Blue()))
    {
    }

    // Alpha stays as it is. The colour is premultiplied, and scaling it gives the same result as
    // scaling the plain colour, so there is no division by alpha.
    void Apply(float* rgba, int count) const override
    {
        const float r = m_fR;
        const float g = m_fG;
        const float b = m_fB;
        for (int i = 0; i < count; ++i, rgba += 4)
        {
            rgba[0] *= r;
            rgba[1] *= g;
            rgba[2] *= b;
        }
    }

private:
    float m_fR;
    float m_fG;
    float m_fB;
};
} // namespace

void FWhitePointAdjustFilter::Register(FFilterRegistry& registry)
{
    registry.Register(kName, [] { return std::make_unique<FWhitePointAdjustFilter>(); }, WhitePointAdjustAttributes());
}

FWhitePointAdjustFilter::FWhitePointAdjustFilter() : FFilter(kName, WhitePointAdjustAttributes())
{
}

std::shared_ptr<const FFilterImage> FWhitePointAdjustFilter::OutputImage() const
{
    return FFilterPointImage::Make(Image(), std::make_shared<WhitePointOp>(Color("inputColor")));
}
