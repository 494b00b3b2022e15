// Removal of isolated bright or dark specks. Y of a pixel is R + 2·G + B.
//
// A band of rows is despeckled in place from top to bottom, so each row
// sees the row above it already despeckled; the first and last image rows
// are never changed. Run on bands at once (DespeckleThreaded), each band
// reads the row just outside it as it was before the pass, from copies taken
// before the bands start, so every row from 1 to rows − 2 is despeckled once
// and the result is the same for every run and every timing.
#pragma once

#include "DoThreadedPix.h"
#include "FDespeckleSeams.h"
#include "FPixmap.h"

namespace FPixelProc2
{
// One row step: columns 1 .. cols − 2 of `row`, against `above` and `below`
// as handed in and the row's own values before the step.
// - A bright speck (brighter in Y than its left and right neighbours) takes
//   the colour of its brightest neighbour, adjusted toward its own colour,
//   when it is brighter than its four direct and four diagonal neighbours
//   and has a dominant channel, or is more than twice as bright as both sets
//   when it is grey.
// - A dark speck (darker than its left, right, upper and lower neighbours
//   and its diagonals) takes the colour of its darkest neighbour, adjusted
//   likewise.
void DespeckleRow(const FPixelClass48SRGB* above, FPixelClass48SRGB* row, const FPixelClass48SRGB* below, int cols);

// Despeckles rows first .. last (clipped to 1 .. rows − 2) in place. With
// `seams`, the rows just above `first` and below `last` are read from there
// when it holds them. Throws FExceptionPixelProc2 "Despeckle: input image ptr
// is NULL" or "Despeckle: input image too small" (fewer than 3 rows or
// columns).
void Despeckle(FPixmapTemplate<FPixelClass48SRGB>* image, int first, int last,
               const FDespeckleSeams* seams = nullptr);

// The older form: each channel on its own; a value above (below) its left
// and right neighbours, the pixels above and below and the diagonals takes
// the largest (smallest) of its eight neighbours. Same bands and errors.
void DespeckleOld(FPixmapTemplate<FPixelClass48SRGB>* image, int first, int last,
                  const FDespeckleSeams* seams = nullptr);

// Despeckles the whole image on `threads` bands through DoThreadedPix (the
// raw engine uses kThreadedPixBands), with the older form when `old` is set.
// Same errors as Despeckle.
void DespeckleThreaded(FPixmapTemplate<FPixelClass48SRGB>* image, bool old,
                       unsigned int threads = kThreadedPixBands);
} // namespace FPixelProc2
