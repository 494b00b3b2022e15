// The exception family of the pixel library. FExceptionPixelProc2 is what
// every function of the library throws when it refuses its input; its message
// names the function and the fault.
#pragma once

#include "FException.h"

FEXCEPTION_CLASS(FExceptionPixelProc2, FException, "Pixel processing2 exception");
// Not thrown itself: the base of the pixel-type refusals of the rotations.
FEXCEPTION_CLASS(FExceptionPixelProc, FException, "Pixel processing exception");
FEXCEPTION_CLASS(FExceptionPpUnknownPixelType, FExceptionPixelProc, "Unknown Pixel Type");
