// Pixel-format conversion: a pixmap of any of the 17 pixel types (1 to 17)
// into a colour pixmap of type 6, 7, 8, 10, 11, 13, 15 or 17, optionally from
// a rectangle of the source.
//
// Each channel is read at the source's precision and written at the
// destination's: to fewer bits by a right shift (truncation), to more bits by
// a left shift (zero fill), never clamped. A signed source keeps its bit
// pattern (−1 becomes 255 at 8 bits). A mono source gives its value to all
// three channels. Every 32-bit destination pixel gets alpha 255, whatever the
// source's alpha. The 30-bit types carry red and green at 11 bits and blue at
// 10 bits, so they convert among themselves without loss.
//
// Source rows: with a crop, its top to bottom − 1, read from its left edge;
// without one, every source row, read from column 0. They go to destination
// rows 0, 1, ...; in every row the destination's full width is converted.
//
// Everything below throws FException before anything is written:
// - a null destination ("The output pixmap has not been initialized:
//   ConvertColorPixmap") or source;
// - a destination with more columns or rows than the source;
// - a source type outside 1..17 ("Unknown source pixel type in
//   ConvertColorPixmap");
// - a crop wider or taller than the destination;
// - a crop that reaches outside the source, is inverted, or whose left edge
//   plus the destination's width passes the source's right edge;
// - without a crop, a destination with fewer rows than the source;
// - a destination type that is not one of the eight above ("Unknown
//   destination pixel type in ConvertColorPixmap").
#pragma once

#include "ColorTypes.h"
#include "FPixmap.h"

namespace FPixelProc2
{
void ConvertColorPixmap(FPixmap* pSrc, FPixmap* pDst, const FRect* pCrop);

// The two halves, for mono sources (types 1 to 5) and colour sources (6 to
// 17); called by ConvertColorPixmap only, after its own checks.
void ConvertMonoToColorPixmap(FPixmap* pSrc, FPixmap* pDst, const FRect* pCrop);
void ConvertColorToColorPixmap(FPixmap* pSrc, FPixmap* pDst, const FRect* pCrop);
} // namespace FPixelProc2
