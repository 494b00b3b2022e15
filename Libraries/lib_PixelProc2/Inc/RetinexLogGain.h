// Local tone (fill light), the image half: the log-domain gain image that
// pulls each pixel's local contrast to a common level, built once per
// developed image. The gain does not depend on the fill-light setting; the
// output rendering turns it into a linear factor through the table of
// GenerateRetinexGainLUT (Retinex.h).
#pragma once

#include <atomic>

#include "FPixmap.h"

namespace FPixelProc2
{
// Writes into pLogGain (the image's size) the log gain of every pixel, in
// units of ln × 1024, and returns the automatic fill-light suggestion
// (0, 0.1, 0.2 ...) from the spread of the blurred luminance and the
// capture's exposure: the exposure time in seconds, the f-number and the
// ISO. An exposure of 1 s or longer, ISO 800 or above, or an unknown
// exposure (a value that is not finite, an f-number below 0.5, an ISO of 0
// or less, a time of 0.00001 s or less) gives 0.
//
// The luminance is (32 R + 83 G + 13 B) >> 7 of the linear image, taken as
// ln(Y + 30) and blurred over a halving pyramid; the gain is the local
// contrast normalised by the local deviation, minus the luminance itself,
// saturated to 16 bits.
//
// The cancel flag (may be null) is read after every row of the per-pixel
// passes and after each blur; once it is set the call releases its working
// images and returns 0.0, pLogGain then holding intermediate values.
//
// Failures: a null image fails the assertion "pImage != NULL" or
// "pLogGain != NULL" (an FException); FExceptionPixelProc2 for a gain image
// of another size or an image smaller than 2 x 2.
double GenerateRetinexLogGain(const FPixmapTemplate<FPixelClass48SRGB>* pImage,
                              FPixmapTemplate<FPixelClass16SMono>* pLogGain, double fShutter, double fAperture,
                              int iISO, const std::atomic<bool>* pbCancel);
} // namespace FPixelProc2
