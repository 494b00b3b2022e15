// FImageDestination: the five output spaces' profiles and EXIF colour
// spaces, the JPEG quality that reaches libjpeg, TIFF depths and
// orientation, rows kept as they were given, stored rows already in the
// output space written as their rendering would be, and failures that come
// back as false. Files are read back with the program's readers, libtiff and
// djpeg.
#include <tiffio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FFilterImage.h"
#include "FImageDestination.h"
#include "FImageSource.h"
#include "FImagingColorSpace.h"
#include "FPropList.h"
#include "Support/FileTestSupport.h"
#include "Support/JPEGTestSupport.h"

namespace
{
using lvtest::Bytes;
using Type = FImageDestination::Type;

// The length is passed along, so the copy does not depend on a terminator. The cast needs both
// character types to be 16-bit units.
std::u16string DestinationURLText(const FUnicodeStr& url)
{
    return std::u16string(reinterpret_cast<const char16_t*>(url.GetUnicodeString()), url.GetLength());
}

// A tightly packed 8-bit sRGB picture, which is also the space a destination starts with.
std::shared_ptr<const FFilterImage> DestinationPicture(int w, int h)
{
    const Bytes rgb = lvtest::GradientRGB(w, h);
    return FFilterImage::FromPixels8(w, h, 3, rgb.data(), std::size_t(w) * 3, FImagingColorSpace::SRGB());
}

// Zero in a field means the tag is absent or the file could not be opened, so comparing with an
// expected non-zero value catches both.
struct DestinationTiffFields
{
    int bits = 0;
    int compression = 0;
    int orientation = 0;  // 0: none
    int width = 0;
    int height = 0;
};

DestinationTiffFields ReadTiffFields(const std::string& path)
{
    DestinationTiffFields f;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return f;
    // TIFFGetField takes untyped pointers, so each variable must have the width libtiff writes for
    // the tag: 16 bits for depth, compression and orientation, 32 bits for width and length.
    std::uint16_t v = 0;
    std::uint32_t size = 0;
    if (TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &v))
        f.bits = v;
    if (TIFFGetField(tif, TIFFTAG_COMPRESSION, &v))
        f.compression = v;
    // TIFFGetField does not fill in the standard's default, so a file without an orientation tag
    // reads as 0 and not as 1.
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &v))
        f.orientation = v;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &size))
        f.width = static_cast<int>(size);
    if (TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &size))
        f.height = static_cast<int>(size);
    TIFFClose(tif);
    return f;
}

class ImageDestinationTest : public lvtest::DiskFolderTest
{
protected:
    // The destination and the reader take URLs, while libtiff and the command-line tools need the
    // native path of the same file. Tests use this for the first and Native for the second.
    std::u16string Url(const std::string& name) const { return DestinationURLText(URL(name)); }
};

// The profile is checked three ways: against the destination's own table, by its length, and by a
// separate tool that must be able to read the file.
TEST_F(ImageDestinationTest, EachOutputSpaceWritesItsProfileAndExifColourSpace)
{
    const struct
    {
        FColorSpace space;
        std::size_t profileBytes;
        // EXIF has a number of its own for sRGB, 1. The other four spaces are written as 65535,
        // uncalibrated, and the embedded profile has to describe them.
        int exifColorSpace;
    } spaces[] = {{kColorSpaceSRGB, 3144, 1},
                  {kColorSpaceAppleRGB, 552, 65535},
                  {kColorSpaceAdobeRGB, 560, 65535},
                  {kColorSpaceColorMatchRGB, 560, 65535},
                  {kColorSpaceROMMRGB, 940, 65535}};
    for (Type type : {Type::kJPEG, Type::kTIFF})
        for (const auto& s : spaces)
        {
            // The name holds both space and type, so no file is overwritten and a failure trace
            // tells which pair it was.
            const std::string name = "out" + std::to_string(int(s.space)) +
                                     (type == Type::kJPEG ? ".jpg" : ".tif");
            SCOPED_TRACE(name);
            FImageDestination destination(Url(name), type);
            ASSERT_TRUE(destination.SetColorSpace(s.space));
            ASSERT_TRUE(destination.AddImage(DestinationPicture(20, 12), false));
            ASSERT_TRUE(destination.Finalize()) << destination.Error();
            const auto source = FImageSource::Create(Url(name));
            ASSERT_TRUE(source);
            EXPECT_EQ(source->GetProperties().profile, FImageDestination::ProfileOf(s.space));
            // The fixed length backs up the comparison above, which would also hold if both
            // profiles were empty.
            EXPECT_EQ(source->GetProperties().profile.size(), s.profileBytes);
            EXPECT_EQ(source->GetProperties().exifColorSpace, s.exifColorSpace);
            // The # asks exiftool for the raw number instead of its text, and -s3 prints bare
            // values, one to a line.
            const auto tool = lvtest::RunTool("exiftool -s3 -ColorSpace# -ICC_Profile:ProfileDescription " +
                                              lvtest::Quote(Native(name)));
            EXPECT_EQ(tool.status, 0);
            // Only the first line, the colour space, is compared; the second holds the profile's
            // description.
            EXPECT_EQ(tool.out.substr(0, tool.out.find('\n')), std::to_string(s.exifColorSpace));
            if (type == Type::kTIFF)
            {
                EXPECT_EQ(ReadTiffFields(Native(name)).compression, COMPRESSION_NONE);
            }
        }
    // A space outside the five is turned down, and the destination keeps sRGB, the one it started
    // with.
    FImageDestination other(Url("x.tif"), Type::kTIFF);
    EXPECT_FALSE(other.SetColorSpace(kColorSpaceRIMMLinear));
    EXPECT_EQ(other.ColorSpace(), kColorSpaceSRGB);
}

TEST_F(ImageDestinationTest, LossyQualityReachesLibjpegAsAPercentage)
{
    // Quality 0..1 is scaled to a percentage, rounded and held within 1..100. The first case is
    // 0.9583, giving 96, and the second 0.9167, giving 92. Zero and negative values give 1, as
    // libjpeg's scale starts there, and 7.0 gives 100.
    const struct
    {
        double quality;
        int library;
    } cases[] = {{11.0 / 12.0 * 0.5 + 0.5, 96}, {10.0f / 24.0f + 0.5f, 92}, {0.5, 50}, {1.0, 100}, {0.0, 1},
                 {-3.0, 1},  {7.0, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(FImageDestination::LibraryQuality(c.quality), c.library) << c.quality;

    const Bytes noise = lvtest::NoiseRGB(32, 16, 3);
    const auto picture =
        FFilterImage::FromPixels8(32, 16, 3, noise.data(), 32 * 3, FImagingColorSpace::SRGB());
    for (int library : {92, 50})
    {
        SCOPED_TRACE(library);
        FImageDestination destination(Url("q.jpg"), Type::kJPEG);
        destination.SetLossyQuality(library / 100.0);
        ASSERT_TRUE(destination.AddImage(picture, false));
        ASSERT_TRUE(destination.Finalize()) << destination.Error();
        // The quality is not stored in a JPEG file, but it decides the quantisation tables. Equal
        // tables (marker DB) in this file and in one made by libjpeg directly show that the number
        // arrived unchanged.
        const Bytes written = lvtest::ReadFileBytes(Native("q.jpg"));
        const Bytes direct = lvtest::EncodeDirect(noise, 32, 16, 3, JCS_RGB, library);
        EXPECT_EQ(lvtest::MarkersWithCode(written, 0xDB), lvtest::MarkersWithCode(direct, 0xDB));
        // P6 is the start of a binary colour PPM, so the file decodes and has three components.
        const auto djpeg = lvtest::RunTool("djpeg -pnm " + lvtest::Quote(Native("q.jpg")) + " | head -c 2");
        EXPECT_EQ(djpeg.out, "P6");
    }
}

TEST_F(ImageDestinationTest, TiffDepthsAndOrientationWithTheRowsKept)
{
    // 8-bit rows written as 16 bits widen exactly (v · 257); 16-bit rows
    // written as 8 bits round.
    Bytes rgb8 = lvtest::GradientRGB(9, 7);
    std::vector<std::uint16_t> rgb16(rgb8.size());
    // The added 0, 50 or 100 keeps most 16-bit values off the exact multiples of 257, so the low
    // byte matters when they are kept or rounded. The cap is needed at 255 * 257 = 65535, where
    // adding 50 would wrap around.
    for (std::size_t i = 0; i < rgb8.size(); ++i)
        rgb16[i] = static_cast<std::uint16_t>(std::min(65535, rgb8[i] * 257 + int(i % 3) * 50));
    // The last argument is the bytes from one row to the next: 27 for nine 8-bit RGB pixels and 54
    // for 16-bit ones.
    FPixmapTemplate<FPixelClass24RGB> pixmap8(rgb8.data(), 9, 7, 9 * 3);
    FPixmapTemplate<FPixelClass48RGB> pixmap16(rgb16.data(), 9, 7, 9 * 6);

    // The four cases cover each pairing of input and output depth. Orientation 0 stands for
    // writing no tag, and reading the file back must then give 0 as well.
    const struct
    {
        const char* name;
        bool sixteenIn;
        int depth;
        int orientation;
    } cases[] = {{"8to16.tif", false, 16, 1}, {"16to8.tif", true, 8, 0}, {"16to16.tif", true, 16, 6},
                 {"8to8.tif", false, 8, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FImageDestination destination(Url(c.name), Type::kTIFF);
        ASSERT_TRUE(destination.SetDepth(c.depth));
        ASSERT_TRUE(destination.SetOrientation(c.orientation));
        ASSERT_TRUE(c.sixteenIn ? destination.AddPixmap(pixmap16) : destination.AddPixmap(pixmap8));
        ASSERT_TRUE(destination.Finalize()) << destination.Error();
        const DestinationTiffFields fields = ReadTiffFields(Native(c.name));
        // Width and height stay 9 and 7 even for orientation 6: the tag tells viewers to turn the
        // picture, and the rows are not moved.
        EXPECT_EQ(fields.bits, c.depth);
        EXPECT_EQ(fields.width, 9);
        EXPECT_EQ(fields.height, 7);
        EXPECT_EQ(fields.orientation, c.orientation);
        const auto tiffinfo = lvtest::RunTool("tiffinfo " + lvtest::Quote(Native(c.name)));
        EXPECT_NE(tiffinfo.out.find("Bits/Sample: " + std::to_string(c.depth)), std::string::npos) << tiffinfo.out;

        TIFF* tif = TIFFOpen(Native(c.name).c_str(), "r");
        ASSERT_NE(tif, nullptr);
        // The size is in bytes, 27 or 54 here, so one buffer type serves both depths.
        std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tif)));
        for (int y = 0; y < 7; ++y)
        {
            // Rows are read in rising order, and a result other than 1 is a read error.
            ASSERT_EQ(TIFFReadScanline(tif, line.data(), static_cast<std::uint32_t>(y)), 1);
            for (int i = 0; i < 27; ++i)
            {
                const std::size_t at = static_cast<std::size_t>(y) * 27 + i;
                // Adding 32767 before the division rounds to the nearest code: 2670, which is 10 *
                // 257 + 100, gives 713617 / 65535 = 10. The products stay far below the range of
                // int.
                int expected;
                if (c.depth == 16)
                    expected = c.sixteenIn ? rgb16[at] : rgb8[at] * 257;
                else
                    expected = c.sixteenIn ? (rgb16[at] * 255 + 32767) / 65535 : rgb8[at];
                // libtiff hands out 16-bit samples in the machine's own byte order, so the line
                // can be read as native integers.
                const int got = c.depth == 16 ? reinterpret_cast<const std::uint16_t*>(line.data())[i] : line[i];
                ASSERT_EQ(got, expected) << "row " << y << " sample " << i;
            }
        }
        TIFFClose(tif);
    }
    // A depth other than 8 or 16 is refused, and so is an orientation past 8, the last one TIFF
    // defines.
    FImageDestination destination(Url("x.tif"), Type::kTIFF);
    EXPECT_FALSE(destination.SetDepth(12));
    EXPECT_FALSE(destination.SetOrientation(9));
}

TEST_F(ImageDestinationTest, TallPicturesAreRenderedInStripsInTheirOrder)
{
    // Every row differs, and 600 rows take several strips.
    const int w = 40, h = 600;
    Bytes rgb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Red repeats after 256 rows, so green adds 60 for each block of 256. With x at most
            // 39 the blocks cannot overlap: rows 0, 256 and 512 share red 0 but start green at 0,
            // 60 and 120. A strip written in the wrong place therefore shows.
            std::uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
            p[0] = static_cast<std::uint8_t>(y % 256);
            p[1] = static_cast<std::uint8_t>(y / 256 * 60 + x);
            p[2] = static_cast<std::uint8_t>(255 - y % 200);
        }
    const auto picture = FFilterImage::FromPixels8(w, h, 3, rgb.data(), std::size_t(w) * 3, FImagingColorSpace::SRGB());
    // Rendered in strips, and written from the stored rows.
    for (bool sixteen : {false, true})
        for (bool render : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "sixteen " << sixteen << " render " << render);
            FImageDestination destination(Url("tall.tif"), Type::kTIFF);
            // Without this the stored rows would be written as they are, since picture and output
            // are both sRGB, and the strips would go untested.
            destination.SetAlwaysRender(render);
            ASSERT_TRUE(destination.AddImage(picture, sixteen, 3));
            EXPECT_EQ(destination.WritesStoredPixels(), !render);
            ASSERT_TRUE(destination.Finalize()) << destination.Error();
            TIFF* tif = TIFFOpen(Native("tall.tif").c_str(), "r");
            ASSERT_NE(tif, nullptr);
            std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tif)));
            // The largest difference is collected and checked once, instead of one assertion for
            // each of the 72,000 samples.
            int worst = 0;
            for (int y = 0; y < h; ++y)
            {
                ASSERT_EQ(TIFFReadScanline(tif, line.data(), static_cast<std::uint32_t>(y)), 1);
                // The lines are compared as bytes for both values of `sixteen`, as that flag sets
                // the depth of the rendering and the file stays at 8 bits.
                for (int i = 0; i < w * 3; ++i)
                    worst = std::max(worst, std::abs(int(line[i]) - int(rgb[std::size_t(y) * w * 3 + i])));
            }
            TIFFClose(tif);
            EXPECT_LE(worst, 1) << "the same space gives the stored pixels back";
        }
}

// The file with the writing time of its EXIF and TIFF dates blanked.
Bytes WithoutWritingTime(Bytes file)
{
    const auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
    // "YYYY:MM:DD HH:MM:SS"
    const char* shape = "dddd:dd:dd dd:dd:dd";
    // Written as i + 19 <= size because size - 19 would wrap around for a file shorter than 19
    // bytes.
    for (std::size_t i = 0; i + 19 <= file.size(); ++i)
    {
        bool match = true;
        for (std::size_t k = 0; k < 19 && match; ++k)
            match = shape[k] == 'd' ? digit(file[i + k]) : file[i + k] == std::uint8_t(shape[k]);
        // The digits are overwritten in place, so length and offsets stay the same and the rest of
        // the file can still be compared byte by byte.
        if (match)
            std::fill_n(file.begin() + std::ptrdiff_t(i), 19, std::uint8_t('0'));
    }
    return file;
}

// Writing stored rows directly is a shortcut that must not be visible in the file. Each picture is
// written once by each road, and apart from the writing time the two files must be identical.
TEST_F(ImageDestinationTest, StoredPixelsInTheOutputSpaceWriteTheSameFileAsTheirRendering)
{
    // Odd sizes, noise over the whole range of both depths.
    const int w = 37, h = 23;
    const Bytes noise8 = lvtest::NoiseRGB(w, h, 5);
    const Bytes noiseLow = lvtest::NoiseRGB(w, h, 6);
    std::vector<std::uint16_t> noise16(noise8.size());
    // One noise picture fills the high byte and another the low one, so 16-bit samples are not
    // just widened 8-bit values.
    for (std::size_t i = 0; i < noise16.size(); ++i)
        noise16[i] = static_cast<std::uint16_t>(noise8[i] << 8 | noiseLow[i]);
    // Both ends of the range and the edge of rounding are set by hand: 128 * 255 + 32767 is 65407,
    // just short of 65535, so it gives 0, while 129 would give 1.
    noise16[0] = 0;
    noise16[1] = 65535;
    noise16[2] = 128;  // rounds down to 0 in 8 bits
    const struct
    {
        Type type;
        int depth;
        const char* name;
    } outputs[] = {{Type::kJPEG, 8, "same.jpg"}, {Type::kTIFF, 8, "same8.tif"}, {Type::kTIFF, 16, "same16.tif"}};
    for (FColorSpace space : {kColorSpaceSRGB, kColorSpaceAdobeRGB, kColorSpaceROMMRGB})
        for (bool source16 : {false, true})
        {
            const auto image = source16 ? FFilterImage::FromPixels16(w, h, 3, noise16.data(), std::size_t(w) * 6,
                                                                     FImagingColorSpace::Builtin(space))
                                        : FFilterImage::FromPixels8(w, h, 3, noise8.data(), std::size_t(w) * 3,
                                                                    FImagingColorSpace::Builtin(space));
            ASSERT_TRUE(image);
            for (const auto& output : outputs)
                for (bool sixteenRender : {false, true})
                {
                    SCOPED_TRACE(testing::Message() << output.name << " space " << int(space) << " source16 "
                                                    << source16 << " render16 " << sixteenRender);
                    // Indexed by `render`: 0 holds the file from the stored rows and 1 the
                    // rendered one. Both are written under the same name, so the first must be
                    // read into memory before the second replaces it.
                    Bytes files[2];
                    for (bool render : {false, true})
                    {
                        FImageDestination destination(Url(output.name), output.type);
                        ASSERT_TRUE(destination.SetColorSpace(space));
                        ASSERT_TRUE(destination.SetDepth(output.depth));
                        destination.SetAlwaysRender(render);
                        ASSERT_TRUE(destination.AddImage(image, sixteenRender, 3));
                        // Confirms that the two roads were really taken; otherwise the comparison
                        // could match a file with itself.
                        EXPECT_EQ(destination.WritesStoredPixels(), !render);
                        ASSERT_TRUE(destination.Finalize()) << destination.Error();
                        files[render] = WithoutWritingTime(lvtest::ReadFileBytes(Native(output.name)));
                    }
                    // Two files that could not be read would be empty and equal.
                    ASSERT_FALSE(files[0].empty());
                    EXPECT_TRUE(files[0] == files[1]) << "the stored rows and the rendering differ";
                }
        }

    // Pixels of another space, or not stored, are rendered.
    const auto srgb = FFilterImage::FromPixels8(w, h, 3, noise8.data(), std::size_t(w) * 3, FImagingColorSpace::SRGB());
    // The stored numbers mean other colours in Adobe RGB, so copying them under that profile would
    // be wrong and the picture has to be rendered.
    FImageDestination adobe(Url("other.tif"), Type::kTIFF);
    ASSERT_TRUE(adobe.SetColorSpace(kColorSpaceAdobeRGB));
    ASSERT_TRUE(adobe.AddImage(srgb, false));
    EXPECT_FALSE(adobe.WritesStoredPixels());
    FImageDestination pixmap(Url("pixmap.tif"), Type::kTIFF);
    // The pixmap type wants a mutable pointer although its rows are only handed over for writing
    // to the file.
    FPixmapTemplate<FPixelClass24RGB> rows(const_cast<std::uint8_t*>(noise8.data()), w, h, w * 3);
    ASSERT_TRUE(pixmap.AddPixmap(rows));
    EXPECT_FALSE(pixmap.WritesStoredPixels());
}

TEST_F(ImageDestinationTest, PropertiesReachTheFile)
{
    FPropList props(nullptr, "props");
    // The two property names must end up as the standard Software and Model tags in both file
    // types.
    props.AddPropPair("rpSoftware", "LumiVane 2.1");
    props.AddPropPair("CAMMODEL", "TORVA KR2");
    for (Type type : {Type::kJPEG, Type::kTIFF})
    {
        const std::string name = type == Type::kJPEG ? "p.jpg" : "p.tif";
        FImageDestination destination(Url(name), type);
        // The destination is given a pointer, and the list outlives each destination made in the
        // loop.
        destination.SetProperties(&props);
        ASSERT_TRUE(destination.AddImage(DestinationPicture(16, 16), type == Type::kTIFF));
        ASSERT_TRUE(destination.Finalize()) << destination.Error();
        const auto tool = lvtest::RunTool("exiftool -s3 -Software -Model " + lvtest::Quote(Native(name)));
        // exiftool prints the values in the order asked for, so the whole output can be compared
        // at once, including that nothing else was printed.
        EXPECT_EQ(tool.out, "LumiVane 2.1\nTORVA KR2\n") << name;
    }
}

TEST_F(ImageDestinationTest, FailuresComeBackAsFalse)
{
    // Finalize without an image must fail with a message, not leave an empty file reported as
    // success.
    FImageDestination nothing(Url("none.jpg"), Type::kJPEG);
    EXPECT_FALSE(nothing.Finalize()) << "no image added";
    EXPECT_FALSE(nothing.Error().empty());

    FImageDestination missingFolder(Url("no-such-folder/out.tif"), Type::kTIFF);
    // Adding the image succeeds even though the folder does not exist; the failure comes from
    // Finalize, and its message must name the path.
    ASSERT_TRUE(missingFolder.AddImage(DestinationPicture(8, 8), false));
    EXPECT_FALSE(missingFolder.Finalize());
    EXPECT_NE(missingFolder.Error().find("no-such-folder"), std::string::npos) << missingFolder.Error();

    // A full disk refuses the rows: the failure is not swallowed.
    for (Type type : {Type::kJPEG, Type::kTIFF})
    {
        // /dev/full can be opened, but writes to it fail for lack of space. The error therefore
        // appears while data is written or flushed, later than in the missing folder case.
        FImageDestination full(DestinationURLText(lvtest::DiskURL("/dev/full")), type);
        ASSERT_TRUE(full.AddImage(DestinationPicture(64, 64), false));
        EXPECT_FALSE(full.Finalize());
    }
    // The pixmap has no rows at all, so it must be turned down by its pixel class before any pixel
    // is read.
    FPixmapTemplate<FPixelClass32ARGB> argb(nullptr, 1, 1, 4);
    EXPECT_FALSE(nothing.AddPixmap(argb)) << "only 24 and 48-bit RGB rows";
}
} // namespace
