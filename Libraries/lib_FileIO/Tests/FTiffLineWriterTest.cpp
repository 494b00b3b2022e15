// The TIFF line writer: stored layouts, row conversions, thumbnail, profile,
// directories, and failures that must surface.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "FException.h"
#include "FExceptionFileWriteErrno.h"
#include "FHasProperties.h"
#include "Support/TiffTestSupport.h"
#include "TiffImageIO.h"

using namespace tifftest;
using Bytes = std::vector<unsigned char>;

namespace
{
// Writes `rows` copies of one row of `sourceType` pixels into a file of
// `stored` layout and completes it.
void WriteImage(const FUnicodeStr& url, int cols, int rows, FPixmap::Type stored, FPixmap::Type sourceType,
                Bytes row)
{
    // The stored layout is set once through SetDimensions, while the source type goes with each
    // row, so the writer converts wherever the two differ. `row` must cover `cols` pixels of
    // `sourceType`, as WriteLine gets a bare pointer without a length.
    FTiffLineWriter writer(url.GetUnicodeString(), false);
    writer.SetDimensions(cols, rows, stored);
    for (int r = 0; r < rows; ++r)
        writer.WriteLine(row.data(), sourceType);
    writer.Finish();
}

// Lays `count` copies of one pixel's bytes end to end, so a table needs to spell out a single
// pixel. {0x00, 0x11} twice gives 00 11 00 11, and a count of 0 gives no bytes.
Bytes Repeat(const Bytes& pixel, int count)
{
    Bytes out;
    for (int i = 0; i < count; ++i)
        out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

} // namespace

// Adds nothing to TiffTest; it gives the line writer's tests a suite name of their own.
class FTiffLineWriterTest : public TiffTest
{
};

TEST_F(FTiffLineWriterTest, MapsEveryPixelTypeToItsStoredLayout)
{
    // The index is the source type and -1 stands for an exception. The results are limited to the
    // five layouts 1, 3, 7, 8 and 15; type 10, for example, goes to 15. The table has 19 entries
    // and must grow together with the loop's upper bound of 18.
    const FPixmap::Type expected[] = {-1, 1, 3, 3, -1, 3, 7, 7, 8, 8, 15, -1, -1, -1, -1, 15, -1, -1, -1};
    for (FPixmap::Type type = 0; type <= 18; ++type)
    {
        SCOPED_TRACE(type);
        if (expected[type] < 0)
            EXPECT_EQ(WhyOf<FExceptionUnknownPixelType>([type] { FTiffLineWriter::MapToTiffPixmapType(type); }),
                      "MapToTiffPixmapType()");
        else
            EXPECT_EQ(FTiffLineWriter::MapToTiffPixmapType(type), expected[type]);
    }
    // A negative type must be refused too and not be used as an index.
    EXPECT_THROW(FTiffLineWriter::MapToTiffPixmapType(-3), FExceptionUnknownPixelType);
}

TEST_F(FTiffLineWriterTest, EachStoredLayoutHasItsFields)
{
    struct Case
    {
        FPixmap::Type type;
        long bits, samples, photometric;
        int extra; // -1: no field 338
        int bytesPerPixel;
    } cases[] = {
        {1, 8, 1, PHOTOMETRIC_MINISBLACK, -1, 1}, {3, 16, 1, PHOTOMETRIC_MINISBLACK, -1, 2},
        {7, 8, 3, PHOTOMETRIC_RGB, -1, 3},        {8, 8, 4, PHOTOMETRIC_RGB, 0, 4},
        {15, 16, 3, PHOTOMETRIC_RGB, -1, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        // Three pixels make a row, so layout 15 needs 3 x 6 = 18 bytes. Every byte is the same,
        // which keeps byte order out of this test; the conversion test covers that.
        WriteImage(FileURL("layout.tif"), 3, 2, c.type, c.type, Bytes(3 * c.bytesPerPixel, 0x21));
        DirectTiff tiff(Path("layout.tif"));
        ASSERT_TRUE(tiff.IsOpen());
        EXPECT_EQ(tiff.Long(TIFFTAG_IMAGEWIDTH), 3);
        EXPECT_EQ(tiff.Long(TIFFTAG_IMAGELENGTH), 2);
        EXPECT_EQ(tiff.Short(TIFFTAG_BITSPERSAMPLE), c.bits);
        EXPECT_EQ(tiff.Short(TIFFTAG_SAMPLESPERPIXEL), c.samples);
        EXPECT_EQ(tiff.Short(TIFFTAG_PHOTOMETRIC), c.photometric);
        EXPECT_EQ(tiff.Short(TIFFTAG_COMPRESSION), COMPRESSION_NONE);
        EXPECT_EQ(tiff.Short(TIFFTAG_PLANARCONFIG), PLANARCONFIG_CONTIG);
        // The files are little-endian, which is why 16-bit samples appear low byte first in the
        // expected rows of the other tests.
        EXPECT_TRUE(TIFFIsBigEndian(tiff.Handle()) == 0);
        std::uint16_t count = 0;
        std::uint16_t* values = nullptr;
        // The field counts as present only when libtiff returns 1. `values` then points into
        // memory that belongs to the open handle, so it must not be freed or used after `tiff` is
        // gone.
        const bool hasExtra = TIFFGetField(tiff.Handle(), TIFFTAG_EXTRASAMPLES, &count, &values) == 1;
        // Layout 8 has a fourth sample that RGB does not explain, so field 338 must list exactly
        // one extra sample of kind 0, unspecified. An unexpected count turns into -1 and fails for
        // that layout.
        EXPECT_EQ(hasExtra && count == 1 ? values[0] : -1, c.extra);
        EXPECT_EQ(tiff.Row(1), Bytes(3 * c.bytesPerPixel, 0x21));
    }
}

TEST_F(FTiffLineWriterTest, RowsAreConvertedIntoTheStoredLayout)
{
    // Type 8 packs red, green and blue as 11, 11 and 10 bits. In 0xFF8000E1 the bytes FF 80 00 are
    // the high parts, and E1, in bits 111 000 01, holds the low ones. As 16-bit samples that gives
    // FFE0, 8000 and 0040. Type 10 read as the big-endian word 0x006007FF has the same colour: red
    // 7FF in the low 11 bits, green 400 above it, blue 1 on top.
    struct Case
    {
        FPixmap::Type stored, source;
        // Going from 16 to 8 bits keeps the high byte without rounding: 0xABCD becomes AB, not AC.
        // Going up shifts by 8 and does not stretch white to 65535. For stored 3 from source 5,
        // 0x12345FFF has the low half 5FFF, and shifted by 4 and cut to 16 bits that is FFF0.
        Bytes pixel, storedPixel;
    } cases[] = {
        // 16-bit grey.
        {3, 1, {0x01}, {0x00, 0x01}},
        {3, 2, {0xFF, 0x0F}, {0xF0, 0xFF}},                   // 4095 -> 65520
        {3, 4, {0xFE, 0xFF}, {0xFE, 0xFF}},                   // the pattern of -2
        {3, 5, {0xFF, 0x5F, 0x34, 0x12}, {0xF0, 0xFF}},       // low 16 bits << 4
        // 24-bit RGB.
        {7, 6, {3, 2, 1}, {1, 2, 3}},
        {7, 8, {0xE1, 0x00, 0x80, 0xFF}, {0xFF, 0x80, 0x00}},
        {7, 9, {0xE1, 0xFF, 0x80, 0x00}, {0xFF, 0x80, 0x00}},
        {7, 10, {0x00, 0x60, 0x07, 0xFF}, {0xFF, 0x80, 0x00}},
        {7, 11, {9, 1, 2, 3}, {1, 2, 3}},
        {7, 12, {9, 3, 2, 1}, {1, 2, 3}},
        {7, 13, {3, 2, 1, 9}, {1, 2, 3}},
        {7, 14, {1, 2, 3, 9}, {1, 2, 3}},
        {7, 15, {0x34, 0x12, 0xCD, 0xAB, 0x78, 0x56}, {0x12, 0xAB, 0x56}},
        {7, 16, {0x34, 0x92, 0xCD, 0xAB, 0x78, 0x56}, {0x92, 0xAB, 0x56}},
        {7, 17, {0x78, 0x56, 0xCD, 0xAB, 0x34, 0x12}, {0x12, 0xAB, 0x56}},
        // 30RGBL: the word 0xFF8000E1 is stored as the samples E1 00 80 FF.
        {8, 6, {3, 2, 1}, {0x00, 3, 2, 1}},
        {8, 7, {1, 2, 3}, {0x00, 3, 2, 1}},
        {8, 9, {0xE1, 0xFF, 0x80, 0x00}, {0xE1, 0x00, 0x80, 0xFF}},
        {8, 10, {0x00, 0x60, 0x07, 0xFF}, {0xE1, 0x00, 0x80, 0xFF}},
        {8, 11, {9, 1, 2, 3}, {0x00, 3, 2, 1}},
        {8, 12, {9, 3, 2, 1}, {0x00, 3, 2, 1}},
        {8, 13, {3, 2, 1, 9}, {0x00, 3, 2, 1}},
        {8, 14, {1, 2, 3, 9}, {0x00, 3, 2, 1}},
        {8, 15, {0xFF, 0xFF, 0x00, 0x80, 0x40, 0x00}, {0xE1, 0x00, 0x80, 0xFF}},
        {8, 16, {0xFF, 0xFF, 0x00, 0x80, 0x40, 0x00}, {0xE1, 0x00, 0x80, 0xFF}},
        {8, 17, {0x40, 0x00, 0x00, 0x80, 0xFF, 0xFF}, {0xE1, 0x00, 0x80, 0xFF}},
        // 48-bit RGB.
        {15, 6, {0x00, 0x80, 0xFF}, {0x00, 0xFF, 0x00, 0x80, 0x00, 0x00}},
        {15, 7, {0xFF, 0x80, 0x00}, {0x00, 0xFF, 0x00, 0x80, 0x00, 0x00}}, // 255 -> 65280
        {15, 8, {0xE1, 0x00, 0x80, 0xFF}, {0xE0, 0xFF, 0x00, 0x80, 0x40, 0x00}},
        {15, 9, {0xE1, 0xFF, 0x80, 0x00}, {0xE0, 0xFF, 0x00, 0x80, 0x40, 0x00}},
        {15, 10, {0x00, 0x60, 0x07, 0xFF}, {0xE0, 0xFF, 0x00, 0x80, 0x40, 0x00}},
        {15, 11, {9, 1, 2, 3}, {0x00, 1, 0x00, 2, 0x00, 3}},
        {15, 12, {9, 3, 2, 1}, {0x00, 1, 0x00, 2, 0x00, 3}},
        {15, 13, {3, 2, 1, 9}, {0x00, 1, 0x00, 2, 0x00, 3}},
        {15, 14, {1, 2, 3, 9}, {0x00, 1, 0x00, 2, 0x00, 3}},
        {15, 16, {0x34, 0x92, 0xCD, 0xAB, 0x78, 0x56}, {0x34, 0x92, 0xCD, 0xAB, 0x78, 0x56}},
        {15, 17, {0x78, 0x56, 0xCD, 0xAB, 0x34, 0x12}, {0x34, 0x12, 0xCD, 0xAB, 0x78, 0x56}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << " from " << c.source);
        // Two equal pixels in a row reveal a conversion that reads or writes the second one with
        // the wrong step.
        WriteImage(FileURL("conv.tif"), 2, 1, c.stored, c.source, Repeat(c.pixel, 2));
        DirectTiff tiff(Path("conv.tif"));
        ASSERT_TRUE(tiff.IsOpen());
        EXPECT_EQ(tiff.Row(0), Repeat(c.storedPixel, 2));
    }
}

TEST_F(FTiffLineWriterTest, RowsThatCannotBeConvertedAreRefusedWithoutAdvancing)
{
    // Layout 1 has a message of its own for a foreign source, while the other layouts share the
    // second one. The text therefore depends on the stored layout and not on the source type.
    struct Case
    {
        FPixmap::Type stored, source;
        const char* why;
    } cases[] = {
        {1, 3, "TiffLineWriter: Unknown source pixel type"},
        {1, 7, "TiffLineWriter: Unknown source pixel type"},
        {3, 7, "TiffLineWriter: Cannot convert source to dest pixel type."},
        {3, 18, "TiffLineWriter: Cannot convert source to dest pixel type."},
        {7, 1, "TiffLineWriter: Cannot convert source to dest pixel type."},
        {7, 5, "TiffLineWriter: Cannot convert source to dest pixel type."},
        {8, 3, "TiffLineWriter: Cannot convert source to dest pixel type."},
        {15, 2, "TiffLineWriter: Cannot convert source to dest pixel type."},
        {15, 0, "TiffLineWriter: Cannot convert source to dest pixel type."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << " from " << c.source);
        FTiffLineWriter writer(FileURL("refuse.tif").GetUnicodeString(), false);
        writer.SetDimensions(2, 1, c.stored);
        // 12 bytes hold two pixels of the widest stored layout, 6 bytes each, so the valid write
        // below has enough data in every case.
        Bytes row(12, 0x40);
        EXPECT_EQ(WhyOf<FExceptionUnknownPixelType>([&] { writer.WriteLine(row.data(), c.source); }), c.why);
        // The image has a single row. This write and Finish can succeed only if the refused row
        // was not counted.
        writer.WriteLine(row.data(), c.stored);
        writer.Finish();
    }
}

TEST_F(FTiffLineWriterTest, OrderAndArgumentFailures)
{
    FTiffLineWriter writer(FileURL("order.tif").GetUnicodeString(), false);
    // A row of four 24-bit pixels needs 12 bytes, so the buffer is ample for each write in this
    // test.
    Bytes row(30, 0);
    EXPECT_EQ(WhyOf<FExceptionWriteUninitialized>([&] { writer.WriteLine(row.data(), 7); }), "TiffLineWriter");
    // Type 11 can be a source but not a stored layout. The writer must remain without dimensions
    // after this failure, which the next WriteLine confirms.
    EXPECT_EQ(WhyOf<FExceptionUnknownPixelType>([&] { writer.SetDimensions(4, 4, 11); }),
              "TiffLineWriter: while setting dimensions");
    EXPECT_EQ(WhyOf<FExceptionWriteUninitialized>([&] { writer.WriteLine(row.data(), 7); }), "TiffLineWriter");
    EXPECT_EQ(WhyOf<FExceptionFileWrite>([&] { writer.SetDimensions(-4, 4, 7); }),
              "TiffLineWriter: while writing TIFFTAG_IMAGEWIDTH");
    EXPECT_EQ(WhyOf<FExceptionFileWrite>([&] { writer.SetDimensions(4, 0, 7); }),
              "TiffLineWriter: while writing TIFFTAG_IMAGELENGTH");
    // Finish needs dimensions as well, and the three failed SetDimensions calls must not have set
    // any.
    EXPECT_EQ(WhyOf<FExceptionWriteUninitialized>([&] { writer.Finish(); }), "TiffLineWriter");

    writer.SetDimensions(4, 3, 7);
    writer.WriteLine(row.data(), 7);
    // Finishing too early is an error but does not end the image: the two outstanding rows can
    // still be written and Finish called again.
    EXPECT_EQ(WhyOf<FExceptionFileWrite>([&] { writer.Finish(); }), "TiffLineWriter: only 1 of 3 rows written");
    writer.WriteLine(row.data(), 7);
    writer.WriteLine(row.data(), 7);
    writer.Finish();
    writer.Finish(); // a second call does nothing
    // After Finish a row fails with another exception than before SetDimensions, and new
    // dimensions are refused as well, so a finished writer cannot be started again.
    EXPECT_THROW(writer.WriteLine(row.data(), 7), FExceptionTIFF);
    EXPECT_THROW(writer.SetDimensions(4, 3, 7), FExceptionFileWrite);
    DirectTiff tiff(Path("order.tif"));
    ASSERT_TRUE(tiff.IsOpen());
    // Neither the failed attempts nor the second Finish may leave another directory in the file.
    EXPECT_EQ(tiff.Directories(), 1);
}

TEST_F(FTiffLineWriterTest, OpeningFailuresNameTheUrl)
{
    const FUnicodeStr url = FileURL("no-such-folder/x.tif");
    EXPECT_EQ(WhyOf<FExceptionFileOpen>([&] { FTiffLineWriter writer(url.GetUnicodeString(), false); }),
              url.GetASCIIString());
    // The image writer opens its file in the constructor too, so a bad path shows up before any
    // image is handed over.
    EXPECT_THROW(FTiffImageWriter(url.GetUnicodeString(), false), FExceptionFileOpen);
    // A header that cannot be written is a write failure that keeps its
    // cause, so a full disk is reported as one.
    const FUnicodeStr full = DiskURL("/dev/full");
    try
    {
        // On Linux every write to /dev/full fails with ENOSPC. The constructor must therefore
        // write the header at once and check the result for this test to pass.
        FTiffLineWriter writer(full.GetUnicodeString(), false);
        ADD_FAILURE() << "the header of /dev/full was written";
    }
    catch (const FExceptionFileWriteErrno& e)
    {
        EXPECT_TRUE(e.IsDiskFull()) << e.GetErrno();
        EXPECT_NE(std::string(e.Why()).find("/dev/full"), std::string::npos) << e.Why();
    }
}

TEST_F(FTiffLineWriterTest, ThumbnailBecomesAPhotoshopResourceInBlueGreenRed)
{
    struct Case
    {
        // A block is 40 bytes of headers plus the rows, padded to an even length: 480 x 120 + 40 =
        // 57640, and 441 x 147 = 64827 plus 1 plus 40 = 64868. With 148 x 148 it would be 65752,
        // which is refused.
        int width, height, rowBytes;
        long blockBytes; // -1: too big
    } cases[] = {
        {160, 120, 480, 57640},
        {160, 120, 484, 58120},
        {147, 147, 0, 64868}, // 64827 bytes of pixels and one byte of padding
        {148, 148, 0, -1},
        {2, 1, 0, 46},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        // A row length of 0 stands for rows without padding, so the pixmap below receives the
        // original 0 while the test computes with 3 x width.
        const int rowBytes = c.rowBytes != 0 ? c.rowBytes : 3 * c.width;
        // The fill value is not zero, so the check at the end can tell cleared padding from
        // padding that was copied.
        Bytes pixels(static_cast<std::size_t>(rowBytes) * c.height, 0x77);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                // The channels get different formulas, so swapped channels or shifted rows do not
                // go unnoticed. The cast wraps at 256: in the 160 x 120 image the last pixel's
                // third value is 159 + 119 + 3 = 281, stored as 25.
                pixels[y * rowBytes + 3 * x] = static_cast<unsigned char>(x + 1);
                pixels[y * rowBytes + 3 * x + 1] = static_cast<unsigned char>(y + 2);
                pixels[y * rowBytes + 3 * x + 2] = static_cast<unsigned char>(x + y + 3);
            }
        const FPixmapTemplate<FPixelClass24RGB> thumb(pixels.data(), c.width, c.height, c.rowBytes);
        {
            FTiffLineWriter writer(FileURL("thumb.tif").GetUnicodeString(), false);
            writer.SetDimensions(1, 1, 1);
            if (c.blockBytes < 0)
            {
                // A thumbnail that is too big fails with an empty message and leaves the writer
                // usable; the row and Finish below must still succeed.
                EXPECT_EQ(WhyOf<FExceptionThumbTooBig>([&] { writer.WriteThumbnail(&thumb); }), "");
            }
            else
            {
                writer.WriteThumbnail(&thumb);
            }
            // A null thumbnail neither fails nor removes the one written just before, which is
            // read back further down.
            writer.WriteThumbnail(nullptr); // nothing
            unsigned char row[1] = {0};
            writer.WriteLine(row, 1);
            writer.Finish();
        }
        DirectTiff tiff(Path("thumb.tif"));
        Bytes block;
        const bool present = tiff.Block(TIFFTAG_PHOTOSHOP, block);
        if (c.blockBytes < 0)
        {
            EXPECT_FALSE(present);
            continue;
        }
        ASSERT_TRUE(present);
        // The exact size is asserted, not just expected, because the reads below index into the
        // block without further checks.
        ASSERT_EQ(static_cast<long>(block.size()), c.blockBytes);
        // Photoshop resources are big-endian whatever the byte order of the TIFF file around them.
        // `at` is the position of the highest byte.
        auto be32 = [&block](int at) {
            return (std::uint32_t(block[at]) << 24) | (std::uint32_t(block[at + 1]) << 16) |
                   (std::uint32_t(block[at + 2]) << 8) | block[at + 3];
        };
        const std::uint32_t n = static_cast<std::uint32_t>(rowBytes * c.height);
        EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "8BIM");
        // Resource 0x0409 is the older Photoshop thumbnail, whose pixels stand in blue, green, red
        // order. That is why the channels are swapped in the comparison below.
        EXPECT_EQ(block[4], 0x04);
        EXPECT_EQ(block[5], 0x09);
        EXPECT_EQ(be32(6) >> 16, 0u);
        // The resource's length counts its 28-byte thumbnail header and the pixels. The padding
        // byte of an odd length is not included, so 147 x 147 gives 64855 here.
        EXPECT_EQ(be32(8), n + 28);
        EXPECT_EQ(be32(12), 0u);
        EXPECT_EQ(be32(16), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(be32(20), static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(be32(24), static_cast<std::uint32_t>(rowBytes));
        EXPECT_EQ(be32(28), n);
        // The size after compression equals the full size in the field before it, since format 0
        // means raw pixels.
        EXPECT_EQ(be32(32), n);
        // Two 16-bit numbers are checked in one go: 24 bits per pixel in the high half and 1 plane
        // in the low half.
        EXPECT_EQ(be32(36), (24u << 16) | 1u);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                // The pixels start at 40, after 12 bytes of resource header and 28 of thumbnail
                // header. Rows keep the source's length, so the padding is part of the step from
                // row to row.
                const unsigned char* p = &block[40 + y * rowBytes + 3 * x];
                ASSERT_EQ(p[0], pixels[y * rowBytes + 3 * x + 2]);
                ASSERT_EQ(p[1], pixels[y * rowBytes + 3 * x + 1]);
                ASSERT_EQ(p[2], pixels[y * rowBytes + 3 * x]);
            }
        if (rowBytes > 3 * c.width)
        {
            // With 484 bytes for 160 pixels each row ends in 4 bytes of padding. They were 0x77 in
            // the source and must not be carried over.
            EXPECT_EQ(block[40 + rowBytes - 1], 0);
        }
    }
    // The edge case spelt out: (1,2,3) and (4,5,6) give 3,2,1,6,5,4.
    unsigned char two[6] = {1, 2, 3, 4, 5, 6};
    const FPixmapTemplate<FPixelClass24RGB> thumb(two, 2, 1, 0);
    FTiffLineWriter writer(FileURL("two.tif").GetUnicodeString(), false);
    writer.SetDimensions(1, 1, 1);
    writer.WriteThumbnail(&thumb);
    writer.WriteLine(two, 1);
    writer.Finish();
    Bytes block;
    ASSERT_TRUE(DirectTiff(Path("two.tif")).Block(TIFFTAG_PHOTOSHOP, block));
    // The comparison runs to the end of the block, so it also shows that six bytes of pixels, an
    // even number, get no padding.
    EXPECT_EQ(Bytes(block.begin() + 40, block.end()), (Bytes{3, 2, 1, 6, 5, 4}));
}

TEST_F(FTiffLineWriterTest, ProfileIsStoredAndLaterRowsFixTheExtraFields)
{
    const Bytes profile = MakeIccProfile(180);
    FTiffLineWriter writer(FileURL("icc.tif").GetUnicodeString(), false);
    writer.SetDimensions(2, 2, 7);
    writer.WriteProfile(static_cast<unsigned>(profile.size()), profile.data());
    Bytes row(6, 9);
    writer.WriteLine(row.data(), 7);
    // libtiff does not let such fields change once image data has been written, and the writer has
    // to pass that refusal on. The same holds for the thumbnail below.
    EXPECT_EQ(WhyOf<FExceptionFileWrite>([&] { writer.WriteProfile(4, "abcd"); }),
              "TiffLineWriter: while writing profile");
    unsigned char rgb[3] = {1, 2, 3};
    const FPixmapTemplate<FPixelClass24RGB> thumb(rgb, 1, 1, 0);
    EXPECT_EQ(WhyOf<FExceptionFileWrite>([&] { writer.WriteThumbnail(&thumb); }),
              "TiffLineWriter: while writing Photoshop thumbnail");
    writer.WriteLine(row.data(), 7);
    writer.Finish();
    Bytes stored;
    ASSERT_TRUE(DirectTiff(Path("icc.tif")).Block(TIFFTAG_ICCPROFILE, stored));
    // The refused "abcd" must not have replaced or damaged the profile set before the first row.
    EXPECT_EQ(stored, profile);
}

TEST_F(FTiffLineWriterTest, NextDirectoryStartsASecondImage)
{
    {
        FTiffLineWriter writer(FileURL("two-dirs.tif").GetUnicodeString(), false);
        writer.SetDimensions(3, 2, 7);
        // 18 bytes serve both images: the first reads 3 x 3 = 9 bytes per row and the second 5 x 3
        // = 15, because its source stays 24-bit although it is stored as 48-bit.
        Bytes row(18, 0x11);
        writer.WriteLine(row.data(), 7);
        writer.WriteLine(row.data(), 7);
        writer.NextDirectory();
        // Each directory needs its own SetDimensions; the size and layout of the first image do
        // not carry over.
        EXPECT_THROW(writer.WriteLine(row.data(), 7), FExceptionWriteUninitialized);
        writer.SetDimensions(5, 1, 15);
        writer.WriteLine(row.data(), 7);
        writer.Finish();
    }
    DirectTiff first(Path("two-dirs.tif"));
    ASSERT_TRUE(first.IsOpen());
    EXPECT_EQ(first.Directories(), 2);
    EXPECT_EQ(first.Long(TIFFTAG_IMAGEWIDTH), 3);
    DirectTiff second(Path("two-dirs.tif"), 1);
    ASSERT_TRUE(second.IsOpen());
    EXPECT_EQ(second.Long(TIFFTAG_IMAGEWIDTH), 5);
    EXPECT_EQ(second.Short(TIFFTAG_BITSPERSAMPLE), 16);
    // Each 0x11 is widened to 0x1100 and stored low byte first, as 00 11, for three samples in
    // each of five pixels.
    EXPECT_EQ(second.Row(0), Repeat({0x00, 0x11, 0x00, 0x11, 0x00, 0x11}, 5));
}

// One of two rows is written and Finish is left out. The destructor must not throw over that, and
// the file must still open with the written row in place.
TEST_F(FTiffLineWriterTest, DestroyingWithoutFinishClosesQuietly)
{
    {
        FTiffLineWriter writer(FileURL("quiet.tif").GetUnicodeString(), false);
        writer.SetDimensions(2, 2, 1);
        unsigned char row[2] = {7, 8};
        writer.WriteLine(row, 1);
    }
    DirectTiff tiff(Path("quiet.tif"));
    ASSERT_TRUE(tiff.IsOpen());
    EXPECT_EQ(tiff.Row(0), (Bytes{7, 8}));
}

TEST_F(FTiffLineWriterTest, AFullDiskMakesFinishThrow)
{
    // The rows stay in libtiff's strip buffer; the directory write flushes
    // them and meets the limit.
    const FUnicodeStr url = FileURL("full.tif");
    // The limit of 100 bytes lets the 8-byte header through but not the 300 bytes of pixels. The
    // lambda's result tells the outcomes apart: 0 is the expected exception, 1 no exception, 2 a
    // wrong cause or text, 3 another exception.
    const int code = RunWithFileSizeLimit(100, [&url]() {
        FTiffLineWriter writer(url.GetUnicodeString(), false);
        writer.SetDimensions(10, 10, 7);
        Bytes row(30, 0x33);
        for (int r = 0; r < 10; ++r)
            writer.WriteLine(row.data(), 7);
        try
        {
            writer.Finish();
        }
        catch (const FExceptionFileWriteErrno& e)
        {
            // EFBIG is the error for a file that reaches its size limit. Both it and the message
            // must match, so the cause has to survive the way through libtiff.
            return e.GetErrno() == EFBIG && std::string(e.Why()) == "TiffLineWriter: while writing a directory" ? 0 : 2;
        }
        catch (...)
        {
            return 3;
        }
        return 1; // reported as written
    });
    EXPECT_EQ(code, 0);
}

TEST_F(FTiffLineWriterTest, AFailedRowWriteIsReportedAndTheRowCanBeWrittenAgain)
{
    // Rows of 9000 bytes are strips of their own, each sent to the file
    // when the next one begins: the limit stops the sixth call.
    const FUnicodeStr url = FileURL("rows.tif");
    // A const int with a constant initialiser can be used in the lambda without being captured.
    // Making it non-const would break the compilation.
    const int cols = 3000;
    // Room for the header, four whole strips and half of the fifth: 8 + 36000 + 4500 = 40508
    // bytes. The fifth strip goes out when row 5 arrives, so that call is the one that fails.
    const int code = RunWithFileSizeLimit(8 + 4 * 9000 + 4500, [&url]() {
        FTiffLineWriter writer(url.GetUnicodeString(), false);
        writer.SetDimensions(cols, 8, 7);
        Bytes row(cols * 3);
        int failures = 0;
        for (int r = 0; r < 8; ++r)
        {
            // Each row is filled with its number plus one, so a row that ends up in the wrong
            // place shows when the file is read back.
            std::fill(row.begin(), row.end(), static_cast<unsigned char>(r + 1));
            try
            {
                writer.WriteLine(row.data(), 7);
            }
            catch (const FExceptionFileWrite& e)
            {
                // A failure at another row, or with another text, returns 10 plus the row, so an
                // early stop at row 3 shows up as 13.
                if (r != 5 || std::string(e.Why()) != "TIFFWriteScanline failed at row 5")
                    return 10 + r;
                ++failures;
                // The limit must go before the same row is tried again. Finish accepts the eight
                // rows only if the failed call was not counted.
                LiftFileSizeLimit();
                writer.WriteLine(row.data(), 7);
            }
        }
        writer.Finish();
        return failures == 1 ? 0 : 2;
    });
    ASSERT_EQ(code, 0);
    DirectTiff tiff(Path("rows.tif"));
    ASSERT_TRUE(tiff.IsOpen());
    EXPECT_EQ(tiff.Long(TIFFTAG_IMAGELENGTH), 8);
    // The rows before the failure and those from the repeated call on are
    // in place (the strip that was being written when the disk filled is
    // libtiff's loss).
    for (int r : {0, 1, 2, 3, 5, 6, 7})
    {
        SCOPED_TRACE(r);
        EXPECT_EQ(tiff.Row(r), Bytes(cols * 3, static_cast<unsigned char>(r + 1)));
    }
}

// Adds nothing to TiffTest; it separates the tests of the whole-image writer from those of the
// line writer.
class FTiffImageWriterTest : public TiffTest
{
};

TEST_F(FTiffImageWriterTest, WritesAWholePixmapWithItsTagsAndProfile)
{
    // 24BGR rows with padding at the end of each row.
    const int cols = 3, rows = 2, rowBytes = 12;
    // Three pixels take 9 of the 12 bytes in a row. The other 3 keep 0xEE, a value no pixel has,
    // so padding that slips into the output would be seen.
    Bytes pixels(rowBytes * rows, 0xEE);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
        {
            pixels[y * rowBytes + 3 * x] = static_cast<unsigned char>(10 * y + x); // blue
            pixels[y * rowBytes + 3 * x + 1] = 100;
            pixels[y * rowBytes + 3 * x + 2] = 200;
        }
    const FPixmapTemplate<FPixelClass24BGR> image(pixels.data(), cols, rows, rowBytes);
    FHasProperties tags;
    tags.AddProperty("CameraMake", "Maker");
    const Bytes profile = MakeIccProfile(140);
    {
        FTiffImageWriter writer(FileURL("image.tif").GetUnicodeString(), false);
        // The profile is given before the image, since WriteImage writes the rows and a profile is
        // refused after the first of them.
        writer.WriteProfile(static_cast<unsigned>(profile.size()), profile.data());
        writer.WriteImage(image, tags);
    }
    DirectTiff tiff(Path("image.tif"));
    ASSERT_TRUE(tiff.IsOpen());
    EXPECT_EQ(tiff.Short(TIFFTAG_SAMPLESPERPIXEL), 3);
    EXPECT_EQ(tiff.Text(TIFFTAG_MAKE), "Maker");
    // Row 1 has the blue values 10, 11 and 12. They move from the first to the last place of each
    // pixel, and the padding is gone.
    EXPECT_EQ(tiff.Row(1), (Bytes{200, 100, 10, 200, 100, 11, 200, 100, 12}));
    Bytes stored;
    EXPECT_TRUE(tiff.Block(TIFFTAG_ICCPROFILE, stored));
    EXPECT_EQ(stored, profile);
}

TEST_F(FTiffImageWriterTest, UnstorablePixelTypeFailsBeforeAnythingIsWritten)
{
    Bytes pixels(8, 0);
    const FPixmapTemplate<FPixelClass16SMono> image(pixels.data(), 2, 2, 0);
    {
        FTiffImageWriter writer(FileURL("signed.tif").GetUnicodeString(), false);
        EXPECT_EQ(WhyOf<FExceptionUnknownPixelType>([&] { writer.WriteImage(image, FHasProperties()); }),
                  "MapToTiffPixmapType()");
    }
    // The file holds just the 8-byte TIFF header from opening, so the type was checked before any
    // pixel or directory was written.
    EXPECT_EQ(lvtest::ReadFile(Path("signed.tif")).size(), 8u);
}
