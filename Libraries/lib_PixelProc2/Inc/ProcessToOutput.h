// Output rendering: the last step of the raw development. The linear image
// gets its sharpening detail, the local-tone gain, the tone curve, the
// output matrix and the gamma table in 16-bit fixed point, and is then
// converted by a colour-management transform into the output colour space
// and pixel format: 8-bit RGB (JPEG files), 16-bit RGB (16-bit TIFF files)
// or 32-bit ARGB (the screen).
#pragma once

#include "FCLUT.h"
#include "FColorMatrix.h"
#include "FColorSpace.h"
#include "FLUTTemplate.h"
#include "FPixmap.h"

namespace FPixelProc2
{
// Renders `pImage` into `pOut` (type 7 24RGB, 15 48RGB or 11 32-bit ARGB).
// Per pixel with detail value h and, when pGainImage is given, gain value q:
//   d   = (h × trunc((fDetail + 1) × 16384)) >> 14
//   t_c = tone_c[c + d]                                   without a gain image
//   t_c = tone_c[cube-root[(cube-exp[c + d] × gain[q]) >> 8]]    with one
//   negative t_c become 0; o = the output matrix (Q12, rounded) of t;
//   output channel = gamma[o_c] (16-bit), then the transform from
//   `eSrcSpace` to `eDstSpace`; ARGB pixels get alpha 255.
// The transform is FMatrixShaper16's (between the built-in matrix/TRC
// spaces) or else Little CMS's unoptimised one: within half a level of the
// exact conversion in every format, so the screen shows the colours that a
// saved file gets.
// Table indices are limited to the signed 16-bit range before they are
// masked, so values beyond it read the table's end instead of wrapping into
// the other half. A detail amount that is not finite counts as 0.
//
// The images must be at least as large as the output; the gain table is
// needed with a gain image. Throws FExceptionPixelProc2 for another output
// type ("FPixelProc2::ProcessToOutput: unknown output pixel type."), for a
// missing image or table, for images smaller than the output, and when no
// transform exists between the spaces (XYZ, or one that Little CMS refuses).
// Rows are rendered on bands of threads.
void ProcessToOutput(const FPixmapTemplate<FPixelClass48SRGB>* pImage,
                     const FPixmapTemplate<FPixelClass16SMono>* pDetail,
                     const FPixmapTemplate<FPixelClass16SMono>* pGainImage, double fDetail, const FCLUT* pToneLUT,
                     const FLUTTemplate<short>* pGainLUT, const FColorMatrix& outMatrix,
                     const FLUTTemplate<unsigned short>* pGammaLUT, FColorSpace eSrcSpace, FColorSpace eDstSpace,
                     FPixmap* pOut);

// Turns the image into its high-pass in place: each sample minus its blur by
// the five-tap kernel (a, b, c, b, a) in Q12, vertically and then
// horizontally, edge rows and columns repeated. With s = strength / 4 the
// kernel is the square of (s, 1 − 2s, s): a = s², b = 2s(1 − 2s),
// c = 1 − 2(a + b); above s = 0.5 it stays (1024, 0, 2048, 0, 1024).
// Strength 0 leaves 0 everywhere. A strength that is not finite counts as 0.
void HiPassFilterMono(FPixmapTemplate<FPixelClass16SMono>* pImage, double fStrength);
} // namespace FPixelProc2
