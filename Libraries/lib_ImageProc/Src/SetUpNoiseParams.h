// The tuning of the multi-scale noise reduction from the calibration block:
// each field of FPixelProc2::NoiseParams from its key, with defaults that
// depend on the capture ISO and on warm (tungsten or incandescent) light.
#pragma once

#include "NoiseParams.h"

class FCamdata;

// Limits of the calibration values: they come from the raw file.
inline constexpr int kNoiseMaxIterations = 64;  // passes of a filter
inline constexpr int kNoiseMaxRadius = 31;      // the bilateral radius
inline constexpr int kNoiseMaxLevel = 32767;    // dark neutralisation levels

// Fills the eighteen tuning fields (leaving the two noise models as they
// are). A key that is absent, or stored with another element type or shape,
// takes its default; so does a float key that is not finite. Counts and the
// radius below 0 count as 0 and are limited to kNoiseMaxIterations and
// kNoiseMaxRadius; the levels are limited to 0 .. 32767 with the high one at
// least the low one; a threshold K of 0 counts as 1; a reduction factor
// other than 1, 2 or 4 counts as 4. Never fails; a null block has no keys.
void SetUpNoiseParams(FPixelProc2::NoiseParams& params, FCamdata* calibration, bool warm, float captureISO);
