// The camera-to-RIMM colour transform of the raw development: the matrix
// from camera values to white-balanced RIMM values (the linear form of ROMM
// RGB) and the row passes that apply it in fixed point after two look-up
// corrections.
#pragma once

#include "ColorTypes.h"
#include "FCLUT.h"
#include "FColorMatrix.h"
#include "FColorMatrixFix.h"
#include "FPixmap.h"

namespace FPixelProc2
{
// P = ROMM(D65) · cam2xyz; when every channel of the neutral is 0 or more,
// P is white-balanced so that the neutral maps to three equal values L (the
// weighted sum 0.3, 0.55, 0.15 of P·neutral, channels below a quarter of it
// raised to a quarter first; skipped when that sum is not positive or not
// finite); then mixed with S = [1 − 2b, b, b; b, 1 − 2b, b; b, b, 1 − 2b]
// (b > 0 lowers saturation, b < 0 raises it) and scaled by a.
FColorMatrix CalculateCAM2RIMMMatrix(const FColorMatrix& cam2xyz, const FColorFloat& neutral, double scale,
                                     double mix);

// Per pixel, in integers, with lim = min(entries/2 − 1, 32767) and every
// table index limited to −lim .. lim before it is masked:
//   c = pixel − black; c1 = c − L(c); m = (c1_R + 2·c1_G + c1_B) >> 2;
//   c3 = c1 − L(c1 − m); out = the FColorMatrixFix product of c3 (64-bit
//   sums), clamped to −500 .. 24000.
// L is the CLUT channel of each channel (a table of zeros when it has no
// entries). The shift is limited to 0 .. 62 and black to ±2^24.
void ColorMatrixTransformRow(FPixelClass48SRGB* row, int cols, const FColorMatrixFix& matrix, const FCLUT& curves,
                             const FColorInt& black);

// The same, clamping the output to lower .. upper instead, and storing c3
// (saturated to 16 bits) in the copy row.
void ColorMatrixTransformRowWithK7Copy(FPixelClass48SRGB* row, FPixelClass48SRGB* copy, int cols,
                                       const FColorMatrixFix& matrix, const FCLUT& curves, const FColorInt& black,
                                       int lower, int upper);
} // namespace FPixelProc2
