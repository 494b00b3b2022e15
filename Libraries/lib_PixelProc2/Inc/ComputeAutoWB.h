// Automatic white balance: the camera RGB of a neutral (grey) surface of the
// scene, scaled so that its largest component is 1. The raw development
// turns it into channel gains.
//
// Two estimators, each moving its estimate into a region of plausible
// illuminants that narrows as the scene gets brighter (the regions lie in
// the plane of RIMM ratios 10000 · R / G and 10000 · B / G):
// - ComputeAutoWB combines three grey-world estimates taken from the 4 x 4
//   blocks of the image inside a 10 % margin;
// - ComputeAutoWB2 averages the camera colours of the nearly achromatic
//   pixels in CIE Lab under a trial white point chosen among six
//   illuminants, and refines the white point from its own result.
//
// Both only read the image and keep nothing between calls; calls on
// different threads run independently. Both return (1, 1, 1) when the
// camera-to-RIMM matrix cannot be inverted or the image offers nothing to
// estimate from (no pixel inside the margins, a channel maximum of 0 or
// less, fewer than 4 working pixels).
#pragma once

#include <algorithm>
#include <cmath>

#include "ColorTypes.h"
#include "FColorMatrix.h"
#include "FDriftCorrection.h"
#include "FPixelClassFlt32.h"
#include "FPixmap.h"
#include "FPostPolyMatrix.h"

namespace FPixelProc2
{
// True for a neutral whose components are all finite and above 0: only such
// a neutral can become channel gains.
inline bool IsUsableNeutral(const FColorFloat& c)
{
    return std::isfinite(c.R) && std::isfinite(c.G) && std::isfinite(c.B) && c.R > 0.0 && c.G > 0.0 && c.B > 0.0;
}

// The colour divided by its largest component; (1, 1, 1) when that is not a
// finite value above 0 or a quotient is not finite.
inline FColorFloat ScaleNeutralToLargest(const FColorFloat& c)
{
    const double largest = std::max({c.R, c.G, c.B});
    if (!(largest > 0.0) || !std::isfinite(largest))
        return FColorFloat{1.0, 1.0, 1.0};
    const FColorFloat scaled = c / largest;
    if (!std::isfinite(scaled.R) || !std::isfinite(scaled.G) || !std::isfinite(scaled.B))
        return FColorFloat{1.0, 1.0, 1.0};
    return scaled;
}

// The grey-world estimator, on the linearised, dark-corrected working image
// (values in 1/4096). `saturation`: the per-channel clip levels; blocks
// reaching them are ignored. The exposure (f-number, seconds, compensation
// in EV) and the ISO gain (ISO / 100) give the scene's brightness; an
// f-number below 0.5 or an exposure time of 0 or less means unknown, and
// the estimate then takes fixed clamps instead of the regions, as it does
// without `constrain`. `cam2rimm` maps camera RGB to RIMM RGB; `drift`
// gives the dark level of each row (the mean of its top and bottom lines
// for the means). Diagnostics go to FDebugPrintf.
//
// Throws FException "Allocation error in EAutoWB constructor" when the
// histogram cannot be allocated.
FColorFloat ComputeAutoWB(const FPixmapTemplate<FPixelClass48SRGB>* image, const FPostPolyMatrix& poly,
                          const FColorInt& saturation, double fNumber, double exposureTime, double exposureCompensation,
                          const FColorMatrix& cam2rimm, double isoGain, const FDriftCorrection<FColorFloat>& drift,
                          bool constrain);

// The chroma-weighted estimator on the working image. An image wider than
// 500 columns is first reduced by 4 x 8 inside a 1 % margin (rounded up to 4
// pixels), less `black` and through `poly` when that has a coefficient; a
// narrower one is used as it is. `bv` is the scene's brightness (APEX),
// `flash` a picture taken with flash (it starts from the flash illuminant
// and its own region), `cam2xyz` the camera matrix. Pixels at or above a
// channel's `saturation` never count.
FColorFloat ComputeAutoWB2(const FPixmapTemplate<FPixelClass48SRGB>* image, const FColorInt& saturation,
                           const FPostPolyMatrix& poly, double bv, bool flash, const FColorMatrix& cam2xyz,
                           double isoGain, const FColorFloat& black, bool constrain);

// The same on a float camera image used as it is, with clip levels of 5000.
FColorFloat ComputeAutoWB2(const FPixmapTemplate<FPixelClassFlt32RGB>* image, double bv, bool flash,
                           const FColorMatrix& cam2xyz, double isoGain, bool constrain);
} // namespace FPixelProc2
