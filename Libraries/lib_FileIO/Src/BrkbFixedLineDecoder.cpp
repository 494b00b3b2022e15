#include "BrkbFixedLineDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "BrkbDecoderSupport.h"
#include "BrkbFixedLineConverters.h"
#include "FBrkbImageReader.h"
#include "FDebug.h"
#include "FIFile.h"
#include "FPixmap.h"

namespace
{
// Format 5: 1,024 16-bit values before the first row.
constexpr unsigned kTableEntries = 1024;
constexpr unsigned kTableBytes = 2 * kTableEntries;
// Zero bytes after a stored row in the row buffer.
constexpr size_t kRowPadding = 16;

constexpr uint64_t Ceil(uint64_t n, uint64_t d) { return (n + d - 1) / d; }
constexpr uint64_t Less(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// Bytes per pixel of the direct layouts; 0 for the others.
unsigned DirectPixelBytes(uint32_t format)
{
    switch (format)
    {
    case 0: case 6: case 29:
        return 6;
    case 1:
        return 4;
    case 3: case 11:
        return 3;
    case 8:
        return 2;
    default:
        return 0;
    }
}

// Steps of eight pairs of columns of formats 20 and 21: every pixel inside
// the image is written, none when there are fewer than two columns.
uint64_t PairSteps(uint64_t cols)
{
    return cols < 2 ? 0 : Ceil(Ceil(cols, 2), 8);
}

bool AllHold(std::initializer_list<uint64_t> capacities, uint64_t needed)
{
    return std::all_of(capacities.begin(), capacities.end(), [needed](uint64_t c) { return c >= needed; });
}

// --- the layouts converted here (the others are in BrkbFixedLineConverters) ---

// Format 5: one word of three 10-bit codes per pixel; each channel sums the
// table values of its codes along the row (16-bit wrap-around).
void TableSums(FPixelClass48SRGB* out, const unsigned char* in, unsigned cols, const uint16_t* table)
{
    uint16_t r = 0, g = 0, b = 0;
    for (unsigned i = 0; i < cols; ++i, in += 4)
    {
        const uint32_t w = BrkbGetU32(in);
        r = static_cast<uint16_t>(r + table[(w >> 20) & 0x3FF]);
        g = static_cast<uint16_t>(g + table[(w >> 10) & 0x3FF]);
        b = static_cast<uint16_t>(b + table[w & 0x3FF]);
        out[i].R = static_cast<int16_t>(r);
        out[i].G = static_cast<int16_t>(g);
        out[i].B = static_cast<int16_t>(b);
    }
}

// Format 9: one field per pixel, whole groups of eight.
void Mono12(FPixelClass16Mono* out, const unsigned char* in, unsigned cols)
{
    uint16_t f[kBrkb12BitGroupFields];
    for (unsigned g = 0; g < cols / kBrkb12BitGroupFields; ++g)
    {
        Unpack12BitGroup(f, in + g * kBrkb12BitGroupBytes);
        for (unsigned i = 0; i < kBrkb12BitGroupFields; ++i)
            out[g * kBrkb12BitGroupFields + i].V = f[i];
    }
}

// Format 12: 16-bit planes R, G, B at 0, 2 (rs / 6), 4 (rs / 6).
void Planes16(FPixelClass48RGB* out, const unsigned char* in, unsigned cols, uint32_t rs)
{
    const size_t q = rs / 6;
    for (unsigned i = 0; i < cols; ++i)
    {
        out[i].R = BrkbGetU16(in + 2 * i);
        out[i].G = BrkbGetU16(in + 2 * q + 2 * i);
        out[i].B = BrkbGetU16(in + 4 * q + 2 * i);
    }
}

// Formats 13 and 24: three 12-bit planes of 4 (rs / 12) bytes, one field
// per column, whole groups of eight; `order` gives the planes of R, G, B.
void Planes12(FPixelClass48RGB* out, const unsigned char* in, unsigned cols, uint32_t rs, const unsigned (&order)[3])
{
    const size_t p = 4 * (rs / 12);
    const size_t offsets[3] = {order[0] * p, order[1] * p, order[2] * p};
    const size_t strides[3] = {12, 12, 12};
    ForEach12BitStep(in, offsets, strides, cols / 8 * 8, [out](size_t first, const uint16_t* f, size_t n) {
        for (size_t i = 0; i < n; ++i)
        {
            FPixelClass48RGB& px = out[first + i];
            px.R = f[i];
            px.G = f[8 + i];
            px.B = f[16 + i];
        }
    });
}

// One 2 x 2 block of formats 14 and 16: four greens, shared R and B.
void PutBlock(FPixelClass48RGB* top, FPixelClass48RGB* bottom, size_t column, uint16_t gtl, uint16_t gtr,
              uint16_t gbl, uint16_t gbr, uint16_t b, uint16_t r)
{
    const size_t x = 2 * column;
    top[x] = {r, gtl, b};
    top[x + 1] = {r, gtr, b};
    bottom[x] = {r, gbl, b};
    bottom[x + 1] = {r, gbr, b};
}

// Format 14: six 16-bit planes of rs / 6 bytes: G top-left, top-right,
// bottom-left, bottom-right, B, R.
void Blocks16(FPixelClass48RGB* top, FPixelClass48RGB* bottom, const unsigned char* in, unsigned cols, uint32_t rs)
{
    const size_t q = rs / 6;
    for (unsigned i = 0; i < cols; ++i)
    {
        const unsigned char* s = in + 2 * i;
        PutBlock(top, bottom, i, BrkbGetU16(s), BrkbGetU16(s + q), BrkbGetU16(s + 2 * q), BrkbGetU16(s + 3 * q),
                 BrkbGetU16(s + 4 * q), BrkbGetU16(s + 5 * q));
    }
}

// Format 16: as 14 with 12-bit planes; the last group partly used.
void Blocks12(FPixelClass48RGB* top, FPixelClass48RGB* bottom, const unsigned char* in, unsigned cols, uint32_t rs)
{
    const size_t q = rs / 6;
    const size_t offsets[6] = {0, q, 2 * q, 3 * q, 4 * q, 5 * q};
    const size_t strides[6] = {12, 12, 12, 12, 12, 12};
    ForEach12BitStep(in, offsets, strides, cols, [top, bottom](size_t first, const uint16_t* f, size_t n) {
        for (size_t i = 0; i < n; ++i)
            PutBlock(top, bottom, first + i, f[i], f[8 + i], f[16 + i], f[24 + i], f[32 + i], f[40 + i]);
    });
}

// Format 17: four 12-bit planes at 0, A, B, A + B (A = rs / 4 down to a
// multiple of 4, B = 8 (rs / 16)), the 2 x 2 samples of each column; whole
// groups of eight.
void MonoBlocks12(FPixelClass16Mono* top, FPixelClass16Mono* bottom, const unsigned char* in, unsigned cols,
                  uint32_t rs)
{
    const size_t a = (rs / 4) & ~size_t(3);
    const size_t b = 8 * (rs / 16);
    const size_t offsets[4] = {0, a, b, a + b};
    const size_t strides[4] = {12, 12, 12, 12};
    ForEach12BitStep(in, offsets, strides, cols / 8 * 8, [top, bottom](size_t first, const uint16_t* f, size_t n) {
        for (size_t i = 0; i < n; ++i)
        {
            const size_t x = 2 * (first + i);
            top[x].V = f[i];
            top[x + 1].V = f[8 + i];
            bottom[x].V = f[16 + i];
            bottom[x + 1].V = f[24 + i];
        }
    });
}

// Format 20: with t = 2 rs / 3, 12-bit planes G top at 0 and G bottom at
// t / 2 (one field per column), B at t down to even and R a quarter of t
// after it (one field per pair of columns); both rows share R and B of a pair.
void PairRows12(FPixelClass48RGB* top, FPixelClass48RGB* bottom, const unsigned char* in, unsigned cols, uint32_t rs)
{
    if (cols < 2)
        return;
    const size_t t = 2 * static_cast<size_t>(rs) / 3;
    const size_t blue = t & ~size_t(1);
    const size_t offsets[6] = {0, 12, t / 2, t / 2 + 12, blue, blue + t / 4};
    const size_t strides[6] = {24, 24, 24, 24, 12, 12};
    ForEach12BitStep(in, offsets, strides, Ceil(cols, 2), [top, bottom, cols](size_t first, const uint16_t* f, size_t n) {
        // f[0..15] G top, f[16..31] G bottom, f[32..39] B, f[40..47] R.
        for (size_t j = 0; j < n; ++j)
        {
            const uint16_t b = f[32 + j], r = f[40 + j];
            for (size_t k = 0; k < 2; ++k)
            {
                const size_t x = 2 * (first + j) + k;
                if (x >= cols)
                    break;
                top[x] = {r, f[2 * j + k], b};
                bottom[x] = {r, f[16 + 2 * j + k], b};
            }
        }
    });
}

// Format 26: bytes Y0, Cb, Y1, Cr per pair of pixels; 8-bit offsets, each
// channel limited to 255 and scaled by 16.
void YCbCr8(FPixelClass48RGB* out, const unsigned char* in, unsigned cols)
{
    auto put = [](FPixelClass48RGB& px, int y, int cr, int cb) {
        int r = 0, g = 0, b = 0;
        YCrCb2sRGB(r, g, b, y, cr, cb, kYCbCr8BitOffsets);
        px.R = static_cast<uint16_t>(std::min(r, 255) * 16);
        px.G = static_cast<uint16_t>(std::min(g, 255) * 16);
        px.B = static_cast<uint16_t>(std::min(b, 255) * 16);
    };
    for (unsigned x = 0; x < cols; x += 2, in += 4)
    {
        put(out[x], in[0], in[3], in[1]);
        if (x + 1 < cols)
            put(out[x + 1], in[2], in[3], in[1]);
    }
}

// Format 27: a 12-bit stream of Y0, Cb, Y1, Cr per pair of pixels; four
// pixels per group of eight fields.
void YCbCr12Pairs(FPixelClass48RGB* out, const unsigned char* in, unsigned cols)
{
    uint16_t f[kBrkb12BitGroupFields];
    for (unsigned x = 0; x < cols; in += kBrkb12BitGroupBytes)
    {
        Unpack12BitGroup(f, in);
        for (unsigned k = 0; k < 4 && x < cols; ++k, ++x)
        {
            const uint16_t* pair = f + 4 * (k / 2);
            int r = 0, g = 0, b = 0;
            YCrCb2sRGB(r, g, b, pair[2 * (k % 2)], pair[3], pair[1], kYCbCr12BitOffsets);
            out[x] = {static_cast<uint16_t>(r), static_cast<uint16_t>(g), static_cast<uint16_t>(b)};
        }
    }
}

template <class C>
C* PixelRow(FPixmap& pixmap, uint64_t row)
{
    return reinterpret_cast<C*>(pixmap.GetRow(static_cast<int>(row)));
}

// Converts stored row r into its output row or rows.
void ConvertRow(uint32_t format, FPixmap& pixmap, uint32_t r, const unsigned char* in, unsigned cols, uint32_t rs,
                const uint16_t* table)
{
    using RGB = FPixelClass48RGB;
    using Mono = FPixelClass16Mono;
    const uint64_t r2 = 2 * static_cast<uint64_t>(r);
    switch (format)
    {
    case 4:
        RGB36to48(PixelRow<RGB>(pixmap, r), in, cols);
        break;
    case 5:
        TableSums(PixelRow<FPixelClass48SRGB>(pixmap, r), in, cols, table);
        break;
    case 9:
        Mono12(PixelRow<Mono>(pixmap, r), in, cols);
        break;
    case 12:
        Planes16(PixelRow<RGB>(pixmap, r), in, cols, rs);
        break;
    case 13:
        Planes12(PixelRow<RGB>(pixmap, r), in, cols, rs, {0, 1, 2});
        break;
    case 24:
        Planes12(PixelRow<RGB>(pixmap, r), in, cols, rs, {2, 0, 1});
        break;
    case 14:
        Blocks16(PixelRow<RGB>(pixmap, r2), PixelRow<RGB>(pixmap, r2 + 1), in, cols, rs);
        break;
    case 16:
        Blocks12(PixelRow<RGB>(pixmap, r2), PixelRow<RGB>(pixmap, r2 + 1), in, cols, rs);
        break;
    case 17:
        MonoBlocks12(PixelRow<Mono>(pixmap, r2), PixelRow<Mono>(pixmap, r2 + 1), in, cols, rs);
        break;
    case 20:
        PairRows12(PixelRow<RGB>(pixmap, r2), PixelRow<RGB>(pixmap, r2 + 1), in, cols, rs);
        break;
    case 21:
        G01BR12to48(PixelRow<RGB>(pixmap, r), in, cols, rs);
        break;
    case 22:
        GGBR12to48(PixelRow<RGB>(pixmap, r2), PixelRow<RGB>(pixmap, r2 + 1), in, cols, rs);
        break;
    case 25:
        YYYYCbCr18to48(PixelRow<RGB>(pixmap, r2), PixelRow<RGB>(pixmap, r2 + 1), in, cols);
        break;
    case 26:
        YCbCr8(PixelRow<RGB>(pixmap, r), in, cols);
        break;
    case 27:
        YCbCr12Pairs(PixelRow<RGB>(pixmap, r), in, cols);
        break;
    case 28:
        YCbCr36to48(PixelRow<RGB>(pixmap, r), in, cols);
        break;
    default:
        throw FExceptionBrkbReader("ReadImageFixedLineLength() : unsupported resampling pixel type.");
    }
}
} // namespace

bool BrkbIsDirectLayout(uint32_t format)
{
    return DirectPixelBytes(format) != 0;
}

bool BrkbRowHoldsColumns(uint32_t format, uint32_t columns, uint32_t rowSize)
{
    const uint64_t cols = columns, rs = rowSize;
    const uint64_t floorGroupBytes = cols / 8 * 12; // whole groups of eight fields
    const uint64_t ceilGroupBytes = Ceil(cols, 8) * 12;
    if (const unsigned bytes = DirectPixelBytes(format))
        return rs >= bytes * cols;
    switch (format)
    {
    case 4: case 28:
        return rs >= 3 * floorGroupBytes;
    case 5:
        return rs >= 4 * cols;
    case 9:
        return rs >= floorGroupBytes;
    case 12:
        return 2 * (rs / 6) >= 2 * cols;
    case 13: case 24:
        return 4 * (rs / 12) >= floorGroupBytes;
    case 14:
        return rs / 6 >= 2 * cols;
    case 16:
        return rs / 6 >= ceilGroupBytes;
    case 17: {
        const uint64_t a = (rs / 4) & ~uint64_t(3), b = 8 * (rs / 16);
        return AllHold({a, Less(b, a), Less(rs, a + b)}, floorGroupBytes);
    }
    case 20: {
        const uint64_t t = 2 * rs / 3, blue = t & ~uint64_t(1), steps = PairSteps(cols);
        return AllHold({t / 2, Less(blue, t / 2)}, 24 * steps) && AllHold({t / 4, Less(rs, blue + t / 4)}, 12 * steps);
    }
    case 21: {
        const uint64_t steps = PairSteps(cols);
        return rs / 2 >= 24 * steps && AllHold({rs / 4, Less(rs, rs / 2 + rs / 4)}, 12 * steps);
    }
    case 22: {
        const uint64_t s = rs / 4;
        return AllHold({s, Less(rs, 3 * s)}, ceilGroupBytes);
    }
    case 25:
        return rs >= Ceil(cols, 4) * 36;
    case 26:
        return rs >= Ceil(cols, 2) * 4;
    case 27:
        return rs >= Ceil(cols, 4) * 12;
    default:
        return true; // no layout: refused by the decoder
    }
}

bool BrkbReadFixedLineImage(FPixmap& pixmap, const BRKbImageHeader3& h, unsigned dataSize, BrkbProgressPtr progress,
                            BrkbCancelPtr cancel, FIFile* file)
{
    FASSERT(h.m_iRowSize != 0);
    BrkbCheckDecodePixmap(pixmap, h);
    const uint32_t format = h.m_iPixelFormat;
    const uint32_t rs = h.m_iRowSize;
    const uint32_t cols = h.m_iColumns;
    const uint32_t rows = h.m_iRows;
    const bool direct = BrkbIsDirectLayout(format);
    const uint64_t tableBytes = format == 5 ? kTableBytes : 0;

    if (!BrkbRowHoldsColumns(format, cols, rs))
        throw FExceptionBrkbReader("ReadImageFixedLineLength() : brkb rows are too short for the image width");
    if (static_cast<uint64_t>(dataSize) < tableBytes + static_cast<uint64_t>(rows) * rs)
        throw FExceptionBrkbReader("ReadImageFixedLineLength() : image data is shorter than its rows");

    uint16_t table[kTableEntries] = {};
    if (tableBytes != 0)
    {
        unsigned char bytes[kTableBytes];
        file->Read(bytes, sizeof bytes);
        for (unsigned i = 0; i < kTableEntries; ++i)
            table[i] = BrkbGetU16(bytes + 2 * i);
    }

    std::vector<unsigned char> buffer(static_cast<size_t>(rs) + kRowPadding, 0);
    // Direct layouts deliver the pixel bytes of each stored row and skip the
    // padding that rounds the row up (to a multiple of 4 bytes in our own
    // files), so that pixmaps with packed rows receive them too. A row
    // without padding is read straight into the pixmap.
    const size_t pixelBytes = static_cast<size_t>(DirectPixelBytes(format)) * cols;
    const bool straight = direct && rs == pixelBytes;
    for (uint32_t r = 0; r < rows; ++r)
    {
        BrkbYieldBeforeRow(r);
        if (straight)
        {
            file->Read(pixmap.GetRow(static_cast<int>(r)), rs);
        }
        else
        {
            file->Read(buffer.data(), rs);
            if (direct)
                std::memcpy(pixmap.GetRow(static_cast<int>(r)), buffer.data(), pixelBytes);
            else
                ConvertRow(format, pixmap, r, buffer.data(), cols, rs, table);
        }
        if (BrkbRowDone(r, rows, progress, cancel))
            break;
    }
    return !BrkbIsCancelled(cancel);
}
