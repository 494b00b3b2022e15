// The slide show's transitions, listed under FFilterCategory::kTransition:
// "LVDissolveTransition", "LVWipeTransition", "LVBarsTransition",
// "LVPushTransition", "LVIrisTransition", "LVFlashTransition",
// "LVRippleTransition", "LVMaskTransition" and "CIPageCurlTransition". Each
// takes "inputImage" (the source), "inputTargetImage" and "inputTime"
// (0 .. 1), and some of "inputExtent", "inputCenter", "inputMaskImage",
// "inputShadingImage", "inputBacksideImage", "inputRadius" and
// "inputAngle". Their display names come from the strings table, under the
// filter's name.
#pragma once

#include "FFilter.h"
#include "FFilterRegistry.h"
#include "FTransitionImage.h"

class FTransitionFilter final : public FFilter
{
public:
    static void Register(FFilterRegistry& registry);

    FTransitionFilter(std::string name, FTransitionImage::Kind kind, std::shared_ptr<const FFilterAttributes> attributes);
    std::shared_ptr<const FFilterImage> OutputImage() const override;

private:
    FTransitionImage::Kind m_eKind;
};
