// Exceptions of the JPEG reader and writer. FExceptionJPEG derives from
// FExceptionIO, so a handler for FExceptionIO receives every JPEG failure;
// FExceptionBitDepthMismatch is a pixel-type failure (FExceptionPixmap).
#pragma once

#include "FException.h"

// Base of the JPEG failures; thrown with the JPEG library's own message for
// every fatal library error.
FEXCEPTION_CLASS(FExceptionJPEG, FExceptionIO, "General JPEG I/O exception");
// A writer operation that needs the image's dimensions came before SetDimensions.
FEXCEPTION_CLASS(FExceptionJPEGWriteUninitialized, FExceptionJPEG, "SetDimensions() must be called before WriteLine().");
// A writer operation came after the point where it can still be honoured.
FEXCEPTION_CLASS(FExceptionJPEGOutOfOrderOperation, FExceptionJPEG,
                 "Operations on JPEG writer must be executed in a specified order.");
// The pixmap that should receive a decoded image is smaller than the image.
FEXCEPTION_CLASS(FExceptionJPEGPixmapTooSmall, FExceptionJPEG, "Pixmap too small.");

// A row of 16-bit (or packed 30-bit) channels was given where 8-bit channels
// are stored.
class FExceptionBitDepthMismatch : public FExceptionPixmap
{
public:
    FExceptionBitDepthMismatch() : FExceptionPixmap("") {}
    explicit FExceptionBitDepthMismatch(const char* message) : FExceptionPixmap(message) {}
    const char* What() const override { return "Bit depths of the two pixel types don't match."; }
};
