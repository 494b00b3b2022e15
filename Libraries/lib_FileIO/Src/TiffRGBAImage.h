// The whole image of a TIFF directory as libtiff's RGBA interface converts
// it (any layout TIFFRGBAImageOK takes: planes, palettes, grey of both
// polarities, alpha, YCbCr, CMYK ...), into packed ABGR words (libtiff's
// TIFFGetR ... TIFFGetA), row 0 the first stored row.
//
// Tiles are read here with libtiff's own tile calls and handed to the
// interface's conversion: libtiff 4.5's RGBA reader refuses tiles of 16 × 16
// (and other small tiles) of a file it has not mapped into memory, and the
// files of the file space are never mapped. Strips go through the interface
// as they are.
#pragma once

#include <tiffio.h>

#include <cstdint>

// Reads the current directory's `width` × `height` pixels into `raster`
// (width × height words); stops at the first read error. 1 on success, 0
// when libtiff cannot read the layout or a strip or tile fails (its error
// goes to libtiff's error handler).
int TiffReadRGBAImage(TIFF* tif, std::uint32_t width, std::uint32_t height, std::uint32_t* raster);
