/*
 * Checks the values a thumbnail item derives from what it is given, and the pixel pictures it
 * holds. The item tests set fields, then read back the localized text, the extension, the shared
 * pictures or the variant that a sort key yields. The picture tests feed raw bytes through the
 * factory into 32-bit words and on to a Qt image, and expect a null pointer for sizes that do not
 * fit. Each test builds its own objects, so their order does not matter.
 */
#include <QColor>
#include <QImage>

#include "TestFolders.h"
#include "NSThumbnailItem.h"
#include "ThumbPicture.h"
#include "ThumbnailView.h"

namespace
{
ThumbPicture::Pointer Solid(std::uint32_t columns, std::uint32_t rows, std::uint32_t word = 0xFF808080u)
{
    // Widening before the multiplication keeps the product from wrapping at 32 bits.
    return ThumbPicture::FromWords(columns, rows, std::vector<std::uint32_t>(std::size_t{columns} * rows, word));
}

TEST(NSThumbnailItem, NumberTextsTakeTheLocalesDecimalSeparator)
{
    NSThumbnailItem item;
    item.SetISOSpeed(u"200");
    EXPECT_EQ(item.mISOSpeed(), u"ISO200");

    // LC_ALL outranks LC_NUMERIC, so both are set. The item already exists here, so the separator
    // must not be fixed at construction.
    lvtest::ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    lvtest::ScopedEnv numeric("LC_NUMERIC", "de_DE.UTF-8");
    item.SetFValue(u"5.6");
    EXPECT_EQ(item.mFValue(), u"F5,6");
    item.SetFValue(u"8");
    EXPECT_EQ(item.mFValue(), u"F8");
    item.SetExTime(u"1.5");
    EXPECT_EQ(item.mExpousreTime(), u"1,5");
    // A number inside other text is converted too; the words and brackets around it stay.
    item.SetExTime(u"Manual (+0.3)");
    EXPECT_EQ(item.mExpousreTime(), u"Manual (+0,3)");
    item.SetExTime(u"Auto");
    EXPECT_EQ(item.mExpousreTime(), u"Auto");
    item.SetFileSizeStr(u"12.4 MB");
    EXPECT_EQ(item.mFileSizeStr(), u"12,4 MB");
    // Texts without numbers to mend are kept as given.
    item.SetShutterSpeed(u"1/2.5");
    EXPECT_EQ(item.mShutterSpeed(), u"1/2.5");
}

// The last dot decides and case is kept: "a.b.tiff" gives "tiff". A name whose only dot is its
// first or last character has no type.
TEST(NSThumbnailItem, FileTypeIsTheNamesExtension)
{
    const struct
    {
        std::u16string name;
        std::u16string type;
    } cases[] = {
        {u"x.JPG", u"JPG"}, {u"a.b.tiff", u"tiff"}, {u"raw.k7r", u"k7r"}, {u"noext", u""}, {u".hidden", u""}, {u"end.", u""},
    };
    for (const auto& c : cases)
    {
        NSThumbnailItem item;
        item.setFileName(c.name);
        EXPECT_EQ(item.mFilename(), c.name);
        // Narrowing each char16_t to char is enough for the message because the names are ASCII.
        EXPECT_EQ(item.mFileType(), c.type) << std::string(c.name.begin(), c.name.end());
    }
}

TEST(NSThumbnailItem, PicturesAreReplacedAndReleasedWithTheirBuffers)
{
    NSThumbnailItem item;
    // Releasing an item without pictures changes nothing.
    item.releaseAllThumbnailImages();
    EXPECT_FALSE(item.mThumbnailImageRep());
    EXPECT_EQ(item.imageBuf(), nullptr);

    // A rep and its buffer go together; handing over null frees both (the
    // sanitizer build sees a leak or a double free).
    item.SetThumbImageRep(Solid(4, 3), std::make_unique<NSThumbnailItem::ImageBuffer>(48, 7));
    ASSERT_NE(item.imageBuf(), nullptr);
    // 4 x 3 pixels at 4 bytes each make 48.
    EXPECT_EQ(item.imageBuf()->size(), 48u);
    item.SetThumbImageRep(Solid(2, 2), std::make_unique<NSThumbnailItem::ImageBuffer>(16, 1));
    EXPECT_EQ(item.imageBuf()->size(), 16u);
    item.SetThumbImageRep(nullptr, nullptr);
    EXPECT_FALSE(item.mThumbnailImageRep());
    EXPECT_EQ(item.imageBuf(), nullptr);

    // A picture in drawing keeps its pixels while the item lets it go.
    item.SetThumbImageRep(Solid(4, 3), std::make_unique<NSThumbnailItem::ImageBuffer>(48));
    item.SetThumbImage(ThumbPicture::SharingPixels(*item.mThumbnailImageRep()));
    item.setSmallThumbCGImage(Solid(160, 120));
    item.setLargeThumbCGImage(Solid(384, 288));
    // Holds its own reference, taken before the release, so the pixels can still be read
    // afterwards.
    const NSThumbnailItem::Picture held = item.smallThumbCGImage();
    EXPECT_TRUE(item.mThumbnailImage()->SharesPixelsWith(*item.mThumbnailImageRep()));
    item.releaseAllThumbnailImages();
    EXPECT_FALSE(item.mThumbnailImageRep());
    EXPECT_EQ(item.imageBuf(), nullptr);
    EXPECT_FALSE(item.mThumbnailImage());
    EXPECT_FALSE(item.smallThumbCGImage());
    EXPECT_FALSE(item.largeThumbCGImage());
    EXPECT_EQ(held->Columns(), 160u);
    EXPECT_EQ(held->Pixel(159, 119), 0xFF808080u);
}

TEST(NSThumbnailItem, SortKeysAnswerTheirFields)
{
    NSThumbnailItem item;
    item.setFileName(u"b.TIF");
    // Above 4,294,967,295, so a size cut to 32 bits would show.
    item.SetFileSize(5'000'000'000ull);
    item.SetCaptureDateInt(1'700'000'000);
    // std::get throws on another alternative, so these lines fix the type of each key's value as
    // well.
    EXPECT_EQ(std::get<std::u16string>(item.valueForKey("mFilename")), u"b.TIF");
    EXPECT_EQ(std::get<std::u16string>(item.valueForKey("mFileType")), u"TIF");
    EXPECT_EQ(std::get<std::uint64_t>(item.valueForKey("mFileSize")), 5'000'000'000ull);
    EXPECT_EQ(std::get<std::int32_t>(item.valueForKey("mCaptureDateInt")), 1'700'000'000);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(item.valueForKey("mFilePath")));
}

TEST(ThumbPicture, EngineBytesBecomeHostOrderWords)
{
    // Two pixels a row, rows padded to 12 bytes: A, R, G, B each.
    const std::uint8_t bytes[] = {0x80, 0x10, 0x20, 0x30, 0xFF, 0x01, 0x02, 0x03, 0xEE, 0xEE, 0xEE, 0xEE,
                                  0x00, 0xFF, 0x00, 0x00, 0x40, 0x00, 0x00, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE};
    const ThumbPicture::Pointer picture = ThumbPicture::FromARGBBytes(2, 2, 12, bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Pixel(0, 0), 0x80102030u);
    EXPECT_EQ(picture->Pixel(1, 0), 0xFF010203u);
    // Row 1 starts at byte 12 and its second pixel at byte 16: 40 00 00 FF. Ignoring the padding
    // would read 0xEE bytes.
    EXPECT_EQ(picture->Pixel(1, 1), 0x400000FFu);
    // Two columns of 4 bytes; the source's padding is not kept.
    EXPECT_EQ(picture->RowBytes(), 8u);
    // Qt reads the words as they are: red 0x10, green 0x20, blue 0x30.
    const QImage image = ThumbnailView::QImageOf(*picture);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0x10, 0x20, 0x30, 0x80));
    // The image borrows the pixels, so the picture must outlive it.
    EXPECT_EQ(image.constBits(), reinterpret_cast<const uchar*>(picture->Pixels())) << "wrapped, not copied";

    // Sizes that do not fit the bytes are refused.
    EXPECT_FALSE(ThumbPicture::FromARGBBytes(3, 2, 8, bytes));
    EXPECT_FALSE(ThumbPicture::FromARGBBytes(0, 2, 12, bytes));
    EXPECT_FALSE(ThumbPicture::FromARGBBytes(2, 2, 12, nullptr));
    // Four words are needed and three are given.
    EXPECT_FALSE(ThumbPicture::FromWords(2, 2, std::vector<std::uint32_t>(3)));
    // The row length fits exactly (0x10000 x 4), so only the total size can refuse this; the pixel
    // count, 2^32, would wrap to 0 in 32 bits.
    EXPECT_FALSE(ThumbPicture::FromARGBBytes(0x10000, 0x10000, 0x40000, bytes)) << "beyond any thumbnail";
}
}
