// The integer multi-scale blur of the local-tone gain: a pyramid of 16-bit
// mono images, each half the size of the one below, blended back from the
// coarsest to the finest so that the result is the input mixed with ever
// coarser versions of itself.
//
// Private to the local-tone code; declared here so that the tests reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "FPixmap.h"

namespace FPixelProc2
{
// What PyramidFilter reports of the first level at most kPyramidStatsWidth
// columns wide: its mean, minimum and maximum (all 0 without such a level).
struct FPyramidStats
{
    int iMean = 0;
    int iMin = 0;
    int iMax = 0;
};

inline constexpr int kPyramidStatsWidth = 200;

// The mean of the row means, each row mean and the final mean truncated
// toward zero; iMin and iMax receive the extreme samples. A null or empty
// image fails an assertion.
int ImageMean(const FPixmapTemplate<FPixelClass16SMono>* pImage, int& iMin, int& iMax);

// Halves the input: output (r, k) is the mean (arithmetic shift by 2) of
// the 2 x 2 input block at rows 2r, 2r + 1 and columns 2k, 2k + 1, rows
// past the last repeating it. An output wider than half the input gets one
// more column, the mean of the input's last two columns. The output must
// have at least half the input's columns and rows; pfMean, when given,
// receives the mean of all written samples.
void Downscale2x2(const FPixmapTemplate<FPixelClass16SMono>* pInImage, FPixmapTemplate<FPixelClass16SMono>* pOutImage,
                  double* pfMean);

// One output row of Downscale2x2 from its two input rows of iInCols samples
// (the last input row as both where the input has no row after it), into
// the iOutCols samples at pOut; returns the sum of the samples written, for
// a caller that halves an image row by row as its rows are made.
int64_t Downscale2x2Row(const int16_t* pRowA, const int16_t* pRowB, int iInCols, int16_t* pOut, int iOutCols);

// The mean Downscale2x2 gives for the output `out` of an input iInCols
// wide, from the sum of all its written samples.
double Downscale2x2Mean(int64_t iSum, int iInCols, const FPixmapTemplate<FPixelClass16SMono>& out);

// The line buffers that SmoothDoubleBlend takes for a half image of `cols`
// columns: six rows of cols + 4 samples.
inline std::size_t SmoothDoubleBlendScratch(int cols)
{
    return 6 * (static_cast<std::size_t>(cols) + 4);
}

// Doubles the half image by a smooth interpolation ([1 2 1] smoothing, then
// taps (-1, 9, 25, -1) / 32 at the quarter positions) and blends it with
// the full image: out = (up × round(256 × fHalfWeight) + full ×
// round(256 × fFullWeight)) >> 8, saturated to 16 bits. pOutImage may be
// pInImageFull. pTmp holds SmoothDoubleBlendScratch(half columns) samples.
void SmoothDoubleBlend(const FPixmapTemplate<FPixelClass16SMono>* pInImageHalf,
                       const FPixmapTemplate<FPixelClass16SMono>* pInImageFull,
                       FPixmapTemplate<FPixelClass16SMono>* pOutImage, double fHalfWeight, double fFullWeight,
                       FPixelClass16SMono* pTmp);

// The blur: the input halved level by level (rounding sizes up) inside the
// scratch array of uiTmpSize samples, the coarsest level brought to the
// input's mean, and every level blended into the next finer one with the
// finer one's weight 0.9 × 0.65^k (k = 0 at the coarsest step), the finer
// level brought to the input's mean. A level whose mean is 0 is taken as it
// is (factor 1). pOutImage may be pInImage; an image of one row or column
// is copied. A scratch array that is too short fails the assertion
// "uiNeedSize <= uiTmpSize".
FPyramidStats PyramidFilter(const FPixmapTemplate<FPixelClass16SMono>* pInImage,
                            FPixmapTemplate<FPixelClass16SMono>* pOutImage, FPixelClass16SMono* pTmp,
                            unsigned int uiTmpSize);

// Called with (band, row) once each output row of a pyramid is final, on
// the band thread that wrote it (bands are numbered from 0 and write
// disjoint rows), so that a caller can go on with the row while it is in
// the cache.
using FPyramidRowHook = std::function<void(unsigned int, int)>;

// The first level of a pyramid, halved by its caller (Downscale2x2 of the
// input, the size of the first level), and its mean as Downscale2x2 gives it.
struct FPyramidFirstLevel
{
    const FPixmapTemplate<FPixelClass16SMono>* pMap;
    double fMean;
};

// PyramidFilter of the input less iInOffset, whose ImageMean the caller
// already has (m0), calling *pRowDone (when not null) for every output row.
// Every sample less the offset must lie within 16 bits: the filter reads
// the input as it stands and takes the offset from each sample it reads,
// so that a caller need not write the differences first. With pFirstLevel
// (for an input of at least 2 columns and rows: Downscale2x2 of the input
// less the offset), the filter takes that level instead of halving the
// input itself and blends into it in place as into its own levels; the
// coarser levels go into the scratch array as before.
FPyramidStats PyramidFilterAtMean(const FPixmapTemplate<FPixelClass16SMono>* pInImage,
                                  FPixmapTemplate<FPixelClass16SMono>* pOutImage, FPixelClass16SMono* pTmp,
                                  unsigned int uiTmpSize, int m0, const FPyramidRowHook* pRowDone, int iInOffset,
                                  const FPyramidFirstLevel* pFirstLevel);

// The scratch samples PyramidFilter needs for an image of cols x rows.
std::size_t PyramidFilterScratch(int cols, int rows);
} // namespace FPixelProc2
