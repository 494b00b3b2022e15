// Reduction of the working image into a float image by 2 or by 4, and
// enlargement of a float image by 2 or by 4, on one sample grid: reduced
// pixel j stands for the full-size pixels f·j .. f·j + f − 1 and is centred
// at f·j + (f − 1)/2, in both directions, so that a reduction followed by an
// enlargement keeps a picture in place.
//
// Reductions are separable filters, rows first: by 2 with the taps 0.125,
// 0.375, 0.375, 0.125; by 4 with 0.0313, 0.0938, 0.1563, 0.2188, 0.2188,
// 0.1563, 0.0938, 0.0313 (which sum to 1.0004, so a reduction by 4 raises a
// picture by 0.08 %). A W × H source gives W div f × H div f; indices below
// 0 read the first pixel and those from f·(W div f) on read the last covered
// pixel, so the columns and rows beyond the covered part are never read.
//
// Enlargements interpolate linearly between the centres of the reduced
// pixels; outside the first and the last centre they repeat the edge pixel.
// The destination may be of any size: its columns and rows beyond f × the
// reduced size repeat the edge as well.
//
// All run on the calling thread and throw FExceptionPixelProc2 for a null
// image or sizes that don't match.
#pragma once

#include "FPixelClassFlt32.h"
#include "FPixmap.h"

namespace FPixelProc2
{
// Each channel converted to float; destination and source of the same size.
void CopyImage(FPixmapTemplate<FPixelClassFlt32RGB>* dst, const FPixmapTemplate<FPixelClass48SRGB>* src);

// Reductions: the destination must be W div f × H div f.
void DownSample2(FPixmapTemplate<FPixelClassFlt32RGB>* dst, const FPixmapTemplate<FPixelClass48SRGB>* src);
void DownSample4(FPixmapTemplate<FPixelClassFlt32RGB>* dst, const FPixmapTemplate<FPixelClass48SRGB>* src);

// Enlargements: the source must hold a pixel unless the destination is empty.
void UpSample2(FPixmapTemplate<FPixelClassFlt32RGB>* dst, const FPixmapTemplate<FPixelClassFlt32RGB>* src);
void UpSample4(FPixmapTemplate<FPixelClassFlt32RGB>* dst, const FPixmapTemplate<FPixelClassFlt32RGB>* src);
} // namespace FPixelProc2
