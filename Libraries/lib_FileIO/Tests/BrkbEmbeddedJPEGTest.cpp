// Raw-file image sections that hold a JPEG stream (pixel format 18): decoded
// from memory at full size into a 24RGB pixmap through the raw-file reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BrkbEmbeddedJPEG.h"
#include "FBrkbImageReader.h"
#include "FExceptionJPEG.h"
#include "FIFile.h"
#include "FFileSpace.h"
#include "FJPEGLineWriter.h"
#include "Support/JPEGTestSupport.h"
#include "Support/K7RFixtureBuilder.h"

namespace lvtest
{
namespace
{
// Tests take a JPEG stream from OurJpeg, wrap it in a raw file with RawWithJpeg and decode it
// through FBrkbImageReader. The last test skips the raw file and calls ReadEmbeddedJPEGSection on
// a file holding just the stream.
class BrkbEmbeddedJPEG : public JPEGFileTest
{
protected:
    // A raw file with one format-18 image section of the header's size.
    std::unique_ptr<FBrkbImageReader> RawWithJpeg(uint32_t cols, uint32_t rows, const Bytes& stream)
    {
        K7RFixtureBuilder builder;
        builder.Size(cols, rows);
        builder.AddImage(K7RFixtureBuilder::JpegImage(cols, rows, stream));
        // The counter gives each file of one test its own name, raw0.k7r, raw1.k7r and so on, so
        // the four cases of the damaged-section loop never write over each other.
        const std::string name = "raw" + std::to_string(m_iFiles++) + ".k7r";
        K7RFixtureBuilder::WriteToFolder(builder.Build(), m_folder.Path(), name);
        return std::make_unique<FBrkbImageReader>(URL(name).GetUnicodeString());
    }

    int m_iFiles = 0;
};

// A JPEG stream made by our own writer.
Bytes OurJpeg(const Bytes& rgb, int width, int height)
{
    Bytes stream;
    FJPEGLineWriter writer(stream, 10, true);
    writer.SetDimensions(width, height, 7);
    // Rows go in from top to bottom, packed at three bytes per pixel, so row y starts at y * width
    // * 3.
    for (int y = 0; y < height; ++y)
        writer.WriteLine(const_cast<uint8_t*>(&rgb[size_t(y) * width * 3]), 7);
    writer.Finish();
    return stream;
}

TEST_F(BrkbEmbeddedJPEG, DecodesTheSectionAtFullSize)
{
    const int width = 90, height = 60;
    const Bytes stream = OurJpeg(NoiseRGB(width, height, 4), width, height);
    auto reader = RawWithJpeg(width, height, stream);
    FSize size{};
    FPixmap::Type type = 0;
    BrkbImageType imageType = 0;
    reader->GetImageDimensions(0, size, type, imageType);
    EXPECT_EQ(reader->GetImagePixelFormat(0), 18);
    EXPECT_EQ(type, FPixelClass24RGB::Type());
    ASSERT_EQ(size.m_h, width);
    ASSERT_EQ(size.m_v, height);
    Bytes pixels(size_t(width) * height * 3);
    FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), width, height, 0);
    EXPECT_TRUE(reader->GetImage(0, pixmap, nullptr, nullptr));
    // JPEG loses detail, so the noise itself can't be the expected result. A direct decode of the
    // same stream is, and the whole-buffer match needs rows without padding, 270 bytes for 90
    // pixels.
    EXPECT_EQ(pixels, DecodeDirect(stream).pixels);
}

TEST_F(BrkbEmbeddedJPEG, DamagedSectionsEndInTheReadersExceptions)
{
    const Bytes stream = OurJpeg(GradientRGB(32, 32), 32, 32);
    Bytes cut = stream;
    cut.resize(cut.size() * 3 / 4);
    // The JPEG reader's failures reach the caller as the raw reader's
    // exception, naming the JPEG reader's exception class.
    struct Case
    {
        const char* name;
        // These also size the pixmap below. With 16 x 16 the 32 x 32 stream doesn't fit, which
        // gives the first refusal.
        uint32_t headerCols, headerRows;
        Bytes data;
        const char* refusal; // null: decodes
    } cases[] = {
        {"stream larger than the header says", 16, 16, stream, "(Pixmap too small.)"},
        {"not a JPEG stream", 32, 32, Bytes(200, 0x42), "(General JPEG I/O exception)"},
        {"empty section", 32, 32, {}, "(General JPEG I/O exception)"},
        {"stream cut short", 32, 32, cut, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto reader = RawWithJpeg(c.headerCols, c.headerRows, c.data);
        Bytes pixels(size_t(c.headerCols) * c.headerRows * 3);
        FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), int(c.headerCols), int(c.headerRows), 0);
        try
        {
            EXPECT_TRUE(reader->GetImage(0, pixmap, nullptr, nullptr));
            // Reaching this line means nothing was thrown, so a case that names a refusal fails
            // here.
            EXPECT_EQ(c.refusal, nullptr);
        }
        catch (const FExceptionBrkbReader& e)
        {
            // This has to be an ASSERT: it leaves the test before the null refusal of a decodable
            // case is passed to find.
            ASSERT_NE(c.refusal, nullptr) << e.Why();
            EXPECT_NE(std::string(e.Why()).find(c.refusal), std::string::npos) << e.Why();
        }
    }
}

TEST_F(BrkbEmbeddedJPEG, SectionChecksComeBeforeAnyAllocation)
{
    const Bytes stream = OurJpeg(GradientRGB(8, 8), 8, 8);
    const FUnicodeStr url = Put("s.jpg", stream);
    FIFile* file = FFileSpace::CreateFileHandle(url.GetUnicodeString(), FIFile::kOpenRead);
    ASSERT_NE(file, nullptr);
    Bytes pixels(8 * 8 * 3);
    FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), 8, 8, 0);
    BRKbImageHeader3 header;
    // Any format other than 18 must be refused. The message is expected to quote the failed
    // condition, which is how the test tells this refusal from others.
    header.m_iPixelFormat = 3;
    try
    {
        ReadEmbeddedJPEGSection(pixmap, header, unsigned(stream.size()), file);
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const FException& e)
    {
        EXPECT_NE(std::string(e.Why()).find("h.m_iPixelFormat == BRKB_PIXEL_JPEG"), std::string::npos) << e.Why();
    }
    header.m_iPixelFormat = BRKB_PIXEL_JPEG;
    // A data size beyond the file: refused before 4 GB are allocated.
    file->Seek(0);
    EXPECT_THROW(ReadEmbeddedJPEGSection(pixmap, header, 0xFFFFFFF0u, file), FExceptionBrkbReader);
    // Reading starts at the current position, so the file is rewound and the good call doesn't
    // depend on where the refused one left it.
    file->Seek(0);
    EXPECT_TRUE(ReadEmbeddedJPEGSection(pixmap, header, unsigned(stream.size()), file));
    EXPECT_EQ(pixels, DecodeDirect(stream).pixels);
    file->Close();
}
} // namespace
} // namespace lvtest
