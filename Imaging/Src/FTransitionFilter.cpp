/*
 * Turns a table of nine transitions into registered filters, and a filter's inputs into the
 * picture for one moment of its transition. Register walks the table, builds one attribute set
 * from the flags of an entry and gives the registry a maker that shares the set with the filters
 * it creates. OutputImage later reads the inputs back by name, so a name declared in
 * TransitionAttributes has to match the one read there. The drawing is left to FTransitionImage,
 * which receives the pictures and a plain block of parameters.
 */
#include "FTransitionFilter.h"

#include <cmath>

#include "FLocalizedString.h"

namespace
{
using TransitionKind = FTransitionImage::Kind;

// The flags decide which optional inputs TransitionAttributes declares. OutputImage asks for the
// declared extent and center again, so changing those flags also changes which rectangle and
// centre the transition uses.
struct TransitionEntry
{
    const char* name;
    TransitionKind kind;
    bool extent;
    bool center;
    bool mask;
    bool shading;
    bool backside;
    bool fold;  // radius and angle
};

// The transitions in the order of their names.
constexpr TransitionEntry kTransitionEntries[] = {
    {"CIPageCurlTransition", TransitionKind::kPageCurl, true, false, false, true, true, true},
    {"LVBarsTransition", TransitionKind::kBars, true, false, false, false, false, false},
    {"LVDissolveTransition", TransitionKind::kDissolve, false, false, false, false, false, false},
    {"LVFlashTransition", TransitionKind::kFlash, true, true, false, false, false, false},
    {"LVIrisTransition", TransitionKind::kIris, true, true, false, false, false, false},
    {"LVMaskTransition", TransitionKind::kMask, false, false, true, false, false, false},
    {"LVPushTransition", TransitionKind::kPush, true, false, false, false, false, false},
    {"LVRippleTransition", TransitionKind::kRipple, true, true, false, true, false, false},
    {"LVWipeTransition", TransitionKind::kWipe, true, false, false, false, false, false},
};

// The two pictures and inputTime are declared whatever the flags say. LVDissolveTransition, with
// no flag set, ends up with three inputs, CIPageCurlTransition with eight.
std::shared_ptr<const FFilterAttributes> TransitionAttributes(const TransitionEntry& entry)
{
    auto a = std::make_shared<FFilterAttributes>();
    a->displayName = FLocalizedString::GetUTF8(entry.name);
    a->categories = {FFilterCategory::kTransition, FFilterCategory::kVideo, FFilterCategory::kStillImage,
                     FFilterCategory::kBuiltIn};
    a->inputs.push_back(FFilterInputAttributes::ImageInput());
    a->inputs.push_back(FFilterInputAttributes::Of("inputTargetImage", FFilterAttributeClass::kImage));
    // The size the transitions take when nobody gives them one.
    const FFilterVector defaultExtent(0.0, 0.0, 300.0, 300.0);
    if (entry.mask)
        a->inputs.push_back(FFilterInputAttributes::Of("inputMaskImage", FFilterAttributeClass::kImage));
    if (entry.backside)
        a->inputs.push_back(FFilterInputAttributes::Of("inputBacksideImage", FFilterAttributeClass::kImage));
    if (entry.shading)
        a->inputs.push_back(FFilterInputAttributes::Of("inputShadingImage", FFilterAttributeClass::kImage));
    if (entry.extent)
        a->inputs.push_back(FFilterInputAttributes::Of("inputExtent", FFilterAttributeClass::kVector, defaultExtent));
    if (entry.center)
        a->inputs.push_back(
            FFilterInputAttributes::Of("inputCenter", FFilterAttributeClass::kVector, FFilterVector(150.0, 150.0)));
    a->inputs.push_back(
        FFilterInputAttributes::Number("inputTime", FFilterInputType::kScalar, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0));
    if (entry.fold)
    {
        // The angle is in radians: FTransitionImage passes it straight to cos and sin to get the
        // direction of the fold.
        a->inputs.push_back(FFilterInputAttributes::Number("inputAngle", FFilterInputType::kScalar, std::nullopt,
                                                           std::nullopt, -3.141592653589793, 3.141592653589793, 0.0,
                                                           0.0));
        // The fold needs a cylinder of some size, so FTransitionImage raises a radius below 1 to 1
        // when it draws.
        a->inputs.push_back(FFilterInputAttributes::Number("inputRadius", FFilterInputType::kDistance, 0.01,
                                                           std::nullopt, 0.01, 400.0, 100.0, 100.0));
    }
    return a;
}
} // namespace

void FTransitionFilter::Register(FFilterRegistry& registry)
{
    for (const TransitionEntry& entry : kTransitionEntries)
    {
        auto attributes = TransitionAttributes(entry);
        const std::string name = entry.name;
        const TransitionKind kind = entry.kind;
        // The maker holds its own copies of the name and kind and a share of the attributes, so it
        // does not depend on the loop's variables.
        registry.Register(
            name, [name, kind, attributes] { return std::make_unique<FTransitionFilter>(name, kind, attributes); },
            attributes);
    }
}

FTransitionFilter::FTransitionFilter(std::string name, FTransitionImage::Kind kind,
                                     std::shared_ptr<const FFilterAttributes> attributes)
    : FFilter(std::move(name), std::move(attributes)), m_eKind(kind)
{
}

std::shared_ptr<const FFilterImage> FTransitionFilter::OutputImage() const
{
    FTransitionImage::Inputs inputs;
    inputs.source = Image("inputImage");
    inputs.target = Image("inputTargetImage");
    if (!inputs.source || !inputs.target)
        return nullptr;
    // These three may be null. A missing mask turns the mask transition into a dissolve, and a
    // missing back side shows the page's own picture, dimmed.
    inputs.mask = Image("inputMaskImage");
    inputs.shading = Image("inputShadingImage");
    inputs.backside = Image("inputBacksideImage");
    FTransitionImage::Params params;
    params.kind = m_eKind;
    params.time = Number("inputTime");
    // FTransitionImage clamps the time without testing it, which would turn a NaN into 0 and an
    // infinity into one of the ends, so such a time is refused here.
    if (!std::isfinite(params.time))
        return nullptr;
    // Without an extent input the transition plays over the source.
    params.extent = Attributes().Input("inputExtent") != nullptr ? Vector("inputExtent").AsRect()
                                                                   : inputs.source->Extent();
    // The fallback is the middle of the extent, so the extent has to be settled first. An extent
    // of 0, 0, 300, 300 gives the centre 150, 150.
    params.center = Attributes().Input("inputCenter") != nullptr
                        ? FPointF{Vector("inputCenter").X(), Vector("inputCenter").Y()}
                        : FPointF{params.extent.MidX(), params.extent.MidY()};
    // The page curl alone uses the radius and angle; the other kinds carry these fallbacks unused.
    params.radius = Number("inputRadius", 100.0);
    params.angle = Number("inputAngle", 0.0);
    return FTransitionImage::Make(std::move(inputs), params);
}
