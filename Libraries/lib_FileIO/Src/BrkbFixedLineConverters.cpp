/*
 * Unpacks stored rows of 12-bit fields into 48-bit RGB pixels. Most converters hand
 * ForEach12BitStep the plane offsets and strides of their layout, and a lambda picks each pixel's
 * fields out of the unpacked step; YYYYCbCr18to48 runs its own loop. The YCbCr layouts pass
 * through SetYCbCr, the others copy their fields unchanged. No state is kept between rows.
 */
#include "BrkbFixedLineConverters.h"


namespace
{
// Takes Cr before Cb. The conversion limits each channel to 0..4095, so the casts lose nothing. Y
// = 1000 with both chromas at 2048 gives 1.1644 * 744 = 866.3, hence 866 in all three channels.
void SetYCbCr(FPixelClass48RGB& pixel, int Y, int Cr, int Cb)
{
    int r = 0, g = 0, b = 0;
    YCrCb2sRGB(r, g, b, Y, Cr, Cb, kYCbCr12BitOffsets);
    pixel.R = static_cast<uint16_t>(r);
    pixel.G = static_cast<uint16_t>(g);
    pixel.B = static_cast<uint16_t>(b);
}

// Steps of eight pixels with three fields each: three 12-byte groups per step.
constexpr size_t kTripleOffsets[3] = {0, 12, 24};
// Three adjacent groups read as one run: 36 bytes hold 24 fields, which are eight pixels.
constexpr size_t kTripleStrides[3] = {36, 36, 36};
} // namespace

void Unpack12BitGroups(uint16_t* out, const unsigned char* in, size_t groups)
{
    for (size_t g = 0; g < groups; ++g)
        Unpack12BitGroup(out + g * kBrkb12BitGroupFields, in + g * kBrkb12BitGroupBytes);
}

void RGB36to48(FPixelClass48RGB* out, const unsigned char* in, unsigned cols)
{
    // Rounds down to a multiple of eight: cols = 20 converts pixels 0 to 15.
    const size_t whole = cols / kBrkb12BitGroupFields * kBrkb12BitGroupFields;
    ForEach12BitStep(in, kTripleOffsets, kTripleStrides, whole, [out](size_t first, const uint16_t* f, size_t n) {
        for (size_t i = 0; i < n; ++i)
        {
            FPixelClass48RGB& p = out[first + i];
            p.R = f[3 * i];
            p.G = f[3 * i + 1];
            p.B = f[3 * i + 2];
        }
    });
}

void YCbCr36to48(FPixelClass48RGB* out, const unsigned char* in, unsigned cols)
{
    const size_t whole = cols / kBrkb12BitGroupFields * kBrkb12BitGroupFields;
    ForEach12BitStep(in, kTripleOffsets, kTripleStrides, whole, [out](size_t first, const uint16_t* f, size_t n) {
        for (size_t i = 0; i < n; ++i)
            SetYCbCr(out[first + i], f[3 * i], f[3 * i + 1], f[3 * i + 2]);
    });
}

void YYYYCbCr18to48(FPixelClass48RGB* top, FPixelClass48RGB* bottom, const unsigned char* in, unsigned cols)
{
    // Four stored columns (24 fields, 36 bytes) per step.
    constexpr unsigned kColumnsPerStep = 4;
    constexpr unsigned kFieldsPerColumn = 6;
    uint16_t f[kColumnsPerStep * kFieldsPerColumn];
    // Each step reads 36 bytes even when partly used: cols = 6 takes two steps, and the second
    // converts two columns.
    for (unsigned first = 0; first < cols; first += kColumnsPerStep, in += 3 * kBrkb12BitGroupBytes)
    {
        Unpack12BitGroups(f, in, 3);
        const unsigned n = cols - first < kColumnsPerStep ? cols - first : kColumnsPerStep;
        for (unsigned j = 0; j < n; ++j)
        {
            // Column 1 uses fields 6 to 11, which straddle two 12-byte groups, so all three groups
            // are unpacked first.
            const uint16_t* c = f + kFieldsPerColumn * j;
            const unsigned x = 2 * (first + j);
            // Cb is stored ahead of Cr here, the reverse of YCbCr36to48.
            const int cb = c[4], cr = c[5];
            SetYCbCr(top[x], c[0], cr, cb);
            SetYCbCr(top[x + 1], c[1], cr, cb);
            SetYCbCr(bottom[x], c[2], cr, cb);
            SetYCbCr(bottom[x + 1], c[3], cr, cb);
        }
    }
}

void GGBR12to48(FPixelClass48RGB* top, FPixelClass48RGB* bottom, const unsigned char* in, unsigned cols,
                unsigned rowSize)
{
    // With rowSize = 48 the planes start at 0, 12, 24 and 36, each holding eight columns.
    const size_t s = rowSize / 4;
    const size_t offsets[4] = {0, s, 2 * s, 3 * s};
    const size_t strides[4] = {12, 12, 12, 12};
    ForEach12BitStep(in, offsets, strides, cols, [top, bottom](size_t first, const uint16_t* f, size_t n) {
        for (size_t i = 0; i < n; ++i)
        {
            FPixelClass48RGB& t = top[first + i];
            FPixelClass48RGB& b = bottom[first + i];
            t.R = b.R = f[24 + i];
            t.B = b.B = f[16 + i];
            t.G = f[i];
            b.G = f[8 + i];
        }
    });
}

void G01BR12to48(FPixelClass48RGB* out, const unsigned char* in, unsigned cols, unsigned rowSize)
{
    if (cols < 2)
        return;
    // Eight pairs per step: sixteen G fields (two groups) and eight each of B and R.
    const size_t pairs = (cols + 1) / 2;
    // The G plane is listed twice because eight pairs need 24 bytes of it. For rowSize = 48, B
    // starts at 24 and R at 36.
    const size_t offsets[4] = {0, 12, rowSize / 2, rowSize / 2 + rowSize / 4};
    const size_t strides[4] = {24, 24, 12, 12};
    ForEach12BitStep(in, offsets, strides, pairs, [out, cols](size_t first, const uint16_t* f, size_t n) {
        // f[0..15]: the sixteen G fields; f[16..23] B, f[24..31] R.
        for (size_t j = 0; j < n; ++j)
        {
            const size_t x = 2 * (first + j);
            FPixelClass48RGB& p = out[x];
            p.R = f[24 + j];
            p.G = f[2 * j];
            p.B = f[16 + j];
            // An odd width leaves the last pair half outside: cols = 5 gives three pairs, and
            // pixel 5 must not be written.
            if (x + 1 < cols)
            {
                FPixelClass48RGB& q = out[x + 1];
                q.R = f[24 + j];
                q.G = f[2 * j + 1];
                q.B = f[16 + j];
            }
        }
    });
}
