// Exceptions of the TIFF reader and writer. They derive from FExceptionIO, so
// a handler for FExceptionIO receives every TIFF failure as well.
#pragma once

#include "FException.h"

// Base of the TIFF failures; also thrown for failures of the TIFF library.
FEXCEPTION_CLASS(FExceptionTIFF, FExceptionIO, "General TIFF I/O exception");
// The pixmap that should receive an image is smaller than the image.
FEXCEPTION_CLASS(FExceptionPixmapTooSmall, FExceptionTIFF, "Pixmap too small");
// A row was written before the writer knew the image's dimensions.
FEXCEPTION_CLASS(FExceptionWriteUninitialized, FExceptionTIFF, "SetDimensions() must be called before WriteLine().");
// The thumbnail does not fit the 65535 bytes of an image-resource block.
FEXCEPTION_CLASS(FExceptionThumbTooBig, FExceptionTIFF, "Thumbnail too big for Photoshop tag");
