// The parts of the automatic adjustment: the statistics of a sub-image, the
// sliders from the cumulative luminance histogram and the colour balance
// from the colour histogram. The raw engine's adjustment runs them on its
// own sub-image; the windows' adjustment of JPEG and TIFF images on one
// sampled from their 8-bit renderings, with a centroid scale of its own.
#pragma once

#include <cstddef>
#include <memory>

#include "ColorTypes.h"
#include "FLUTTemplate.h"
#include "FPixmap.h"

namespace FPixelProc2
{
// The colour histogram: 32 bins per channel, index (B × 32 + G) × 32 + R.
inline constexpr unsigned int kAutoColorBins = 32;
inline constexpr unsigned int kAutoColorHistogram = kAutoColorBins * kAutoColorBins * kAutoColorBins;

// Throws FExceptionPixelProc2 "CalculateAutoAdjustSettings: error mallocing
// memory" for a null pointer.
void CheckMem(const void* pointer);

// A new array: entry i is the table's entry at values[i] rounded half away
// from zero (saturated to the 32-bit range), masked like any look-up.
std::unique_ptr<double[]> ArrayLookup(const FLUTTemplate<short>& table, const double* values, std::size_t count);

// The seven points of the luminance distribution (shares 0.005, 0.02, 0.1,
// 0.5, 0.9, 0.98 and 0.995 of the pixels at or below them).
inline constexpr int kAutoPercentiles = 7;

// The histogram bins of the seven points in the cumulative histogram `cdf`
// of `bins` entries: for each share in turn, the first bin from the
// previous one on whose cumulative share reaches it (the last bin at most).
void AutoAdjustPercentiles(const double* cdf, std::size_t bins, std::size_t (&idx)[kAutoPercentiles]);

// Exposure, contrast, shadow and highlight from the cumulative histogram
// `cdf` of `bins` entries (ending at 1), the tables and the fill light.
void AutoAdjustSliders(const double* cdf, std::size_t bins, const FLUTTemplate<short>& cubeRootLUT,
                       const FLUTTemplate<short>& cubeExpLUT, double fFillLight, double& fExposure,
                       double& fContrast, double& fShadow, double& fHighlight);

// The centroid scale of the raw engine: a mean bin position / 32 is a share
// of the channel's maximum.
inline constexpr double kAutoCentroidScale = 0.03125;

// The colour gains and saturation from the colour histogram (smoothed in
// place) and the channel maxima that scaled it; the weighted centroid of
// each channel is maximum × mean bin position × fCentroidScale + 100. A
// histogram without weight gives gains (1, 1, 1) and saturation 0 and
// returns false.
bool AutoAdjustColor(unsigned int* pHistogram, const FColorInt& ciMax, FColorFloat& cfGains, double& fSaturation,
                     double fCentroidScale = kAutoCentroidScale);

// Steps after the sub-image (`cols` × `rows` pixels, packed, with channel
// maxima `ciMax`, each at least 1): the luminance and colour histograms of
// its inner 80 % in each direction, then the sliders and the colour. Returns
// false, with every output neutral (sliders and saturation 0, gains
// (1, 1, 1)), when no pixel is counted; true otherwise, also when the colour
// weighs nothing (AutoAdjustColor's neutral colour). Throws as
// CalculateAutoAdjustSettings does.
bool AutoAdjustSubImage(const FPixelClass48SRGB* pSub, int cols, int rows, const FColorInt& ciMax,
                        const FLUTTemplate<short>& cubeRootLUT, const FLUTTemplate<short>& cubeExpLUT,
                        double fFillLight, double fCentroidScale, double& fExposure, double& fContrast,
                        double& fShadow, double& fHighlight, double& fSaturation, FColorFloat& cfColor,
                        bool* pColorWeighed = nullptr);
} // namespace FPixelProc2
