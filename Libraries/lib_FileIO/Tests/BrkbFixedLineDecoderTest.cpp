// The decoder of fixed-length raw image rows: hand-computed vectors of the
// packed layouts, every layout decoded from rows that the fixture packer made
// from known samples (odd widths and partial groups included), the row-size
// minimum of each layout, cancel and progress, and malformed input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BrkbFixedLineConverters.h"
#include "BrkbFixedLineDecoder.h"
#include "BrkbFormat.h"
#include "FBrkbImageReader.h"
#include "FException.h"
#include "Support/K7RDecodeCanvas.h"
#include "Support/K7RFixtureBuilder.h"
#include "Support/K7RMemoryStorage.h"
#include "Support/K7RPixelPacker.h"

namespace lvtest
{
namespace
{
using Packer = K7RPixelPacker;

// Runs BrkbReadFixedLineImage on data and returns its result, which is false after a cancel.
// dataSize is separate from the vector so that a test can announce more bytes than the file holds,
// as the last malformed case does with 512 announced and 64 present.
bool Decode(K7RDecodeCanvas& canvas, const BRKbImageHeader3& h, const std::vector<uint8_t>& data,
            double* progress = nullptr, bool* cancel = nullptr, size_t dataSize = SIZE_MAX)
{
    return K7RRunDecoder(BrkbReadFixedLineImage, canvas.Pixmap(), h, data, progress, cancel, dataSize);
}

K7RDecodeCanvas CanvasFor(uint32_t format, uint32_t cols, uint32_t rows, int rowBytes = 0)
{
    // cols and rows are the header's numbers, and the format's factors turn them into pixmap size:
    // format 14 makes a 2 x 2 canvas from 1 x 1, format 22 doubles the rows only. A new canvas is
    // filled with kMarker, so two canvases of the same shape start equal, and comparing their
    // bytes also shows pixels that were written though they should not have been.
    const BrkbPixelFormatInfo info = BrkbGetPixelFormatInfo(format);
    return K7RDecodeCanvas(info.type, static_cast<int>(cols) * info.columnFactor,
                           static_cast<int>(rows) * info.rowFactor, rowBytes);
}

std::vector<uint8_t> LE32Words(std::initializer_list<uint32_t> words)
{
    // The lowest byte goes out first: 0x12345600 becomes 00 56 34 12.
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

// --- hand-computed vectors ---------------------------------------------------

TEST(BrkbFixedLineDecoderTest, TwelveBitStreamOfFormat9DecodesWholeGroupsOnly)
{
    // Bytes 00 01 ... 0B are the words 0x03020100, 0x07060504, 0x0B0A0908.
    std::vector<uint8_t> row(24, 0);
    for (uint8_t i = 0; i < 12; ++i)
        row[i] = i;
    K7RDecodeCanvas canvas = CanvasFor(9, 9, 1);
    K7RDecodeCanvas expected = CanvasFor(9, 9, 1);
    // Samples are cut from the top of each word downwards and may cross into the next one.
    // 0x03020100 gives 0x030 and 0x201, and its last two digits 00 join the leading 0 of
    // 0x07060504 to make 0x000. In the same way the final 4 of the second word and the leading 0B
    // of the third make 0x40B.
    const int samples[8] = {0x030, 0x201, 0x000, 0x706, 0x050, 0x40B, 0x0A0, 0x908};
    for (int x = 0; x < 8; ++x)
        expected.Set(x, 0, {samples[x]});
    ASSERT_TRUE(Decode(canvas, K7RImageHeader(9, 9, 1, 24), row));
    EXPECT_EQ(canvas.Bytes(), expected.Bytes()); // the ninth sample is not written
}

TEST(BrkbFixedLineDecoderTest, YCbCrConversionVectors)
{
    struct Case
    {
        int Y, Cr, Cb;
        YCbCrOffsets offsets;
        int r, g, b;
    };
    // The black level is 16 or 256 and the neutral chroma 128 or 2048, depending on the offsets.
    // Fractions are cut off, not rounded: in the fourth case 1025.9 becomes 1025 and 804.6 becomes
    // 804.
    const Case cases[] = {
        {16, 128, 128, kYCbCr8BitOffsets, 0, 0, 0},
        {235, 128, 128, kYCbCr8BitOffsets, 255, 255, 255},  // 1.1644 x 219 = 255.0036
        {256, 2048, 2048, kYCbCr12BitOffsets, 0, 0, 0},
        // y = 866.3136, cr = 100, cb = -50: R = 866.3186 + 159.6, G = 885.8986 - 81.3, B = 765.4486 - 0.01
        {1000, 2148, 1998, kYCbCr12BitOffsets, 1025, 804, 765},
        {4095, 4095, 4095, kYCbCr12BitOffsets, 4095, 2004, 4095}, // red and blue limited to 4095
        {0, 0, 4095, kYCbCr12BitOffsets, 0, 565, 3831},             // negative channels limited to 0
    };
    for (const Case& c : cases)
    {
        // No expected channel is negative, so -1 exposes a channel that the conversion leaves
        // unset.
        int r = -1, g = -1, b = -1;
        YCrCb2sRGB(r, g, b, c.Y, c.Cr, c.Cb, c.offsets);
        EXPECT_EQ(r, c.r) << c.Y << " " << c.Cr << " " << c.Cb;
        EXPECT_EQ(g, c.g) << c.Y << " " << c.Cr << " " << c.Cb;
        EXPECT_EQ(b, c.b) << c.Y << " " << c.Cr << " " << c.Cb;
    }
}

TEST(BrkbFixedLineDecoderTest, Format26BlackAndWhite)
{
    // Y0 Cb Y1 Cr: pixel 0 black, pixel 1 white (255 x 16).
    const std::vector<uint8_t> row = {16, 128, 235, 128};
    K7RDecodeCanvas canvas = CanvasFor(26, 2, 1);
    K7RDecodeCanvas expected = CanvasFor(26, 2, 1);
    expected.Set(0, 0, {0, 0, 0});
    expected.Set(1, 0, {4080, 4080, 4080});
    ASSERT_TRUE(Decode(canvas, K7RImageHeader(26, 2, 1, 4), row));
    EXPECT_EQ(canvas.Bytes(), expected.Bytes());
}

TEST(BrkbFixedLineDecoderTest, Format14SingleColumnMakesABlockSharingRedAndBlue)
{
    // Six 16-bit planes of 2 bytes: G top-left, top-right, bottom-left, bottom-right, B, R.
    const std::vector<uint8_t> row = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 0x0A, 0x09, 0x0C, 0x0B};
    // With a row of 12 bytes each plane is 12 / 6 = 2 bytes long and holds one little-endian
    // sample, so 02 01 reads as 0x0102. Set takes red, green, blue, which is why the last plane
    // comes first in the expected values.
    K7RDecodeCanvas canvas = CanvasFor(14, 1, 1);
    K7RDecodeCanvas expected = CanvasFor(14, 1, 1);
    expected.Set(0, 0, {0x0B0C, 0x0102, 0x090A});
    expected.Set(1, 0, {0x0B0C, 0x0304, 0x090A});
    expected.Set(0, 1, {0x0B0C, 0x0506, 0x090A});
    expected.Set(1, 1, {0x0B0C, 0x0708, 0x090A});
    ASSERT_TRUE(Decode(canvas, K7RImageHeader(14, 1, 1, 12), row));
    EXPECT_EQ(canvas.Bytes(), expected.Bytes());
}

TEST(BrkbFixedLineDecoderTest, Format17WithoutAWholeGroupWritesNothing)
{
    std::vector<uint8_t> row(48);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<uint8_t>(i * 37 + 1);
    // Five columns don't fill a group of eight, so nothing is decoded even though the row has
    // bytes to spare. The call still returns true: a partial group is not an error.
    K7RDecodeCanvas canvas = CanvasFor(17, 5, 1);
    const std::vector<uint8_t> before = canvas.Bytes();
    ASSERT_TRUE(Decode(canvas, K7RImageHeader(17, 5, 1, 48), row));
    EXPECT_EQ(canvas.Bytes(), before);
}

TEST(BrkbFixedLineDecoderTest, Format21PairsShareRedAndBlue)
{
    // rs 48: G at 0 (0x123, 0x456), B at 24 (0x789), R at 36 (0xABC).
    std::vector<uint8_t> row(48, 0);
    // Green takes the first half of the row, blue and red a quarter each, hence the offsets 24 and
    // 36 in 48 bytes. Samples sit at the top of their word: 0x12345600 holds 0x123, then 0x456.
    const std::vector<uint8_t> g = LE32Words({0x12345600}), b = LE32Words({0x78900000}), r = LE32Words({0xABC00000});
    std::copy(g.begin(), g.end(), row.begin());
    std::copy(b.begin(), b.end(), row.begin() + 24);
    std::copy(r.begin(), r.end(), row.begin() + 36);
    K7RDecodeCanvas canvas = CanvasFor(21, 2, 1);
    K7RDecodeCanvas expected = CanvasFor(21, 2, 1);
    expected.Set(0, 0, {0xABC, 0x123, 0x789});
    expected.Set(1, 0, {0xABC, 0x456, 0x789});
    ASSERT_TRUE(Decode(canvas, K7RImageHeader(21, 2, 1, 48), row));
    EXPECT_EQ(canvas.Bytes(), expected.Bytes());
}

TEST(BrkbFixedLineDecoderTest, Format5SumsTableValuesAndRestartsEveryRow)
{
    std::vector<uint16_t> table(1024, 0);
    table[1] = 10;
    table[2] = 0xFFFF; // -1
    table[3] = 100;
    std::vector<uint8_t> data = Packer::PackValueTable(table);
    // Each word holds three 10-bit table indexes, red in the highest bits and blue in the lowest.
    // The table comes once, ahead of all rows, and isn't counted in the row size of 8.
    const std::vector<uint8_t> row = LE32Words({1u << 20 | 2u << 10 | 3u, 1u << 20 | 1u << 10 | 2u});
    data.insert(data.end(), row.begin(), row.end());
    data.insert(data.end(), row.begin(), row.end());
    K7RDecodeCanvas canvas = CanvasFor(5, 2, 2);
    K7RDecodeCanvas expected = CanvasFor(5, 2, 2);
    // The second pixel adds 10, 10 and -1 to the first: 20, 0xFFFF + 10 = 9 in 16 bits, and 99.
    // Both rows hold the same words, so if the sums ran on, row 1 would begin with 30, 8, 199
    // instead of 10, 0xFFFF, 100.
    for (int y = 0; y < 2; ++y)
    {
        expected.Set(0, y, {10, 0xFFFF, 100});
        expected.Set(1, y, {20, 9, 99});
    }
    ASSERT_TRUE(Decode(canvas, K7RImageHeader(5, 2, 2, 8), data));
    EXPECT_EQ(canvas.Bytes(), expected.Bytes());
}

// --- every layout from packed samples -------------------------------------------

uint32_t MaxSample(Packer::Storage storage)
{
    // The largest value that the storage can hold, so that random samples survive packing
    // unchanged. For format 5 the limit of 1023 also keeps each sample a valid index into the
    // table of 1024 values.
    switch (storage)
    {
    case Packer::Storage::Bits12: return 4095;
    case Packer::Storage::Bits8: return 255;
    case Packer::Storage::Codes10x3: return 1023;
    default: return 65535;
    }
}

Packer::RowPlanes RandomPlanes(int format, uint32_t cols, uint32_t rowSize, std::mt19937& rng)
{
    const std::vector<size_t> counts = Packer::PlaneSampleCounts(format, cols);
    // The storage of the first plane sets the range for all planes of the format. max + 1 is
    // computed in 32 bits, so 65535 gives 65536 and not a division by zero.
    const uint32_t max = MaxSample(Packer::Planes(format, rowSize)[0].storage);
    Packer::RowPlanes planes(counts.size());
    for (size_t p = 0; p < counts.size(); ++p)
        for (size_t i = 0; i < counts[p]; ++i)
            planes[p].push_back(static_cast<uint16_t>(rng() % (max + 1)));
    return planes;
}

void SetYCbCr(K7RDecodeCanvas& c, int x, int y, int Y, int Cr, int Cb, bool eightBit)
{
    int r = 0, g = 0, b = 0;
    // The expectation uses the same conversion as the vectors tested above, so this checks which
    // samples meet in a pixel, while those vectors check the arithmetic. Eight-bit results are
    // limited to 255 and then scaled by 16, which makes 4080 the brightest value.
    YCrCb2sRGB(r, g, b, Y, Cr, Cb, eightBit ? kYCbCr8BitOffsets : kYCbCr12BitOffsets);
    if (eightBit)
        c.Set(x, y, {std::min(r, 255) * 16, std::min(g, 255) * 16, std::min(b, 255) * 16});
    else
        c.Set(x, y, {r, g, b});
}

// What stored row r with these plane samples decodes to, from the layout
// descriptions (planes in storage order).
void ExpectRow(int format, int cols, int r, const Packer::RowPlanes& p, const std::vector<uint16_t>& table,
               K7RDecodeCanvas& c)
{
    // Columns that lie in complete groups of eight: 0 for 5 columns, 16 for 17. Layouts that loop
    // to this number leave the remaining columns alone, so those keep the marker in the expected
    // canvas.
    const int whole = cols / 8 * 8;
    const auto& p0 = p[0];
    switch (format)
    {
    case 0: case 3: case 6: case 11: case 29:
        for (int i = 0; i < cols; ++i)
            c.Set(i, r, {p0[3 * i], p0[3 * i + 1], p0[3 * i + 2]});
        break;
    case 1:
        for (int i = 0; i < cols; ++i)
        {
            // The 16-bit samples lose their low bits to fit 11, 11 and 10 bits, red lowest and
            // blue highest, and the word is stored with its high byte first. A red sample of
            // 0x0020 with green and blue at zero gives the bytes 00 00 00 01.
            const uint32_t w = uint32_t(p0[3 * i] >> 5) | uint32_t(p0[3 * i + 1] >> 5) << 11 | uint32_t(p0[3 * i + 2] >> 6) << 22;
            const uint8_t bytes[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
            c.SetBytes(i, r, bytes);
        }
        break;
    case 8:
        for (int i = 0; i < cols; ++i)
            c.Set(i, r, {p0[i]});
        break;
    case 4:
        for (int i = 0; i < whole; ++i)
            c.Set(i, r, {p0[3 * i], p0[3 * i + 1], p0[3 * i + 2]});
        break;
    case 5: {
        // The sums are local to the call, and each call handles one stored row, so every row
        // begins again at zero as the decoder has to.
        uint16_t s[3] = {0, 0, 0};
        for (int i = 0; i < cols; ++i)
        {
            for (int k = 0; k < 3; ++k)
                s[k] = static_cast<uint16_t>(s[k] + table[p0[3 * i + k]]);
            c.Set(i, r, {s[0], s[1], s[2]});
        }
        break;
    }
    case 9:
        for (int i = 0; i < whole; ++i)
            c.Set(i, r, {p0[i]});
        break;
    case 12:
        for (int i = 0; i < cols; ++i)
            c.Set(i, r, {p[0][i], p[1][i], p[2][i]});
        break;
    case 13:
        for (int i = 0; i < whole; ++i)
            c.Set(i, r, {p[0][i], p[1][i], p[2][i]});
        break;
    case 24: // planes G, B, R
        for (int i = 0; i < whole; ++i)
            c.Set(i, r, {p[2][i], p[0][i], p[1][i]});
        break;
    case 14: case 16: // G tl, tr, bl, br, B, R
        // One stored column becomes a 2 x 2 block, so stored row r fills pixmap rows 2r and 2r +
        // 1. The four pixels differ in green only.
        for (int i = 0; i < cols; ++i)
        {
            c.Set(2 * i, 2 * r, {p[5][i], p[0][i], p[4][i]});
            c.Set(2 * i + 1, 2 * r, {p[5][i], p[1][i], p[4][i]});
            c.Set(2 * i, 2 * r + 1, {p[5][i], p[2][i], p[4][i]});
            c.Set(2 * i + 1, 2 * r + 1, {p[5][i], p[3][i], p[4][i]});
        }
        break;
    case 17:
        for (int i = 0; i < whole; ++i)
        {
            c.Set(2 * i, 2 * r, {p[0][i]});
            c.Set(2 * i + 1, 2 * r, {p[1][i]});
            c.Set(2 * i, 2 * r + 1, {p[2][i]});
            c.Set(2 * i + 1, 2 * r + 1, {p[3][i]});
        }
        break;
    case 20: // G top, G bottom, B, R (one per pair)
        // A single column makes no pair and decodes to nothing, hence the test for two columns.
        // With a larger odd count the last column is still written: for 5 columns, column 4 uses
        // red and blue sample 2 on its own.
        for (int x = 0; cols >= 2 && x < cols; ++x)
        {
            c.Set(x, 2 * r, {p[3][x / 2], p[0][x], p[2][x / 2]});
            c.Set(x, 2 * r + 1, {p[3][x / 2], p[1][x], p[2][x / 2]});
        }
        break;
    case 21: // G, B, R (one per pair)
        for (int x = 0; cols >= 2 && x < cols; ++x)
            c.Set(x, r, {p[2][x / 2], p[0][x], p[1][x / 2]});
        break;
    case 22: // G top, G bottom, B, R
        for (int x = 0; x < cols; ++x)
        {
            c.Set(x, 2 * r, {p[3][x], p[0][x], p[2][x]});
            c.Set(x, 2 * r + 1, {p[3][x], p[1][x], p[2][x]});
        }
        break;
    case 25:
        for (int i = 0; i < cols; ++i)
        {
            // Six samples make one 2 x 2 block. The row stores Cb before Cr, but SetYCbCr takes Cr
            // first, so f[5] is passed ahead of f[4].
            const uint16_t* f = p0.data() + 6 * i; // Y tl, tr, bl, br, Cb, Cr
            SetYCbCr(c, 2 * i, 2 * r, f[0], f[5], f[4], false);
            SetYCbCr(c, 2 * i + 1, 2 * r, f[1], f[5], f[4], false);
            SetYCbCr(c, 2 * i, 2 * r + 1, f[2], f[5], f[4], false);
            SetYCbCr(c, 2 * i + 1, 2 * r + 1, f[3], f[5], f[4], false);
        }
        break;
    case 26: case 27: // Y0, Cb, Y1, Cr per pair
        for (int x = 0; x < cols; ++x)
        {
            // Both pixels of a pair read the same four samples and differ in luma only. An odd
            // last column, such as x = 4 of 5, starts pair 2 at sample 8 and uses its first luma
            // value.
            const uint16_t* f = p0.data() + 4 * (x / 2);
            SetYCbCr(c, x, r, f[x % 2 == 0 ? 0 : 2], f[3], f[1], format == 26);
        }
        break;
    case 28: // Y, Cr, Cb
        for (int i = 0; i < whole; ++i)
            SetYCbCr(c, i, r, p0[3 * i], p0[3 * i + 1], p0[3 * i + 2], false);
        break;
    default:
        FAIL() << "no expectation for format " << format;
    }
}

class BrkbFixedLayoutTest : public ::testing::TestWithParam<int>
{
};

TEST_P(BrkbFixedLayoutTest, DecodesPackedSamples)
{
    const int format = GetParam();
    // A fixed seed for each format makes the samples the same on every run, so a failure can be
    // repeated.
    std::mt19937 rng(1000 + format);
    std::vector<uint16_t> table(1024);
    for (uint16_t& v : table)
        v = static_cast<uint16_t>(rng());
    constexpr uint32_t kRows = 3;
    // The widths cover less than one group of eight (1, 2, 5), whole groups (8, 24) and groups
    // with one column over (9, 17). The odd ones also leave half a pair in the paired layouts.
    for (uint32_t cols : {1u, 2u, 5u, 8u, 9u, 17u, 24u})
        for (uint32_t extra : {0u, 12u})
        {
            SCOPED_TRACE("cols " + std::to_string(cols) + " extra " + std::to_string(extra));
            // The 12 extra bytes are more than padding: in layouts whose plane offsets come from
            // the row size, the later planes move. That is why rs, not the shortest size, goes to
            // the packer and into the header.
            const uint32_t rs = Packer::RowSizeFor(format, cols) + extra;
            std::vector<Packer::RowPlanes> rows;
            for (uint32_t r = 0; r < kRows; ++r)
                rows.push_back(RandomPlanes(format, cols, rs, rng));
            std::vector<uint8_t> data = format == 5 ? Packer::PackValueTable(table) : std::vector<uint8_t>();
            const std::vector<uint8_t> packed = Packer::PackRows(format, rs, rows);
            data.insert(data.end(), packed.begin(), packed.end());

            K7RDecodeCanvas canvas = CanvasFor(format, cols, kRows);
            K7RDecodeCanvas expected = CanvasFor(format, cols, kRows);
            // Rows are counted as stored. ExpectRow does the doubling for layouts that make two
            // pixmap rows from one.
            for (uint32_t r = 0; r < kRows; ++r)
                ExpectRow(format, static_cast<int>(cols), static_cast<int>(r), rows[r], table, expected);
            ASSERT_TRUE(Decode(canvas, K7RImageHeader(format, cols, kRows, rs), data));
            EXPECT_EQ(canvas.Bytes(), expected.Bytes());
        }
}

// A format added here needs its own case in ExpectRow, which otherwise fails the test. Formats 2
// and 7 are left out because the malformed-input test expects exceptions for them.
INSTANTIATE_TEST_SUITE_P(Formats, BrkbFixedLayoutTest,
                         ::testing::Values(0, 1, 3, 4, 5, 6, 8, 9, 11, 12, 13, 14, 16, 17, 20, 21, 22, 24, 25, 26,
                                           27, 28, 29),
                         [](const ::testing::TestParamInfo<int>& info) { return "Format" + std::to_string(info.param); });

TEST(BrkbFixedLineDecoderTest, DirectRowsLongerThanThePixelsFillPackedAndPaddedPixmaps)
{
    // 24RGB rows of 2 pixels stored in 8 bytes: each pixmap row gets the
    // pixels only, whatever its row bytes; its own padding keeps the marker.
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 0xE1, 0xE2, 7, 8, 9, 10, 11, 12, 0xE3, 0xE4};
    // The three sizes are a packed pixmap, one with the same row bytes as the stored rows, and a
    // wider one. At 8 the sizes match, so copying whole stored rows would look right but carry E1
    // E2 into the pixmap's padding.
    for (int rowBytes : {6, 8, 11})
    {
        SCOPED_TRACE(rowBytes);
        K7RDecodeCanvas canvas = CanvasFor(3, 2, 2, rowBytes);
        ASSERT_TRUE(Decode(canvas, K7RImageHeader(3, 2, 2, 8), data));
        std::vector<uint8_t> expected(2 * static_cast<size_t>(rowBytes), K7RDecodeCanvas::kMarker);
        std::copy(data.begin(), data.begin() + 6, expected.begin());
        std::copy(data.begin() + 8, data.begin() + 14, expected.begin() + rowBytes);
        EXPECT_EQ(canvas.Bytes(), expected);
    }
}

// --- row sizes -------------------------------------------------------------------

TEST(BrkbFixedLineDecoderTest, ShortestRowOfEachLayout)
{
    struct Case
    {
        uint32_t format;
        uint32_t cols;
        uint32_t shortest; // hand-computed from the plane offsets and groups
    };
    // Nine columns show how each layout rounds. Format 4 decodes whole groups only, so it needs 36
    // bytes for eight columns and ignores the ninth. Format 16 needs 144 for nine as for sixteen.
    // Format 26 stores five pairs of 4 bytes, 20 in all, and format 27 packs the same 20 samples
    // in three groups of 12 bytes.
    const Case cases[] = {
        {0, 16, 96}, {1, 16, 64}, {3, 16, 48}, {6, 16, 96}, {8, 16, 32}, {11, 16, 48}, {29, 16, 96},
        {4, 16, 72}, {4, 9, 36}, {28, 16, 72}, {9, 16, 24}, {9, 9, 12}, {5, 16, 64},
        {12, 16, 96},              // 2 (rs / 6) >= 32
        {13, 16, 72}, {13, 9, 36}, // 4 (rs / 12) >= whole groups
        {24, 16, 72},
        {14, 16, 192},             // rs / 6 >= 32
        {16, 16, 144}, {16, 9, 144}, // rs / 6 >= 24: two groups for nine columns
        {17, 16, 96}, {17, 9, 48},   // A = 24, B = 48 / A = 12, B = 24
        {20, 16, 72}, {20, 9, 72},
        {21, 16, 48}, {21, 9, 48},
        {22, 16, 96}, {22, 9, 96},
        {25, 16, 144}, {25, 9, 108},
        {26, 16, 32}, {26, 9, 20},
        {27, 16, 48}, {27, 9, 36},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("format " + std::to_string(c.format) + " cols " + std::to_string(c.cols));
        EXPECT_TRUE(BrkbRowHoldsColumns(c.format, c.cols, c.shortest));
        // One byte less has to fail, which pins the exact minimum and not just a sufficient size.
        EXPECT_FALSE(BrkbRowHoldsColumns(c.format, c.cols, c.shortest - 1));
        // The fixture packer's row sizes always suffice.
        EXPECT_TRUE(BrkbRowHoldsColumns(c.format, c.cols, Packer::RowSizeFor(static_cast<int>(c.format), c.cols)));

        const uint32_t rs = c.shortest - 1;
        K7RDecodeCanvas canvas = CanvasFor(c.format, c.cols, 1, 4096);
        try
        {
            // The 2048 extra bytes leave room for the value table of format 5 (1024 values of two
            // bytes), so the refusal comes from the row size and not from missing data.
            Decode(canvas, K7RImageHeader(c.format, c.cols, 1, rs), std::vector<uint8_t>(rs + 2048, 0));
            ADD_FAILURE() << "a short row was decoded";
        }
        catch (const FExceptionBrkbReader& e)
        {
            EXPECT_STREQ(e.Why(), "ReadImageFixedLineLength() : brkb rows are too short for the image width");
        }
    }
    // The pair layouts decode nothing for a single column, so any row holds it.
    EXPECT_TRUE(BrkbRowHoldsColumns(20, 1, 1));
    EXPECT_TRUE(BrkbRowHoldsColumns(21, 1, 1));
}

// --- progress and cancel -----------------------------------------------------------

TEST(BrkbFixedLineDecoderTest, ProgressAndCancel)
{
    constexpr uint32_t kRows = 4;
    std::vector<uint8_t> data(kRows * 6);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i + 1);

    // Without a cancel flag every row is decoded; progress ends at (rows - 1) / rows.
    {
        K7RDecodeCanvas canvas = CanvasFor(8, 3, kRows);
        // Starting at -1 shows whether the decoder wrote a progress value at all.
        double progress = -1;
        EXPECT_TRUE(Decode(canvas, K7RImageHeader(8, 3, kRows, 6), data, &progress));
        // Four rows end at 0.75, so a caller can't wait for 1.0 to learn that decoding is done;
        // the return value tells that.
        EXPECT_DOUBLE_EQ(progress, 3.0 / kRows);
        EXPECT_EQ(canvas.Get(2, kRows - 1, 0), data[data.size() - 2] | data[data.size() - 1] << 8);
    }
    // A flag set before the call stops after the first row.
    {
        K7RDecodeCanvas canvas = CanvasFor(8, 3, kRows);
        const std::vector<uint8_t> before = canvas.Bytes();
        bool cancel = true;
        double progress = -1;
        EXPECT_FALSE(Decode(canvas, K7RImageHeader(8, 3, kRows, 6), data, &progress, &cancel));
        // Zero is the value for row 0, 0 / 4, and not the starting -1: progress is reported for
        // the one row that is decoded before the flag takes effect.
        EXPECT_EQ(progress, 0.0);
        EXPECT_EQ(canvas.Get(0, 0, 0), 0x0201);
        // Everything after the first pixmap row must still be as it was before the call.
        EXPECT_TRUE(std::equal(before.begin() + canvas.RowBytes(), before.end(), canvas.Bytes().begin() + canvas.RowBytes()));
    }
    // A flag that stays clear changes nothing.
    {
        K7RDecodeCanvas canvas = CanvasFor(8, 3, kRows);
        bool cancel = false;
        EXPECT_TRUE(Decode(canvas, K7RImageHeader(8, 3, kRows, 6), data, nullptr, &cancel));
    }
}

TEST(BrkbFixedLineDecoderTest, ReaderDispatchesByRowSize)
{
    // Image 0: format 9 rows of 12 bytes; image 1: format 11 Huffman rows
    // (flat 8-bit codes: code s is the byte s, DPCM along the row).
    std::vector<uint8_t> mono(24);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<uint8_t>(i);
    Packer::HuffmanRows huffman;
    huffman.codeTable = Packer::CanonicalCodeTable(std::vector<uint8_t>(256, 8));
    // The first three codes are the first pixel and the next three are differences to it, added in
    // 8 bits: in the second row 5 + 255 = 260 becomes 4. That row begins with its own values, not
    // with differences to the row above.
    huffman.codedRows = {{10, 20, 30, 1, 1, 1}, {5, 5, 5, 255, 0, 1}};
    K7RFixtureBuilder b;
    b.AddImage(K7RFixtureBuilder::Image(9, 8, 2, 12, mono));
    // A row size of 0 marks rows of varying length and leads the reader to the Huffman decoder.
    // The fixed-length decoder refuses that size, as the first malformed case shows.
    b.AddImage(K7RFixtureBuilder::Image(11, 2, 2, 0, Packer::PackHuffmanImage(11, huffman)));
    const FUnicodeStr url = K7RMemoryStorage::Instance().Put("dispatch.k7r", b.Build());
    FBrkbImageReader reader(url.GetUnicodeString());

    K7RDecodeCanvas fixed = CanvasFor(9, 8, 2);
    ASSERT_TRUE(reader.GetImage(0, fixed.Pixmap(), nullptr, nullptr));
    EXPECT_EQ(fixed.Get(0, 0, 0), 0x030);
    // The second row is the words 0x0F0E0D0C, 0x13121110, 0x17161514.
    EXPECT_EQ(fixed.Get(0, 1, 0), 0x0F0);
    // The last sample of a group is the low 12 bits of its third word.
    EXPECT_EQ(fixed.Get(7, 1, 0), 0x514);

    K7RDecodeCanvas coded(FPixelClass24RGB::Type(), 2, 2);
    ASSERT_TRUE(reader.GetImage(1, coded.Pixmap(), nullptr, nullptr));
    K7RDecodeCanvas expected(FPixelClass24RGB::Type(), 2, 2);
    expected.Set(0, 0, {10, 20, 30});
    expected.Set(1, 0, {11, 21, 31});
    expected.Set(0, 1, {5, 5, 5});
    expected.Set(1, 1, {4, 5, 6});
    EXPECT_EQ(coded.Bytes(), expected.Bytes());

    // A cancel flag set before decoding lets the first row through, and GetImage returns false.
    for (unsigned image : {0u, 1u})
    {
        bool cancel = true;
        K7RDecodeCanvas canvas = image == 0 ? CanvasFor(9, 8, 2) : K7RDecodeCanvas(FPixelClass24RGB::Type(), 2, 2);
        EXPECT_FALSE(reader.GetImage(image, canvas.Pixmap(), nullptr, &cancel));
        // Both images have two rows, so after the cancel exactly one row's worth of marker bytes
        // has to remain.
        EXPECT_EQ(std::count(canvas.Bytes().begin() + canvas.RowBytes(), canvas.Bytes().end(), K7RDecodeCanvas::kMarker),
                  canvas.RowBytes());
    }
}

// --- malformed input ------------------------------------------------------------------

TEST(BrkbFixedLineDecoderTest, MalformedInputEndsInExceptions)
{
    enum class Kind { Assertion, Reader, EndOfFile };
    struct Case
    {
        const char* name;
        BRKbImageHeader3 header;
        // Kept apart from the header's format, so that a case can pair a header with a pixmap of
        // the wrong type or size.
        int pixmapFormat;  // the format whose pixmap type and size the canvas gets
        int pixmapCols, pixmapRows, rowBytes;
        size_t dataBytes;  // bytes in the file
        size_t dataSize;   // bytes the decoder is told
        Kind kind;
        const char* why;   // expected message (null: not checked)
    };
    // Each case misses its limit narrowly where it can. Two rows of 8 bytes need 16 and get 15;
    // the format 5 table and one row need 2048 + 4 = 2052 and get 2051. Format 22 makes four
    // pixmap rows from two, but the canvas of format 21 has two. In the last case 64 rows of 8
    // bytes match the announced 512, so the size check passes and the read itself runs out of
    // file.
    const Case cases[] = {
        {"row size 0", K7RImageHeader(8, 4, 2, 0), 8, 4, 2, 0, 64, 64, Kind::Assertion, nullptr},
        {"rows beyond the data", K7RImageHeader(8, 4, 2, 8), 8, 4, 2, 0, 15, 15, Kind::Reader,
         "ReadImageFixedLineLength() : image data is shorter than its rows"},
        {"format 5 table beyond the data", K7RImageHeader(5, 1, 1, 4), 5, 1, 1, 0, 2051, 2051, Kind::Reader,
         "ReadImageFixedLineLength() : image data is shorter than its rows"},
        {"pixmap one column short", K7RImageHeader(9, 8, 1, 12), 9, 7, 1, 0, 12, 12, Kind::Reader,
         "GetImage() : pixmap too small to receive image"},
        {"two-row layout into the header's rows", K7RImageHeader(22, 8, 2, 48), 21, 8, 2, 0, 96, 96, Kind::Reader,
         "GetImage() : pixmap too small to receive image"},
        {"2 x 2 layout into the header's columns", K7RImageHeader(14, 2, 1, 24), 22, 2, 1, 0, 24, 24, Kind::Reader,
         "GetImage() : pixmap too small to receive image"},
        {"wrong pixel type", K7RImageHeader(9, 8, 1, 12), 4, 8, 1, 0, 12, 12, Kind::Reader,
         "GetImage() : pixmap has incompatible pixel type"},
        {"format without pixmap type", K7RImageHeader(7, 8, 1, 12), 4, 8, 1, 0, 12, 12, Kind::Reader,
         "GetImage() : pixmap has incompatible pixel type"},
        {"format 2", K7RImageHeader(2, 2, 2, 12), 2, 2, 2, 0, 24, 24, Kind::Reader,
         "ReadImageFixedLineLength() : unsupported resampling pixel type."},
        {"file shorter than its data", K7RImageHeader(8, 4, 64, 8), 8, 4, 64, 0, 64, 512, Kind::EndOfFile, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const BrkbPixelFormatInfo info = BrkbGetPixelFormatInfo(c.pixmapFormat);
        K7RDecodeCanvas canvas(info.type, c.pixmapCols * info.columnFactor, c.pixmapRows * info.rowFactor, c.rowBytes);
        const std::vector<uint8_t> data(c.dataBytes, 0x5A);
        // Handlers are tried in order, so the general FException has to stay last or it could take
        // the exceptions meant for the two before it. Each handler also compares the kind, so an
        // exception of the wrong sort fails the case.
        try
        {
            Decode(canvas, c.header, data, nullptr, nullptr, c.dataSize);
            ADD_FAILURE() << "no exception";
        }
        catch (const FExceptionEOF&)
        {
            EXPECT_EQ(c.kind, Kind::EndOfFile);
        }
        catch (const FExceptionBrkbReader& e)
        {
            EXPECT_EQ(c.kind, Kind::Reader);
            if (c.why != nullptr)
            {
                EXPECT_STREQ(e.Why(), c.why);
            }
        }
        catch (const FException& e)
        {
            EXPECT_EQ(c.kind, Kind::Assertion);
            // The only assertion case is the row size of 0, so this text is fixed here; another
            // assertion case would need its own expected message.
            EXPECT_NE(std::string(e.Why()).find("h.m_iRowSize != 0"), std::string::npos) << e.Why();
        }
    }
}
} // namespace
} // namespace lvtest
