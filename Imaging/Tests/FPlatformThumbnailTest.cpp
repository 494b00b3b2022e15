/*
 * Makes thumbnails from generated JPEG and TIFF files and checks their size, upright orientation
 * and colours, together with the facts on how each was made. A test builds a file, passes its URL
 * with a size limit and a choice of source to FPlatformThumbnail::Create, and samples single
 * pixels of the result. Failure shows as an empty picture, so emptiness is asserted before pixels
 * are read. The last test goes one level lower and feeds EXIF blocks straight to the parser that
 * supplies the orientation.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Exif.h"
#include "FPlatformThumbnail.h"
#include "Support/FileTestSupport.h"
#include "Support/JPEGTestSupport.h"
#include "ThumbnailFixtures.h"

namespace
{
using namespace thumbfixtures;
using Source = FPlatformThumbnail::Source;

// Pixels lie row by row from the top, so the index is y * columns + x. The coordinates are not
// checked and must lie within the picture. Each sample also verifies that the picture is opaque.
Rgb At(const FPlatformThumbnail::Picture& picture, std::uint32_t x, std::uint32_t y)
{
    const std::uint32_t word = picture.pixels[static_cast<std::size_t>(y) * picture.columns + x];
    EXPECT_EQ(word >> 24, 0xFFu) << "opaque";
    return RgbOf(word);
}

// The corner ("TL", "TR", "BL", "BR") where the colour lies, 2 pixels in.
std::string CornerOf(const FPlatformThumbnail::Picture& picture, Rgb colour)
{
    // Two pixels in from the far edges. The sides are unsigned, so the picture must be at least 3
    // pixels wide and high or the subtraction wraps around.
    const std::uint32_t r = picture.columns - 3, b = picture.rows - 3;
    const std::pair<const char*, std::pair<std::uint32_t, std::uint32_t>> corners[] = {
        {"TL", {2, 2}}, {"TR", {r, 2}}, {"BL", {2, b}}, {"BR", {r, b}}};
    // Names are appended, so a colour found in two corners gives a text such as "TLTR" and fails
    // the comparison with a single corner.
    std::string found;
    for (const auto& [name, xy] : corners)
        if (Near(At(picture, xy.first, xy.second), colour, 60))
            found += name;
    return found.empty() ? "none" : found;
}

class PlatformThumbnailTest : public lvtest::DiskFolderTest
{
protected:
    std::u16string PutFile(const std::string& name, const Bytes& bytes)
    {
        const FUnicodeStr url = Put(name, bytes);
        return std::u16string(reinterpret_cast<const char16_t*>(url.GetUnicodeString()), url.GetLength());
    }
    // Gives the URL of a name without writing anything. It serves files written by their native
    // path and also names for which no file exists.
    std::u16string UrlOf(const std::string& name)
    {
        const FUnicodeStr url = URL(name);
        return std::u16string(reinterpret_cast<const char16_t*>(url.GetUnicodeString()), url.GetLength());
    }
};

TEST_F(PlatformThumbnailTest, SmallPicturesComeFromTheExifThumbnailWhenThereIsOne)
{
    struct Case
    {
        const char* name;
        JpegSpec spec;
        std::uint32_t columns, rows;
        bool fromThumbnail;
        std::uint32_t exifColumns, exifRows;
        int orientation;
        // The reduction is a power of two: 0 reads the full size, 1 a half and 2 a quarter.
        int reduction;
    };
    // The default picture is 960 x 640. Without a thumbnail it is fitted to 160 wide, and 640 / 6
    // = 106.67 rounds to 107 rows. The case without a pixel size reports 0 x 0 and still uses its
    // thumbnail.
    const Case cases[] = {
        {"wide", {}, 160, 120, true, 960, 640, 1, 0},
        {"four-three", {.width = 800, .height = 600}, 160, 120, true, 800, 600, 1, 0},
        // Turned upright: the stored 160 x 120 thumbnail stands 120 x 160.
        {"turned", {.orientation = 6}, 120, 160, true, 960, 640, 6, 0},
        {"no pixel size", {.pixelSize = false}, 160, 120, true, 0, 0, 1, 0},
        // Without a thumbnail the image is read at 1/4 (240 x 160; 1/8
        // would be 120 wide, below 160).
        {"no thumbnail", {.thumbnail = false}, 160, 107, false, 960, 640, 1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::u16string url = PutFile("small.jpg", MakeJpeg(c.spec));
        FPlatformThumbnail::Facts facts;
        const FPlatformThumbnail::Picture picture = FPlatformThumbnail::Create(url, 160, Source::ThumbnailIfPresent, &facts);
        // The samples below index into the pixels, so an empty picture has to end the test here.
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(picture.columns, c.columns);
        EXPECT_EQ(picture.rows, c.rows);
        EXPECT_EQ(picture.pixels.size(), std::size_t{c.columns} * c.rows);
        EXPECT_EQ(facts.fromThumbnail, c.fromThumbnail);
        EXPECT_EQ(facts.exifColumns, c.exifColumns);
        EXPECT_EQ(facts.exifRows, c.exifRows);
        EXPECT_EQ(facts.orientation, c.orientation);
        EXPECT_EQ(facts.reduction, c.reduction);
        // The embedded thumbnail is red while the full image is green, so the colour proves which
        // of the two was used. The black rows show that the thumbnail is passed on whole and not
        // cropped.
        if (c.fromThumbnail && c.orientation == 1)
        {
            // The thumbnail's own rows: black bands, red between them.
            EXPECT_TRUE(Near(At(picture, 80, 2), {0, 0, 0}));
            EXPECT_TRUE(Near(At(picture, 80, 7), {220, 30, 30}));
            EXPECT_TRUE(Near(At(picture, 80, 117), {0, 0, 0}));
        }
        // A clockwise quarter turn moves the stored pixel (x, y) to (119 - y, x). Column 2
        // therefore shows stored row 117, a band, and column 60 shows stored row 59, which is red.
        if (c.orientation == 6)
        {
            // The bands stand at the sides now.
            EXPECT_TRUE(Near(At(picture, 2, 80), {0, 0, 0}));
            EXPECT_TRUE(Near(At(picture, 60, 80), {220, 30, 30}));
        }
        if (!c.fromThumbnail)
        {
            EXPECT_TRUE(Near(At(picture, 80, 50), {40, 200, 60}));
        }
    }
}

TEST_F(PlatformThumbnailTest, LargePicturesAreAlwaysMadeFromTheImage)
{
    struct Case
    {
        const char* name;
        JpegSpec spec;
        std::uint32_t columns, rows;
        int reduction;
    };
    // Half of 960 is 480, still above the limit of 384, while a quarter would be 240, hence a
    // reduction of 1. The first two files do carry a thumbnail, which must be ignored for this
    // source.
    const Case cases[] = {
        {"wide", {}, 384, 256, 1},
        {"turned counter-clockwise", {.orientation = 8}, 256, 384, 1},
        // Smaller than the limit: never enlarged.
        {"small", {.width = 200, .height = 100, .thumbnail = false}, 200, 100, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::u16string url = PutFile("large.jpg", MakeJpeg(c.spec));
        FPlatformThumbnail::Facts facts;
        const FPlatformThumbnail::Picture picture = FPlatformThumbnail::Create(url, 384, Source::AlwaysImage, &facts);
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(picture.columns, c.columns);
        EXPECT_EQ(picture.rows, c.rows);
        EXPECT_FALSE(facts.fromThumbnail);
        EXPECT_EQ(facts.reduction, c.reduction);
        EXPECT_TRUE(Near(At(picture, picture.columns / 2, 3), {40, 200, 60}));
    }

    // Fitting 500 x 400 to 384 gives 307.2 rows, so 307. Half size would be only 250 wide, so the
    // file is read in full.
    WriteTiff(Native("large.tif"), 500, 400, Green, 0);
    FPlatformThumbnail::Facts facts;
    const FPlatformThumbnail::Picture tiff = FPlatformThumbnail::Create(UrlOf("large.tif"), 384, Source::AlwaysImage, &facts);
    ASSERT_FALSE(tiff.empty());
    EXPECT_EQ(tiff.columns, 384u);
    EXPECT_EQ(tiff.rows, 307u);
    EXPECT_EQ(facts.reduction, 0);
    // Only scaling touches a flat TIFF colour, so the tolerance is tighter than for the JPEG
    // pictures.
    EXPECT_TRUE(Near(At(tiff, 200, 150), {40, 200, 60}, 2));

    // A TIFF's small picture is made from the image too, at the reduction
    // that keeps 160 pixels (1/2 gives 250 x 200).
    const FPlatformThumbnail::Picture small = FPlatformThumbnail::Create(UrlOf("large.tif"), 160, Source::ThumbnailIfPresent, &facts);
    EXPECT_EQ(small.columns, 160u);
    EXPECT_EQ(small.rows, 128u);
    EXPECT_EQ(facts.reduction, 1);
    // The EXIF size fields are filled for a TIFF as well, with its full pixel size before
    // reduction.
    EXPECT_EQ(facts.exifColumns, 500u);
    EXPECT_EQ(facts.exifRows, 400u);
}

TEST_F(PlatformThumbnailTest, OrientationTurnsOrMirrorsThePictureUpright)
{
    // Where the red (stored top left) and blue (stored top right) blocks
    // land for each value; 0 and 9 count as absent.
    struct Case
    {
        int orientation;
        const char* red;
        const char* blue;
        // Values 5 to 8 exchange the sides, so the stored 48 x 32 picture comes out as 32 x 48.
        bool swapped;
    };
    // Two blocks are needed because one cannot tell a turn from a mirror image: 1 and 5 both leave
    // red at the top left, and only blue shows the difference.
    const Case cases[] = {
        {0, "TL", "TR", false}, {1, "TL", "TR", false}, {2, "TR", "TL", false}, {3, "BR", "BL", false},
        {4, "BL", "BR", false}, {5, "TL", "BL", true},  {6, "TR", "BR", true},  {7, "BR", "TR", true},
        {8, "BL", "TL", true},  {9, "TL", "TR", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.orientation);
        for (const bool isTiff : {false, true})
        {
            SCOPED_TRACE(isTiff ? "TIFF" : "JPEG");
            std::u16string url;
            if (isTiff)
            {
                // libtiff refuses to write values out of range; such a
                // file is made by patching the field.
                WriteTiff(Native("corners.tif"), 48, 32, TwoCorners(48), c.orientation >= 1 && c.orientation <= 8 ? c.orientation : 1);
                if (c.orientation == 0 || c.orientation == 9)
                {
                    Bytes bytes = lvtest::ReadFileBytes(Native("corners.tif"));
                    // The bytes are a little-endian directory entry: tag 274 (0x0112), type 3 for
                    // a 16-bit value, count 1. The value itself follows 8 bytes after the start of
                    // the match.
                    const std::size_t at = Find(bytes, {0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00});
                    ASSERT_NE(at, std::string::npos);
                    lvtest::PutLE16(bytes, at + 8, static_cast<unsigned>(c.orientation));
                    lvtest::WriteFileBytes(Native("corners.tif"), bytes);
                }
                url = UrlOf("corners.tif");
            }
            else
            {
                // The JPEG helper takes the out-of-range values directly, so no bytes have to be
                // changed afterwards. At 48 x 32 the picture stays below the limit of 160, and the
                // blocks keep their size.
                JpegSpec spec{.width = 48, .height = 32, .thumbnail = false, .orientation = c.orientation,
                              .pixel = TwoCorners(48)};
                url = PutFile("corners.jpg", MakeJpeg(spec));
            }
            FPlatformThumbnail::Facts facts;
            const FPlatformThumbnail::Picture picture = FPlatformThumbnail::Create(url, 160, Source::AlwaysImage, &facts);
            ASSERT_FALSE(picture.empty());
            // Values outside 1 to 8 are reported as 0, not as the number found in the file.
            EXPECT_EQ(facts.orientation, c.orientation >= 1 && c.orientation <= 8 ? c.orientation : 0);
            EXPECT_EQ(picture.columns, c.swapped ? 32u : 48u);
            EXPECT_EQ(picture.rows, c.swapped ? 48u : 32u);
            EXPECT_EQ(CornerOf(picture, {255, 0, 0}), c.red);
            EXPECT_EQ(CornerOf(picture, {0, 0, 255}), c.blue);
        }
    }
}

// Grey TIFF files of 8 and 16 bits give grey pictures, reduced and turned
// upright as colour ones are: a dark block at the stored top left, light
// grey elsewhere.
TEST_F(PlatformThumbnailTest, GreyTiffsGiveGreyPictures)
{
    for (const int bits : {8, 16})
        for (const int orientation : {1, 6})
            for (const Source source : {Source::ThumbnailIfPresent, Source::AlwaysImage})
            {
                const std::uint32_t limit = source == Source::AlwaysImage ? 384 : 160;
                SCOPED_TRACE(testing::Message() << bits << " bits, orientation " << orientation << ", limit " << limit);
                // The 16-bit grey is 51300, whose high byte is 200, so both depths must come out
                // as the same 8-bit grey of 200.
                const std::uint32_t light = bits == 8 ? 200 : 200 * 256 + 100;
                WriteTiffSamples(
                    Native("grey.tif"), 500, 300, 1, bits, PHOTOMETRIC_MINISBLACK,
                    [light](int x, int y, int) { return x < 40 && y < 40 ? 0u : light; }, orientation);
                const FPlatformThumbnail::Picture picture =
                    FPlatformThumbnail::Create(UrlOf("grey.tif"), limit, source);
                ASSERT_FALSE(picture.empty());
                // 300 / 500 of the limit: 96 for 160, and 230 for 384, where 230.4 is cut down.
                // Orientation 6 makes this the width instead of the height.
                const std::uint32_t shortSide = limit * 300 / 500;
                EXPECT_EQ(picture.columns, orientation == 6 ? shortSide : limit);
                EXPECT_EQ(picture.rows, orientation == 6 ? limit : shortSide);
                // The dark block covers only the first 40 columns and rows, so the centre is plain
                // light grey and can be compared exactly.
                const Rgb centre = At(picture, picture.columns / 2, picture.rows / 2);
                EXPECT_EQ(centre.r, 200);
                EXPECT_EQ(centre.g, 200);
                EXPECT_EQ(centre.b, 200);
                // The block shrinks to about 12 pixels at limit 160 and 30 at 384, so the sample 2
                // pixels in still falls inside it. The clockwise turn carries it to the top right.
                EXPECT_EQ(CornerOf(picture, {0, 0, 0}), orientation == 6 ? "TR" : "TL");
            }
}

TEST_F(PlatformThumbnailTest, BrokenAndUnsupportedFilesGiveNoPicture)
{
    // A well-formed JPEG of four components: it is turned down for its colour model and not for
    // damage.
    const lvtest::Bytes cmyk = lvtest::EncodeDirect(Bytes(32 * 16 * 4, 0x40), 32, 16, 4, JCS_CMYK, 90);
    PutFile("cmyk.jpg", cmyk);
    PutFile("x.jpg", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', '\n'});
    WriteTiff(Native("cut.tif"), 64, 64, Green, 1);
    Bytes tiff = lvtest::ReadFileBytes(Native("cut.tif"));
    // Half the file is gone, so whatever its header or directory points to behind the cut can no
    // longer be read.
    tiff.resize(tiff.size() / 2);
    lvtest::WriteFileBytes(Native("cut.tif"), tiff);
    // A JPEG whose header is cut off before its image data.
    Bytes header = MakeJpeg({.width = 64, .height = 48, .thumbnail = false});
    header.resize(40);
    PutFile("header.jpg", header);

    // No file is written under the last name. Both sources are tried, as the path through the
    // embedded thumbnail must fail just as quietly as the one through the image.
    for (const char* name : {"cmyk.jpg", "x.jpg", "cut.tif", "header.jpg", "missing.jpg"})
        for (const Source source : {Source::ThumbnailIfPresent, Source::AlwaysImage})
        {
            SCOPED_TRACE(name);
            EXPECT_TRUE(FPlatformThumbnail::Create(UrlOf(name), 160, source).empty());
        }
}

TEST_F(PlatformThumbnailTest, ATruncatedJpegDecodesFilled)
{
    Bytes stream = MakeJpeg({.width = 320, .height = 240, .thumbnail = false});
    // Two thirds of the stream keep the header and the upper part of the image data. Unlike the
    // file cut within its header above, this one still has to give a picture.
    stream.resize(stream.size() * 2 / 3);
    const std::u16string url = PutFile("cut.jpg", stream);
    const FPlatformThumbnail::Picture picture = FPlatformThumbnail::Create(url, 160, Source::AlwaysImage);
    ASSERT_FALSE(picture.empty());
    // The size comes from the intact header, 320 x 240 halved to fit 160, and does not shrink with
    // the lost data.
    EXPECT_EQ(picture.columns, 160u);
    EXPECT_EQ(picture.rows, 120u);
    // Row 2 belongs to the part that was still there, so it must show the real colour. Nothing is
    // asserted about the rows after the cut.
    EXPECT_TRUE(Near(At(picture, 80, 2), {40, 200, 60}));
}

TEST(ExifOrientation, ExifBlocksOfEitherByteOrderAndBrokenOnes)
{
    for (const bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian);
        const Bytes payload = lvtest::ExifPayload("Exif", bigEndian, {{274, 3, 1, lvtest::U16(6, bigEndian)}});
        // The first 6 bytes are "Exif" and two zeros. The parser expects the block to begin at the
        // byte-order mark, because the offsets inside it count from there.
        const Bytes block(payload.begin() + 6, payload.end());
        EXPECT_EQ(GetExifImageFacts(block.data(), block.size()).orientation, 6);
        // Cut inside the entry, or a wrong type: absent.
        EXPECT_EQ(GetExifImageFacts(block.data(), 8 + 2 + 6).orientation, 0);
        // The number is still 6 but is stored as a 32-bit type. The orientation counts only when
        // its type is 3, the 16-bit one.
        const Bytes longType = lvtest::ExifPayload("Exif", bigEndian, {{274, 4, 1, lvtest::U32(6, bigEndian)}});
        EXPECT_EQ(GetExifImageFacts(longType.data() + 6, longType.size() - 6).orientation, 0);
    }
    // The directory offset of 4000 lies far beyond this short block, so it must be rejected before
    // anything is read there.
    const Bytes farIfd = lvtest::ExifPayload("Exif", false, {{274, 3, 1, lvtest::U16(3, false)}}, 4000);
    EXPECT_EQ(GetExifImageFacts(farIfd.data() + 6, farIfd.size() - 6).orientation, 0);
    // No block at all is a valid call and reads as no orientation.
    EXPECT_EQ(GetExifImageFacts(nullptr, 0).orientation, 0);
}
}
