// JPEG whole-image writer: pixel types it stores, padded rows, the profile
// and comment it carries, and a file complete when WriteImage returns.
#include <gtest/gtest.h>

#include <string>

#include "FExceptionJPEG.h"
#include "FHasProperties.h"
#include "FJPEGImageWriter.h"
#include "Support/JPEGTestSupport.h"

namespace lvtest
{
namespace
{
class FJPEGImageWriterFiles : public JPEGFileTest
{
};

TEST_F(FJPEGImageWriterFiles, StoresGrayAndColourPixmapsWithPaddedRows)
{
    // A row holds 150 pixel bytes and 6 bytes of padding.
    const int width = 50, height = 20, rowBytes = 50 * 3 + 6;
    const Bytes rgb = GradientRGB(width, height);
    // Both buffers start as 0xEE. The padding keeps that value, so a writer ignoring the stride
    // would encode it as pixels and miss the tolerance below.
    Bytes padded(size_t(rowBytes) * height, 0xEE), bgr = padded;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                padded[size_t(y) * rowBytes + x * 3 + c] = rgb[(size_t(y) * width + x) * 3 + c];
                // Mirrors the channel index: c = 0 takes byte 2, blue, and c = 2 takes byte 0,
                // red.
                bgr[size_t(y) * rowBytes + x * 3 + c] = rgb[(size_t(y) * width + x) * 3 + 2 - c];
            }
        }
    }
    {
        FJPEGImageWriter writer(URL("rgb.jpg").GetUnicodeString(), 10, false);
        writer.WriteImage(FPixmapTemplate<FPixelClass24RGB>(padded.data(), width, height, rowBytes), FHasProperties());
        // Complete once WriteImage returned.
        EXPECT_LE(MaxDifference(DecodeDirect(ReadFileBytes(Native("rgb.jpg"))).pixels, rgb), 12);
    }
    {
        FJPEGImageWriter writer(URL("bgr.jpg").GetUnicodeString(), 10, false);
        writer.WriteImage(FPixmapTemplate<FPixelClass24BGR>(bgr.data(), width, height, rowBytes), FHasProperties());
    }
    // BGR rows are reordered before encoding, so the two files must match byte for byte, not
    // merely within a tolerance.
    EXPECT_EQ(ReadFileBytes(Native("bgr.jpg")), ReadFileBytes(Native("rgb.jpg")));

    const Bytes gray = GradientGray(width, height);
    {
        FJPEGImageWriter writer(URL("gray.jpg").GetUnicodeString(), 4, true);
        // The pixmap takes a non-const pointer. Writing an image only reads it, so casting away
        // const is harmless here.
        writer.WriteImage(FPixmapTemplate<FPixelClass8Mono>(const_cast<uint8_t*>(gray.data()), width, height, 0),
                          FHasProperties());
    }
    const DecodedImage decoded = DecodeDirect(ReadFileBytes(Native("gray.jpg")));
    EXPECT_EQ(decoded.components, 1);
    // Level 4 loses more than level 10, hence 40 here against 12 above.
    EXPECT_LE(MaxDifference(decoded.pixels, gray), 40);
}

TEST_F(FJPEGImageWriterFiles, OtherPixelTypesAreRefused)
{
    // Sized for the larger type, 48RGB at 6 bytes per pixel; 32ARGB needs 4.
    Bytes pixels(8 * 8 * 6);
    for (FPixmap::Type type : {11, 15})
    {
        SCOPED_TRACE(type);
        FJPEGImageWriter writer(URL("x.jpg").GetUnicodeString(), 10, true);
        try
        {
            if (type == 11)
                writer.WriteImage(FPixmapTemplate<FPixelClass32ARGB>(pixels.data(), 8, 8, 0), FHasProperties());
            else
                writer.WriteImage(FPixmapTemplate<FPixelClass48RGB>(pixels.data(), 8, 8, 0), FHasProperties());
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const FExceptionUnknownPixelType& e)
        {
            EXPECT_STREQ(e.Why(), "");
        }
    }
}

TEST_F(FJPEGImageWriterFiles, CarriesProfileAndCommentButNoApp1)
{
    for (bool exif : {false, true})
    {
        SCOPED_TRACE(exif);
        // One chunk holds at most 65518 profile bytes, so 70000 splits into 65518 and 4482. That
        // is why two APP2 markers are expected below.
        const Bytes profile = MakeICCProfile(70000, "Profile");
        const Bytes pixels = GradientRGB(16, 16);
        FHasProperties tags;
        tags.AddProperty("Description", "note");
        {
            FJPEGImageWriter writer(URL("p.jpg").GetUnicodeString(), 10, exif);
            writer.WriteProfile(unsigned(profile.size()), profile.data());
            writer.WriteImage(FPixmapTemplate<FPixelClass24RGB>(const_cast<uint8_t*>(pixels.data()), 16, 16, 0), tags);
        }
        const Bytes stream = ReadFileBytes(Native("p.jpg"));
        EXPECT_EQ(MarkersWithCode(stream, 0xE0).size(), exif ? 0u : 1u);
        // The whole-image writer passes on tags but no properties, so there is no APP1 block even
        // with EXIF switched on.
        EXPECT_TRUE(MarkersWithCode(stream, 0xE1).empty());
        EXPECT_EQ(MarkersWithCode(stream, 0xE2).size(), 2u);
        const std::vector<Bytes> comments = MarkersWithCode(stream, 0xFE);
        ASSERT_EQ(comments.size(), 1u);
        // The comment is stored with its terminating zero.
        EXPECT_EQ(comments[0], (Bytes{'n', 'o', 't', 'e', 0}));
    }
}
} // namespace
} // namespace lvtest
