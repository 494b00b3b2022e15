// Colour-management transforms between the colour spaces of the program,
// made by Little CMS from the built-in ICC profiles and kept for the life of
// the process. A transform may be used by several threads at once.
#pragma once

#include <lcms2.h>

#include "FColorSpace.h"

namespace FPixelProc2
{
// The transform from `inSpace` in the Little CMS pixel format `inFormat`
// (TYPE_RGB_16, TYPE_RGB_8, TYPE_ARGB_8, ...) to `outSpace` in `outFormat`,
// perceptual intent. Made on first request and returned again for the same
// four keys.
//
// Profiles: Adobe RGB (1998), Apple RGB, ColorMatch RGB, ROMM RGB and RIMM
// RGB have their own; every other space shares the sRGB profile, except XYZ
// (13), which has none: a request naming it returns null. A transform that
// Little CMS refuses is null too; the next request for it tries again.
// Little CMS reports its errors through FDebugPrintf.
cmsHTRANSFORM GetLCMSTransform(FColorSpace inSpace, cmsUInt32Number inFormat, FColorSpace outSpace,
                               cmsUInt32Number outFormat);

// The same transform without Little CMS's optimisations: each pixel goes
// through the profiles' curves and matrices in floating point instead of a
// precalculated grid of 33 points a side. The grid's interpolation lifts the
// dark channel of saturated colours by up to 26 levels of 255 (where the
// output's curve is steep and its clipping bends the colours); this one is
// within half a level of the exact conversion, at about five times the
// grid's cost per pixel. A separate transform from GetLCMSTransform's, kept
// the same way.
cmsHTRANSFORM GetExactLCMSTransform(FColorSpace inSpace, cmsUInt32Number inFormat, FColorSpace outSpace,
                                    cmsUInt32Number outFormat);
} // namespace FPixelProc2
