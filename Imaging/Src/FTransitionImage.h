// The frames of the slide show's transitions: an image that shows its
// source at time 0, its target at time 1, and a blend, wipe, push, iris,
// flash, ripple, mask or page fold in between. Rows are computed in the
// filters' linear light from rows of the inputs (source and target at the
// same columns, or shifted for the push); the page fold and the ripple's
// shading read their images at any position through samplers.
//
// When the source and the target (and the mask or back side they use) are
// 8-bit sRGB pictures, frames also come by the quick road (MakeReader8):
// integer blends of the encoded bytes of pictures prepared once per image
// (FTransitionPlane), light added in linear light only where a transition
// lights its pixels. Its frames in between differ slightly in tone from
// the linear road's; both give the source at 0 and the target at 1.
#pragma once

#include <memory>
#include <vector>

#include "FFilterRowImage.h"
#include "FTransitionPlane.h"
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
    // Null unless the pictures the transition reads are 8-bit sRGB.
    std::unique_ptr<Reader8> MakeReader8(long x, int count) const override;

    // Where a pixel of the page fold lies and what it shows.
    struct CurlPoint
    {
        enum class What
        {
            kTarget,  // the target, where the page has gone
            kFlat,    // the page lying flat, at (x, y) of the page
            kFront,   // the page's front under the cylinder at (x, y), dimmed by `value`
            kBack,    // the page's back at (x, y), lit by `value` (0 .. 1)
        };
        What what = What::kTarget;
        double x = 0.0;
        double y = 0.0;
        float value = 0.0f;
    };
    CurlPoint CurlAt(double px, double py) const;
    // How far (px, py) lies past the fold line, and the fold's radius:
    // beyond the radius the target shows.
    double CurlDistance(double px, double py) const { return px * m_dCurlX + py * m_dCurlY - m_dFold; }
    double CurlRadius() const { return m_dCurlRadius; }
    // The fold's direction, and whether a point lies on the page (the source).
    double CurlX() const { return m_dCurlX; }
    double CurlY() const { return m_dCurlY; }
    bool OnPage(double x, double y) const
    {
        return x >= m_PageExtent.x && x < m_PageExtent.MaxX() && y >= m_PageExtent.y && y < m_PageExtent.MaxY();
    }
    // The shading image's light along its middle row at `u` (0 .. 1 of its
    // width); without one, a highlight in the middle.
    float LightAt(float u) const;
    // The ripple's light at `u`: the shading's, or 0.5 without one.
    float RippleLightAt(float u) const;

    const Inputs& InputImages() const { return m_Inputs; }
    const Params& Parameters() const { return m_Params; }
    // The farthest distance from the centre to a corner of the extent.
    double FarthestCorner() const { return m_dFarthest; }
    const FTransitionSampler* SourceSampler() const { return m_pSource.get(); }
    const FTransitionSampler* BacksideSampler() const { return m_pBackside.get(); }
    const FTransitionSampler* ShadingSampler() const { return m_pShading.get(); }
    const FTransitionPlane* SourcePlane() const { return m_pSourcePlane.get(); }
    const FTransitionPlane* TargetPlane() const { return m_pTargetPlane.get(); }
    const FTransitionPlane* MaskPlane() const { return m_pMaskPlane.get(); }
    const FTransitionPlane* BacksidePlane() const { return m_pBacksidePlane.get(); }
    // The flash's and the ripple's light on the quick road: opaque pixels'
    // bytes under 256 levels of added light from LightLow8() by
    // LightStep8() (entry level · 256 + byte); empty for the others and
    // while nothing is lit.
    const std::vector<std::uint8_t>& LightTable8() const { return m_LightTable8; }
    float LightLow8() const { return m_fLightLow; }
    float LightStep8() const { return m_fLightStep; }

private:
    Inputs m_Inputs;
    Params m_Params;
    double m_dFarthest = 0.0;
    std::unique_ptr<FTransitionSampler> m_pSource;
    std::unique_ptr<FTransitionSampler> m_pBackside;
    std::unique_ptr<FTransitionSampler> m_pShading;
    std::vector<float> m_ShadingProfile;  // LightAt at 0, 1/256 .. 1
    // The page fold: its direction, radius and where the fold line lies.
    double m_dCurlX = 1.0;
    double m_dCurlY = 0.0;
    double m_dCurlRadius = 100.0;
    double m_dFold = 0.0;
    FRectF m_PageExtent;
    // The quick road's pictures, null where an input is not 8-bit sRGB.
    std::shared_ptr<const FTransitionPlane> m_pSourcePlane;
    std::shared_ptr<const FTransitionPlane> m_pTargetPlane;
    std::shared_ptr<const FTransitionPlane> m_pMaskPlane;
    std::shared_ptr<const FTransitionPlane> m_pBacksidePlane;
    bool m_bQuick = false;
    std::vector<std::uint8_t> m_LightTable8;
    float m_fLightLow = 0.0f;
    float m_fLightStep = 0.0f;
};
