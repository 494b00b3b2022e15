// Quarter turns of TIFF files: samples turned exactly at their own depth and
// channels, with tags, EXIF data, ICC profile and orientation carried over.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CJpegUtil.h"
#include "ExifCarriedEntries.h"
#include "ExifTestBlock.h"
#include "FHasProperties.h"
#include "FPropList.h"
#include "FPropertyIterator.h"
#include "FTiffImageReader.h"
#include "FTiffLineWriter.h"
#include "Support/TiffTestSupport.h"
#include "Support/TurnTestSupport.h"

using namespace turntest;

namespace
{
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The sides differ, so a turn that forgets to swap them shows up in the sizes.
struct TiffSpec
{
    int width = 300;
    int height = 200;
    FPixmap::Type type = FPixelClass24RGB::Type();
    int orientation = 0; // none
};

// A TIFF as the program saves one: properties, a tag set, a profile, an
// orientation when given, rows of distinct samples.
void MakeTiff(const std::string& path, const TiffSpec& spec)
{
    FPropList props(nullptr, "props");
    const char* pairs[][2] = {{"CAMMANUF", "Maker"}, {"CAMMODEL", "Model 7"}, {"SH_DESC", "1/250"},
                              {"AP_DESC", "5.6"},    {"ISO", "400"},          {"FLENGTH", "50"},
                              {"CAMSERIAL", "SN-1"}, {"TIME", "1286455815"}};
    for (auto& pair : pairs)
        props.AddPropPair(pair[0], pair[1]);
    FHasProperties tags;
    tags.AddProperty("Lens", "prime 50");
    tags.AddProperty("Description", "a test picture");
    // The two resolutions differ on purpose: after a quarter turn they must have changed places,
    // which equal values could not show.
    tags.AddProperty("XResolution", 240.0);
    tags.AddProperty("YResolution", 300.0);
    tags.AddProperty("DateTime", "2010:10:07 12:50:15");
    const std::vector<unsigned char> profile = tifftest::MakeIccProfile(400);

    FTiffLineWriter writer(lvtest::DiskURL(path).GetUnicodeString(), false);
    writer.SetDimensions(spec.width, spec.height, spec.type);
    writer.WriteProperties(&props);
    writer.WriteTags(tags);
    writer.WriteProfile(static_cast<unsigned int>(profile.size()), profile.data());
    // With 0 the tag is not written at all, which differs from writing orientation 1; the RGB test
    // relies on its absence.
    if (spec.orientation != 0)
        writer.WriteOrientation(spec.orientation);
    const bool wide = spec.type == FPixelClass16Mono::Type() || spec.type == FPixelClass48RGB::Type();
    // Every type other than the two mono ones counts as three channels, so a type with alpha would
    // need its own case here and in the row size. The default row is 300 * 3 * 1 = 900 bytes.
    const int channels = spec.type == FPixelClass8Mono::Type() || spec.type == FPixelClass16Mono::Type() ? 1 : 3;
    std::vector<unsigned char> row(static_cast<std::size_t>(spec.width) * channels * (wide ? 2 : 1));
    for (int y = 0; y < spec.height; ++y)
    {
        for (int i = 0; i < spec.width * channels; ++i)
        {
            // Both position and row enter the value, so a sample that is moved or swapped is
            // noticed. For i = 1 in row 0 it is 7919, or 0x1EEF; the 8-bit types fold its two
            // bytes together, 0xEF ^ 0x1E = 0xF1, so the high byte counts there too.
            const unsigned value = (static_cast<unsigned>(i) * 7919u + static_cast<unsigned>(y) * 104729u) & 0xFFFF;
            if (wide)
                std::memcpy(&row[2 * static_cast<std::size_t>(i)], &value, 2);
            else
                row[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value ^ (value >> 8));
        }
        writer.WriteLine(row.data(), spec.type);
    }
    writer.Finish();
}

// The tag set the program reads, without the entries that name the file and
// its size.
Pairs TagsOf(const std::string& path)
{
    FTiffImageReader reader(lvtest::DiskURL(path).GetUnicodeString());
    FHasProperties tags;
    reader.ReadTags(tags);
    Pairs out;
    for (FPropertyIterator it = tags.GetIterator(); !it.AtEnd(); it.Next())
    {
        const std::string key = it.GetKey();
        // Rows and columns change with the turn and the tests check the sizes separately; leaving
        // them out lets the lists before and after be compared directly.
        if (key != "Rows" && key != "Columns" && key != "Filename")
            out.emplace_back(key, it.GetStringValue());
    }
    return out;
}

// The EXIF properties as the program reads them (the first value of each
// key), without the pixel dimensions, which are checked here, and the
// digitising time.
std::map<std::string, std::string> PropertiesOf(const std::string& path, const char* cols, const char* rows)
{
    FTiffImageReader reader(lvtest::DiskURL(path).GetUnicodeString());
    FPropList props(nullptr, "props");
    reader.ReadProperties(&props);
    std::map<std::string, std::string> out;
    // Inserting into a map ignores a key that is already there, which is how the first value of a
    // repeated key is the one kept.
    for (const auto& pair : exif_test::Pairs(props))
    {
        if (pair.first == "COLS")
        {
            // A wrong size is recorded as a failure of the calling test and the pair is then left
            // out, so maps taken before and after a turn can be equal although the sizes differ.
            EXPECT_EQ(pair.second, cols);
        }
        else if (pair.first == "ROWS")
        {
            EXPECT_EQ(pair.second, rows);
        }
        // The writer stamps the time it writes the file as the digitising
        // time, as it does for every file it saves; the EXIF directory kept
        // whole holds the dimensions, which the turn changes.
        else if (pair.first != "EXIF_DATETIME_DIGITIZED" && pair.first != ExifCarriedEntries::kExifKey)
            out.insert(pair);
    }
    return out;
}
} // namespace

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class CJpegUtilTiffTest : public tifftest::TiffTest
{
};

TEST_F(CJpegUtilTiffTest, RgbTurnsWithItsTagsExifDataAndProfileAndNoAlphaAdded)
{
    const std::string path = Path("rgb.tif");
    MakeTiff(path, {});
    // Everything to be compared is read before the turn, because rotateImage replaces the file
    // under the same path.
    const Picture before = ReadTiffSamples(path);
    const Pairs tagsBefore = TagsOf(path);
    const auto propsBefore = PropertiesOf(path, "300", "200");
    std::vector<unsigned char> profileBefore;
    ASSERT_TRUE(tifftest::DirectTiff(path).Block(TIFFTAG_ICCPROFILE, profileBefore));

    ASSERT_TRUE(CJpegUtil::rotateImage(1, path));
    const Picture after = ReadTiffSamples(path);
    EXPECT_EQ(after.width, 200);
    EXPECT_EQ(after.height, 300);
    // TIFF samples are compared exactly, sizes included; unlike a JPEG, there is no block grid
    // that could force a cut.
    EXPECT_EQ(after, Turned(before, 1));
    {
        // The braces end the life of this reader before the file is opened again by the helpers
        // below.
        tifftest::DirectTiff tiff(path);
        EXPECT_EQ(tiff.Short(TIFFTAG_BITSPERSAMPLE), 8);
        EXPECT_EQ(tiff.Short(TIFFTAG_SAMPLESPERPIXEL), 3);
        EXPECT_EQ(tiff.Short(TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_RGB);
        // An ExtraSamples entry would announce an alpha channel, so its absence, along with three
        // samples per pixel, shows that none was added.
        EXPECT_FALSE(tifftest::FindRawEntry(path, TIFFTAG_EXTRASAMPLES).found);
        EXPECT_FALSE(tifftest::FindRawEntry(path, TIFFTAG_ORIENTATION).found);
        EXPECT_EQ(tiff.Directories(), 1);
        std::vector<unsigned char> profileAfter;
        ASSERT_TRUE(tiff.Block(TIFFTAG_ICCPROFILE, profileAfter));
        EXPECT_EQ(profileAfter, profileBefore);
    }
    // The resolutions turn with the axes.
    Pairs tagsTurned = tagsBefore;
    // Values are compared as text with six decimals. The source has 240 across and 300 down, so
    // the expected list has them exchanged and all other tags untouched.
    for (auto& [key, value] : tagsTurned)
        if (key == "XResolution" || key == "YResolution")
            value = key == "XResolution" ? "300.000000" : "240.000000";
    EXPECT_EQ(TagsOf(path), tagsTurned);
    // The new sizes are checked inside the helper, while the comparison here covers the remaining
    // properties.
    EXPECT_EQ(PropertiesOf(path, "200", "300"), propsBefore);

    const std::string info = lvtest::RunTool("tiffinfo " + lvtest::Quote(path) + " 2>&1").out;
    for (const char* line : {"Image Width: 200 Image Length: 300", "Bits/Sample: 8", "Samples/Pixel: 3",
                             "ICC Profile: <present>, 400 bytes", "PixelXDimension: 200", "PixelYDimension: 300"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
}

// A file without EXIF data gets none with the turn, nor the fields the
// writer fills for a file it saves (maker, model, software, date,
// resolution); the fields the file has stay.
TEST_F(CJpegUtilTiffTest, AFileWithoutExifDataGainsNoneAndNoFieldsItLacked)
{
    for (const bool named : {false, true})
    {
        SCOPED_TRACE(named ? "with maker and model" : "bare");
        // Created anew in each pass, so the bare file and the named one differ in nothing but the
        // maker and model.
        tifftest::ForeignTiff fixture;
        fixture.width = 20;
        fixture.height = 10;
        if (named)
        {
            fixture.make = "Maker";
            fixture.model = "Model 7";
        }
        const std::string path = Path("plain.tif");
        ASSERT_TRUE(tifftest::WriteForeignTiff(path, fixture));
        const Picture before = ReadTiffSamples(path);

        ASSERT_TRUE(CJpegUtil::rotateImage(1, path));
        EXPECT_EQ(ReadTiffSamples(path), Turned(before, 1));
        // Without this pointer a TIFF has no EXIF directory, so its absence shows directly that
        // none was created.
        EXPECT_FALSE(tifftest::FindRawEntry(path, TIFFTAG_EXIFIFD).found);
        for (const unsigned tag : {TIFFTAG_SOFTWARE, TIFFTAG_DATETIME, TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION})
            EXPECT_FALSE(tifftest::FindRawEntry(path, tag).found) << tag;
        {
            tifftest::DirectTiff tiff(path);
            // The absent fields must be missing and not merely empty, which the marker text tells
            // apart from an empty string.
            EXPECT_EQ(tiff.Text(TIFFTAG_MAKE), named ? "Maker" : "<absent>");
            EXPECT_EQ(tiff.Text(TIFFTAG_MODEL), named ? "Model 7" : "<absent>");
        }
        const std::string info = lvtest::RunTool("exiftool -S -a " + lvtest::Quote(path) + " 2>&1").out;
        for (const char* field : {"ExposureTime", "FNumber", "DateTimeOriginal", "ExifVersion"})
            EXPECT_EQ(info.find(field), std::string::npos) << field << "\n" << info;
        // Shows that the tool really read the file: with empty output, the searches for unwanted
        // fields above would all succeed. The source is 20 x 10, so the turned width is 10.
        EXPECT_NE(info.find("ImageWidth: 10"), std::string::npos) << info;
    }
}

TEST_F(CJpegUtilTiffTest, TheDisplayedPictureTurnsTheChosenWaySampleForSample)
{
    // These cover an upright picture, a mirrored one, one shown with a quarter turn, and one both
    // mirrored and turned.
    for (const int orientation : {1, 2, 6, 7})
        for (const int direction : {1, 0})
        {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", direction " << direction);
            const std::string path = Path("o.tif");
            TiffSpec spec;
            spec.width = 12;
            spec.height = 8;
            spec.orientation = orientation;
            MakeTiff(path, spec);
            const Picture shownBefore = Displayed(ReadTiffSamples(path), orientation);
            ASSERT_TRUE(CJpegUtil::rotateImage(direction, path));
            // The tag is read from the turned file because the turn may have changed it. It must
            // be at least 1 before it is used to build the displayed picture, since 0 names no
            // orientation.
            const long after = tifftest::DirectTiff(path).Short(TIFFTAG_ORIENTATION);
            ASSERT_GE(after, 1);
            // Whole pictures can be compared here, as no sample is altered by the turn; each must
            // merely be in its new place.
            EXPECT_EQ(Displayed(ReadTiffSamples(path), static_cast<int>(after)), Turned(shownBefore, direction));
        }
}

TEST_F(CJpegUtilTiffTest, SixteenBitGreyKeepsItsDepthAndTurnsBackExactly)
{
    // Written by libtiff directly, LZW-compressed in strips of 4 rows, with
    // the extension "tiff".
    tifftest::ForeignTiff fixture;
    // Thirty rows in strips of four leave a last strip of two, so the reading side also meets a
    // short strip.
    fixture.width = 40;
    fixture.height = 30;
    fixture.bits = 16;
    fixture.samples = 1;
    fixture.photometric = PHOTOMETRIC_MINISBLACK;
    fixture.compression = COMPRESSION_LZW;
    fixture.rowsPerStrip = 4;
    // The values use all 16 bits: the sample at x = 1, y = 0 is 1601, or 0x0641, whose low byte
    // would be lost in a detour through 8 bits. Larger sums wrap, as at x = 39, y = 29, where
    // 69892 becomes 4356.
    fixture.sample = [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return (x * 1601 + y * 257) & 0xFFFF; };
    const std::string path = Path("grey.tiff");
    ASSERT_TRUE(tifftest::WriteForeignTiff(path, fixture));
    const Picture before = ReadTiffSamples(path);

    ASSERT_TRUE(CJpegUtil::rotateImage(1, path));
    {
        tifftest::DirectTiff tiff(path);
        // Width and height have changed places, while depth, channel count and photometric meaning
        // below must equal the source's.
        EXPECT_EQ(tiff.Long(TIFFTAG_IMAGEWIDTH), 30);
        EXPECT_EQ(tiff.Long(TIFFTAG_IMAGELENGTH), 40);
        EXPECT_EQ(tiff.Short(TIFFTAG_BITSPERSAMPLE), 16);
        EXPECT_EQ(tiff.Short(TIFFTAG_SAMPLESPERPIXEL), 1);
        EXPECT_EQ(tiff.Short(TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_MINISBLACK);
    }
    EXPECT_EQ(ReadTiffSamples(path), Turned(before, 1));
    // Direction -1 is the opposite of 1, so the second turn must give back the original samples
    // exactly; a loss of depth in either turn would show here.
    ASSERT_TRUE(CJpegUtil::rotateImage(-1, path));
    EXPECT_EQ(ReadTiffSamples(path), before);
}
