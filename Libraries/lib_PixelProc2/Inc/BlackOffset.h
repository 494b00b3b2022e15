// The black offset left in the image after the sensor corrections, measured
// on the dark samples of its central region.
#pragma once

#include <cstdint>

#include "ColorTypes.h"
#include "FPixelClassFlt32.h"
#include "FPixmap.h"

namespace FPixelProc2
{
// Samples every 4th pixel of every 4th row of the central region (from a
// twentieth of the size in on each side). With σ the noise, k = trunc((σ_R +
// σ_G + σ_B/2)·5) (at most 200) and v = (R − black_R) + (G − black_G) +
// ((B − black_B) >> 1), a histogram of v over −k < v < k finds the level
// below which 0.5 % of the region's pixels lie; the samples with
// −k < v ≤ that level are averaged per channel, each sum divided by
// (count + 200). Returns (0, 0, 0) for a region too small (0.5 % of it,
// sampled one in 16, below 10), for k < 1 (a noise of 0, or not finite),
// and for 200 accumulated samples or fewer.
FColorFloat EstimateBlackOffsetF(const FPixmapTemplate<FPixelClass48SRGB>* image, const FColorFloat& noise,
                                 const FColorInt& black);

// The same truncated toward zero.
FColorInt EstimateBlackOffset(const FPixmapTemplate<FPixelClass48SRGB>* image, const FColorFloat& noise,
                              const FColorInt& black);

// The float form: v = (R − black_R) + (G − black_G) + 0.5·(B − black_B) in
// floating point, 1 % instead of 0.5 % and sums divided by (count + 400).
// Samples that are not finite are not counted.
FColorFloat EstimateBlackOffsetF(const FPixmapTemplate<FPixelClassFlt32RGB>* image, const FColorFloat& noise,
                                 const FColorInt& black);

// The black level out of one row of `cols` pixels: d = v − black[c] for
// each channel value v (in 64 bits), added to sums[c]. With `write` each
// value becomes d, or (d·q) >> 14 with `rescale`, saturated to 16 bits;
// without it the row is only measured.
void SubtractBlackRow(FPixelClass48SRGB* row, int cols, const int64_t (&black)[3], bool write, bool rescale, int64_t q,
                      int64_t (&sums)[3]);
} // namespace FPixelProc2
