// Row conversions and reductions of the TIFF reader and writer, chosen at
// run time by pixel type number.
//
// Colour conversions go through 16-bit channels: 8-bit channels are shifted
// left by 8 on the way in and take the high byte on the way out, the packed
// classes (30RGBL, 30BGRL, 30RGB) give their 11 bits of red and green and 10
// of blue back in place with the bits below them 0 and take the top bits on
// the way out, a destination alpha is 255, and the signed class takes and
// gives the 16-bit patterns. Pairs that FPixmapConvertLineShiftBits provides
// go through it (its rules are the same).
#pragma once

#include <cstdint>

#include "FPixmap.h"

// Bytes of one pixel of the classes 1 to 17; 0 for any other number.
int TiffBytesPerPixel(FPixmap::Type type);
// True for the colour classes 6 to 17.
bool TiffIsColorType(FPixmap::Type type);

// Converts `count` pixels between two colour classes (6 to 17; the same class
// is copied). False, with nothing written, for any other pair. The rows must
// not overlap.
bool TiffConvertColorRow(FPixmap::Type from, const void* src, FPixmap::Type to, void* dst, int count);

// Into 16-bit grey: 8-bit grey shifted left by 8, 12-bit grey shifted left by
// 4, signed 16-bit grey as its pattern, 32-bit grey's low 16 bits shifted
// left by 4, all kept to 16 bits; 16-bit grey copied. False for other types.
bool TiffConvertToMono16Row(FPixmap::Type from, const void* src, std::uint16_t* dst, int count);
// Out of 16-bit grey: 8-bit grey the high byte, 12-bit grey and 32-bit grey
// the value shifted right by 4, 16-bit and signed 16-bit grey the pattern.
// False for other types.
bool TiffConvertFromMono16Row(const std::uint16_t* src, FPixmap::Type to, void* dst, int count);

// Converts `count` pixels of 8-bit or 16-bit grey (`from` 1 or 3) into any
// grey class (through 16 bits, as the two functions above) or any colour
// class (red, green and blue each the grey value widened to 16 bits, then
// the per-channel rules). False, with nothing written, for other pairs.
bool TiffConvertGreyRow(FPixmap::Type from, const void* src, FPixmap::Type to, void* dst, int count);

// Reduces a row of stored type 1, 3, 7, 8 or 15 in place: pixel i becomes the
// channel-wise average (sum divided by `scale`, truncated) of the pixels
// i * scale to i * scale + scale - 1, for i below `outCount`. 30RGBL pixels
// are averaged as 11-bit red, green and blue (blue's lowest bit 0). False
// for other types.
bool TiffReduceRow(FPixmap::Type type, void* row, int outCount, int scale);
