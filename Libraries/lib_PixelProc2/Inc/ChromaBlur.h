// Chroma noise reduction of 48-bit signed RGB rows (three signed 16-bit
// channels, Q12), at three scales, and of whole 8-bit display pixmaps.
//
// Every pixel is compared with a local mean colour. The mean is rescaled to
// the pixel's own brightness (except by the 3 x 3 filter), the per-channel
// difference d = mean − pixel is limited to ±(N/2 − 1) and passed through a
// difference table of N entries (a tanh table, looked up as
// entry[d AND (N − 1)]) that lets small differences through and suppresses
// large ones, and only the colour part of the result is added:
//     t_c = table_c[d_c], m = (t_R + t_G + t_B) >> shift, new_c = P_c + t_c − m.
// Every stored value saturates to −32768 .. 32767.
//
// The row functions carry state from row to row in buffers that the caller
// owns (a ring of filtered rows, or a block grid and two work rows), so one
// pass handles its rows in order on one thread. They keep no other state;
// the difference table is only read.
//
// Regulariser c: stabilises the brightness rescaling in dark areas; a value
// below 1 counts as 1.
#pragma once

#include "ColorTypes.h"
#include "FCLUT.h"
#include "FPixmap.h"

namespace FPixelProc2
{
// Slots of the rings of ChromaBlurRow and ChromaBlurRowSmall.
inline constexpr unsigned int kChromaBlurRing = 5;
inline constexpr unsigned int kChromaBlurSmallRing = 3;

// 5 x 5 box mean with brightness rescaling. Filters the source row (5 taps,
// clamped ends, gain 5/4) into the last ring slot; when `destination` is not
// null, corrects it (the row two above the source, still holding its
// uncorrected values) against the sum of the five slots; then rotates the
// ring (slot 0 ← slot 1, …, the last slot ← the old slot 0).
//
// Driving a pass over an image of `rows` rows: zero the 5 slots; for y = 0 to
// rows + 1, source = row min(y, rows − 1), destination = row y − 2 (none for
// y < 2); before the call with y = 2, copy slot 2 into slots 0 and 1.
//
// Throws FExceptionPixelProc2 for rows of fewer than 4 columns, a missing
// ring or source, or a table of fewer than 2 entries.
void ChromaBlurRow(const FPixelClass48SRGB* source, FPixelClass48SRGB* destination, FColorFloat unused,
                   unsigned int regulariser, FPixelClass48SRGB** ring, unsigned int cols, const FCLUT* table,
                   unsigned short shift);

// 3 x 3 binomial mean, without brightness rescaling (the regulariser is not
// used). Filters the source row (taps 1, 2, 1) into the last of 3 slots;
// when `destination` is not null, corrects it (the row one above the
// source); rotates the ring.
//
// Driving a pass: zero the 3 slots; for y = 0 to rows, source = row
// min(y, rows − 1), destination = row y − 1 (none for y = 0); before the
// call with y = 1, copy slot 1 into slot 0.
//
// Throws FExceptionPixelProc2 for rows of fewer than 2 columns, a missing
// ring or source, or a table of fewer than 2 entries.
void ChromaBlurRowSmall(const FPixelClass48SRGB* source, FPixelClass48SRGB* destination, FColorFloat unused,
                        unsigned int regulariser, FPixelClass48SRGB** ring, unsigned int cols, const FCLUT* table,
                        unsigned short shift);

// The wide mean's block grid: ceil(cols / 4) × ceil(rows / 4) cells, row-major,
// each the sum of its 4 x 4 pixels (indices past the image taken as the last
// column or row, the sum limited to at most 32767), smoothed upwards from the
// bottom grid row by a recursive filter of the vertical radius.
//
// Every recursive filter of the wide mean (up the grid, across a grid row in
// both directions, down the image) starts at the picture's edge in the state
// it would have reached had the edge row, column or cell repeated beyond it:
// a flat picture gives the same mean at its edges as inside.
inline unsigned int ChromaBlurGridCells(unsigned int count)
{
    return (count + 3) / 4;
}
// Throws FExceptionPixelProc2 for a radius that is not finite and above 0.
void ChromaBlurInitBuf(const FPixmapTemplate<FPixelClass48SRGB>* image, double verticalRadius,
                       FPixelClass48SRGB* grid);

// Wide mean with brightness rescaling: corrects `row` (image row y) in place.
// `work` holds two rows of `cols` pixels (the vertical running mean, then
// the horizontally smoothed grid row of the current group of 4 rows). Drive
// it with ChromaBlurInitBuf once, then y = 0 to rows − 1 in order with the
// same grid and work rows (y = 0 starts the running mean afresh).
//
// Throws FExceptionPixelProc2 for a negative y, radii that are not finite and
// above 0, missing buffers, or a table of fewer than 2 entries.
void ChromaBlurRowBig(FPixelClass48SRGB* row, int y, double horizontalRadius, double verticalRadius,
                      FColorFloat unused, unsigned int regulariser, FPixelClass48SRGB* grid, FPixelClass48SRGB* work,
                      unsigned int cols, const FCLUT* table, unsigned short shift);

// Whole-image passes on row bands. Each band runs the row function over its
// own rows in order, its ring (or running mean) first filled from the rows
// above it, which were copied before any band started; the result is the
// same as one pass of the row function over the whole image, driven as
// described above. The call returns when every band has finished. `bands`
// is the number of row bands (kFineBands for the raw engine).
//
// Throw FExceptionPixelProc2 like their row functions (rows too narrow, a
// table of fewer than 2 entries, radii that are not finite and above 0).
void ChromaBlurImageSmall(FPixmapTemplate<FPixelClass48SRGB>* image, const FCLUT* table, unsigned short shift,
                          unsigned int bands);
void ChromaBlurImage(FPixmapTemplate<FPixelClass48SRGB>* image, unsigned int regulariser, const FCLUT* table,
                     unsigned short shift, unsigned int bands);
// Builds its own block grid with ChromaBlurInitBuf.
void ChromaBlurImageBig(FPixmapTemplate<FPixelClass48SRGB>* image, double horizontalRadius, double verticalRadius,
                        unsigned int regulariser, const FCLUT* table, unsigned short shift, unsigned int bands);

// The 5 x 5 chroma blur of an 8-bit display pixmap, in place: channels are
// squared into Q12-like values, blurred with the tanh table of the
// thresholds (slopes 1) and regulariser 10 × strength, shift 3, and written
// back as trunc(√(4v)) limited to 0 .. 255, with alpha 255.
// Throws FExceptionPixelProc2 for pixmaps of fewer than 4 columns.
void ChromaBlur8b(FPixmap_Display* pixmap, FColorInt thresholds, unsigned int strength);
} // namespace FPixelProc2
