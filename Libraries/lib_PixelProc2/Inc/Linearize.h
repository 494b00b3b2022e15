// Linearisation and dark subtraction of the raw image (stage 1 of the raw
// development): each channel of the raw frame and of the dark frame goes
// through its calibration curve, and the dark value is subtracted, optionally
// after a per-column offset estimated from the dark frame.
//
// Raw and dark frames are FPixmapTemplate<FPixelClass48RGB> (unsigned 16-bit
// counts); the output is FPixmapTemplate<FPixelClass48SRGB>.
#pragma once

#include "FCLUT.h"
#include "FPixmap.h"

namespace FPixelProc2
{
// Checks the images of a linearisation pass; a null CLUT is allowed. Throws
// FExceptionPixelProc2, tested in this order:
// "LinearizeAndDarkSubtractImage: dark image pointer is NULL.\n",
// "... raw image pointer is NULL.\n", "... out image pointer is NULL.\n",
// "... dark and raw are different sizes.\n", "... raw and output are
// different sizes.\n" (each beginning "LinearizeAndDarkSubtractImage: ").
void PrepareLinearizeAndDarkSubtract(const FPixmapTemplate<FPixelClass48RGB>* dark,
                                     const FPixmapTemplate<FPixelClass48RGB>* raw, const FCLUT* curves,
                                     const FPixmapTemplate<FPixelClass48SRGB>* out);

// Per-column offsets of the dark frame, one pixel per column in `offsets`
// (dark->GetCols() of them): per column and channel, the values of the rows
// first, first + step, ... up to last (inclusive) are summed without the
// largest (at least 0) and the smallest (at most 4096); the trimmed sums are
// smoothed along the row by a first-order recursive filter, forward then
// backward (accumulator += (value − accumulator) >> shift), and the offset is
// (smoothed − trimmed) / (rows read − 2), saturated to 16 bits. A column
// brighter than its neighbours gets a negative offset.
// Fewer than 3 rows read, a step below 1 or rows outside the dark frame give
// zero offsets; the shift is limited to 0 .. 62.
void PrepareDarkColumnOffsets(const FPixmapTemplate<FPixelClass48RGB>* dark, FPixelClass48SRGB* offsets,
                              int firstRow, int lastRow, int rowStep, int shift);

// One row: out = L(raw) − L(dark) per channel, each channel through its own
// table of `curves`, or raw − dark without curves (null, or no entries). The
// table index is the value limited to 0 .. entries − 1. The difference is
// saturated to −32768 .. 32767.
void LinearizeAndDarkSubtractRow(const FPixelClass48RGB* dark, const FPixelClass48RGB* raw, int cols,
                                 const FCLUT* curves, FPixelClass48SRGB* out);

// The same with the column offsets: both table indices are (value + offset
// of that column and channel), limited to 0 .. entries − 1. Without curves
// the offsets are not used.
void LinearizeAndDarkSubtractRow(const FPixelClass48RGB* dark, const FPixelClass48RGB* raw, int cols,
                                 const FCLUT* curves, FPixelClass48SRGB* out, const FPixelClass48SRGB* offsets);
} // namespace FPixelProc2
