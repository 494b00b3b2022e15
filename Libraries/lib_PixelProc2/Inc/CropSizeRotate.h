// Crop, resample and right-angle rotation: the geometry step of the raw
// development's third stage. A source rectangle is scaled to an output size
// and turned by 0, 90, 180 or 270 degrees (clockwise); only a chosen
// rectangle of that output is written, starting at the first row and column
// of the output pixmaps.
//
// Source positions are 16.16 fixed point. Resampling uses a 4 × 4-tap
// windowed-sinc kernel with 16 × 16 sub-pixel phases in Q16: a kernel is
// 4096 weights indexed [y phase][x phase][tap row][tap column], each phase's
// 16 weights summing to 65536 up to rounding. Phase p stands for the offset
// (p + 0.5) / 16; tap row r and column c of a position q (in sixteenths of a
// pixel) cover source row (q_y >> 4) − 1 + r and column (q_x >> 4) − 1 + c.
//
// The passes are cut into row bands (DoThreadedPix); the kernel and the
// green-boost table belong to one call.
#pragma once

#include <memory>

#include "ColorTypes.h"
#include "FLUTTemplate.h"
#include "FPixmap.h"

namespace FPixelProc2
{
// Crops `rcSource` of the linear image, scales it to `szOutput` (the size of
// the whole scaled and turned region), turns it by `uiRotation` and writes
// the part `rcOutput` of that whole (in its coordinates) into pOut and
// pOutLuma. Each sample goes through the table (value AND mask), and green is
// raised a little where it exceeds red and blue after the table:
// G += (trunc(t(G−R) × t(G−B)) × trunc(fGreenWeight × 16384)) >> 14, with
// t the smooth step (tanh(d / 40 − 4) + 1) × (iGreenHighLimit / 2) for d in
// 0..999 (0 below, its value at 999 above). pOutLuma gets the table entry of
// the linear luminance (0.35 R + 0.55 G + 0.1 B in Q14, rounded).
// iGreenLowLimit and szReference.m_v are not used.
//
// Same-size calls (the output as large as the source region, turned) and
// calls whose scales are both 1 copy pixels; others resample from the source
// region alone: a tap beyond the region reads the region's nearest edge
// pixel, so the region's edges repeat outward and nothing outside it (the
// sensor's dark margins) reaches the output.
//
// Returns the overall scale: the output extent along the source's x axis
// over szReference.m_h, 1.0 for a same-size call, and 1.0 when
// szReference.m_h is 0 or less or the scale is not finite.
//
// Throws FExceptionPixelProc2 for a rotation that is not a multiple of 90
// ("CropSizeRotateMore: rotation is not multiple of 90 degrees."), a null
// image or table, an rcSource outside the source, an rcOutput outside
// szOutput, an output pixmap smaller than rcOutput, or a source region
// narrower or lower than 2 pixels that must be resampled. Nothing is written
// then. A green weight that is not finite counts as 0.
double CropSizeRotateMore(const FPixmapTemplate<FPixelClass48SRGB>* pSrc, FRect rcSource, FSize szReference,
                          FSize szOutput, FRect rcOutput, unsigned int uiRotation, const FLUTTemplate<short>* pLUT,
                          FPixmapTemplate<FPixelClass48SRGB>* pOut, FPixmapTemplate<FPixelClass16SMono>* pOutLuma,
                          double fGreenWeight, int iGreenHighLimit, int iGreenLowLimit);

// The same geometry on a mono image, storing the samples unchanged; only a
// same-size call copies. szReference is not used. Throws as
// CropSizeRotateMore, its messages naming CropSizeRotateMono.
void CropSizeRotateMono(const FPixmapTemplate<FPixelClass16SMono>* pSrc, FRect rcSource, FSize szReference,
                        FSize szOutput, FRect rcOutput, unsigned int uiRotation,
                        FPixmapTemplate<FPixelClass16SMono>* pOut);

// Kernels for the scales along the source's x and y axes (output pixels per
// source pixel): radially symmetric, or separable with one factor per axis
// for scales that differ by 10 % or more.
std::unique_ptr<int[]> MakeInterpKernelSquare(double sx, double sy);
std::unique_ptr<int[]> MakeInterpKernelNonSquare(double sx, double sy);

// The 16 taps of the kernel around the position (in sixteenths of a pixel):
// sum of sample × weight, shifted right arithmetically by 16, not clamped.
// A tap beyond the image reads its nearest edge pixel.
void GetInterpolatedMono(const FPixmapTemplate<FPixelClass16SMono>* pSrc, int& iOut, int iX16, int iY16,
                         const int* pKernel);
// As GetInterpolatedMono for each channel at its own position (R at
// (cX16.R, cY16.R), and so on).
void GetInterpolatedRGB(const FPixmapTemplate<FPixelClass48SRGB>* pSrc, FColorInt& cOut, const FColorInt& cX16,
                        const FColorInt& cY16, const int* pKernel);
} // namespace FPixelProc2
