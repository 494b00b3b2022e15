// Sensor corrections of the raw development: the dark drift measured in the
// masked dark-shield areas, the flare level, the residual per-row offsets and
// the per-row correction in Q14 fixed point (neighbour crosstalk along the
// row, segment boundaries, dark drift, black offset, polynomial colour
// correction and spatial gain).
//
// Images are FPixmapTemplate<FPixelClass48SRGB> (signed 16-bit R, G, B).
// Q14 means value × 16384, Q11 value × 2048, Q22 value × 4194304; conversions
// from floating point truncate toward zero (values beyond the 32-bit range
// saturate, NaN counts as 0), right shifts of signed values are arithmetic.
//
// The row functions trust their arguments: rows hold `cols` pixels.
#pragma once

#include "ColorTypes.h"
#include "F2DTable.h"
#include "FColorFloat32.h"
#include "FDriftCorrection.h"
#include "FPixmap.h"
#include "FPostPolyMatrix.h"

namespace FPixelProc2
{
using FDarkDrift = FDriftCorrection<FColorFloat>;
using FDriftLine = FDriftCorrection<FColorFloat>::LineDef;

// The drift line measured in the rectangle (columns left .. right − 1, rows
// top .. bottom − 1): the offset is the mean of each channel, the slope
// 12·Σ((v − mean)·x) / (n·W) with x the column less the rectangle's middle
// column and W the image width, i.e. the change of the level from the left
// edge of the image to the right edge. An empty rectangle gives zeros.
// Throws FExceptionPixelProc2 for a null image ("CalculateDrift: input image
// is NULL"), an image without buffer ("CalculateDrift: Input image has NULL
// buffer") and a rectangle outside the image ("Calculate drift: DarkShield
// out of range").
FDriftLine CalculateDarkDriftLine(const FPixmapTemplate<FPixelClass48SRGB>* image, const FRect& area);

// The top line measured in `top`, the bottom line in `bottom`.
FDarkDrift CalculateDarkDrift(const FPixmapTemplate<FPixelClass48SRGB>* image, const FRect& top,
                              const FRect& bottom);

// The drift line of row `row` of `rows`: top + (bottom − top)·row/(rows − 1)
// for each of the six values (the top line for fewer than 2 rows).
FDriftLine GetInterpolatedDriftLine(const FDarkDrift& drift, int row, int rows);

// The mean colour of the pixels of rows and columns start, start + step, ...
// with start = step/2 (a step below 1 counts as 1 with start 0); zeros when
// nothing is sampled. Pixel types 7, 8, 10, 15, 16 and 17. Throws
// FExceptionPixelProc2 "SubsampledColorAverage: Unknown pixel type" for other
// types and "SubsampledAverage: input pixmap ptr is not specified type" for a
// null pixmap or one whose class is not the one its type number names.
FColorFloat SubsampledColorAverage(const FPixmap* pixmap, int step);

// The flare level: the average with step 4 times the factors per channel.
FColorFloat CalculateFlare(const FPixmapTemplate<FPixelClass48SRGB>* image, const FColorFloat& flareFactor);

// Fills offsets[0 .. rows − 1] with the residual dark offset of each row,
// measured in the left and right dark shields (inclusive column ranges) and
// smoothed with time constant τ; returns their mean times s.
// The early exit, zero offsets and a zero mean, is taken for fewer than 4
// rows or more rows than the image has, a shield of fewer than 4 columns or
// one not within 1 ≤ first ≤ last < width, a valid-row rectangle of fewer
// than 10 rows (after clipping to the rows), or s or τ not positive.
FColorFloat EstimateRowOffsets(FColorFloat* offsets, const FPixmapTemplate<FPixelClass48SRGB>* image, int rows,
                               int leftFirst, int leftLast, int rightFirst, int rightLast,
                               const FColorFloat& columnFilter, const FDarkDrift& drift, double scale,
                               double timeConstant, const FRect& validRows, bool commonProfile);

// One row of the spatial-gain table for image row `row` of `rows`,
// interpolated linearly between the table rows in single precision: out
// receives one entry per table column. An empty table writes nothing.
void GetInterpolatedSpatialGainRow(const F2DTable<FColorFloat32>& table, int row, int rows, FColorFloat32* out);

// Corrects one row in place. Per pixel, with v its value and p the value its
// left neighbour had before the pass (its own for column 0), in Q14:
//   x = v·16384 + A'·(v − p) [+ B'·(((v − p)²) >> 14)]
//       [+ C'·p + D' at columns 0, E, 2E, ... when E > 1]
//   y = (x − drift(column) − K') >> 14, then the polynomial of `poly`,
//   stored: clamp((y'·gain(column)) >> 14, −32768, 32000).
// The drift runs linearly along the row (slope across the image, offset at
// the middle column); the gain is interpolated along the row between the
// `gainCount` entries of `gainRow` (entry k at column k·cols/(gainCount − 1))
// and multiplied by the channel gains.
void CorrectionProcessRowWithPostPoly(FPixelClass48SRGB* row, int cols, const FColorFloat& columnFilter,
                                      const FColorFloat& columnFilterSquare, const FColorFloat& segmentC,
                                      const FColorFloat& segmentD, int segmentInterval, const FDriftLine& drift,
                                      const FColorFloat& blackOffset, const FPostPolyMatrix& poly,
                                      const FColorFloat32* gainRow, unsigned int gainCount,
                                      const FColorFloat& channelGains);
} // namespace FPixelProc2
