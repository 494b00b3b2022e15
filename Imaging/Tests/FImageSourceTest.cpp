/*
 * Writes small JPEG and TIFF files, opens each by URL through FImageSource::Create and checks the
 * reported properties, the colour space and the decoded pixels. The usual path runs from generated
 * bytes to a file in the fixture's folder or in a memory store, then to a source, then to an image
 * whose stored pixels are read directly or rendered to sRGB. A null source is how a file is
 * refused, so the tests assert the pointer before they read through it. Native paths serve the
 * code that writes with libtiff, while the source gets the UTF-16 URL of the same file.
 */
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "FFilterContext.h"
#include "FImageSource.h"
#include "FJPEGLineWriter.h"
#include "FPropList.h"
#include "FTiffLineWriter.h"
#include "ICCProfiles.h"
#include "Support/FileTestSupport.h"
#include "Support/JPEGTestSupport.h"
#include "Support/K7RMemoryStorage.h"
#include "ThumbnailFixtures.h"
#include "Support/TiffTestSupport.h"
#include "FPlatformThumbnail.h"

namespace
{
using namespace thumbfixtures;
using lvtest::Bytes;
using Kind = FImageSource::Kind;

// The length is passed explicitly, so the copy does not depend on a terminator. The result owns
// its characters, which lets callers pass a temporary such as URL("o.tif") and keep the string
// after it is gone.
std::u16string Text(const FUnicodeStr& url)
{
    return std::u16string(reinterpret_cast<const char16_t*>(url.GetUnicodeString()), url.GetLength());
}

// Copies the built-in profile into the byte type of the properties, so that a whole profile can be
// compared with ==.
Bytes AdobeProfile()
{
    return Bytes(ICCProfile_AdobeRGB.begin(), ICCProfile_AdobeRGB.end());
}

// The rendering of an image as 0xAARRGGBB words in sRGB.
std::vector<std::uint32_t> RenderSRGB(const std::shared_ptr<const FFilterImage>& image)
{
    const FRectF extent = image->Extent();
    const int w = static_cast<int>(extent.width), h = static_cast<int>(extent.height);
    std::vector<std::uint32_t> words(std::size_t(w) * h);
    // A single band is enough here, because these tests look at pixel values and not at how the
    // rendering is cut up.
    FFilterContext context(FImagingColorSpace::SRGB(), 1);
    // The stride is given in bytes, four per word. Bytes in the order B, G, R, A read back as
    // 0xAARRGGBB on a little-endian machine, which is what RgbOf and the shifts in the layout test
    // rely on. A failed rendering is recorded but does not stop the caller.
    EXPECT_TRUE(context.Render(*image, extent, FFilterContext::Format::kBGRA8, words.data(), std::size_t(w) * 4));
    return words;
}

class ImageSourceTest : public lvtest::DiskFolderTest
{
protected:
    std::u16string PutFile(const std::string& name, const Bytes& bytes) { return Text(Put(name, bytes)); }
};

TEST_F(ImageSourceTest, JpegGivesItsProfileExifColourSpaceAndPixels)
{
    struct Case
    {
        const char* name;
        // The writer's value 2 must come back as the EXIF value for sRGB and 3 as uncalibrated.
        // Without a block the source reports 0, which therefore means that no colour space was
        // stated.
        int rpColorSpace;  // -1: no EXIF block
        int exifColorSpace;
    };
    const Case cases[] = {
        {"sRGB written", 2, FImageSource::kExifColorSpaceSRGB},
        {"other space written", 3, FImageSource::kExifColorSpaceUncalibrated},
        {"no EXIF block", -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same p.jpg, so the source must be created after this write and
        // within the same pass.
        const std::u16string url = PutFile("p.jpg", MakeProfiledJpeg(48, 32, c.rpColorSpace, AdobeProfile()));
        auto source = FImageSource::Create(url);
        ASSERT_NE(source, nullptr);
        const auto& props = source->GetProperties();
        EXPECT_EQ(props.kind, Kind::JPEG);
        EXPECT_EQ(props.pixelWidth, 48);
        EXPECT_EQ(props.pixelHeight, 32);
        EXPECT_EQ(props.depth, 8);
        EXPECT_EQ(props.exifColorSpace, c.exifColorSpace);
        EXPECT_EQ(props.profile, AdobeProfile());
        ASSERT_NE(props.readerProperties, nullptr);
        // The embedded profile wins over the EXIF value: even the case that says sRGB must not
        // report a built-in space.
        EXPECT_EQ(source->ColorSpace()->BuiltinSpace(), std::nullopt) << "the file's own profile";
        auto image = source->CreateImage();
        ASSERT_NE(image, nullptr);
        ASSERT_NE(image->StoredPixels(), nullptr);
        EXPECT_EQ(image->StoredPixels()->columns, 48);
        EXPECT_EQ(image->StoredPixels()->rows, 32);
        // Column 20 of row 10, at three bytes a pixel. The picture is one flat green, so Green(0,
        // 0) stands for this pixel too, and the tolerance of 8 allows for JPEG loss.
        const std::uint8_t* p = image->StoredPixels()->Row(10) + 20 * 3;
        EXPECT_TRUE(Near({p[0], p[1], p[2]}, Green(0, 0), 8));
        // A second image decodes again.
        EXPECT_NE(source->CreateImage(), nullptr);
    }
}

TEST_F(ImageSourceTest, ProfilesOverSeveralMarkersJoinAndBrokenNumberingGivesNone)
{
    // Larger than one marker holds: the writer splits it into numbered
    // chunks.
    const Bytes big = lvtest::MakeICCProfile(150000, "wide");
    // A marker segment is at most 65535 bytes long, of which 2 are its length and 14 the ICC
    // header, leaving 65519 for the profile. 150000 bytes therefore need at least three segments:
    // two full ones hold only 131038.
    Bytes stream = MakeProfiledJpeg(16, 16, 2, big);
    const auto chunks = lvtest::MarkersWithCode(stream, 0xE2);
    ASSERT_EQ(chunks.size(), 3u);
    auto source = FImageSource::Create(PutFile("big.jpg", stream));
    ASSERT_NE(source, nullptr);
    // Comparing the whole profile shows that the chunks were joined in order and that none of the
    // 14-byte headers got into the result.
    EXPECT_EQ(source->GetProperties().profile, big);

    // The second chunk claims to be the first: two firsts, no second.
    const Bytes header = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 2, 3};
    const std::size_t at = Find(stream, header);
    ASSERT_NE(at, std::string::npos);
    // Offset 12 is the chunk number, so the sequence now reads 1, 1, 3 with a count of 3.
    stream[at + 12] = 1;
    source = FImageSource::Create(PutFile("broken.jpg", stream));
    ASSERT_NE(source, nullptr);
    // Bad numbering drops the profile as a whole instead of handing out a partial one, and the
    // picture itself still has to open and decode.
    EXPECT_TRUE(source->GetProperties().profile.empty());
    EXPECT_EQ(source->ColorSpace()->BuiltinSpace(), kColorSpaceSRGB) << "sRGB without a usable profile";
    EXPECT_NE(source->CreateImage(), nullptr);
}

TEST_F(ImageSourceTest, ExifColourSpaceOneAndSixtyFiveThousandRenderDifferentlyWhenRetagged)
{
    // A green stored with the Adobe profile: seen in its profile it is
    // another green in sRGB; seen as sRGB it keeps its bytes. (A pure green
    // would not tell: it lies outside sRGB and is clipped back to itself.)
    const std::u16string url =
        PutFile("g.jpg", MakeProfiledJpeg(16, 16, 2, AdobeProfile(), [](int, int) { return Rgb{60, 180, 60}; }));
    auto source = FImageSource::Create(url);
    ASSERT_NE(source, nullptr);
    auto image = source->CreateImage();
    ASSERT_NE(image, nullptr);
    // Index 8 * 16 + 8 is column 8 of row 8, near the middle of the 16 x 16 picture.
    const std::uint32_t inProfile = RenderSRGB(image)[8 * 16 + 8];
    // Retagging changes how the stored numbers are interpreted and does not convert them. That is
    // why the sRGB rendering below returns the stored green, while the same pixels seen through
    // the Adobe profile move.
    auto asSRGB = FImageSource::WithColorSpace(image, FImagingColorSpace::SRGB());
    ASSERT_NE(asSRGB, nullptr);
    EXPECT_EQ(asSRGB->StoredPixels()->data, image->StoredPixels()->data) << "the pixels are shared";
    const std::uint32_t retagged = RenderSRGB(asSRGB)[8 * 16 + 8];
    // The two tolerances keep the outcomes apart: 3 covers the JPEG loss, while the rendering
    // through the profile must differ by more than 10.
    EXPECT_TRUE(Near(RgbOf(retagged), {60, 180, 60}, 3)) << std::hex << retagged;
    EXPECT_FALSE(Near(RgbOf(inProfile), {60, 180, 60}, 10)) << std::hex << inProfile;
    // Without a colour space there is nothing to tag the image with, so the result is null and not
    // an untagged copy.
    EXPECT_EQ(FImageSource::WithColorSpace(image, nullptr), nullptr);
}

TEST_F(ImageSourceTest, OrientationComesFromTheExifBlockAndTheTiffDirectory)
{
    JpegSpec spec;
    spec.width = 32;
    spec.height = 24;
    spec.orientation = 6;
    auto jpeg = FImageSource::Create(PutFile("o.jpg", MakeJpeg(spec)));
    ASSERT_NE(jpeg, nullptr);
    // The same value has to appear twice, once as the orientation of the picture and once among
    // the TIFF fields, since a JPEG keeps it in IFD0 of its EXIF block.
    EXPECT_EQ(jpeg->GetProperties().orientation, 6);
    EXPECT_TRUE(jpeg->GetProperties().tiff.present) << "IFD0 of the EXIF block";
    EXPECT_EQ(jpeg->GetProperties().tiff.orientation, 6);

    // The last argument is the orientation. A TIFF has no EXIF wrapper around it, so the value
    // comes straight from its own directory.
    WriteTiff(Native("o.tif"), 20, 10, Green, 3);
    auto tiff = FImageSource::Create(Text(URL("o.tif")));
    ASSERT_NE(tiff, nullptr);
    const auto& props = tiff->GetProperties();
    EXPECT_EQ(props.kind, Kind::TIFF);
    EXPECT_EQ(props.orientation, 3);
    EXPECT_TRUE(props.tiff.present);
    EXPECT_EQ(props.tiff.orientation, 3);
    EXPECT_EQ(props.tiff.compression, COMPRESSION_NONE);
    EXPECT_EQ(props.depth, 8);
    // The file carries neither a profile nor an EXIF colour space, and both must read as absent:
    // an empty profile and 0.
    EXPECT_TRUE(props.profile.empty());
    EXPECT_EQ(props.exifColorSpace, 0);
    auto image = tiff->CreateImage();
    ASSERT_NE(image, nullptr);
    const std::uint8_t* p = image->StoredPixels()->Row(5) + 3 * 10;
    // The file is uncompressed, so the sample is compared exactly, unlike the JPEG pixels above.
    EXPECT_EQ((Rgb{p[0], p[1], p[2]}).g, Green(0, 0).g) << "TIFF keeps its bytes";
}

TEST_F(ImageSourceTest, SixteenBitTiffKeepsItsValuesProfileAndExifColourSpace)
{
    const int w = 12, h = 7;
    {
        // The writer lives in its own block, so it is finished and destroyed before the file is
        // opened for reading.
        FTiffLineWriter writer(URL("d.tif").GetUnicodeString(), false);
        writer.SetDimensions(w, h, FPixelClass48RGB::Type());
        FPropList props(nullptr, "Props");
        // This value has to survive the round trip as the EXIF colour space for sRGB, although the
        // file is a TIFF.
        props.SetIntPropValue(FUnicodeStr("rpColorSpace"), 2);
        props.AddPropPair("rpSoftware", "LumiVane 3.0");
        writer.WriteProperties(&props);
        const Bytes profile = AdobeProfile();
        writer.WriteProfile(static_cast<unsigned>(profile.size()), profile.data());
        std::vector<std::uint16_t> row(std::size_t(w) * 3);
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                // Each channel follows its own formula, so swapped channels, shifted rows or a
                // loss of the low byte would show. The largest values are 11006, 65535 and 1542,
                // all within 16 bits.
                row[x * 3] = static_cast<std::uint16_t>(1000 * x + y);
                row[x * 3 + 1] = static_cast<std::uint16_t>(65535 - x);
                row[x * 3 + 2] = static_cast<std::uint16_t>(257 * y);
            }
            writer.WriteLine(row.data(), FPixelClass48RGB::Type());
        }
        writer.Finish();
    }
    auto source = FImageSource::Create(Text(URL("d.tif")));
    ASSERT_NE(source, nullptr);
    const auto& props = source->GetProperties();
    EXPECT_EQ(props.depth, 16);
    EXPECT_EQ(props.pixelWidth, w);
    EXPECT_EQ(props.pixelHeight, h);
    EXPECT_EQ(props.profile, AdobeProfile());
    EXPECT_EQ(props.exifColorSpace, FImageSource::kExifColorSpaceSRGB);
    EXPECT_EQ(props.tiff.software, "LumiVane 3.0");
    EXPECT_EQ(props.tiff.orientation, 0) << "the writer was given none";
    // The reader's own property list stays reachable through the source and must agree with
    // pixelWidth.
    EXPECT_EQ(props.readerProperties->GetIntPropValue(FUnicodeStr("COLS"), 0), static_cast<unsigned>(w));
    auto image = source->CreateImage();
    ASSERT_NE(image, nullptr);
    const auto* stored = image->StoredPixels();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->depth, FFilterImage::Depth::k16);
    // The last pixel, column 11 of row 6. Row gives a byte pointer, so the cast comes first and
    // the step of 33 then counts 16-bit samples, which is 66 bytes. Expected are 11006, 65524 and
    // 1542.
    const auto* px = reinterpret_cast<const std::uint16_t*>(stored->Row(6)) + 3 * 11;
    EXPECT_EQ(px[0], 1000 * 11 + 6);
    EXPECT_EQ(px[1], 65535 - 11);
    EXPECT_EQ(px[2], 257 * 6);

    // An outside tool reads the same file with its profile.
    const auto info = lvtest::RunTool("tiffinfo " + lvtest::Quote(Native("d.tif")) + " 2>&1");
    // The outside check runs only where the tool can be started and succeeds; any other status
    // leaves the test to the checks above.
    if (info.status == 0)
    {
        EXPECT_NE(info.out.find("ICC Profile"), std::string::npos) << info.out;
    }
}

// Grey TIFF files open as RGB images of their own depth, each channel the
// grey value.
TEST_F(ImageSourceTest, GreyTiffsGiveImagesOfTheirDepth)
{
    const int w = 9, h = 5;
    for (const int bits : {8, 16})
    {
        SCOPED_TRACE(bits);
        // Both formulas stay within their depth: at column 8, row 4 they give 164 for 8 bits and
        // 56045 for 16. Neighbouring pixels differ, so a shifted or repeated column is noticed.
        const auto grey = [bits](int x, int y, int) {
            return static_cast<std::uint32_t>(bits == 8 ? 20 * x + y : 7000 * x + 11 * y + 1);
        };
        WriteTiffSamples(Native("g.tif"), w, h, 1, bits, PHOTOMETRIC_MINISBLACK, grey, 0);
        auto source = FImageSource::Create(Text(URL("g.tif")));
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->GetProperties().depth, bits);
        // The file's own count stays 1 although the image has three channels. Code that needs to
        // know whether a file was grey has to ask the properties, not the image.
        EXPECT_EQ(source->GetProperties().storedComponents, 1);
        auto image = source->CreateImage();
        ASSERT_NE(image, nullptr);
        const auto* stored = image->StoredPixels();
        ASSERT_NE(stored, nullptr);
        // The loops below step three samples per pixel, so another channel count has to stop the
        // test before they run.
        ASSERT_EQ(stored->channels, 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                {
                    // The index 3 * x + c counts samples, not bytes, so the row pointer must have
                    // the sample's own type before it is applied.
                    const std::uint32_t value =
                        bits == 8 ? stored->Row(y)[3 * x + c]
                                  : reinterpret_cast<const std::uint16_t*>(stored->Row(y))[3 * x + c];
                    ASSERT_EQ(value, grey(x, y, 0)) << x << "," << y << "," << c;
                }
    }
}

TEST_F(ImageSourceTest, FilesThatAreNotImagesOrClaimTooMuchGiveNoSource)
{
    // A picture that says it is 40000 pixels wide (the image side limit is
    // 32767): its header is patched after writing.
    Bytes wide = MakeProfiledJpeg(16, 8, 2, {});
    // After the two marker bytes come two for the length, one for the precision and two for the
    // height, so the width sits at offsets 7 and 8, high byte first. 40000 is stored as 156 and
    // 64, since 156 * 256 + 64 = 40000.
    const std::size_t sof = Find(wide, {0xFF, 0xC0});
    ASSERT_NE(sof, std::string::npos);
    wide[sof + 7] = 40000 >> 8;
    wide[sof + 8] = 40000 & 0xFF;

    // EXIF IFD0 whose EXIF pointer lies past the block: read as no colour space.
    Bytes farExif = MakeProfiledJpeg(16, 8, -1, {});
    // Tag 34665 is the pointer to the EXIF directory, written as one little-endian 32-bit offset.
    // At 60000 it leads far outside this short block.
    const Bytes payload = lvtest::ExifPayload("Exif", false, {{34665, 4, 1, lvtest::U32(60000, false)}});
    // The picture was made without an EXIF block, so the inserted one is the only one the reader
    // can find.
    farExif = lvtest::InsertMarkerAfterSOI(farExif, 0xE1, payload);

    struct Case
    {
        const char* name;
        Bytes bytes;
        bool opens;
    };
    const Case cases[] = {
        {"x.jpg", Bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'}, false},
        {"empty.jpg", Bytes{}, false},
        {"wide.jpg", wide, false},
        {"header-only.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02}, false},
        {"far-exif.jpg", farExif, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto source = FImageSource::Create(PutFile(c.name, c.bytes));
        // One comparison serves both outcomes. The picture with the bad pointer must open all the
        // same, because damaged metadata costs only the colour space and not the image.
        EXPECT_EQ(source != nullptr, c.opens);
        if (source)
        {
            EXPECT_EQ(source->GetProperties().exifColorSpace, 0);
            EXPECT_NE(source->CreateImage(), nullptr);
        }
    }
    EXPECT_EQ(FImageSource::Create(Text(URL("missing.jpg"))), nullptr);

    // A TIFF wider than the limit.
    {
        TIFF* tiff = TIFFOpen(Native("wide.tif").c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 40000);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // One row of 40000 pixels at three bytes each, 120000 bytes in all. A height of 1 keeps
        // the file small while its width alone exceeds the limit.
        std::vector<std::uint8_t> row(40000 * 3, 7);
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), 0), 1);
        // Closing writes out the directory with the width, so it has to come before the source
        // reads the file.
        TIFFClose(tiff);
    }
    EXPECT_EQ(FImageSource::Create(Text(URL("wide.tif"))), nullptr);
}

TEST_F(ImageSourceTest, FilesOfAnotherStorageClassOpenThroughTheFileSpace)
{
    // The same Create call must work with URLs that do not lead to the disk folder; the storage
    // returns the URL under which it keeps the bytes.
    auto& storage = lvtest::K7RMemoryStorage::Instance();
    const FUnicodeStr jpegURL = storage.Put("/cf/images/p.jpg", MakeProfiledJpeg(24, 16, 3, AdobeProfile()));
    auto jpeg = FImageSource::Create(Text(jpegURL));
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->GetProperties().exifColorSpace, FImageSource::kExifColorSpaceUncalibrated);
    EXPECT_EQ(jpeg->GetProperties().profile, AdobeProfile());
    EXPECT_NE(jpeg->CreateImage(), nullptr);

    WriteTiff(Native("m.tif"), 10, 6, Green, 8);
    // The TIFF is first written to disk by its native path, and its bytes are then copied into the
    // memory store.
    const FUnicodeStr tiffURL = storage.Put("/cf/images/m.tif", lvtest::ReadFileBytes(Native("m.tif")));
    auto tiff = FImageSource::Create(Text(tiffURL));
    ASSERT_NE(tiff, nullptr);
    EXPECT_EQ(tiff->GetProperties().orientation, 8);
    EXPECT_NE(tiff->CreateImage(), nullptr);
    // The storage is a shared instance that outlives this test, so both entries are taken out
    // again.
    storage.Remove("/cf/images/p.jpg");
    storage.Remove("/cf/images/m.tif");
}
}  // namespace

namespace
{
TEST_F(ImageSourceTest, EveryTiffLayoutShowsInTheGridAndTheWindows)
{
    for (const tifftest::TiffVariant& variant : tifftest::TiffVariants())
    {
        SCOPED_TRACE(variant.name);
        ASSERT_TRUE(tifftest::WriteForeignTiff(Native("variant.tif"), variant.fixture));
        std::uint32_t width = 0, height = 0;
        // The reference is libtiff's own RGB reading laid over white, three bytes per pixel. It
        // also supplies the width and height against which both pictures are measured.
        const Bytes expected = tifftest::LibtiffRGBOverWhite(Native("variant.tif"), width, height);
        ASSERT_FALSE(expected.empty());
        // Compares one 0xAARRGGBB word with the reference pixel of the same index. Each colour
        // channel may be off by 2 to allow for rounding, and the alpha byte is not looked at.
        const auto near = [&](std::uint32_t word, std::size_t pixel) {
            const int rgb[3] = {int(word >> 16) & 0xFF, int(word >> 8) & 0xFF, int(word) & 0xFF};
            for (int c = 0; c < 3; ++c)
                if (std::abs(rgb[c] - int(expected[pixel * 3 + c])) > 2)
                    return false;
            return true;
        };

        // The review window's and the print's picture.
        auto source = FImageSource::Create(Text(URL("variant.tif")));
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->GetProperties().pixelWidth, int(width));
        EXPECT_EQ(source->GetProperties().pixelHeight, int(height));
        auto image = source->CreateImage();
        ASSERT_NE(image, nullptr);
        const std::vector<std::uint32_t> rendered = RenderSRGB(image);
        // The loop indexes the reference by the rendering's size, so the two must match before it
        // starts.
        ASSERT_EQ(rendered.size(), std::size_t{width} * height);
        // Wrong pixels are counted and reported once per layout, which keeps a bad layout from
        // producing a message for each pixel.
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < rendered.size(); ++i)
            wrong += near(rendered[i], i) ? 0 : 1;
        EXPECT_EQ(wrong, 0u);

        // The grid's picture, at its own size.
        const FPlatformThumbnail::Picture picture =
            FPlatformThumbnail::Create(Text(URL("variant.tif")), 160, FPlatformThumbnail::Source::AlwaysImage);
        // The limit of 160 must not shrink a variant, as the pixels are compared one to one. A
        // fixture with a side longer than 160 would fail here.
        ASSERT_EQ(picture.columns, width);
        ASSERT_EQ(picture.rows, height);
        wrong = 0;
        for (std::size_t i = 0; i < picture.pixels.size(); ++i)
            wrong += near(picture.pixels[i], i) ? 0 : 1;
        EXPECT_EQ(wrong, 0u);
    }
}
} // namespace
