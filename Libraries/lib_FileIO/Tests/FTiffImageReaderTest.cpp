// The TIFF reader: layouts of our own and foreign files, conversions,
// reduction, tags and properties.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Exif.h"
#include "ExifCarriedEntries.h"
#include "FException.h"
#include "FHasProperties.h"
#include "FPictureReader.h"
#include "FPropList.h"
#include "Support/TiffTestSupport.h"
#include "TiffImageIO.h"
#include "TiffPixelRows.h"
#include "tif_FFileSpace.h"

using namespace tifftest;
using Bytes = std::vector<unsigned char>;

namespace
{

// Reads a property as text and returns a marker when the key is missing, so a test can tell an
// absent property from an empty one.
std::string Prop(const FPropList& props, const char* key)
{
    bool found = false;
    const FUnicodeStr value = props.GetStrPropValue(FUnicodeStr(key), FUnicodeStr(), &found);
    return found ? value.GetASCIIString() : "<absent>";
}

// The bytes of a row's pixels made of samples from the fixture's sample rule,
// keeping the first `keep` samples of each pixel.
Bytes ExpectedRow(const ForeignTiff& fixture, std::uint32_t y, std::uint32_t keep)
{
    // Samples of 16 bits go out low byte first even for a big-endian file, because the reader
    // delivers host order. For 8 bits the cast keeps the low byte of the sample rule, so 1031
    // becomes 7.
    Bytes out;
    for (std::uint32_t x = 0; x < fixture.width; ++x)
        for (std::uint32_t s = 0; s < keep; ++s)
        {
            const std::uint32_t v = fixture.sample(x, y, s);
            out.push_back(static_cast<unsigned char>(v));
            if (fixture.bits == 16)
                out.push_back(static_cast<unsigned char>(v >> 8));
        }
    return out;
}

// An RGB image of 8- or 16-bit channels (host order) reduced the way the
// reader reduces: pixel i of reported row r is the channel-wise average,
// truncated, of stored pixels i * scale to i * scale + scale - 1 of stored
// row r * scale.
Bytes ReduceByRule(const Bytes& full, int width, int height, int channelBytes, int scale)
{
    // Integer division drops columns and rows that do not fill a whole step: 37 by 21 at scale 4
    // gives 9 by 5.
    const int outWidth = width / scale;
    const int outHeight = height / scale;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3 * channelBytes;
    // Fetches one channel of the full image, joining two bytes low byte first when the channels
    // have 16 bits.
    auto channel = [&](int y, int x, int c) -> std::uint32_t {
        const unsigned char* p = full.data() + y * rowBytes + (static_cast<std::size_t>(x) * 3 + c) * channelBytes;
        return channelBytes == 2 ? p[0] | (p[1] << 8) : p[0];
    };
    Bytes out;
    for (int r = 0; r < outHeight; ++r)
        for (int i = 0; i < outWidth; ++i)
            for (int c = 0; c < 3; ++c)
            {
                // Summed in 32 bits before dividing, so 16-bit channels cannot overflow: four
                // times 65535 is 262140.
                std::uint32_t sum = 0;
                for (int k = 0; k < scale; ++k)
                    sum += channel(r * scale, i * scale + k, c);
                const std::uint32_t average = sum / scale;
                out.push_back(static_cast<unsigned char>(average));
                if (channelBytes == 2)
                    out.push_back(static_cast<unsigned char>(average >> 8));
            }
    return out;
}

// The reported image read with ReadImage into a pixmap of 24RGB or 48RGB.
Bytes ReadWhole(FTiffImageReader& reader, FPixmap::Type type)
{
    // The size is asked for on each call, so the buffer follows the reduction set on the reader at
    // that moment.
    int cols = 0, rows = 0;
    FPixmap::Type stored = 0;
    reader.GetDimensions(cols, rows, stored);
    const int rowBytes = cols * TiffBytesPerPixel(type);
    // Prefilled with a value other than zero, so pixels the reader left out are not mistaken for
    // black ones.
    Bytes out(static_cast<std::size_t>(rowBytes) * rows, 0xCD);
    // Any type other than 48RGB is read as 24RGB, so callers must pass one of these two.
    if (type == FPixelClass48RGB::Type())
    {
        FPixmapTemplate<FPixelClass48RGB> pixmap(out.data(), cols, rows, rowBytes);
        reader.ReadImage(pixmap);
    }
    else
    {
        FPixmapTemplate<FPixelClass24RGB> pixmap(out.data(), cols, rows, rowBytes);
        reader.ReadImage(pixmap);
    }
    return out;
}

// A foreign file's layout.
ForeignTiff Layout(std::uint32_t width, std::uint32_t height, std::uint16_t photometric, std::uint16_t samples,
                   std::uint16_t bits, const std::vector<std::uint16_t>& extra)
{
    // Sets the fields that decide the pixel layout; compression, strips, byte order and the sample
    // rule keep the fixture's defaults until a test changes them.
    ForeignTiff fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.photometric = photometric;
    fixture.samples = samples;
    fixture.bits = bits;
    fixture.extraSamples = extra;
    return fixture;
}
} // namespace

// Adds a helper to TiffTest that writes a described file and hands back its name.
class FTiffImageReaderTest : public TiffTest
{
protected:
    // Returns the bare name and not the path, since callers pass it on to FileURL or Path. With
    // the default name, each call in a loop replaces the previous file.
    std::string WriteForeign(const ForeignTiff& fixture, const std::string& name = "foreign.tif")
    {
        EXPECT_TRUE(WriteForeignTiff(Path(name), fixture));
        return name;
    }
};

// Type 8, the packed word, needs four 8-bit RGB samples with exactly one extra sample marked
// unspecified; the same four samples without field 338, or with alpha, are reported as 7. Three
// RGB samples of which one is extra give 0, the type for a layout that cannot be read.
// White-is-zero, grey with alpha, 16-bit RGB with alpha and CMYK are also reported as 7.
TEST_F(FTiffImageReaderTest, StoredTypeFollowsTheLayout)
{
    struct Case
    {
        const char* what;
        std::uint16_t photometric, samples, bits;
        std::vector<std::uint16_t> extra;
        FPixmap::Type type;
    } cases[] = {
        {"grey 8", PHOTOMETRIC_MINISBLACK, 1, 8, {}, 1},
        {"grey 16", PHOTOMETRIC_MINISBLACK, 1, 16, {}, 3},
        {"white is zero", PHOTOMETRIC_MINISWHITE, 1, 8, {}, 7},
        {"grey with alpha", PHOTOMETRIC_MINISBLACK, 2, 8, {EXTRASAMPLE_UNASSALPHA}, 7},
        {"RGB 8", PHOTOMETRIC_RGB, 3, 8, {}, 7},
        {"RGB 8, fourth sample without field 338", PHOTOMETRIC_RGB, 4, 8, {}, 7},
        {"RGB 8, unspecified extra sample", PHOTOMETRIC_RGB, 4, 8, {EXTRASAMPLE_UNSPECIFIED}, 8},
        {"RGB 8, alpha", PHOTOMETRIC_RGB, 4, 8, {EXTRASAMPLE_ASSOCALPHA}, 7},
        {"RGB 8, two extra samples", PHOTOMETRIC_RGB, 5, 8, {0, 0}, 7},
        {"RGB 8, three samples, one of them extra", PHOTOMETRIC_RGB, 3, 8, {EXTRASAMPLE_UNSPECIFIED}, 0},
        {"RGB 8, three samples, one of them alpha", PHOTOMETRIC_RGB, 3, 8, {EXTRASAMPLE_ASSOCALPHA}, 0},
        {"grey, its one sample extra", PHOTOMETRIC_MINISBLACK, 1, 8, {EXTRASAMPLE_UNSPECIFIED}, 7},
        {"RGB 16", PHOTOMETRIC_RGB, 3, 16, {}, 15},
        {"RGB 16, alpha", PHOTOMETRIC_RGB, 4, 16, {EXTRASAMPLE_UNASSALPHA}, 7},
        {"CMYK", PHOTOMETRIC_SEPARATED, 4, 8, {}, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ForeignTiff fixture = Layout(5, 3, c.photometric, c.samples, c.bits, c.extra);
        FTiffImageReader reader(FileURL(WriteForeign(fixture)).GetUnicodeString());
        int cols = 0, rows = 0;
        // Starts at -1 because 0 is an expected answer; a type the reader never set would
        // otherwise pass in those cases.
        FPixmap::Type type = -1;
        reader.GetDimensions(cols, rows, type);
        EXPECT_EQ(cols, 5);
        EXPECT_EQ(rows, 3);
        EXPECT_EQ(type, c.type);
    }
}

// Reads files of different depth, byte order and compression without reduction, in their own
// stored type, so the output should be the samples themselves.
TEST_F(FTiffImageReaderTest, ForeignLayoutsReadBackTheirSamples)
{
    struct Case
    {
        const char* what;
        std::uint16_t photometric, samples, bits, compression;
        std::vector<std::uint16_t> extra;
        bool bigEndian, omitPlanar;
        FPixmap::Type type;
        // Samples of each pixel that reach the output: a fourth sample is dropped for type 7 (3 of
        // 4), but belongs to the packed word for type 8 (4 of 4).
        std::uint32_t keep;
    } cases[] = {
        {"grey 8", PHOTOMETRIC_MINISBLACK, 1, 8, COMPRESSION_NONE, {}, false, true, 1, 1},
        {"grey 16 big-endian", PHOTOMETRIC_MINISBLACK, 1, 16, COMPRESSION_NONE, {}, true, false, 3, 1},
        {"RGB 8 LZW", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW, {}, false, false, 7, 3},
        {"RGB 16 LZW big-endian", PHOTOMETRIC_RGB, 3, 16, COMPRESSION_LZW, {}, true, false, 15, 3},
        {"RGB 8 with a fourth sample", PHOTOMETRIC_RGB, 4, 8, COMPRESSION_NONE, {}, false, false, 7, 3},
        {"RGB 8 packed words", PHOTOMETRIC_RGB, 4, 8, COMPRESSION_NONE, {0}, false, false, 8, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ForeignTiff fixture = Layout(37, 5, c.photometric, c.samples, c.bits, c.extra);
        fixture.compression = c.compression;
        fixture.bigEndian = c.bigEndian;
        fixture.omitPlanarConfig = c.omitPlanar;
        // Reaches beyond 8 bits so that both bytes of a 16-bit sample vary and swapped bytes show:
        // x = 1 in row 0 gives 1031, which is 0x0407. In 8-bit files the low byte remains.
        fixture.sample = [](std::uint32_t x, std::uint32_t y, std::uint32_t s) { return (x * 1031 + y * 257 + s * 97) & 0xFFFF; };
        FTiffImageReader reader(FileURL(WriteForeign(fixture)).GetUnicodeString());
        int cols = 0, rows = 0;
        FPixmap::Type type = 0;
        reader.GetDimensions(cols, rows, type);
        ASSERT_EQ(type, c.type);
        // Rows in any order, twice.
        for (std::uint32_t y : {4u, 0u, 2u, 2u})
        {
            // Allocated anew and zeroed for each read, so the second read of row 2 cannot pass on
            // bytes left by the first.
            Bytes row(fixture.width * TiffBytesPerPixel(type), 0);
            reader.ReadImageLine(static_cast<int>(y), row.data(), type);
            EXPECT_EQ(row, ExpectedRow(fixture, y, c.keep)) << "row " << y;
        }
    }
}

TEST_F(FTiffImageReaderTest, OurPackedWordsComeBackUnchanged)
{
    const std::vector<std::uint32_t> words = {0xFF8000E1u, 0x12AB5639u, 0x00000000u, 0xFFFFFFFFu};
    {
        // The writer lives in its own block, so it is finished and destroyed before the reader
        // opens the file.
        FTiffLineWriter writer(FileURL("words.tif").GetUnicodeString(), false);
        writer.SetDimensions(4, 1, 8);
        // The writer gets a copy, which leaves `words` as the untouched reference for the
        // comparison below.
        std::vector<std::uint32_t> row = words;
        writer.WriteLine(row.data(), 8);
        writer.Finish();
    }
    FTiffImageReader reader(FileURL("words.tif").GetUnicodeString());
    int cols = 0, rows = 0;
    FPixmap::Type type = 0;
    reader.GetDimensions(cols, rows, type);
    EXPECT_EQ(type, 8);
    std::vector<std::uint32_t> read(4, 0);
    reader.ReadImageLine(0, read.data(), 8);
    EXPECT_EQ(read, words);
    // Four pixels of three 16-bit channels. The first word, 0xFF8000E1, unpacks to red 0xFF00 plus
    // the low bits 0xE0, green 0x8000 with no low bits, and blue 1 << 6 = 0x0040.
    std::vector<std::uint16_t> wide(12, 0);
    reader.ReadImageLine(0, wide.data(), 15);
    EXPECT_EQ(wide[0], 0xFFE0);
    EXPECT_EQ(wide[1], 0x8000);
    EXPECT_EQ(wide[2], 0x0040);
}

// The 16-bit grey value 0x0FFF shows the depths: type 1 keeps its high byte 0x0F, types 2 and 5
// keep 12 bits, 0x0FFF >> 4 = 0x00FF, and type 3 keeps it whole. For colour, the byte that carries
// no channel is 0xFF in types 11 to 14 but 0 in type 9. Type 15 made from 8 bits gets a zero low
// byte, so 200 becomes the bytes 0x00, 200.
TEST_F(FTiffImageReaderTest, RowsConvertIntoTheRequestedClass)
{
    // One pixel of each stored kind, read into many destination classes.
    struct Case
    {
        FPixmap::Type stored;
        // One pixel as it lies in memory, so 16-bit channels are listed low byte first.
        Bytes storedPixel;
        FPixmap::Type dest;
        Bytes expected;
    } cases[] = {
        {3, {0xFF, 0x0F}, 1, {0x0F}},
        {3, {0xFF, 0x0F}, 2, {0xFF, 0x00}},
        {3, {0xFF, 0x0F}, 3, {0xFF, 0x0F}},
        {3, {0xFF, 0x8F}, 4, {0xFF, 0x8F}},
        {3, {0xFF, 0x0F}, 5, {0xFF, 0x00, 0x00, 0x00}}, // 4095 -> 255
        {15, {0x34, 0x12, 0xCD, 0xAB, 0x78, 0x56}, 6, {0x56, 0xAB, 0x12}},
        {15, {0x34, 0x12, 0xCD, 0xAB, 0x78, 0x56}, 7, {0x12, 0xAB, 0x56}},
        {15, {0x34, 0x12, 0xCD, 0xAB, 0x78, 0x56}, 8, {0x39, 0x56, 0xAB, 0x12}},
        {15, {0xFF, 0xFF, 0x00, 0x80, 0x40, 0x00}, 10, {0x00, 0x60, 0x07, 0xFF}},
        {15, {0x34, 0x12, 0xCD, 0xAB, 0x78, 0x56}, 11, {0xFF, 0x12, 0xAB, 0x56}},
        {15, {0x34, 0x12, 0xCD, 0xAB, 0x78, 0x56}, 12, {0xFF, 0x56, 0xAB, 0x12}},
        {15, {0x34, 0x12, 0xCD, 0xAB, 0x78, 0x56}, 13, {0x56, 0xAB, 0x12, 0xFF}},
        {15, {0x34, 0x12, 0xCD, 0xAB, 0x78, 0x56}, 14, {0x12, 0xAB, 0x56, 0xFF}},
        {15, {0x40, 0x9C, 0xCD, 0xAB, 0x78, 0x56}, 16, {0x40, 0x9C, 0xCD, 0xAB, 0x78, 0x56}},
        {15, {0x34, 0x12, 0xCD, 0xAB, 0x78, 0x56}, 17, {0x78, 0x56, 0xCD, 0xAB, 0x34, 0x12}},
        {7, {200, 100, 50}, 9, {0x00, 0xC8, 0x64, 0x32}},
        {7, {200, 100, 50}, 11, {0xFF, 200, 100, 50}},
        {7, {200, 100, 50}, 15, {0x00, 200, 0x00, 100, 0x00, 50}},
        {8, {0xE1, 0x00, 0x80, 0xFF}, 7, {0xFF, 0x80, 0x00}},
        {8, {0xE1, 0x00, 0x80, 0xFF}, 11, {0xFF, 0xFF, 0x80, 0x00}},
        {8, {0xE1, 0x00, 0x80, 0xFF}, 17, {0x40, 0x00, 0x00, 0x80, 0xE0, 0xFF}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << " into " << c.dest);
        {
            // Every case writes the same file name again, so the writer must be gone before the
            // reader below opens it.
            FTiffLineWriter writer(FileURL("conv.tif").GetUnicodeString(), false);
            writer.SetDimensions(1, 1, c.stored);
            Bytes pixel = c.storedPixel;
            writer.WriteLine(pixel.data(), c.stored);
            writer.Finish();
        }
        FTiffImageReader reader(FileURL("conv.tif").GetUnicodeString());
        // Exactly one pixel of the destination class, filled with a value no expected pixel
        // contains, so a byte left unwritten fails the comparison.
        Bytes out(c.expected.size(), 0xCC);
        reader.ReadImageLine(0, out.data(), c.dest);
        EXPECT_EQ(out, c.expected);
    }
}

// Reduction averages along a row only: reported row r uses stored row r * scale, and the rows in
// between are skipped.
TEST_F(FTiffImageReaderTest, ReductionAveragesPixelsOfOneStoredRow)
{
    ForeignTiff fixture;
    // Odd sizes, so a remainder is dropped: 1001 / 2 = 500 and 601 / 2 = 300.
    fixture.width = 1001;
    fixture.height = 601;
    // Stored row y, pixel x: row 0 starts (200,100,50), (101,51,0); odd
    // rows are far off, so using them would show.
    fixture.sample = [](std::uint32_t x, std::uint32_t y, std::uint32_t s) -> std::uint32_t {
        // A reader that averaged over two rows would pull these 255s into its result.
        if (y % 2 == 1)
            return 255;
        static const std::uint32_t first[2][3] = {{200, 100, 50}, {101, 51, 0}};
        return x < 2 && y == 0 ? first[x][s] : (x + y + s) % 200;
    };
    FTiffImageReader reader(FileURL(WriteForeign(fixture)).GetUnicodeString());
    reader.SetDownscaleFactor(FTiffImageReader::kDownscaleHalf);
    int cols = 0, rows = 0;
    FPixmap::Type type = 0;
    reader.GetDimensions(cols, rows, type);
    EXPECT_EQ(cols, 500);
    EXPECT_EQ(rows, 300);
    Bytes row(500 * 3);
    reader.ReadImageLine(0, row.data(), 7);
    // (200 + 101) / 2, (100 + 51) / 2 and (50 + 0) / 2, each truncated, give 150, 75 and 25.
    EXPECT_EQ(Bytes(row.begin(), row.begin() + 3), (Bytes{150, 75, 25}));
    reader.ReadImageLine(7, row.data(), 7); // stored row 14
    // Output pixel 10 covers stored pixels 20 and 21 of row 14; for the first channel that is (34
    // + 35) / 2 = 34.
    const std::uint32_t x = 10;
    for (std::uint32_t s = 0; s < 3; ++s)
        EXPECT_EQ(row[x * 3 + s], ((2 * x + 14 + s) % 200 + (2 * x + 1 + 14 + s) % 200) / 2);

    // A new factor applies to the stored size and not to the size already reduced: 1001 / 16 = 62
    // and 601 / 16 = 37.
    reader.SetDownscaleFactor(FTiffImageReader::kDownscaleSixteenth);
    reader.GetDimensions(cols, rows, type);
    EXPECT_EQ(cols, 62);
    EXPECT_EQ(rows, 37);
    // A value outside the enumeration is read as no reduction, so the full width comes back.
    reader.SetDownscaleFactor(static_cast<FTiffImageReader::eDownscaleFactor>(9));
    reader.GetDimensions(cols, rows, type);
    EXPECT_EQ(cols, 1001);
}

// Channels are averaged one by one at their stored depth. For the packed word, 0xFF8000E1 and 0
// give red 0x7FF / 2 = 0x3FF, green 0x400 / 2 = 0x200 and blue 1 / 2 = 0, packed as 0x7F4000E0.
// Averaging the words as plain numbers would give 0x7FC00070 instead.
TEST_F(FTiffImageReaderTest, ReductionOfEachStoredKind)
{
    struct Case
    {
        FPixmap::Type stored;
        Bytes twoPixels;
        Bytes reduced;
    } cases[] = {
        {3, {0xE8, 0x03, 0xD1, 0x07}, {0xDC, 0x05}}, // 1000 and 2001 -> 1500
        {15, {0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00},
         {0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00}},
        {8, {0xE1, 0x00, 0x80, 0xFF, 0x00, 0x00, 0x00, 0x00}, {0xE0, 0x00, 0x40, 0x7F}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        {
            FTiffLineWriter writer(FileURL("reduce.tif").GetUnicodeString(), false);
            // Two rows are needed, because half of a single row would leave an image without rows.
            writer.SetDimensions(2, 2, c.stored);
            Bytes pixels = c.twoPixels;
            writer.WriteLine(pixels.data(), c.stored);
            writer.WriteLine(pixels.data(), c.stored);
            writer.Finish();
        }
        FTiffImageReader reader(FileURL("reduce.tif").GetUnicodeString());
        reader.SetDownscaleFactor(FTiffImageReader::kDownscaleHalf);
        Bytes out(c.reduced.size(), 0);
        reader.ReadImageLine(0, out.data(), c.stored);
        EXPECT_EQ(out, c.reduced);
    }
}

// Grey files read at every reduction into grey and colour classes alike:
// each output pixel is the average of its stored pixels at the file's depth,
// taken to 16 bits and then to the class's channels.
TEST_F(FTiffImageReaderTest, GreyReadsAtEveryReductionIntoEveryClass)
{
    // A destination class together with its own rule for the expected bytes, kept apart from the
    // library's converters.
    struct Dest
    {
        FPixmap::Type type;
        // The bytes of one pixel of grey value `g` (16 bits).
        std::function<Bytes(std::uint32_t g)> pixel;
    };
    // Low and high byte of a 16-bit value; the table's lambdas hold them by reference, so the
    // table must not outlive this test body.
    auto lo = [](std::uint32_t v) { return static_cast<unsigned char>(v); };
    auto hi = [](std::uint32_t v) { return static_cast<unsigned char>(v >> 8); };
    // Types 2 and 5 hold 12 bits, so 0x1234 becomes 0x0123 and is stored as 0x23, 0x01. Colour
    // classes repeat the grey value in each channel.
    const Dest dests[] = {
        {1, [&](std::uint32_t g) { return Bytes{hi(g)}; }},
        {2, [&](std::uint32_t g) { return Bytes{lo(g >> 4), hi(g >> 4)}; }},
        {3, [&](std::uint32_t g) { return Bytes{lo(g), hi(g)}; }},
        {5, [&](std::uint32_t g) { return Bytes{lo(g >> 4), hi(g >> 4), 0, 0}; }},
        {7, [&](std::uint32_t g) { return Bytes{hi(g), hi(g), hi(g)}; }},
        {11, [&](std::uint32_t g) { return Bytes{0xFF, hi(g), hi(g), hi(g)}; }},
        {13, [&](std::uint32_t g) { return Bytes{hi(g), hi(g), hi(g), 0xFF}; }},
        {15, [&](std::uint32_t g) { return Bytes{lo(g), hi(g), lo(g), hi(g), lo(g), hi(g)}; }},
    };
    for (const std::uint16_t bits : {8, 16})
    {
        ForeignTiff fixture;
        // Wider than the pieces the conversion works in.
        fixture.width = 301;
        // At a reduction of 16, 19 rows still leave one row to check. With four rows a strip the
        // last strip is short, holding three.
        fixture.height = 19;
        fixture.photometric = PHOTOMETRIC_MINISBLACK;
        fixture.samples = 1;
        fixture.bits = bits;
        fixture.compression = COMPRESSION_LZW;
        fixture.rowsPerStrip = 4;
        // `bits` is captured by value because the function is stored in the fixture. The mask
        // keeps samples within the file's depth, so the expected average is computed from what the
        // file really holds.
        fixture.sample = [bits](std::uint32_t x, std::uint32_t y, std::uint32_t) {
            return (x * 2719 + y * 977) & (bits == 8 ? 0xFFu : 0xFFFFu);
        };
        const FUnicodeStr url = FileURL(WriteForeign(fixture, "grey" + std::to_string(bits) + ".tif"));
        for (int factor = 0; factor <= 4; ++factor)
            for (const Dest& dest : dests)
            {
                SCOPED_TRACE(testing::Message() << bits << " bits, factor " << factor << ", into " << dest.type);
                // A fresh reader for each combination, so no row or factor remembered from an
                // earlier one can affect the result.
                FTiffImageReader reader(url.GetUnicodeString());
                reader.SetDownscaleFactor(static_cast<FTiffImageReader::eDownscaleFactor>(factor));
                int cols = 0, rows = 0;
                FPixmap::Type type = 0;
                reader.GetDimensions(cols, rows, type);
                // Factors 0 to 4 stand for scales 1, 2, 4, 8 and 16.
                const int scale = 1 << factor;
                ASSERT_EQ(cols, 301 / scale);
                ASSERT_EQ(rows, 19 / scale);
                ASSERT_EQ(type, bits == 8 ? 1 : 3);
                // The length of any sample pixel gives the class's size in bytes.
                const std::size_t pixelBytes = dest.pixel(0).size();
                for (int r = 0; r < rows; ++r)
                {
                    Bytes expected;
                    for (int i = 0; i < cols; ++i)
                    {
                        std::uint32_t sum = 0;
                        for (int k = 0; k < scale; ++k)
                            sum += fixture.sample(static_cast<std::uint32_t>(i * scale + k),
                                                  static_cast<std::uint32_t>(r * scale), 0);
                        // Truncated at the file's depth before widening to 16 bits. The order
                        // matters for 8-bit files: 10 and 13 average to 11 and become 0x0B00,
                        // while widening first would give 0x0B80.
                        const std::uint32_t average = sum / static_cast<std::uint32_t>(scale);
                        const Bytes pixel = dest.pixel(bits == 8 ? average << 8 : average);
                        expected.insert(expected.end(), pixel.begin(), pixel.end());
                    }
                    Bytes out(pixelBytes * static_cast<std::size_t>(cols), 0xCD);
                    reader.ReadImageLine(r, out.data(), dest.type);
                    ASSERT_EQ(out, expected) << "row " << r;
                }
            }
    }
}

// Each bad request must raise the stated exception with its exact message. The later part shows
// that a failed row read does not spoil the reader for the next one.
TEST_F(FTiffImageReaderTest, FailuresNameTheProblemAndLeaveTheReaderUsable)
{
    ForeignTiff grey16;
    grey16.photometric = PHOTOMETRIC_MINISBLACK;
    grey16.samples = 1;
    grey16.bits = 16;
    ForeignTiff grey8 = grey16;
    grey8.bits = 8;
    // Two colour samples and an extra one: a layout no road reads.
    ForeignTiff unknown;
    unknown.extraSamples = {EXTRASAMPLE_UNSPECIFIED};
    ForeignTiff planar = unknown;
    planar.planar = PLANARCONFIG_SEPARATE;
    // The fixture's defaults describe a plain RGB file.
    const ForeignTiff rgb;

    struct Case
    {
        const char* what;
        // Points to the fixtures declared above, which therefore have to outlive the table.
        const ForeignTiff* fixture;
        // `factor` matters for the message: the same unknown layout is refused with different
        // words when read reduced.
        int factor, row;
        FPixmap::Type dest;
        const char* why;
    } cases[] = {
        {"RGB into grey", &rgb, 0, 0, 1, "Unknown dest pixel type"},
        {"RGB reduced into grey", &rgb, 1, 0, 3, "Unknown dest pixel type"},
        {"grey into no class", &grey16, 0, 0, 18, "Unknown dest pixel type"},
        {"unknown layout", &unknown, 0, 0, 1, "TiffReader: Unknown destination pixel type"},
        {"unknown layout reduced", &unknown, 1, 0, 1, "TiffReader:Scaling: Unknown source pixel type"},
        {"planes", &planar, 0, 0, 7, "Tiff planar config is not contiguous"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FTiffImageReader reader(FileURL(WriteForeign(*c.fixture)).GetUnicodeString());
        reader.SetDownscaleFactor(static_cast<FTiffImageReader::eDownscaleFactor>(c.factor));
        Bytes out(64, 0);
        EXPECT_EQ(WhyOf<FExceptionUnknownPixelType>([&] { reader.ReadImageLine(c.row, out.data(), c.dest); }),
                  c.why);
    }

    // The fixture has two rows, so row 2 is the first one past the end; -1 covers the other side.
    FTiffImageReader reader(FileURL(WriteForeign(grey8)).GetUnicodeString());
    Bytes out(64, 0);
    EXPECT_EQ(WhyOf<FExceptionFileRead>([&] { reader.ReadImageLine(2, out.data(), 1); }),
              "TIFFReadScanline failed at row 2");
    EXPECT_EQ(WhyOf<FExceptionFileRead>([&] { reader.ReadImageLine(-1, out.data(), 1); }),
              "TIFFReadScanline failed at row -1");
    // Uses the reader that has just failed twice; it must still deliver a valid row.
    reader.ReadImageLine(1, out.data(), 1);
    EXPECT_EQ(out[3], static_cast<unsigned char>(grey8.sample(3, 1, 0)));
}

TEST_F(FTiffImageReaderTest, Directories)
{
    {
        FTiffLineWriter writer(FileURL("dirs.tif").GetUnicodeString(), false);
        // One buffer serves both directories, as each needs 12 bytes a row: 4 pixels of 3 bytes,
        // then 6 pixels of 2.
        Bytes row(30, 0x44);
        writer.SetDimensions(4, 2, 7);
        writer.WriteLine(row.data(), 7);
        writer.WriteLine(row.data(), 7);
        // Ends the first image; the second one then declares its own size and type before its
        // rows.
        writer.NextDirectory();
        writer.SetDimensions(6, 3, 3);
        for (int r = 0; r < 3; ++r)
            writer.WriteLine(row.data(), 3);
        writer.Finish();
    }
    FTiffImageReader reader(FileURL("dirs.tif").GetUnicodeString());
    // Set before the change of directory on purpose, to show that SetDirectory drops it: a
    // reduction still in force would report 3 columns instead of 6.
    reader.SetDownscaleFactor(FTiffImageReader::kDownscaleHalf);
    reader.SetDirectory(1);
    int cols = 0, rows = 0;
    FPixmap::Type type = 0;
    reader.GetDimensions(cols, rows, type);
    EXPECT_EQ(cols, 6); // the reduction is reset
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(type, 3);
    // The file has directories 0 and 1, so 2 and -1 both lie outside. After these failures the
    // reader must still be able to return to directory 0.
    EXPECT_EQ(WhyOf<FExceptionEOF>([&] { reader.SetDirectory(2); }), "");
    EXPECT_THROW(reader.SetDirectory(-1), FExceptionEOF);
    reader.SetDirectory(0);
    reader.GetDimensions(cols, rows, type);
    EXPECT_EQ(cols, 4);
    Bytes out(12);
    // Row 1 exists at full size and fills all 12 bytes, four pixels of three.
    reader.ReadImageLine(1, out.data(), 7);
    EXPECT_EQ(out, Bytes(12, 0x44));
}

TEST_F(FTiffImageReaderTest, ReadImageChecksThePixmapAndKeepsExtraColumns)
{
    ForeignTiff fixture;
    fixture.width = 5;
    fixture.height = 3;
    FTiffImageReader reader(FileURL(WriteForeign(fixture)).GetUnicodeString());

    // One column fewer than the image's five. The size check has to come before any pixel is
    // stored, which the unchanged fill confirms.
    Bytes narrow(4 * 3 * 3, 0xAB);
    FPixmapTemplate<FPixelClass24RGB> tooNarrow(narrow.data(), 4, 3, 0);
    EXPECT_EQ(WhyOf<FExceptionPixmapTooSmall>([&] { reader.ReadImage(tooNarrow); }), "");
    EXPECT_EQ(narrow, Bytes(narrow.size(), 0xAB));
    // Wide enough, but with two rows for an image of three.
    Bytes shortRows(5 * 3 * 2, 0xAB);
    FPixmapTemplate<FPixelClass24RGB> tooShort(shortRows.data(), 5, 2, 0);
    EXPECT_THROW(reader.ReadImage(tooShort), FExceptionPixmapTooSmall);

    // Seven pixels of 6 bytes, 42 in all, while the image fills the first 30 bytes of each row.
    const int rowBytes = 7 * 6;
    Bytes wide(rowBytes * 4, 0xAB);
    FPixmapTemplate<FPixelClass48RGB> wider(wide.data(), 7, 4, rowBytes);
    reader.ReadImage(wider);
    for (int y = 0; y < 3; ++y)
    {
        const auto* pixel = wider.GetPixelRow(y);
        // The 8-bit sample widens to 16 bits by a shift, so it comes back times 256.
        EXPECT_EQ(pixel[2].G, fixture.sample(2, y, 1) << 8);
        EXPECT_EQ(wide[y * rowBytes + 5 * 6], 0xAB); // columns beyond the image
    }
    EXPECT_EQ(wide[3 * rowBytes], 0xAB); // the row beyond the image
}

// A write and read of every kind of tag, text and number. Numbers come back as text with six
// decimals, and the name CameraSoftware returns as ProcessingSoftware.
TEST_F(FTiffImageReaderTest, TagsWrittenByTheWriterComeBack)
{
    FHasProperties tags;
    tags.AddProperty("XResolution", 300.0);
    tags.AddProperty("YResolution", 150.0);
    tags.AddProperty("ResolutionUnits", 2.0);
    tags.AddProperty("DocumentName", "doc");
    // Shaped like a line the reader can parse from a description. Here it must stay plain text, so
    // Exposure has to remain 125 and no ShutterString may appear.
    tags.AddProperty("Description", "exposure: 999");
    tags.AddProperty("CameraMake", "make");
    tags.AddProperty("CameraModel", "model");
    tags.AddProperty("CameraSoftware", "soft");
    tags.AddProperty("Photographer", "ann");
    tags.AddProperty("DateTime", "2006:01:02 03:04:05");
    tags.AddProperty("Lens", "prime");
    tags.AddProperty("FocalLength", 50.5);
    tags.AddProperty("Exposure", 125.0);
    tags.AddProperty("ColorSpaceIndex", 3.0);
    tags.AddProperty("RollNumber", "7");
    tags.AddProperty("Foo", "bar");
    {
        FTiffLineWriter writer(FileURL("tags.tif").GetUnicodeString(), false);
        writer.SetDimensions(8, 6, 7);
        writer.WriteTags(tags);
        Bytes row(24, 0);
        for (int r = 0; r < 6; ++r)
            writer.WriteLine(row.data(), 7);
        writer.Finish();
    }
    FTiffImageReader reader(FileURL("tags.tif").GetUnicodeString());
    // ReadTags reports the reduced size, so 8 by 6 comes back as 4 columns and 3 rows.
    reader.SetDownscaleFactor(FTiffImageReader::kDownscaleHalf);
    FHasProperties read;
    reader.ReadTags(read);
    struct Expect
    {
        const char* key;
        const char* value;
    } expected[] = {
        {"Rows", "3.000000"},          {"Columns", "4.000000"},      {"XResolution", "300.000000"},
        {"YResolution", "150.000000"}, {"ResolutionUnits", "2.000000"}, {"DocumentName", "doc"},
        {"Description", "exposure: 999"}, {"CameraMake", "make"},     {"CameraModel", "model"},
        {"ProcessingSoftware", "soft"}, {"Photographer", "ann"},      {"DateTime", "2006:01:02 03:04:05"},
        {"Lens", "prime"},             {"FocalLength", "50.500000"}, {"Exposure", "125.000000"},
        {"ColorSpaceIndex", "3.000000"}, {"RollNumber", "7"},        {"Foo", "bar"},
    };
    for (const Expect& e : expected)
        EXPECT_STREQ(read.GetProperty(e.key, "<absent>"), e.value) << e.key;
    EXPECT_STREQ(read.GetProperty("Filename", ""), FileURL("tags.tif").GetASCIIString());
    EXPECT_FALSE(read.HasProperty("ShutterString")); // the description is not parsed
    EXPECT_FALSE(read.HasProperty("CameraSoftware"));
    // The table plus Filename, checked separately above; an exact count shows that no unexpected
    // property was added.
    EXPECT_EQ(read.GetCount(), static_cast<int>(std::size(expected)) + 1);
}

// When a file lacks the writer's own record, the reader takes values from the lines of the
// description. One line can set two properties: "exposure: 125" gives the number Exposure and the
// text ShutterString. A key with nothing behind it, as in "lens:", yields a property that is
// present but empty.
TEST_F(FTiffImageReaderTest, FilesWithoutARecordYieldValuesOfTheirDescription)
{
    struct Case
    {
        const char* description;
        std::vector<std::pair<const char*, const char*>> expected;
    } cases[] = {
        {"f_stop: 5.6\nexposure: 125\nlens: 50mm",
         {{"ApertureString", "5.6"}, {"Exposure", "125.000000"}, {"ShutterString", "125"}, {"Lens", "50mm"}}},
        {"dark_short: a.drk\ndark_long: b.drk\ncam_filename: c.cam\nfocal_length: 35.5\n",
         {{"DarkShortFilename", "a.drk"},
          {"DarkLongFilename", "b.drk"},
          {"CamFilename", "c.cam"},
          {"FocalLength", "35.500000"}}},
        {"lens:", {{"Lens", ""}}},
        {"nothing to see", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        ForeignTiff fixture;
        fixture.description = c.description;
        FTiffImageReader reader(FileURL(WriteForeign(fixture)).GetUnicodeString());
        FHasProperties tags;
        reader.ReadTags(tags);
        for (const auto& [key, value] : c.expected)
            EXPECT_STREQ(tags.GetProperty(key, "<absent>"), value) << key;
        // Four properties exist whatever the description says, so text without a known key must
        // leave exactly four; the first case gives 4 + 4 = 8.
        EXPECT_EQ(tags.GetCount(), 4 + static_cast<int>(c.expected.size()));
    }
}

TEST_F(FTiffImageReaderTest, ABrokenRecordFailsAfterTheFieldsBeforeIt)
{
    {
        // Written through libtiff directly, since the test needs a record that FTiffLineWriter
        // would not produce.
        TIFF* tif = TIFFOpenURL(FileURL("broken.tif").GetUnicodeString(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_MAKE, "make");
        std::vector<std::uint32_t> words(17, 0);
        words[0] = 0x31766572; // not the record's version tag
        // 17 words of 4 bytes are 68 bytes, so this value agrees with the record's real size and
        // the version word is what gets refused.
        words[1] = 68;
        ASSERT_EQ(TIFFSetExtraField(tif, kTiffTagBrenik, 17, words.data()), 1);
        unsigned char pixel = 0;
        TIFFWriteScanline(tif, &pixel, 0, 0);
        ASSERT_EQ(TIFFWriteDirectoryURL(tif), 1);
        TIFFCloseURL(tif);
    }
    FTiffImageReader reader(FileURL("broken.tif").GetUnicodeString());
    FHasProperties tags;
    EXPECT_EQ(WhyOf<FException>([&] { reader.ReadTags(tags); }), "BrenikTag SetBuffer() Unknown version");
    // Fields read before the record stay in `tags` although ReadTags has thrown, so a caller can
    // still use them.
    EXPECT_STREQ(tags.GetProperty("CameraMake", ""), "make");
    EXPECT_TRUE(tags.HasProperty("Rows"));
}

// Unlike ReadTags, ReadProperties ignores the reduction: with half size set it still reports the
// stored 7 rows and 9 columns.
TEST_F(FTiffImageReaderTest, PropertiesWithoutExifGiveTheFullSizeAndTheTextFields)
{
    ForeignTiff fixture;
    fixture.width = 9;
    fixture.height = 7;
    fixture.make = "Maker";
    fixture.model = "M1";
    fixture.software = "Dev";
    fixture.dateTime = "2006:01:02 03:04:05";
    FTiffImageReader reader(FileURL(WriteForeign(fixture)).GetUnicodeString());
    reader.SetDownscaleFactor(FTiffImageReader::kDownscaleHalf);
    FPropList props(nullptr, "props");
    reader.ReadProperties(&props);
    EXPECT_EQ(Prop(props, "ROWS"), "7");
    EXPECT_EQ(Prop(props, "COLS"), "9");
    EXPECT_EQ(Prop(props, "CAMMANUF"), "Maker");
    EXPECT_EQ(Prop(props, "CAMMODEL"), "M1");
    EXPECT_EQ(Prop(props, "rpSoftware"), "Dev");
    // The date is kept as a number of time, so the expected value is made by the same conversion.
    EXPECT_EQ(props.GetIntPropValue(FUnicodeStr("EXIF_DATETIME"), 0), Exif2time_t("2006:01:02 03:04:05"));
    // Without EXIF data the key must be missing altogether and not be set to an empty or zero
    // value.
    EXPECT_EQ(Prop(props, "ISO"), "<absent>");
}

// A value read in the wrong byte order would be plainly wrong: 400 is 0x0190 and would turn into
// 0x9001, or 36865. An exposure of 0.004 s has to appear as the fraction 1/250.
TEST_F(FTiffImageReaderTest, ExifOfABigEndianFileIsReadInItsByteOrder)
{
    ForeignTiff fixture;
    fixture.bigEndian = true;
    fixture.bits = 16;
    fixture.iso = 400;
    fixture.exposureTime = 0.004;
    FTiffImageReader reader(FileURL(WriteForeign(fixture)).GetUnicodeString());
    FPropList props(nullptr, "props");
    reader.ReadProperties(&props);
    EXPECT_EQ(Prop(props, "ISO"), "400");
    EXPECT_EQ(Prop(props, "SH_DESC"), "1/250");
}

// A file's EXIF directory is kept for a picture saved from it to carry,
// whatever it holds: libtiff, as many programs that write TIFF files, writes
// one without the EXIF version.
TEST_F(FTiffImageReaderTest, TheExifDirectoryIsKeptWhateverItHolds)
{
    // Both byte orders must give the same list of kept entries.
    for (const bool big : {false, true})
    {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        ForeignTiff fixture;
        fixture.bigEndian = big;
        fixture.iso = 200;
        fixture.exposureTime = 0.01;
        fixture.digitized = "2018:11:12 07:08:09";
        FTiffImageReader reader(FileURL(WriteForeign(fixture)).GetUnicodeString());
        FPropList props(nullptr, "props");
        reader.ReadProperties(&props);
        const std::optional<ExifCarriedEntries> kept = ExifCarriedEntries::Read(props, ExifCarriedEntries::kExifKey);
        // Asserted, because the optional is dereferenced right below.
        ASSERT_TRUE(kept);
        std::vector<unsigned int> tags;
        for (const ExifCarriedEntries::Entry& entry : kept->Entries())
            tags.push_back(entry.tag);
        // The standard EXIF numbers for exposure time, speed and digitized date, in ascending
        // order. An exact match also shows that no version entry (36864) was added to what the
        // file holds.
        EXPECT_EQ(tags, (std::vector<unsigned int>{33434, 34855, 36868}));
        EXPECT_EQ(props.GetIntPropValue(FUnicodeStr("EXIF_DATETIME_DIGITIZED"), 0),
                  Exif2time_t("2018:11:12 07:08:09"));
    }
}

// Values make the trip through real EXIF fields, so their text may be formatted anew: the aperture
// goes in as "8" and comes back as "8.0".
TEST_F(FTiffImageReaderTest, ExifWrittenByTheWriterComesBack)
{
    FPropList written(nullptr, "props");
    written.AddPropPair("ISO", "800");
    written.AddPropPair("SH_DESC", "1/60");
    written.AddPropPair("AP_DESC", "8");
    written.AddPropPair("CAMMANUF", "Maker");
    {
        FTiffLineWriter writer(FileURL("exif.tif").GetUnicodeString(), false);
        // Three pixels of 6 bytes make the 18 bytes of `row` below.
        writer.SetDimensions(3, 2, 15);
        writer.WriteProperties(&written);
        Bytes row(18, 0);
        writer.WriteLine(row.data(), 15);
        writer.WriteLine(row.data(), 15);
        writer.Finish();
    }
    FTiffImageReader reader(FileURL("exif.tif").GetUnicodeString());
    FPropList props(nullptr, "props");
    reader.ReadProperties(&props);
    EXPECT_EQ(Prop(props, "ISO"), "800");
    EXPECT_EQ(Prop(props, "SH_DESC"), "1/60");
    EXPECT_EQ(Prop(props, "AP_DESC"), "8.0");
    EXPECT_EQ(Prop(props, "CAMMANUF"), "Maker");
    // `written` holds no ROWS, so this value comes from the image's own size.
    EXPECT_EQ(Prop(props, "ROWS"), "2");
}

// For every compression and strip size, a reduced read must equal the full read reduced by
// ReduceByRule. Reduced reads skip rows, so this shows whether skipping inside and across strips
// still lands on the right row.
TEST_F(FTiffImageReaderTest, ReducedReadsOfEveryCompressionEqualTheFullReadReduced)
{
    struct Codec
    {
        const char* what;
        std::uint16_t compression, predictor;
        // JPEG does not give back the exact samples, so its full read is not compared with them
        // and serves just as the reference for the reduced reads.
        bool lossless;
        // JPEG is tried with 8 bits, and with strips of 8 rows or a single one: libtiff takes JPEG
        // strips in multiples of 8 rows unless one strip holds the whole image.
        std::vector<std::uint16_t> bits;
        std::vector<std::uint32_t> rowsPerStrip; // 0: one strip for the image
    } codecs[] = {
        {"none", COMPRESSION_NONE, PREDICTOR_NONE, true, {8, 16}, {1, 5, 0}},
        {"LZW", COMPRESSION_LZW, PREDICTOR_NONE, true, {8, 16}, {1, 5, 0}},
        {"Deflate, predictor 2", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, true, {8, 16}, {1, 5, 0}},
        {"PackBits", COMPRESSION_PACKBITS, PREDICTOR_NONE, true, {8, 16}, {1, 5, 0}},
        {"JPEG, RGB colours", COMPRESSION_JPEG, PREDICTOR_NONE, false, {8}, {8, 0}},
    };
    for (const Codec& codec : codecs)
        for (const std::uint16_t bits : codec.bits)
            for (const std::uint32_t strip : codec.rowsPerStrip)
            {
                SCOPED_TRACE(testing::Message() << codec.what << ", " << bits << " bits, " << strip << " rows a strip");
                ForeignTiff fixture = Layout(37, 21, PHOTOMETRIC_RGB, 3, bits, {});
                fixture.compression = codec.compression;
                fixture.predictor = codec.predictor;
                // 21 rows in strips of 5 leave a last strip of a single row; a strip of 1 row
                // means that a reduction skips whole strips.
                fixture.rowsPerStrip = strip != 0 ? strip : fixture.height;
                // The term with x * y breaks up the even slope, so taking a wrong row or neighbour
                // is unlikely to give the same average. For x = 1, y = 1, s = 0 the sample is 1031
                // + 2053 + 300 = 3384.
                fixture.sample = [](std::uint32_t x, std::uint32_t y, std::uint32_t s) {
                    return (x * 1031 + y * 2053 + s * 97 + (x * y) % 7 * 300) & 0xFFFF;
                };
                FTiffImageReader reader(FileURL(WriteForeign(fixture)).GetUnicodeString());
                const FPixmap::Type type = bits == 8 ? FPixelClass24RGB::Type() : FPixelClass48RGB::Type();
                // Read before any factor is set, as it is the reference for both reductions
                // further down.
                const Bytes full = ReadWhole(reader, type);
                if (codec.lossless)
                    for (std::uint32_t y = 0; y < fixture.height; ++y)
                    {
                        // 37 pixels of three channels: 111 bytes at 8 bits and 222 at 16.
                        const std::size_t rowBytes = fixture.width * 3 * (bits / 8);
                        ASSERT_EQ(Bytes(full.begin() + y * rowBytes, full.begin() + (y + 1) * rowBytes),
                                  ExpectedRow(fixture, y, 3))
                            << "row " << y;
                    }
                for (const int factor : {1, 2})
                {
                    // The reader that delivered the full image is used again, so changing the
                    // factor after reading is covered too. The results are 18 by 10 and 9 by 5.
                    reader.SetDownscaleFactor(static_cast<FTiffImageReader::eDownscaleFactor>(factor));
                    EXPECT_EQ(ReadWhole(reader, type), ReduceByRule(full, 37, 21, bits / 8, 1 << factor))
                        << "factor " << factor;
                }
            }
}

// Compressed strips decode from their start, so asking for an earlier row cannot simply continue
// from the current position. Each row must come out right whatever was read before.
TEST_F(FTiffImageReaderTest, RowsOfACompressedFileInAnyOrder)
{
    ForeignTiff fixture = Layout(19, 21, PHOTOMETRIC_RGB, 3, 8, {});
    fixture.compression = COMPRESSION_LZW;
    // Gives strips of rows 0 to 7, 8 to 15 and 16 to 20.
    fixture.rowsPerStrip = 8;
    FTiffImageReader reader(FileURL(WriteForeign(fixture)).GetUnicodeString());
    Bytes row(fixture.width * 3);
    // Collects the whole image from the sample rule, to be reduced further down; it does not
    // depend on the reader.
    Bytes expected;
    for (std::uint32_t y = 0; y < fixture.height; ++y)
    {
        const Bytes stored = ExpectedRow(fixture, y, 3);
        expected.insert(expected.end(), stored.begin(), stored.end());
    }
    // Backwards, across and within strips; then forwards past a strip.
    for (int y = 20; y >= 0; --y)
    {
        reader.ReadImageLine(y, row.data(), 7);
        ASSERT_EQ(row, ExpectedRow(fixture, static_cast<std::uint32_t>(y), 3)) << "row " << y;
    }
    // From strip 0 to strip 2 past the middle one, back to strip 0, the same row again, then into
    // strip 1.
    for (int y : {3, 17, 2, 2, 9})
    {
        reader.ReadImageLine(y, row.data(), 7);
        ASSERT_EQ(row, ExpectedRow(fixture, static_cast<std::uint32_t>(y), 3)) << "row " << y;
    }
    reader.SetDownscaleFactor(FTiffImageReader::kDownscaleHalf);
    const Bytes reduced = ReduceByRule(expected, 19, 21, 1, 2);
    const std::size_t reducedRow = 9 * 3;
    // At half size these are stored rows 18, 0, 10, 8, 6 and 16, so the order again crosses strips
    // both ways.
    for (int y : {9, 0, 5, 4, 3, 8})
    {
        Bytes out(reducedRow);
        reader.ReadImageLine(y, out.data(), 7);
        EXPECT_EQ(out, Bytes(reduced.begin() + y * reducedRow, reduced.begin() + (y + 1) * reducedRow)) << "row " << y;
    }
}

// The refusal must hold for single rows and for ReadImage alike, with either kind of extra sample.
// GetDimensions does not throw for this layout but reports type 0.
TEST_F(FTiffImageReaderTest, AnExtraSampleAmongThreeIsNoRGBPixel)
{
    // Three samples of which one is extra leave two colour samples: refused,
    // whatever the width, and nothing is read into any buffer.
    for (const std::uint32_t width : {1u, 5u, 9u, 64u})
        for (const std::uint16_t kind : {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_ASSOCALPHA})
        {
            SCOPED_TRACE(testing::Message() << "width " << width << ", kind " << kind);
            ForeignTiff fixture = Layout(width, 3, PHOTOMETRIC_RGB, 3, 8, {kind});
            FTiffImageReader reader(FileURL(WriteForeign(fixture)).GetUnicodeString());
            int cols = 0, rows = 0;
            FPixmap::Type type = -1;
            reader.GetDimensions(cols, rows, type);
            EXPECT_EQ(type, 0);
            // Six bytes a pixel, enough for the widest class requested below, 48RGB.
            Bytes out(static_cast<std::size_t>(width) * 6, 0);
            for (const FPixmap::Type dest : {7, 8, 15})
                EXPECT_EQ(WhyOf<FExceptionUnknownPixelType>([&] { reader.ReadImageLine(0, out.data(), dest); }),
                          "TiffReader: Unknown destination pixel type");
            Bytes image(static_cast<std::size_t>(width) * 3 * 3, 0);
            FPixmapTemplate<FPixelClass24RGB> pixmap(image.data(), static_cast<int>(width), 3, 0);
            EXPECT_THROW(reader.ReadImage(pixmap), FExceptionUnknownPixelType);
        }
}

// A tiled file with an extra sample is refused with the same message at each of the three entry
// points, GetDimensions included, so a caller learns of it before making room for pixels.
// ReadProperties does not depend on the pixels and keeps working.
TEST_F(FTiffImageReaderTest, TiledFilesLibtiffCannotReadAreRefusedBeforeAnyRead)
{
    ForeignTiff tiled;
    tiled.extraSamples = {EXTRASAMPLE_UNSPECIFIED};
    // 20 by 20 pixels; `out` below holds the complete image as 24RGB, 1200 bytes.
    tiled.width = 20;
    tiled.height = 20;
    tiled.tiled = true;
    FTiffImageReader reader(FileURL(WriteForeign(tiled, "tiled.tif")).GetUnicodeString());
    const std::string why = "Tiff tiled images are not supported";
    int cols = 0, rows = 0;
    FPixmap::Type type = 0;
    EXPECT_EQ(WhyOf<FExceptionUnknownPixelType>([&] { reader.GetDimensions(cols, rows, type); }), why);
    Bytes out(20 * 3 * 20);
    EXPECT_EQ(WhyOf<FExceptionUnknownPixelType>([&] { reader.ReadImageLine(0, out.data(), 7); }), why);
    FPixmapTemplate<FPixelClass24RGB> pixmap(out.data(), 20, 20, 0);
    EXPECT_EQ(WhyOf<FExceptionUnknownPixelType>([&] { reader.ReadImage(pixmap); }), why);
    // What the file says about itself stays readable.
    FPropList props(nullptr, "props");
    reader.ReadProperties(&props);
    EXPECT_EQ(Prop(props, "ROWS"), "20");
}

// A little-endian TIFF of one directory made by hand: the entries (tag,
// type, count, value; SHORT values in the first two bytes), `tail` after
// the directory, padded with zero bytes to `size`.
Bytes HandMadeTiff(const std::vector<std::array<std::uint32_t, 4>>& entries, std::size_t size, const Bytes& tail = {})
{
    // The 8-byte header: "II" for little-endian, the version 42, and the directory's offset, which
    // is 8 because it follows directly.
    Bytes file(8, 0);
    file[0] = file[1] = 'I';
    PutLE16(file, 2, 42);
    PutLE32(file, 4, 8);
    // Two bytes for the number of entries, 12 for each entry and four for the offset of the next
    // directory, left zero to mark the last one.
    file.resize(8 + 2 + 12 * entries.size() + 4, 0);
    PutLE16(file, 8, static_cast<unsigned>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i)
        PutEntry(file, 10 + 12 * i, entries[i][0], entries[i][1], entries[i][2], entries[i][3]);
    // The tail starts at 8 + 2 + 12 * n + 4, so an entry that points to it must carry that offset.
    file.insert(file.end(), tail.begin(), tail.end());
    // Pads and never cuts: a file already longer than `size` keeps its length.
    if (file.size() < size)
        file.resize(size, 0);
    return file;
}

// The resident memory of this process, in bytes.
std::size_t ResidentBytes()
{
    // The first two numbers in this Linux file are the total and the resident size, both counted
    // in pages.
    std::ifstream statm("/proc/self/statm");
    // Zero to begin with, so the result is 0 if the file cannot be read.
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A few hundred bytes that declare gigabytes of pixels cost no more than
// what they hold: pixels stored plainly must lie in the file, compressed
// ones must be what the file's bytes can decode to, and a pixel may have no
// more samples than the reader converts; otherwise the directory is refused
// as unreadable before any row is read or made room for.
TEST_F(FTiffImageReaderTest, PixelsTheFileCannotHoldCostNoMemory)
{
    // One message for each reason. Too many samples is reported for both plain and deflated data,
    // so that check takes precedence over the two about the file's size.
    const std::string missing = "TiffImageReader: the file ends before the pixels its directory declares";
    const std::string samples = "TiffImageReader: its pixels have more samples than the reader converts";
    const std::string small = "TiffImageReader: the file is too small for the pixels its directory declares";
    // One zero byte, deflated.
    const Bytes deflated = {0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
    // The nine entries end at 8 + 2 + 9 x 12 + 4, where the strip starts.
    const std::uint32_t behind = 122;
    const struct
    {
        const char* what;
        std::uint32_t compression;
        std::uint32_t samplesPerPixel;
        // Refers to one of the three strings above, which must live as long as the table.
        const std::string& why;
    } cases[] = {
        {"58,339 samples stored plainly (437 bytes declaring 7.4 GB a row)", COMPRESSION_NONE, 58339, samples},
        {"three samples stored plainly", COMPRESSION_NONE, 3, missing},
        {"58,339 samples deflated", COMPRESSION_ADOBE_DEFLATE, 58339, samples},
        {"three samples deflated (437 bytes declaring 680 MB)", COMPRESSION_ADOBE_DEFLATE, 3, small},
        {"three samples in LZW codes", COMPRESSION_LZW, 3, small},
    };
    DebugCapture quiet;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // 63,474 x 1,792 pixels of 16-bit samples, in one strip.
        const std::vector<std::array<std::uint32_t, 4>> entries = {
            {256, 4, 1, 63474},         {257, 4, 1, 1792}, {258, 3, 1, 16},        {259, 3, 1, c.compression},
            {262, 3, 1, 2},             {273, 4, 1, behind}, {277, 3, 1, c.samplesPerPixel}, {278, 4, 1, 1792},
            {279, 4, 1, 9}};
        // Directory and strip end at 122 + 9 = 131 bytes; zeros fill the file up to 437. Three
        // samples would need 63474 x 1792 x 3 x 2 bytes, about 680 MB.
        lvtest::WriteFileBytes(Path("declaring.tif"), HandMadeTiff(entries, 437, deflated));
        // Taken before the reader exists, so whatever opening and refusing the file costs is
        // counted.
        const std::size_t before = ResidentBytes();
        FTiffImageReader reader(FileURL("declaring.tif").GetUnicodeString());
        int cols = 0, rows = 0;
        FPixmap::Type type = 0;
        ASSERT_EQ(WhyOf<FExceptionFileRead>([&] { reader.GetDimensions(cols, rows, type); }), c.why);
        // 384 bytes, far less than the 63474 / 16 = 3967 pixels of a reduced row would need at 3
        // bytes each. The refusal therefore has to come before anything is written.
        Bytes row(64 * 6);
        reader.SetDownscaleFactor(FTiffImageReader::kDownscaleSixteenth);
        EXPECT_EQ(WhyOf<FExceptionFileRead>([&] { reader.ReadImageLine(0, row.data(), 7); }), c.why);
        // What the file says about itself stays readable.
        FPropList props(nullptr, "props");
        // Succeeds on the same reader after two refusals, and gives the width the directory
        // declares.
        reader.ReadProperties(&props);
        EXPECT_EQ(Prop(props, "COLS"), "63474");
        // The one reader of the windows refuses it as damaged.
        EXPECT_THROW(FPictureReader(FileURL("declaring.tif").GetUnicodeString()), FExceptionPictureRead);
        // 64 MiB leaves room for ordinary allocations, yet is far below the 680 MB that the
        // smallest declared image would take.
        EXPECT_LT(ResidentBytes(), before + (std::size_t{64} << 20)) << "memory of pixels that are not there";
    }
}

// The constructor already fails, and the type of exception tells the cases apart:
// FExceptionFileNotFound for a file that is not there, FExceptionFileRead for one that is there
// but cannot be used.
TEST_F(FTiffImageReaderTest, DamagedFilesAreToldFromMissingOnes)
{
    const FUnicodeStr missing = FileURL("missing.tif");
    EXPECT_EQ(WhyOf<FExceptionFileNotFound>([&] { FTiffImageReader reader(missing.GetUnicodeString()); }),
              std::string("TiffImageReader: Cannot open file '") + missing.GetASCIIString() + "'");

    ForeignTiff fixture;
    fixture.width = 40;
    fixture.height = 30;
    // The bytes of a valid file, from which the damaged versions are derived.
    const Bytes good = lvtest::ReadFileBytes(Path(WriteForeign(fixture)));
    Bytes flipped = good;
    flipped[2] ^= 0xFF; // the version number 42
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"half.tif", Bytes(good.begin(), good.begin() + good.size() / 2)},
        {"empty.tif", {}},
        {"flipped.tif", flipped},
    };
    DebugCapture quiet;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        lvtest::WriteFileBytes(Path(c.name), c.bytes);
        const FUnicodeStr url = FileURL(c.name);
        const std::string why = WhyOf<FExceptionFileRead>([&] { FTiffImageReader reader(url.GetUnicodeString()); });
        const std::string start =
            std::string("TiffImageReader: File '") + url.GetASCIIString() + "' is damaged or not a TIFF file: ";
        // The reader's own part is compared exactly. The rest is libtiff's wording, which can
        // differ between versions, so it must merely be present.
        EXPECT_EQ(why.substr(0, start.size()), start);
        EXPECT_GT(why.size(), start.size()) << "libtiff's reason";
    }
}

TEST_F(FTiffImageReaderTest, ReadFailuresCarryLibtiffsReason)
{
    // One strip whose offset lies far past the end of the file.
    ForeignTiff fixture;
    fixture.width = 6;
    fixture.height = 4;
    // As many rows as the image has, so there is one strip and its offset stands directly in the
    // directory entry.
    fixture.rowsPerStrip = 4;
    Bytes file = lvtest::ReadFileBytes(Path(WriteForeign(fixture)));
    // Bytes 4 to 7 of the header give the position of the directory.
    const std::uint32_t dir = LE32(file.data() + 4);
    // Makes sure the entry was found; otherwise the test would go on with an undamaged file.
    bool patched = false;
    // Entries follow the two-byte count, 12 bytes each: the tag in the first two bytes, the value
    // from byte 8 on.
    for (std::uint32_t i = 0; i < LE16(file.data() + dir); ++i)
        if (LE16(file.data() + dir + 2 + 12 * i) == TIFFTAG_STRIPOFFSETS)
        {
            PutLE32(file, dir + 2 + 12 * i + 8, 0x7FFFFFF0u);
            patched = true;
        }
    ASSERT_TRUE(patched);
    lvtest::WriteFileBytes(Path("far.tif"), file);

    DebugCapture quiet;
    // Opening succeeds, since header and directory are intact; the bad offset matters once a row
    // is read.
    FTiffImageReader reader(FileURL("far.tif").GetUnicodeString());
    Bytes row(6 * 3);
    const std::string why = WhyOf<FExceptionFileRead>([&] { reader.ReadImageLine(0, row.data(), 7); });
    // The row number is followed by a colon and libtiff's reason, which is checked for presence
    // and not for its wording.
    const std::string start = "TIFFReadScanline failed at row 0: ";
    EXPECT_EQ(why.substr(0, start.size()), start);
    EXPECT_GT(why.size(), start.size()) << why;
    EXPECT_EQ(lvtest::ReadFileBytes(Path("far.tif")), file); // the reader changed nothing
}
