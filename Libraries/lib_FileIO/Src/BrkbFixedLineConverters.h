// Row converters of the fixed-length raw image layouts: each turns one
// stored row into one output row (two for the layouts that spread a stored
// row over two output rows).
//
// 12-bit stream: a byte string read as consecutive little-endian 32-bit
// words whose bits, from the most significant bit of the first word on, form
// consecutive 12-bit fields, each most significant bit first. Eight fields
// fill 12 bytes, and the converters work in such groups of eight.
//
// Every converter reads whole groups: the caller guarantees that the stored
// row holds them (the decoder checks the row size against the width first).
// Pixels outside the image (`cols` and beyond) are never written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FPixmap.h"

// Bytes of one group of eight 12-bit fields.
constexpr size_t kBrkb12BitGroupBytes = 12;
constexpr size_t kBrkb12BitGroupFields = 8;

// Luma and chroma offsets of the YCbCr layouts.
struct YCbCrOffsets
{
    int luma;
    int chroma;
};
constexpr YCbCrOffsets kYCbCr12BitOffsets = {256, 2048};
constexpr YCbCrOffsets kYCbCr8BitOffsets = {16, 128};

// floor(value) limited to 0..4095. The values of the conversion stay far
// inside the int range, where truncation corrected for negative fractions is
// the floor.
inline int BrkbLimit12(double value)
{
    const int t = static_cast<int>(value);
    const int v = t - (static_cast<double>(t) > value ? 1 : 0);
    return v < 0 ? 0 : v > 4095 ? 4095 : v;
}

// Converts one YCbCr sample to RGB in double precision: y = 1.1644 (Y - luma
// offset), cr and cb less the chroma offset; each channel is floored and
// limited to 0..4095. Inline, as the converters call it for every pixel.
inline void YCrCb2sRGB(int& r, int& g, int& b, int Y, int Cr, int Cb, const YCbCrOffsets& offsets)
{
    const double y = 1.1644 * static_cast<double>(Y - offsets.luma);
    const double cr = static_cast<double>(Cr - offsets.chroma);
    const double cb = static_cast<double>(Cb - offsets.chroma);
    r = BrkbLimit12((-0.0001 * cb + y) + 1.596 * cr);
    g = BrkbLimit12((-0.3917 * cb + y) + -0.813 * cr);
    b = BrkbLimit12((y + 2.0173 * cb) + -0.0001 * cr);
}

// Unpacks one group of eight 12-bit fields (12 bytes).
inline void Unpack12BitGroup(uint16_t* f, const unsigned char* in)
{
    const uint32_t w0 = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                        static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
    const uint32_t w1 = static_cast<uint32_t>(in[4]) | static_cast<uint32_t>(in[5]) << 8 |
                        static_cast<uint32_t>(in[6]) << 16 | static_cast<uint32_t>(in[7]) << 24;
    const uint32_t w2 = static_cast<uint32_t>(in[8]) | static_cast<uint32_t>(in[9]) << 8 |
                        static_cast<uint32_t>(in[10]) << 16 | static_cast<uint32_t>(in[11]) << 24;
    f[0] = static_cast<uint16_t>(w0 >> 20);
    f[1] = static_cast<uint16_t>((w0 >> 8) & 0xFFF);
    f[2] = static_cast<uint16_t>((w0 & 0xFF) << 4 | w1 >> 28);
    f[3] = static_cast<uint16_t>((w1 >> 16) & 0xFFF);
    f[4] = static_cast<uint16_t>((w1 >> 4) & 0xFFF);
    f[5] = static_cast<uint16_t>((w1 & 0xF) << 8 | w2 >> 24);
    f[6] = static_cast<uint16_t>((w2 >> 12) & 0xFFF);
    f[7] = static_cast<uint16_t>(w2 & 0xFFF);
}

// Unpacks `groups` groups of eight 12-bit fields from `in` into `out`.
void Unpack12BitGroups(uint16_t* out, const unsigned char* in, size_t groups);

// Walks N 12-bit planes of a row in steps: plane p starts at offsets[p] and
// advances strides[p] bytes per step, giving eight fields per step. For
// each step s, put(first, fields, count) receives first = 8 s, the fields
// (those of plane p at fields[8 p .. 8 p + 7]) and the number of the step's eight units that lie
// inside the first `units` (8 except in a partial last step). A plane may
// appear twice (offset and offset + 12, stride 24) when it holds sixteen
// fields per step.
template <size_t N, class Put>
inline void ForEach12BitStep(const unsigned char* row, const size_t (&offsets)[N], const size_t (&strides)[N],
                             size_t units, Put&& put)
{
    uint16_t fields[N * kBrkb12BitGroupFields];
    for (size_t first = 0, step = 0; first < units; first += kBrkb12BitGroupFields, ++step)
    {
        for (size_t p = 0; p < N; ++p)
            Unpack12BitGroup(fields + p * kBrkb12BitGroupFields, row + offsets[p] + step * strides[p]);
        const size_t count = units - first < kBrkb12BitGroupFields ? units - first : kBrkb12BitGroupFields;
        put(first, fields, count);
    }
}

// Format 4: a 12-bit stream of R, G, B per pixel; whole groups of eight
// pixels only (the last cols mod 8 pixels stay as they were).
void RGB36to48(FPixelClass48RGB* out, const unsigned char* in, unsigned cols);
// Format 28: a 12-bit stream of Y, Cr, Cb per pixel; whole groups of eight
// pixels only.
void YCbCr36to48(FPixelClass48RGB* out, const unsigned char* in, unsigned cols);
// Format 25: six fields per stored column (Y top-left, top-right,
// bottom-left, bottom-right, Cb, Cr) give the 2 x 2 output pixels of that
// column in the rows `top` and `bottom`; groups of four stored columns, the
// last group partly used.
void YYYYCbCr18to48(FPixelClass48RGB* top, FPixelClass48RGB* bottom, const unsigned char* in, unsigned cols);
// Format 22: four 12-bit planes at multiples of rowSize / 4 (G top, G bottom,
// B, R), one field per column; both output rows share R and B.
void GGBR12to48(FPixelClass48RGB* top, FPixelClass48RGB* bottom, const unsigned char* in, unsigned cols,
                unsigned rowSize);
// Format 21: 12-bit planes G at 0 (one field per column), B at rowSize / 2
// and R at rowSize / 2 + rowSize / 4 (one field per pair of columns); pixels
// 2k and 2k + 1 share R and B of pair k. Nothing when cols < 2.
void G01BR12to48(FPixelClass48RGB* out, const unsigned char* in, unsigned cols, unsigned rowSize);
