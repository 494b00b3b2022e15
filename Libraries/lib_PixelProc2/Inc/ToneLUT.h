// Tone curves and gamma tables.
//
// GenerateFinalToneCurve turns the user's exposure, shadow, contrast and
// highlight settings and a per-channel colour adjustment into the final tone
// table of the raw development: a three-channel table of 65536 entries that
// maps a cube-root-encoded Q12 value (the encoding of the stage-3 image) to a
// linear Q12 value, at most 16384 (4.0). Negative inputs map to 0.
//
// CreateGammaLUT fills a one-channel table of 65536 entries that maps a
// linear Q12 value to an output code of a given bit depth with the gamma
// encoding of a colour space (GammaCompress2 of FGammaSpec).
#pragma once

#include "ColorTypes.h"
#include "FCLUT.h"
#include "FColorSpace.h"
#include "FLUTTemplate.h"

namespace FPixelProc2
{
// Constants of the tone curve.
inline constexpr double BLACK_OFFSET = 0.005;       // subtracted from every scaled input
inline constexpr double fBLACKPOINTFACTOR = 0.06;   // scales the toe's black level
inline constexpr double fGAMMA = 1.0 / 2.4;         // exponent of the curve's internal encoding
inline constexpr double fGAMMAXBREAK = 0.00304;     // linear limit of that encoding
inline constexpr double fCONTRASTGRAYPOINT = 0.18;  // the gray that contrast pivots on
inline constexpr double fBLACKNESSFACT = 0.025;     // scale of the shadow offset
inline constexpr double fCONTRASTMIN = 0.64375;     // contrast exponent at the slider minimum
inline constexpr double fCONTRASTMAX = 1.935;       // contrast exponent at the slider maximum
inline constexpr double fSLIDERMIN = -2.0;
inline constexpr double fSLIDERMAX = 2.0;
inline constexpr double fHIGHLIGHTBASE = 1.07;      // shoulder sharpness K = 1.07^((1.5 h + 1)^4)
inline constexpr double fHIGHLIGHTEXPOFFSET = 1.0;
inline constexpr double fHIGHLIGHTEXPFACTOR = 1.5;
inline constexpr double fHIGHLIGHTEXPOWER = 4.0;
inline constexpr double GAMMA_TOE_SLOPE = 9.0;      // toe slope of FGammaSpec

// The entries of the final tone table and of the gamma tables.
inline constexpr unsigned int kToneLUTEntries = 65536;

// Fills every entry of the three channels of OutToneLUT. The four settings
// are slider values in −2..2 (not enforced); cfColorAdjust holds three
// positive gains; CubeExpLUT is the process-wide cube-exp table.
// bHighlightBoost raises the highlight by 0.8; bToneBoost raises exposure
// by 0.6, highlight by 0.2 and contrast by 0.4 and lowers shadow by 0.2,
// and wins over bHighlightBoost.
// A null table or one of fewer than 65536 entries fails the assertion
// "OutToneLUT->GetSize() >= 65536" (an FException) before anything is
// written.
void GenerateFinalToneCurve(double fExposure, double fShadow, double fContrast, double fHighlight,
                            FColorFloat cfColorAdjust, const FLUTTemplate<short>& CubeExpLUT, FCLUT* OutToneLUT,
                            bool bHighlightBoost, bool bToneBoost);

// Fills a table of at least 65536 entries with codes from 0 to
// 2^uiBits − 1. Throws FExceptionPixelProc2 for bits outside 1..16, a null
// or smaller table, or a colour space without gamma ("Unknown Color
// Space"); the table is then unchanged.
void CreateGammaLUT(FLUTTemplate<unsigned short>* pLUT, FColorSpace eSpace, unsigned int uiBits);
} // namespace FPixelProc2
