// M4 decoding: images of pixel format 30 through the raw-file reader, bad
// and truncated planes, and the decoder's separate functions. Fixtures come
// from M4TestEncoder and K7RFixtureBuilder; a few planes are laid out bit by
// bit here to check the coding rules independently of the encoder.
#include "BrkbReaderTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "BrkbFormat.h"
#include "FBrkbImageReader.h"
#include "FPixmap.h"
#include "HuffmanM4.h"
#include "Support/K7RBitWriter.h"
#include "Support/K7RByteWriter.h"
#include "Support/M4TestEncoder.h"

namespace lvtest
{
namespace
{
using B = K7RFixtureBuilder;
using E = M4TestEncoder;

constexpr uint8_t kSentinelByte = 0x7F;
constexpr int16_t kSentinel = 0x7F7F;

enum class Content
{
    Smooth,
    Noise,
};

// Interleaved R, G, B samples of a test image.
std::vector<uint16_t> MakeM4Image(uint32_t cols, uint32_t rows, Content content, uint32_t seed = 1)
{
    std::mt19937 rng(seed);
    std::vector<uint16_t> rgb(static_cast<size_t>(cols) * rows * 3);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < cols; ++x)
            for (uint32_t c = 0; c < 3; ++c)
            {
                uint32_t v = content == Content::Noise ? rng() % 4096
                                                       : (x * 13 + y * 7 + c * 500 + rng() % 9) % 4096;
                rgb[(static_cast<size_t>(y) * cols + x) * 3 + c] = static_cast<uint16_t>(v);
            }
    return rgb;
}

// A 48-bit signed RGB pixmap over its own buffer, every byte set to the sentinel.
struct M4TestPixmap
{
    M4TestPixmap(int cols, int rows, int padBytes = 0)
        : buffer(static_cast<size_t>(rows) * (cols * 6 + padBytes), kSentinelByte),
          pixmap(buffer.data(), cols, rows, cols * 6 + padBytes)
    {
    }
    int16_t At(int x, int y, int c) const { return pixmap.GetPixelRow(y)[x].*(kChannels[c]); }

    static constexpr int16_t FPixelClass48SRGB::*kChannels[3] = {&FPixelClass48SRGB::R, &FPixelClass48SRGB::G,
                                                                 &FPixelClass48SRGB::B};
    std::vector<uint8_t> buffer;
    FPixmapTemplate<FPixelClass48SRGB> pixmap;
};

// The code of category k in a table entry, right-aligned.
uint32_t CodeOf(const E::CodeTable& table, unsigned k)
{
    const unsigned length = table[k] & 0xF;
    return static_cast<uint32_t>(table[k] >> 4) >> (12 - length);
}

// Channel c of interleaved R, G, B samples.
std::vector<uint16_t> Channel(const std::vector<uint16_t>& rgb, int c)
{
    std::vector<uint16_t> channel;
    for (size_t i = c; i < rgb.size(); i += 3)
        channel.push_back(rgb[i]);
    return channel;
}

// The three planes of an image, coded with the default table and predictor 512.
std::array<std::vector<uint8_t>, 3> EncodePlanes(const std::vector<uint16_t>& rgb, uint32_t cols, uint32_t rows)
{
    std::array<std::vector<uint8_t>, 3> planes;
    for (int p = 0; p < 3; ++p)
        planes[p] = E::EncodePlane(Channel(rgb, p), cols, rows, 512, E::DefaultTable()).bytes;
    return planes;
}

// Image data of ready planes, each plane's length field its byte count.
std::vector<uint8_t> AssemblePlanes(const std::array<uint16_t, 3>& predictors, const E::CodeTable& table,
                                    const std::array<std::vector<uint8_t>, 3>& planes)
{
    const std::array<uint32_t, 3> lengths = {static_cast<uint32_t>(planes[0].size()),
                                             static_cast<uint32_t>(planes[1].size()),
                                             static_cast<uint32_t>(planes[2].size())};
    return E::AssembleImage(predictors, 0, table, planes, lengths);
}

class M4ImageTest : public BrkbFileTest
{
protected:
    // Decodes image 0 of the file into `out`; returns GetImage's result.
    bool Decode(const std::vector<uint8_t>& file, M4TestPixmap& out, double* progress = nullptr, bool* cancel = nullptr)
    {
        auto reader = Open(file);
        EXPECT_EQ(reader->GetImagePixelFormat(0), 30);
        return reader->GetImage(0, out.pixmap, progress, cancel);
    }

    static std::vector<uint8_t> FileWith(const B::ImageSection& image, uint32_t version = B::kVersion2_3)
    {
        B b;
        b.Version(version).AddImage(image);
        return b.Build();
    }

    // Every sample of the image equals `rgb`; everything outside it keeps the sentinel.
    static void ExpectImage(const M4TestPixmap& out, uint32_t cols, uint32_t rows, const std::vector<uint16_t>& rgb)
    {
        for (int y = 0; y < out.pixmap.GetRows(); ++y)
        {
            const uint8_t* row = out.pixmap.GetRow(y);
            for (int i = 0; i < out.pixmap.GetRowBytes(); ++i)
            {
                const int x = i / 6;
                const int c = i % 6 / 2;
                if (static_cast<uint32_t>(y) < rows && static_cast<uint32_t>(x) < cols)
                {
                    if (i % 2 == 0)
                    {
                        ASSERT_EQ(out.At(x, y, c), rgb[(static_cast<size_t>(y) * cols + x) * 3 + c])
                            << "x " << x << " y " << y << " channel " << c;
                    }
                }
                else
                {
                    ASSERT_EQ(row[i], kSentinelByte) << "wrote outside the image at row " << y << " byte " << i;
                }
            }
        }
    }
};

struct ImageCase
{
    const char* name;
    uint32_t cols, rows;
    Content content;
    std::array<uint16_t, 3> predictors;
    E::CodeTable table;
    uint32_t version;
    int extraCols, extraRows, padBytes;
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class M4ImageCaseTest : public M4ImageTest, public ::testing::WithParamInterface<ImageCase>
{
};

TEST_P(M4ImageCaseTest, DecodesExactly)
{
    const ImageCase& c = GetParam();
    const std::vector<uint16_t> rgb = MakeM4Image(c.cols, c.rows, c.content);
    const std::vector<uint8_t> file = FileWith(B::M4Image(c.cols, c.rows, rgb, c.predictors, c.table), c.version);
    M4TestPixmap out(static_cast<int>(c.cols) + c.extraCols, static_cast<int>(c.rows) + c.extraRows, c.padBytes);
    double progress = -1;
    EXPECT_TRUE(Decode(file, out, &progress));
    EXPECT_DOUBLE_EQ(progress, 1.0);
    ExpectImage(out, c.cols, c.rows, rgb);
}

INSTANTIATE_TEST_SUITE_P(
    Images, M4ImageCaseTest,
    ::testing::Values(
        ImageCase{"one_pixel", 1, 1, Content::Noise, {512, 512, 512}, E::DefaultTable(), B::kVersion2_3, 0, 0, 0},
        ImageCase{"two_by_two", 2, 2, Content::Smooth, {0, 1023, 77}, E::DefaultTable(), B::kVersion2_3, 0, 0, 0},
        ImageCase{"three_by_one", 3, 1, Content::Noise, {512, 512, 512}, E::DefaultTable(), B::kVersion2_0, 0, 0, 0},
        // Rows run on without padding; first columns are predicted two rows up;
        // predictor words above 10 bits act as their low 10 bits (2000 -> 976).
        ImageCase{"seven_by_five", 7, 5, Content::Smooth, {2000, 0xFFFF, 1024}, E::DefaultTable(), B::kVersion2_3, 0,
                  0, 0},
        ImageCase{"past_64_rows", 33, 70, Content::Smooth, {512, 512, 512}, E::DefaultTable(), B::kVersion1_0, 0, 0,
                  0},
        // Noisy rows of 8000 pixels code to about 16 KB, beyond the 10,000-byte read buffer.
        ImageCase{"rows_beyond_read_buffer", 8000, 2, Content::Noise, {512, 512, 512}, E::DefaultTable(),
                  B::kVersion2_3, 0, 0, 0},
        ImageCase{"major_3", 16, 9, Content::Smooth, {100, 200, 300}, E::DefaultTable(), B::kVersion3_0, 0, 0, 0},
        ImageCase{"flat_table", 12, 6, Content::Noise, {512, 512, 512},
                  E::TableFromLengths({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}), B::kVersion2_3, 0, 0, 0},
        ImageCase{"long_codes", 12, 6, Content::Noise, {512, 512, 512},
                  E::TableFromLengths({12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 12}), B::kVersion2_3, 0, 0, 0},
        ImageCase{"larger_padded_pixmap", 9, 4, Content::Smooth, {512, 512, 512}, E::DefaultTable(), B::kVersion2_3,
                  3, 2, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(M4ImageTest, CancelEndsEachPlaneAfterItsFirstRow)
{
    const std::vector<uint16_t> rgb = MakeM4Image(10, 6, Content::Smooth);
    M4TestPixmap out(10, 6);
    bool cancel = true;
    double progress = -1;
    EXPECT_FALSE(Decode(FileWith(B::M4Image(10, 6, rgb)), out, &progress, &cancel));
    EXPECT_DOUBLE_EQ(progress, 1.0 / 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(out.At(x, y, c), y == 0 ? rgb[(x * 3) + c] : kSentinel);
}

TEST_F(M4ImageTest, NegativeDifferencesFollowTheCategorySignRule)
{
    // A difference of -5 in category 3 is the category's code and the bits
    // 010 (2 < 4, so 2 - 7 = -5). Laid out by hand, not by the encoder.
    const E::CodeTable table = E::DefaultTable();
    const unsigned length3 = table[3] & 0xF;
    const unsigned length0 = table[0] & 0xF;
    K7RBitWriter red;
    red.Put(CodeOf(table, 3), length3);
    red.Put(0b010, 3);
    K7RBitWriter flat;
    flat.Put(CodeOf(table, 0), length0);
    const std::array<std::vector<uint8_t>, 3> planes = {red.Bytes(), flat.Bytes(), flat.Bytes()};
    const std::vector<uint8_t> data = AssemblePlanes({100, 100, 100}, table, planes);
    M4TestPixmap out(1, 1);
    EXPECT_TRUE(Decode(FileWith(B::Image(30, 1, 1, 0, data)), out));
    EXPECT_EQ(out.At(0, 0, 0), 95);
    EXPECT_EQ(out.At(0, 0, 1), 100);
    EXPECT_EQ(out.At(0, 0, 2), 100);
}

TEST_F(M4ImageTest, PlanesStartAtTheirLengthsRoundedUpTo16)
{
    // A plane 0 length of 100 puts plane 1 112 bytes after plane 0.
    const std::vector<uint16_t> rgb = MakeM4Image(4, 4, Content::Noise);
    const std::array<std::vector<uint8_t>, 3> planes = EncodePlanes(rgb, 4, 4);
    ASSERT_LE(planes[0].size(), 100u);
    const std::array<uint32_t, 3> lengths = {100, static_cast<uint32_t>(planes[1].size()), 0};
    const std::vector<uint8_t> data = E::AssembleImage({512, 512, 512}, 0, E::DefaultTable(), planes, lengths);
    ASSERT_EQ(data.size(), 48 + 112 + (planes[1].size() + 15) / 16 * 16 + (planes[2].size() + 15) / 16 * 16);
    M4TestPixmap out(4, 4);
    EXPECT_TRUE(Decode(FileWith(B::Image(30, 4, 4, 0, data)), out));
    ExpectImage(out, 4, 4, rgb);
}

TEST_F(M4ImageTest, BadCodesAndOutOfRangeSamplesEndOnlyTheirPlane)
{
    // Plane 0: a table whose third entry has length 0 has codes for
    // categories 0 and 1 only; the first other code ends the plane.
    const E::CodeTable shortTable = E::TableFromLengths({1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    K7RBitWriter red;
    E::PutDifference(red, 0, shortTable);  // 512
    E::PutDifference(red, 1, shortTable);  // 513
    E::PutDifference(red, -1, shortTable); // 511 (predicted from x - 2)
    red.Put(0b1110, 4);                    // no code of the table starts 11
    // The table is shared: planes 1 and 2 use differences of 0 and +1 only.
    K7RBitWriter green;
    K7RBitWriter blue;
    for (int i = 0; i < 6; ++i)
    {
        E::PutDifference(green, 0, shortTable);
        E::PutDifference(blue, (i % 2 == 0) ? 1 : 0, shortTable);
    }
    const std::array<std::vector<uint8_t>, 3> planes = {red.Bytes(), green.Bytes(), blue.Bytes()};
    M4TestPixmap out(3, 2);
    EXPECT_TRUE(Decode(FileWith(B::Image(30, 3, 2, 0, AssemblePlanes({512, 512, 512}, shortTable, planes))), out));
    const int16_t redExpected[6] = {512, 513, 511, kSentinel, kSentinel, kSentinel};
    // Blue: x0 = 513, x1 = 512, x2 = x0 + 1 = 514; the first columns of row 1
    // start from the initial predictor again: 512, 513, then x0 + 0 = 512.
    const int16_t blueExpected[6] = {513, 512, 514, 512, 513, 512};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(out.At(i % 3, i / 3, 0), redExpected[i]) << i;
        EXPECT_EQ(out.At(i % 3, i / 3, 1), 512) << i;
        EXPECT_EQ(out.At(i % 3, i / 3, 2), blueExpected[i]) << i;
    }

    // Samples above 4095 or below 0 end the plane and are not stored.
    const E::CodeTable table = E::DefaultTable();
    K7RBitWriter high;
    E::PutDifference(high, 3488, table); // 4000
    E::PutDifference(high, 0, table);    // 512
    E::PutDifference(high, 200, table);  // 4200: ends the plane
    E::PutDifference(high, 0, table);
    K7RBitWriter low;
    E::PutDifference(low, -500, table); // 12
    E::PutDifference(low, 0, table);    // 512
    E::PutDifference(low, -20, table);  // -8: ends the plane
    E::PutDifference(low, 0, table);
    K7RBitWriter fine;
    for (int i = 0; i < 4; ++i)
        E::PutDifference(fine, i, table);
    const std::array<std::vector<uint8_t>, 3> planes2 = {high.Bytes(), low.Bytes(), fine.Bytes()};
    M4TestPixmap out2(4, 1);
    EXPECT_TRUE(Decode(FileWith(B::Image(30, 4, 1, 0, AssemblePlanes({512, 512, 512}, table, planes2))), out2));
    const int16_t expected[3][4] = {{4000, 512, kSentinel, kSentinel}, {12, 512, kSentinel, kSentinel},
                                    {512, 513, 514, 516}};
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(out2.At(x, 0, c), expected[c][x]) << "channel " << c << " x " << x;
}

TEST_F(M4ImageTest, TheEndOfTheDataEndsThePlane)
{
    // The section ends inside plane 2, just after the bytes of its first row.
    const uint32_t cols = 20;
    const uint32_t rows = 4;
    const std::vector<uint16_t> rgb = MakeM4Image(cols, rows, Content::Noise, 7);
    const std::array<std::vector<uint8_t>, 3> planes = EncodePlanes(rgb, cols, rows);
    const std::vector<uint16_t> blue = Channel(rgb, 2);
    const std::vector<uint16_t> blueRow0(blue.begin(), blue.begin() + cols);
    const uint64_t row0Bits = E::EncodePlane(blueRow0, cols, 1, 512, E::DefaultTable()).bitCount;
    std::vector<uint8_t> data = AssemblePlanes({512, 512, 512}, E::DefaultTable(), planes);
    const size_t plane2 = 48 + (planes[0].size() + 15) / 16 * 16 + (planes[1].size() + 15) / 16 * 16;
    data.resize(plane2 + (row0Bits + 7) / 8);

    M4TestPixmap out(cols, rows);
    EXPECT_TRUE(Decode(FileWith(B::Image(30, cols, rows, 0, data)), out));
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < cols; ++x)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(out.At(x, y, c), rgb[(y * cols + x) * 3 + c]);
    for (uint32_t x = 0; x < cols; ++x)
        EXPECT_EQ(out.At(x, 0, 2), rgb[x * 3 + 2]);
    // Row 1 may decode a few samples from the last byte's remaining bits; then nothing more.
    bool ended = false;
    for (uint32_t y = 1; y < rows; ++y)
        for (uint32_t x = 0; x < cols; ++x)
        {
            const int16_t v = out.At(x, y, 2);
            if (v == kSentinel)
            {
                ended = true;
                continue;
            }
            EXPECT_FALSE(ended) << "sample after the end at " << x << ", " << y;
            EXPECT_EQ(v, rgb[(y * cols + x) * 3 + 2]);
        }
    EXPECT_TRUE(ended);
}

TEST_F(M4ImageTest, ASmallImageAtTheEndOfTheFileDecodes)
{
    // The first fill of a plane asks for no more than the file holds.
    const std::vector<uint16_t> rgb = MakeM4Image(5, 3, Content::Noise, 3);
    const std::vector<uint8_t> file = FileWith(B::M4Image(5, 3, rgb));
    ASSERT_LT(file.size(), 1000u);
    M4TestPixmap out(5, 3);
    EXPECT_TRUE(Decode(file, out));
    ExpectImage(out, 5, 3, rgb);
}

// --- the decoder's functions on a file handle ------------------------------------

TEST_F(BrkbFileTest, CamfileHeaderIsReadAndSizedWithoutMovingTheFile)
{
    E::CodeTable table = E::DefaultTable();
    table[13] = 0xBEEF;
    std::vector<uint8_t> bytes(8, 0xAA);
    // Width and height are taken as 16-bit numbers.
    const std::vector<uint8_t> block = E::AssembleCamFile(2000, 0x10006, 3, table, 0xABCD, std::vector<uint8_t>(20, 0));
    bytes.insert(bytes.end(), block.begin(), block.end());
    FileHandle file = OpenHandle(bytes);

    file->Seek(8);
    EXPECT_EQ(M4GetHuffmanCamfileSize(file.get()), 27u);
    EXPECT_EQ(file->Tell(), 8u);
    BRKbCamfileHuffmanM4Hdr header;
    M4ReadHuffmanCAMbHeader(header, file.get());
    EXPECT_EQ(file->Tell(), 8u + 44u);
    EXPECT_EQ(header.m_iInitialPredictor, 976u);
    EXPECT_EQ(header.m_iWidth, 0x10006u);
    EXPECT_EQ(header.m_iHeight, 3u);
    EXPECT_TRUE(std::equal(table.begin(), table.end(), header.m_aHuffTable));
    EXPECT_EQ(header.m_iReserved, 0xABCDu);

    // A block claiming more samples than its bytes can code is refused.
    const std::vector<uint8_t> huge = E::AssembleCamFile(512, 65535, 65535, table, 0, std::vector<uint8_t>(100, 0));
    FileHandle hugeFile = OpenHandle(huge);
    EXPECT_THROW(M4GetHuffmanCamfileSize(hugeFile.get()), FExceptionBrkbReader);
}

TEST_F(BrkbFileTest, M4DecodersTestTheirFormatAndType)
{
    const std::vector<uint8_t> data = E::EncodeImage(2, 2, std::vector<uint16_t>(12, 5));
    FileHandle file = OpenHandle(data);
    std::vector<uint8_t> buffer(2 * 2 * 6);
    FPixmapTemplate<FPixelClass48SRGB> pixmap(buffer.data(), 2, 2, 0);
    BRKbImageHeader3 h;
    h.m_iPixelFormat = 29;
    h.m_iColumns = 2;
    h.m_iRows = 2;
    try
    {
        M4ReadHuffmanImageData(pixmap, h, static_cast<unsigned>(data.size()), nullptr, nullptr, file.get());
        FAIL() << "decoded format 29";
    }
    catch (const FException& e)
    {
        EXPECT_NE(std::string(e.Why()).find("h.m_iPixelFormat == BRKB_PIXEL_HUFFMAN_M4"), std::string::npos);
    }
    BRKbCamfileHeader3 c;
    c.m_iCamfileType = 1;
    try
    {
        M4ReadHuffmanCamfileData(reinterpret_cast<unsigned short*>(buffer.data()), 24, c, nullptr, nullptr,
                                 file.get());
        FAIL() << "decoded cam-file type 1";
    }
    catch (const FException& e)
    {
        EXPECT_NE(std::string(e.Why()).find("h.m_iCamfileType == BRKB_CAMFILE_CAMB_HUFFMAN_M4"), std::string::npos);
    }

    // A pixmap of another type or smaller than the header is refused.
    h.m_iPixelFormat = 30;
    FPixmapTemplate<FPixelClass48RGB> other(buffer.data(), 2, 2, 0);
    file->Seek(0);
    EXPECT_THROW(M4ReadHuffmanImageData(other, h, static_cast<unsigned>(data.size()), nullptr, nullptr, file.get()),
                 FExceptionBrkbReader);
    FPixmapTemplate<FPixelClass48SRGB> small(buffer.data(), 2, 1, 0);
    file->Seek(0);
    EXPECT_THROW(M4ReadHuffmanImageData(small, h, static_cast<unsigned>(data.size()), nullptr, nullptr, file.get()),
                 FExceptionBrkbReader);
    file->Seek(0);
    EXPECT_TRUE(M4ReadHuffmanImageData(pixmap, h, static_cast<unsigned>(data.size()), nullptr, nullptr, file.get()));
    EXPECT_EQ(pixmap.GetPixelRow(1)[1].B, 5);
}

TEST(HuffmanM4Test, SearchHuffTableTakesTheFirstMatchAndStopsAtAnInvalidLength)
{
    // Codes are left-aligned in 12 bits: "01", "0", "110", (stop), "11".
    const unsigned short codes[13] = {0x400, 0x000, 0xC00, 0x000, 0xC00};
    const unsigned short lengths[13] = {2, 1, 3, 0, 2};
    struct
    {
        unsigned window;
        bool found;
        unsigned category;
    } cases[] = {
        {0x40000000, true, 0},  // "01": the first entry wins over "0"
        {0x7FFFFFFF, true, 0},
        {0x00000000, true, 1},  // "00"
        {0x3FFFFFFF, true, 1},
        {0xC0000000, true, 2},  // "110"
        {0xE0000000, false, 0}, // "111": the search stops at the length-0 entry
        {0x80000000, false, 0}, // "10"
    };
    for (const auto& c : cases)
    {
        unsigned category = 99;
        EXPECT_EQ(SearchHuffTable(c.window, codes, lengths, category), c.found) << std::hex << c.window;
        if (c.found)
        {
            EXPECT_EQ(category, c.category) << std::hex << c.window;
        }
    }
    const unsigned short tooLong[13] = {13, 1};
    unsigned category = 99;
    EXPECT_FALSE(SearchHuffTable(0, codes, tooLong, category));
}

TEST(HuffmanM4Test, PackBitStreamReadsBigEndianShiftedByTheBitOffset)
{
    const unsigned char bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    for (unsigned char b = 0; b < 8; ++b)
    {
        unsigned window = 0;
        PackBitStream(bytes, b, window);
        EXPECT_EQ(window, static_cast<unsigned>(0x12345678u << b)) << int(b);
    }
}

} // namespace
} // namespace lvtest
