// Automatic adjustment: the exposure, contrast, shadow, highlight,
// saturation and colour balance that the adjustment panel calls automatic,
// proposed from the statistics of an image. The raw engine runs it on the
// developed working image; the same algorithm, tables and constants serve
// every other caller.
//
// Luminance is judged in the cube-root encoding (Q12), where a histogram
// position is a cube-root value divided by 16, so 255 is about white.
#pragma once

#include "ColorTypes.h"
#include "FLUTTemplate.h"
#include "FPixmap.h"

namespace FPixelProc2
{
// The smallest image whose statistics are taken; a smaller one gets the
// neutral proposal.
inline constexpr int kAutoAdjustMinCols = 32;
inline constexpr int kAutoAdjustMinRows = 40;

// Proposes the settings for a linear 48SRGB image (Q12) from a sub-image of
// one pixel per 4 x 4 (each the mean of four neighbours in a row) without a
// 10 % border. The tables are the process-wide cube-root and cube-exp
// tables (GlobalLUTs.h), each of 65536 entries; fFillLight is the
// local-tone strength that the caller will apply (0 when none; a value
// that is not finite counts as 0).
//
// Exposure, contrast, shadow and highlight are multiples of 0.1 within
// −1.5 .. 1.5, the saturation a multiple of 0.1 within −1 .. 1; the colour
// balance is a set of RGB gains quantised through the colour-compensation
// filter values (ColorCompensation.h). Every output is finite. An image
// narrower than 32 or lower than 40 pixels, or one that leaves the
// histograms empty, gets sliders 0, saturation 0 and gains (1, 1, 1).
//
// Failures: a null image fails the assertion "pImage != NULL";
// FExceptionPixelProc2 for a table without 65536 entries and
// "CalculateAutoAdjustSettings: error mallocing memory" when a buffer
// cannot be allocated.
void CalculateAutoAdjustSettings(const FPixmapTemplate<FPixelClass48SRGB>* pImage,
                                 const FLUTTemplate<short>& cubeRootLUT, const FLUTTemplate<short>& cubeExpLUT,
                                 double fFillLight, double& fExposure, double& fContrast, double& fShadow,
                                 double& fHighlight, double& fSaturation, FColorFloat& cfColor);
} // namespace FPixelProc2
