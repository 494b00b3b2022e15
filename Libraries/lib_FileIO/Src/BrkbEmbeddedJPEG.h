// BrkbEmbeddedJPEG: image sections of raw files that hold a complete JPEG
// stream instead of sensor data (pixel format 18), decoded at full size
// into an FPixelClass24RGB pixmap. The stream is decoded from memory; no
// temporary file is made.
#pragma once

#include <cstddef>

#include "BrkbFormat.h"

class FIFile;
class FPixmap;

// Decodes the `size` bytes of a JPEG stream into the pixmap, which must hold
// the stream's full size and have the pixel type the stream decodes to (24RGB
// for colour streams). Throws the JPEG reader's exceptions: FExceptionJPEG
// for a stream that is not JPEG or is corrupt, FExceptionJPEGPixmapTooSmall
// for a pixmap smaller than the image, FExceptionUnknownPixelType for a
// greyscale, CMYK or YCCK stream when the pixmap is 24RGB.
void DecodeEmbeddedJPEG(const unsigned char* stream, std::size_t size, FPixmap& pixmap);

// The decoder of a format-18 section: reads its `dataSize` bytes from the
// file's current position (the first data byte) and decodes them with
// DecodeEmbeddedJPEG. FException "h.m_iPixelFormat == BRKB_PIXEL_JPEG" for
// another format (the reader sends only format 18 here); for the file's
// content only FExceptionBrkbReader: a section that runs past the end of the
// file (checked before anything is allocated) and every failure of the JPEG
// reader on the stream, whose message it carries. Returns true.
bool ReadEmbeddedJPEGSection(FPixmap& pixmap, const BRKbImageHeader3& header, unsigned dataSize, FIFile* file);
