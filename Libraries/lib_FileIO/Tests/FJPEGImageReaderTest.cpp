// JPEG reader: output sizes at every scale, decoded pixels against the
// library's own decoding, conversion into every pixel class, pixmap size
// checks, the colour spaces it refuses, and the framing of the EXIF block.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "FExceptionJPEG.h"
#include "FJPEGImageReader.h"
#include "FPropList.h"
#include "Support/JPEGTestSupport.h"

namespace lvtest
{
namespace
{
// Builds a reader over a stream in memory. The tests pass a named buffer that outlives the reader.
std::unique_ptr<FJPEGImageReader> Reader(const Bytes& stream)
{
    return std::make_unique<FJPEGImageReader>(reinterpret_cast<const char*>(stream.data()),
                                              unsigned(stream.size()));
}

TEST(FJPEGImageReader, OutputSizeFollowsTheScaleRoundingUp)
{
    const Bytes wide = EncodeDirect(GradientGray(3000, 2000), 3000, 2000, 1, JCS_GRAYSCALE, 50);
    const Bytes odd = EncodeDirect(GradientRGB(1001, 601), 1001, 601, 3, JCS_RGB, 75);
    struct Case
    {
        const Bytes* stream;
        // Factor n divides both sides by 2 to the power n and rounds up. For 1001 x 601, factor 1
        // gives 500.5 and 300.5, so 501 x 301, and factor 3 gives 125.125 and 75.125, so 126 x 76.
        // The 3000 x 2000 image divides evenly by 8 into 375 x 250.
        int factor;
        int width, height;
        FPixmap::Type type;
    } cases[] = {
        {&wide, 0, 3000, 2000, 1}, {&wide, 3, 375, 250, 1}, {&odd, 0, 1001, 601, 7}, {&odd, 1, 501, 301, 7},
        {&odd, 2, 251, 151, 7},    {&odd, 3, 126, 76, 7},
        {&odd, 7, 1001, 601, 7}, // outside 0 to 3: full size
        {&odd, -1, 1001, 601, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.factor);
        auto reader = Reader(*c.stream);
        // The cast lets numbers outside the enumeration, such as 7 and -1, reach the setter.
        reader->SetDownscaleFactor(static_cast<FJPEGImageReader::eDownscaleFactor>(c.factor));
        int w = 0, h = 0;
        FPixmap::Type type = 0;
        reader->GetDimensions(w, h, type);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(type, c.type);
    }
}

TEST(FJPEGImageReader, DecodesLikeTheLibraryAtEveryScale)
{
    const Bytes colour = EncodeDirect(NoiseRGB(203, 117, 3), 203, 117, 3, JCS_RGB, 85);
    const Bytes gray = EncodeDirect(GradientGray(203, 117), 203, 117, 1, JCS_GRAYSCALE, 85);
    // The last argument asks for a progressive stream, whose coefficients arrive in several scans,
    // so the reader must cope with more than the baseline layout.
    const Bytes progressive = EncodeDirect(GradientRGB(203, 117), 203, 117, 3, JCS_RGB, 85, true);
    for (const Bytes* stream : {&colour, &gray, &progressive})
    {
        for (int n = 0; n <= 3; ++n)
        {
            SCOPED_TRACE(n);
            // The reference comes from the JPEG library at the same scale, so the comparison below
            // can demand identical bytes although JPEG is lossy.
            const DecodedImage expected = DecodeDirect(*stream, n);
            auto reader = Reader(*stream);
            // The size is first queried at full scale on purpose: whatever the reader derived from
            // it must be dropped when the scale changes below.
            reader->SetDownscaleFactor(FJPEGImageReader::kScale1);
            int w = 0, h = 0;
            FPixmap::Type type = 0;
            reader->GetDimensions(w, h, type);
            // Changing the scale after GetDimensions re-sizes the rows.
            reader->SetDownscaleFactor(static_cast<FJPEGImageReader::eDownscaleFactor>(n));
            // Sized for packed rows, which is why the pixmaps below pass a row size of 0. At n = 3
            // the 203 x 117 colour image becomes 26 x 15, or 1170 bytes.
            Bytes pixels(size_t(expected.width) * expected.height * expected.components);
            if (expected.components == 1)
            {
                FPixmapTemplate<FPixelClass8Mono> pixmap(pixels.data(), expected.width, expected.height, 0);
                reader->ReadImage(pixmap);
            }
            else
            {
                FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), expected.width, expected.height, 0);
                reader->ReadImage(pixmap);
            }
            EXPECT_EQ(pixels, expected.pixels);
        }
    }
}

// A pixmap of any type number over a caller's buffer.
class AnyPixmap : public FPixmap
{
public:
    // The type number is only reported, never checked against the buffer. The caller must supply
    // rows wide enough for whatever the reader writes for that type.
    AnyPixmap(Type type, void* buffer, int cols, int rows, int rowBytes)
        : FPixmap(buffer, cols, rows, rowBytes), m_Type(type)
    {
    }
    Type GetPixelType() const override { return m_Type; }

private:
    Type m_Type;
};

// The bytes one 8-bit RGB pixel becomes in each class.
Bytes Expected(FPixmap::Type type, uint8_t r, uint8_t g, uint8_t b)
{
    // Puts each 8-bit channel into the high byte of a little-endian 16-bit value: 0x80 becomes the
    // bytes 00 80, that is 0x8000. The low byte stays zero, so 255 becomes 0xFF00 and not 0xFFFF.
    auto wide = [](std::initializer_list<uint8_t> channels) {
        Bytes out;
        for (uint8_t c : channels)
        {
            out.push_back(0);
            out.push_back(c);
        }
        return out;
    };
    switch (type)
    {
    case 6: return {b, g, r};
    case 7: return {r, g, b};
    // The spare byte of types 8 and 9 is 0, while the fourth channel of types 11 to 14 is 255.
    case 8: return {0, b, g, r};
    case 9: return {0, r, g, b};
    // Read as a big-endian 32-bit word, blue takes the top 10 bits, green the next 11 and red the
    // low 11, each 8-bit value at the top of its field. White gives FF 3F C7 F8: green splits into
    // 0x3F and the two bits of 0xC0, red into the 7 and 0xF8.
    case 10: return {b, uint8_t(g >> 2), uint8_t(((g & 3) << 6) | (r >> 5)), uint8_t((r & 0x1F) << 3)};
    case 11: return {255, r, g, b};
    case 12: return {255, b, g, r};
    case 13: return {b, g, r, 255};
    case 14: return {r, g, b, 255};
    case 15:
    case 16: return wide({r, g, b});
    case 17: return wide({b, g, r});
    }
    // An unlisted type yields no bytes. The loop below stays within 6 to 17, all of which are
    // listed, so its pixel size is never 0.
    return {};
}

TEST(FJPEGImageReader, ColourRowsConvertIntoEveryClass)
{
    const int width = 37;
    const Bytes stream = EncodeDirect(NoiseRGB(width, 4, 11), width, 4, 3, JCS_RGB, 90);
    const DecodedImage rgb = DecodeDirect(stream);
    for (FPixmap::Type type = 6; type <= 17; ++type)
    {
        SCOPED_TRACE(type);
        // The length of one converted pixel gives the pixel size, so the table above is the single
        // place to extend for a new type.
        const size_t pixelBytes = Expected(type, 0, 0, 0).size();
        // Rows padded by one byte that must stay untouched.
        const int rowBytes = int(width * pixelBytes + 1);
        // Pre-filled with 0xCD, so a write past the last pixel of a row changes the padding byte.
        // For type 7 a row is 37 * 3 + 1 = 112 bytes.
        Bytes pixels(size_t(rowBytes) * 4, 0xCD);
        AnyPixmap pixmap(type, pixels.data(), width, 4, rowBytes);
        Reader(stream)->ReadImage(pixmap);
        Bytes expected;
        for (int y = 0; y < 4; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                // The decoded reference is packed RGB with no padding, hence its own offset
                // calculation instead of rowBytes.
                const uint8_t* p = &rgb.pixels[(size_t(y) * width + x) * 3];
                const Bytes one = Expected(type, p[0], p[1], p[2]);
                expected.insert(expected.end(), one.begin(), one.end());
            }
            expected.push_back(0xCD);
        }
        EXPECT_EQ(pixels, expected);
    }
}

TEST(FJPEGImageReader, UnsupportedTargetsThrowAfterTheRowWasDecoded)
{
    struct Case
    {
        // Gray and colour files go through different conversions, and each has its own message for
        // a target it cannot fill.
        bool grayFile;
        FPixmap::Type target;
        const char* message;
    } cases[] = {
        {true, 18, "JPEGReader: Unknown destination pixel type"},
        {false, 1, "Unknown dest pixel type"},
        {false, 3, "Unknown dest pixel type"},
        {false, 5, "Unknown dest pixel type"},
        {false, 18, "Unknown dest pixel type"},
    };
    const Bytes gray = EncodeDirect(GradientGray(40, 3), 40, 3, 1, JCS_GRAYSCALE, 90);
    const Bytes colour = EncodeDirect(GradientRGB(40, 3), 40, 3, 3, JCS_RGB, 90);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        const Bytes& stream = c.grayFile ? gray : colour;
        const DecodedImage direct = DecodeDirect(stream);
        auto reader = Reader(stream);
        Bytes line(40 * 8);
        int w = 0, h = 0;
        FPixmap::Type type = 0;
        // Fetches the file's own pixel type, needed for the single-row read after the failure; the
        // pixmap's type is the one being refused.
        reader->GetDimensions(w, h, type);
        Bytes pixels(40 * 3 * 8);
        AnyPixmap pixmap(c.target, pixels.data(), 40, 3, 40 * 8);
        try
        {
            reader->ReadImage(pixmap);
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const FExceptionUnknownPixelType& e)
        {
            EXPECT_STREQ(e.Why(), c.message);
        }
        // The failed call consumed row 0.
        reader->ReadImageLine(1, line.data(), type);
        // 40 bytes for the gray file and 120 for the colour one. The comparison starts one row
        // into the reference, so it fails if the reader were still at row 0.
        const size_t rowBytes = size_t(40) * direct.components;
        EXPECT_TRUE(std::equal(line.begin(), line.begin() + rowBytes, direct.pixels.begin() + rowBytes));
    }
}

TEST(FJPEGImageReader, PixmapSizeIsChecked)
{
    const Bytes stream = EncodeDirect(GradientRGB(30, 20), 30, 20, 3, JCS_RGB, 90);
    // One column short, then one row short, so that each dimension is checked by itself.
    for (auto [cols, rows] : {std::pair{29, 20}, std::pair{30, 19}})
    {
        SCOPED_TRACE(cols);
        Bytes pixels(size_t(cols) * rows * 3);
        FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), cols, rows, 0);
        auto reader = Reader(stream);
        try
        {
            reader->ReadImage(pixmap);
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const FExceptionJPEGPixmapTooSmall& e)
        {
            EXPECT_STREQ(e.Why(), "");
        }
    }
    // A larger pixmap (with padded rows) keeps its extra columns and rows.
    const DecodedImage direct = DecodeDirect(stream);
    // The stride is 33 * 3 + 5 = 104 bytes, while the image fills 30 * 3 = 90 bytes of the first
    // 20 rows.
    const int cols = 33, rows = 22, rowBytes = 33 * 3 + 5;
    Bytes pixels(size_t(rowBytes) * rows, 0x5A);
    FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), cols, rows, rowBytes);
    Reader(stream)->ReadImage(pixmap);
    for (int y = 0; y < rows; ++y)
    {
        for (int x = 0; x < rowBytes; ++x)
        {
            const uint8_t got = pixels[size_t(y) * rowBytes + x];
            // Inside the image the bytes must equal the reference, whose stride is 90. The spare
            // columns, the padding and rows 20 and 21 must keep the 0x5A fill.
            if (y < 20 && x < 90)
                ASSERT_EQ(got, direct.pixels[size_t(y) * 90 + x]) << x << "," << y;
            else
                ASSERT_EQ(got, 0x5A) << x << "," << y;
        }
    }
}

TEST(FJPEGImageReader, NoRowLeftIsAReadFailure)
{
    const Bytes stream = EncodeDirect(GradientGray(8, 2), 8, 2, 1, JCS_GRAYSCALE, 90);
    auto reader = Reader(stream);
    Bytes pixels(16);
    FPixmapTemplate<FPixelClass8Mono> pixmap(pixels.data(), 8, 2, 0);
    reader->ReadImage(pixmap);
    try
    {
        // ReadImage has consumed both rows, so the decoder has nothing left. The row number passed
        // here is the one that appears in the message.
        reader->ReadImageLine(2, pixels.data(), 1);
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const FExceptionFileRead& e)
    {
        EXPECT_STREQ(e.Why(), "JPEGReadScanline failed at row 2");
    }
}

TEST(FJPEGImageReader, CMYKFilesAreRefused)
{
    // Four bytes per pixel for 16 x 8 pixels. The stream itself is a valid JPEG; it is the colour
    // space that has no matching pixel type.
    Bytes cmyk(16 * 8 * 4, 0x40);
    const Bytes stream = EncodeDirect(cmyk, 16, 8, 4, JCS_CMYK, 90);
    auto reader = Reader(stream);
    int w = 0, h = 0;
    FPixmap::Type type = 0;
    try
    {
        reader->GetDimensions(w, h, type);
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const FExceptionUnknownPixelType& e)
    {
        EXPECT_STREQ(e.Why(), "JPEGImageReader: while getting dimensions");
    }
    // Reading the image fails the same way, before any row.
    Bytes pixels(16 * 8 * 3);
    FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), 16, 8, 0);
    // The pixmap has the right size, so the colour space is the one reason left to refuse it.
    EXPECT_THROW(reader->ReadImage(pixmap), FExceptionUnknownPixelType);
}

class FJPEGImageReaderFiles : public JPEGFileTest
{
};

TEST_F(FJPEGImageReaderFiles, OpensByURLAndNamesAMissingFile)
{
    const Bytes stream = EncodeDirect(GradientRGB(20, 10), 20, 10, 3, JCS_RGB, 90);
    const FUnicodeStr url = Put("a.jpg", stream);
    FJPEGImageReader reader(url.GetUnicodeString());
    int w = 0, h = 0;
    FPixmap::Type type = 0;
    reader.GetDimensions(w, h, type);
    EXPECT_EQ(w, 20);

    const FUnicodeStr missing = URL("missing.jpg");
    try
    {
        // The file is opened in the constructor, so a missing file is reported before any other
        // method can be called.
        FJPEGImageReader absent(missing.GetUnicodeString());
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const FExceptionFileNotFound& e)
    {
        EXPECT_EQ(std::string(e.Why()), std::string("JPEGImageReader: Cannot open file '") +
                                             missing.GetASCIIString() + "'");
    }
    // Not a JPEG stream.
    const FUnicodeStr text = Put("b.jpg", Bytes{'h', 'e', 'l', 'l', 'o'});
    try
    {
        FJPEGImageReader notJpeg(text.GetUnicodeString());
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const FExceptionJPEG& e)
    {
        // The library's message goes on with the bytes it found, so only its fixed part is
        // searched for.
        EXPECT_NE(std::string(e.Why()).find("Not a JPEG file"), std::string::npos) << e.Why();
    }
}

// The EXIF framing checks: which APP1 blocks reach the directory parser.
TEST(FJPEGImageReader, ExifFramingDecidesWhetherTheBlockIsRead)
{
    const Bytes plain = EncodeDirect(GradientRGB(16, 16), 16, 16, 3, JCS_RGB, 80);
    // Builds a block with Make (271) and Model (272). The defaults, directory offset 8 and magic
    // 42, are those of a well-formed TIFF header, and a case overrides one of them to break the
    // framing.
    auto exif = [](const std::string& identifier, bool bigEndian, uint32_t ifdOffset = 8, uint16_t magic = 42) {
        return ExifPayload(identifier, bigEndian, {AsciiEntry(271, "Maker"), AsciiEntry(272, "Cam")}, ifdOffset,
                           magic);
    };
    // The explicit length 6 keeps the two zero bytes; a string built from the literal alone would
    // end after "Exif".
    Bytes shortBlock = exif(std::string("Exif\0\0", 6), false);
    // Leaves the 6-byte identifier and 4 bytes of the 8-byte TIFF header, so the directory offset
    // is cut off.
    shortBlock.resize(10);
    Bytes other(30, 'x');
    const std::string xmpText = std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                                "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
    const Bytes xmp(xmpText.begin(), xmpText.end());
    // A different maker, so the test can tell which of two blocks was read.
    const Bytes second = ExifPayload(std::string("Exif\0\0", 6), false, {AsciiEntry(271, "Other")});
    struct Case
    {
        const char* name;
        std::vector<Bytes> app1; // in file order
        bool read;
    } cases[] = {
        {"little-endian", {exif(std::string("Exif\0\0", 6), false)}, true},
        {"big-endian", {exif(std::string("Exif\0\0", 6), true)}, true},
        {"Jfif identifier", {exif(std::string("Jfif\0\0", 6), false)}, true},
        {"IFD offset 10", {exif(std::string("Exif\0\0", 6), false, 10)}, false},
        {"magic 43", {exif(std::string("Exif\0\0", 6), false, 8, 43)}, false},
        {"byte order IM", {[&] { Bytes b = exif(std::string("Exif\0\0", 6), false); b[7] = 'M'; return b; }()}, false},
        {"identifier Exif with one zero", {exif(std::string("Exif\0x", 6), false)}, false},
        {"10 data bytes", {shortBlock}, false},
        // The first APP1 with an EXIF identifier is the block, wherever it lies;
        // a broken one is not passed over for a later one.
        {"XMP before EXIF", {xmp, exif(std::string("Exif\0\0", 6), false)}, true},
        {"other data before EXIF", {other, xmp, exif(std::string("Exif\0\0", 6), true)}, true},
        {"EXIF before XMP", {exif(std::string("Exif\0\0", 6), false), xmp}, true},
        {"two EXIF blocks", {exif(std::string("Exif\0\0", 6), false), second}, true},
        {"broken EXIF before a good one", {exif(std::string("Exif\0\0", 6), false, 10), second}, false},
        {"only XMP", {xmp}, false},
        {"no APP1", {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes stream = plain;
        // Each block is inserted directly behind the start marker and pushes earlier ones back.
        // Going through the list backwards therefore leaves the blocks in the order the case lists
        // them.
        for (auto it = c.app1.rbegin(); it != c.app1.rend(); ++it)
            stream = InsertMarkerAfterSOI(stream, 0xE1, *it);
        auto reader = Reader(stream);
        FPropList props(nullptr, "props");
        reader->ReadProperties(&props);
        // Tells an absent property from one with an empty text, which the returned value alone
        // could not.
        bool found = false;
        const FUnicodeStr& make = props.GetStrPropValue(FUnicodeStr("CAMMANUF"), FUnicodeStr(""), &found);
        EXPECT_EQ(found, c.read);
        if (c.read)
        {
            EXPECT_STREQ(make.GetASCIIString(), "Maker");
            EXPECT_STREQ(props.GetStrPropValue(FUnicodeStr("CAMMODEL"), FUnicodeStr("")).GetASCIIString(), "Cam");
        }
        // The image still decodes.
        Bytes pixels(16 * 16 * 3);
        FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), 16, 16, 0);
        // Runs after ReadProperties on the same reader: neither a refused block nor a parsed one
        // may disturb the pixel decoding.
        reader->ReadImage(pixmap);
        reader->ReadEXIFData(nullptr); // no list: nothing happens
    }
}
} // namespace
} // namespace lvtest
