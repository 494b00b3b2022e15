// The parts of the automatic adjustment: the sliders from the cumulative
// luminance histogram and the colour balance from the colour histogram.
//
// Private to the automatic adjustment; declared here so that the tests
// reach them.
#pragma once

#include <cstddef>
#include <memory>

#include "ColorTypes.h"
#include "FLUTTemplate.h"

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

// Exposure, contrast, shadow and highlight from the cumulative histogram
// `cdf` of `bins` entries (ending at 1), the tables and the fill light.
void AutoAdjustSliders(const double* cdf, std::size_t bins, const FLUTTemplate<short>& cubeRootLUT,
                       const FLUTTemplate<short>& cubeExpLUT, double fFillLight, double& fExposure,
                       double& fContrast, double& fShadow, double& fHighlight);

// The colour gains and saturation from the colour histogram (smoothed in
// place) and the channel maxima that scaled it. A histogram without weight
// gives gains (1, 1, 1) and saturation 0.
void AutoAdjustColor(unsigned int* pHistogram, const FColorInt& ciMax, FColorFloat& cfGains, double& fSaturation);
} // namespace FPixelProc2
