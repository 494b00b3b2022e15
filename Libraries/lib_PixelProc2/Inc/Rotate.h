// Free rotation of a pixmap by any angle into another of the same type, by a
// forward mapping in 16.16 fixed point: every source pixel is copied whole to
// the nearest destination pixel, without filtering.
//
// With c = trunc(cos θ · 65536) and s = trunc(sin θ · 65536), θ the angle in
// radians, source pixel (x, y) of a W × H source goes to
//   X = (c·x >> 16) + (−s·y >> 16) + offX,  Y = (s·x >> 16) + (c·y >> 16) + offY
// (arithmetic shifts of 64-bit products), where the offsets move the turned
// image's bounding box to the origin; pixels that land outside the
// destination are dropped. So 0 degrees copies, and 90 degrees puts (x, y) at
// (H − 1 − y, x) of an H × W destination. Destination pixels that no source
// pixel reaches keep their contents: the caller sizes the destination to the
// turned bounding box and clears it when it needs a background.
#pragma once

#include "FPixmap.h"

namespace FPixelProc2
{
// The destination's type selects the pixel class: 7 (24-bit RGB), 11 (ARGB),
// 13 (BGRA) or 15 (48-bit RGB); any other throws FExceptionPpUnknownPixelType
// "Rotate: output image buffer is not display, 24 RGB, or 48 RGB". A source
// of another type than the destination throws FExceptionPpUnknownPixelType
// too.
void Rotate(const FPixmap& rSrc, FPixmap& rDst, double fDegrees);

// The worker of one pixel class; instantiated for FPixelClass24RGB,
// FPixelClass32ARGB, FPixelClass32BGRA and FPixelClass48RGB.
template <class C>
void RotateTemplate(const FPixmapTemplate<C>& rSrc, FPixmapTemplate<C>& rDst, double fDegrees);
} // namespace FPixelProc2
