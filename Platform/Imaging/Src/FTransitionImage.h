// The frames of the slide show's transitions: an image that shows its
// source at time 0, its target at time 1, and a blend, wipe, push, iris,
// flash, ripple, mask or page fold in between. Rows are computed in the
// filters' linear light from rows of the inputs (source and target at the
// same columns, or shifted for the push); the page fold and the ripple's
// shading read their images at any position through samplers.
#pragma once

#include <memory>

#include "FFilterRowImage.h"
#include "FTransitionSampler.h"

class FTransitionImage final : public FFilterRowImage
{
public:
    enum class Kind
    {
        kDissolve,
        kWipe,
        kBars,
        kPush,
        kIris,
        kFlash,
        kRipple,
        kMask,
        kPageCurl,
    };

    struct Params
    {
        Kind kind = Kind::kDissolve;
        double time = 0.0;  // 0 .. 1 (clamped)
        FRectF extent;      // where the transition plays
        FPointF center;     // of the iris, the flash and the ripple
        double radius = 100.0;  // of the page's fold
        double angle = 0.0;     // of the page's fold, radians
    };

    struct Inputs
    {
        std::shared_ptr<const FFilterImage> source;
        std::shared_ptr<const FFilterImage> target;
        std::shared_ptr<const FFilterImage> mask;      // the mask transition's
        std::shared_ptr<const FFilterImage> shading;   // the ripple's and the fold's light
        std::shared_ptr<const FFilterImage> backside;  // the folded page's back
    };

    // Null without a source or a target, or with an extent that is not a
    // finite rectangle of positive size.
    static std::shared_ptr<const FFilterImage> Make(Inputs inputs, const Params& params);

    FTransitionImage(Inputs inputs, const Params& params, FRectF extent);

    std::unique_ptr<Reader> MakeReader(long x, int count) const override;

    const Inputs& InputImages() const { return m_Inputs; }
    const Params& Parameters() const { return m_Params; }
    // The farthest distance from the centre to a corner of the extent.
    double FarthestCorner() const { return m_dFarthest; }
    const FTransitionSampler* SourceSampler() const { return m_pSource.get(); }
    const FTransitionSampler* BacksideSampler() const { return m_pBackside.get(); }
    const FTransitionSampler* ShadingSampler() const { return m_pShading.get(); }

private:
    Inputs m_Inputs;
    Params m_Params;
    double m_dFarthest = 0.0;
    std::unique_ptr<FTransitionSampler> m_pSource;
    std::unique_ptr<FTransitionSampler> m_pBackside;
    std::unique_ptr<FTransitionSampler> m_pShading;
};
