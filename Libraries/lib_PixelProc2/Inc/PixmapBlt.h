// Display blits: copy a rectangle of one 32-bit ARGB pixmap (pixel type 11,
// bytes A, R, G, B) into a rectangle of another. Both rectangles are clipped
// to their pixmaps (on copies: the caller's rectangles stay as they are), and
// the edges of one move in proportion when the other is cut. Rectangles of
// different sizes are scaled: cubic interpolation where an axis grows,
// nearest-neighbour dropping where only one axis shrinks, and bilinear
// reduction where both shrink. All arithmetic is integer, with 15-bit
// fractions and Q15 weights.
//
// Nothing is reported: null arguments, pixmaps of another pixel type or
// without a buffer, and rectangles that clip away make the call do nothing.
// The calls keep no state; two calls on different pixmaps may run at once.
#pragma once

#include "ColorTypes.h"
#include "FPixmap.h"
#include "FPropList.h"  // FUiColor

// Copies (equal sizes, whole rows) or scales the source rectangle into the
// destination rectangle.
void PixmapBlt(FPixmap* pDst, FRect* pDstRect, FPixmap* pSrc, FRect* pSrcRect);

// PixmapBlt that, when the rectangles have equal sizes, also paints the
// clipping warning: a pixel whose luminance trunc(0.3 R + 0.55 G + 0.15 B
// + 0.5) is at most iShadowLimit is blended towards cShadow, else a pixel
// with R, G or B at least iHighlightLimit towards cHighlight; each colour's
// A is the strength of its blend (0 none, 255 the colour itself), and a
// blended pixel gets alpha 255. Scaled rectangles get no warning.
void PixmapBltWithWarning(FPixmap* pDst, FRect* pDstRect, FPixmap* pSrc, FRect* pSrcRect, int iShadowLimit,
                          int iHighlightLimit, FUiColor cShadow, FUiColor cHighlight);
