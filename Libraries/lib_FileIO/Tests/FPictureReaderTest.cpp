// The picture reader: every TIFF layout libtiff reads, the eight
// orientations of JPEG and TIFF files, reductions, facts and failures.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "FPictureReader.h"
#include "FPropList.h"
#include "Support/JPEGTestSupport.h"
#include "Support/OrientationFixtures.h"
#include "Support/TiffTestSupport.h"

using namespace tifftest;
using namespace orientationfixtures;

namespace
{
using PictureBytes = std::vector<unsigned char>;

struct RGB
{
    // Channels are int, not unsigned char, so the differences taken in Near can go below zero
    // before std::abs.
    int r, g, b;
};

// The reader's picture as 8-bit R, G, B, with the orientation it applies.
PictureBytes ReadRGB(FPictureReader& reader, int& columns, int& rows)
{
    FPixmap::Type stored = 0;
    reader.GetDimensions(columns, rows, stored);
    // The size comes from the reader, after its orientation and reduction. The 0xCD fill leaves
    // bytes the reader never writes at 205, so a skipped row shows up as wrong colour rather than
    // as plausible black or white.
    PictureBytes out(static_cast<std::size_t>(columns) * rows * 3, 0xCD);
    // The pixmap is laid over the vector's own storage with a stride of exactly columns * 3. At
    // depends on that: its index has no room for row padding.
    FPixmapTemplate<FPixelClass24RGB> pixmap(out.data(), columns, rows, columns * 3);
    reader.ReadImage(pixmap);
    return out;
}

// There is no bounds check, so x and y must lie inside the picture and columns must be the value
// ReadRGB gave for these bytes. With 32 columns, (20, 4) starts at byte (4 * 32 + 20) * 3 = 444.
RGB At(const PictureBytes& rgb, int columns, int x, int y)
{
    const unsigned char* p = rgb.data() + (static_cast<std::size_t>(y) * columns + x) * 3;
    return {p[0], p[1], p[2]};
}

// The tolerance is inclusive and applies to each channel separately; 0 demands an exact match.
bool Near(RGB a, RGB b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string Text(RGB c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

class FPictureReaderTest : public TiffTest
{
protected:
    // Writes the bytes through the file path but returns the URL form of the same name, which is
    // what the reader is opened with. Tests that reuse a name rely on the earlier content being
    // replaced.
    FUnicodeStr PutBytes(const std::string& name, const PictureBytes& bytes)
    {
        lvtest::WriteFileBytes(Path(name), bytes);
        return FileURL(name);
    }
    // The variant reads as libtiff's RGBA interface reads it, whole and
    // reduced.
    void CheckVariant(const TiffVariant& variant);
};

TEST_F(FPictureReaderTest, EveryTiffLayoutReadsAsLibtiffReadsIt)
{
    for (const TiffVariant& variant : TiffVariants())
    {
        SCOPED_TRACE(variant.name);
        // The try sits inside the loop so that a layout which throws is recorded as a failure
        // under its own name and the remaining layouts still run.
        try
        {
            CheckVariant(variant);
        }
        catch (const FException& e)
        {
            ADD_FAILURE() << e.What() << ": " << e.Why();
        }
    }
}

// A separate void method because a failed ASSERT returns from the function it is in: here that
// ends one layout, whereas in the test body it would end the whole loop.
void FPictureReaderTest::CheckVariant(const TiffVariant& variant)
{
    {
        ASSERT_TRUE(WriteForeignTiff(Path("variant.tif"), variant.fixture));
        std::uint32_t width = 0, height = 0;
        const PictureBytes expected = LibtiffRGBOverWhite(Path("variant.tif"), width, height);
        ASSERT_FALSE(expected.empty());
        FPictureReader reader(FileURL("variant.tif").GetUnicodeString());
        EXPECT_EQ(reader.GetFacts().format, FPictureReader::Format::TIFF);
        EXPECT_EQ(reader.GetFacts().width, 32);
        EXPECT_EQ(reader.GetFacts().height, 24);
        int columns = 0, rows = 0;
        const PictureBytes got = ReadRGB(reader, columns, rows);
        // The size must hold before the comparison goes on: the loop below runs over 32 * 24 * 3 =
        // 2304 bytes and indexes the reference with the same i.
        ASSERT_EQ(columns, 32);
        ASSERT_EQ(rows, 24);
        // Only the largest difference is kept, so a bad layout gives one failure instead of one
        // for each byte.
        int worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
        EXPECT_LE(worst, 2);
        // A reduced read of every layout gives the reduced size.
        reader.SetReduction(2);
        // The reduction counts halvings: 2 turns 32 by 24 into 8 by 6. The same reader has already
        // delivered the full picture, so this also needs a second read to work. Only the size is
        // compared, not the pixels.
        const PictureBytes quarter = ReadRGB(reader, columns, rows);
        EXPECT_EQ(columns, 8);
        EXPECT_EQ(rows, 6);
    }
}

TEST_F(FPictureReaderTest, AlphaIsLaidOverWhite)
{
    for (const TiffVariant& variant : TiffVariants())
    {
        if (std::string(variant.name) != "RGBA 8, unassociated alpha")
            continue;
        ASSERT_TRUE(WriteForeignTiff(Path("alpha.tif"), variant.fixture));
        FPictureReader reader(FileURL("alpha.tif").GetUnicodeString());
        int columns = 0, rows = 0;
        const PictureBytes got = ReadRGB(reader, columns, rows);
        // Opaque, half covered (40, 180, 60 at 128) and transparent quarters.
        EXPECT_TRUE(Near(At(got, columns, 4, 4), {200, 40, 40}, 1)) << Text(At(got, columns, 4, 4));
        // Covered 128/255 over white: red is 40 * 128/255 + 255 * 127/255, about 20 + 127 = 147;
        // green and blue come to 217 and 157 the same way.
        EXPECT_TRUE(Near(At(got, columns, 20, 4), {147, 217, 157}, 2)) << Text(At(got, columns, 20, 4));
        EXPECT_TRUE(Near(At(got, columns, 20, 20), {255, 255, 255}, 0)) << Text(At(got, columns, 20, 20));
        return;
    }
    // Reached only if no variant carries the name searched for, so renaming it fails the test
    // instead of letting it pass without checking anything.
    ADD_FAILURE() << "no alpha variant";
}

TEST_F(FPictureReaderTest, CmykGoesThroughItsEmbeddedProfileElsePlainly)
{
    ForeignTiff cmyk;
    cmyk.width = 16;
    cmyk.height = 8;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    cmyk.samples = 4;
    cmyk.rowsPerStrip = 4;
    // Samples run cyan, magenta, yellow, black. The left eight columns are full cyan only, the
    // right eight black at 128 only.
    cmyk.sample = [](std::uint32_t x, std::uint32_t, std::uint32_t s) -> std::uint32_t {
        return x < 8 ? (s == 0 ? 255 : 0) : (s == 3 ? 128 : 0);
    };
    ASSERT_TRUE(WriteForeignTiff(Path("plain.tif"), cmyk));
    // The same fixture is written again with just the profile added, so a difference between the
    // two readings comes from the profile.
    cmyk.iccProfile = MakeFlatCmykProfile(50.0);
    ASSERT_FALSE(cmyk.iccProfile.empty());
    ASSERT_TRUE(WriteForeignTiff(Path("profiled.tif"), cmyk));

    FPictureReader plain(FileURL("plain.tif").GetUnicodeString());
    int columns = 0, rows = 0;
    const PictureBytes plainPixels = ReadRGB(plain, columns, rows);
    // Full cyan is plainly (0, 255, 255); half black a mid grey.
    EXPECT_TRUE(Near(At(plainPixels, columns, 2, 2), {0, 255, 255}, 1)) << Text(At(plainPixels, columns, 2, 2));
    // Without a profile, black 128 and no other ink leaves 255 - 128 = 127 in every channel.
    EXPECT_TRUE(Near(At(plainPixels, columns, 12, 2), {127, 127, 127}, 1)) << Text(At(plainPixels, columns, 12, 2));

    // The profile makes every ink the grey of lightness 50 (sRGB 119); its
    // CMYK profile no longer describes the pixels given.
    FPictureReader profiled(FileURL("profiled.tif").GetUnicodeString());
    EXPECT_TRUE(profiled.GetFacts().profile.empty());
    const PictureBytes profiledPixels = ReadRGB(profiled, columns, rows);
    // One point in each ink half, the second also in the lower strip, since strips are four rows
    // high. The plain conversion gives these halves different colours; here both must come out the
    // same grey.
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{12, 6}})
        EXPECT_TRUE(Near(At(profiledPixels, columns, x, y), {119, 119, 119}, 3))
            << Text(At(profiledPixels, columns, x, y));
}

TEST_F(FPictureReaderTest, EachOrientationIsShownUprightInBothFormats)
{
    // The sides differ so that an exchange of width and height is visible, and both are even so
    // that the halved size is exact.
    constexpr int kWidth = 48, kHeight = 32;
    for (const bool tiff : {false, true})
        for (int orientation = 0; orientation <= 8; ++orientation)
        {
            SCOPED_TRACE(std::string(tiff ? "TIFF " : "JPEG ") + std::to_string(orientation));
            const std::string name = tiff ? "turned.tif" : "turned.jpg";
            if (tiff)
                ASSERT_TRUE(WriteQuarterTiff(Path(name), kWidth, kHeight, orientation));
            else
                PutBytes(name, QuarterJpeg(kWidth, kHeight, orientation));

            FPictureReader reader(FileURL(name).GetUnicodeString());
            const FPictureReader::Facts& facts = reader.GetFacts();
            EXPECT_EQ(facts.orientation, orientation);
            // Orientations 5 to 8 exchange rows and columns: for 6 the 48 by 32 file is reported
            // as 32 by 48, while storedWidth stays 48. Value 0, outside the eight that TIFF
            // defines, must be reported as 0 and keep its sides.
            const bool swapped = orientation >= 5;
            EXPECT_EQ(facts.width, swapped ? kHeight : kWidth);
            EXPECT_EQ(facts.height, swapped ? kWidth : kHeight);
            EXPECT_EQ(facts.storedWidth, kWidth);
            int columns = 0, rows = 0;
            const PictureBytes upright = ReadRGB(reader, columns, rows);
            ASSERT_EQ(columns, facts.width);
            ASSERT_EQ(rows, facts.height);
            // The helper answers with an empty string when the corners are right, so on failure
            // the comparison prints its text.
            EXPECT_EQ(CheckUprightCorners(orientation, columns, rows,
                                          [&](int x, int y) {
                                              const RGB c = At(upright, columns, x, y);
                                              return Colour{c.r, c.g, c.b};
                                          },
                                          6),
                      "");

            // Asked for the rows as stored, the reader leaves them so, at a
            // reduction too.
            FPictureReader stored(FileURL(name).GetUnicodeString());
            // Orientation 1 means rows as they lie, so no turn is made whatever the file says. A
            // fresh reader keeps these settings apart from the read above.
            stored.SetAppliedOrientation(1);
            stored.SetReduction(1);
            const PictureBytes half = ReadRGB(stored, columns, rows);
            // The sides stay 24 by 16 even for orientations 5 to 8, because the exchange belongs
            // to the turn that was switched off.
            ASSERT_EQ(columns, kWidth / 2);
            ASSERT_EQ(rows, kHeight / 2);
            EXPECT_EQ(CheckUprightCorners(1, columns, rows,
                                          [&](int x, int y) {
                                              const RGB c = At(half, columns, x, y);
                                              return Colour{c.r, c.g, c.b};
                                          },
                                          6),
                      "");
        }
}

TEST_F(FPictureReaderTest, FactsOfAJpegFile)
{
    const PictureBytes profile = MakeIccProfile(400);
    PictureBytes stream = QuarterJpeg(16, 16, 6);
    // The profile in two numbered chunks.
    for (int chunk = 2; chunk >= 1; --chunk)
    {
        // An ICC segment opens with this zero-terminated identifier, then the chunk's number
        // counted from 1, then the number of chunks.
        PictureBytes payload = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
        payload.push_back(static_cast<unsigned char>(chunk));
        payload.push_back(2);
        // Chunk 1 carries bytes 0 to 199 and chunk 2 bytes 200 to 399, so the profile must hold at
        // least 400 bytes.
        payload.insert(payload.end(), profile.begin() + (chunk - 1) * 200, profile.begin() + chunk * 200);
        // Each segment goes in directly after the start marker, ahead of those already there.
        // Inserting chunk 2 first therefore leaves the chunks in the file as 1, 2.
        stream = lvtest::InsertMarkerAfterSOI(stream, 0xE2, payload);
    }
    FPictureReader reader(PutBytes("facts.jpg", stream).GetUnicodeString());
    const FPictureReader::Facts& facts = reader.GetFacts();
    EXPECT_EQ(facts.format, FPictureReader::Format::JPEG);
    EXPECT_EQ(facts.profile, profile);
    EXPECT_EQ(facts.depth, 8);
    EXPECT_EQ(facts.storedComponents, 3);
    EXPECT_TRUE(facts.hasTiffFields);
    EXPECT_TRUE(reader.GetExifThumbnail().empty());

    // A grey JPEG file is given in any colour class.
    const PictureBytes grey = lvtest::EncodeDirect(lvtest::GradientGray(16, 8), 16, 8, 1, JCS_GRAYSCALE, 95);
    FPictureReader greyReader(PutBytes("grey.jpg", grey).GetUnicodeString());
    EXPECT_EQ(greyReader.GetFacts().storedComponents, 1);
    EXPECT_FALSE(greyReader.GetFacts().hasTiffFields);
    int columns = 0, rows = 0;
    const PictureBytes rgb = ReadRGB(greyReader, columns, rows);
    const RGB pixel = At(rgb, columns, 5, 3);
    // Equality is exact, with no tolerance: the single grey component has to be spread unchanged
    // over all three channels.
    EXPECT_EQ(pixel.r, pixel.g);
    EXPECT_EQ(pixel.g, pixel.b);
}

TEST_F(FPictureReaderTest, FailuresAreThrownOneWay)
{
    const FUnicodeStr missing = FileURL("missing.tif");
    // The constructor alone must throw here, and the whole message is compared, including the URL
    // just as it was passed in.
    EXPECT_EQ(WhyOf<FExceptionFileNotFound>([&] { FPictureReader reader(missing.GetUnicodeString()); }),
              std::string("PictureReader: Cannot open file '") + missing.GetASCIIString() + "'");

    // Not a picture, a TIFF cut in half, a JPEG whose header is
    // cut off, and a layout no road reads: the program's one read failure.
    PutBytes("text.jpg", PictureBytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
    ForeignTiff big;
    big.width = 64;
    big.height = 64;
    ASSERT_TRUE(WriteForeignTiff(Path("cut.tif"), big));
    PictureBytes cut = lvtest::ReadFileBytes(Path("cut.tif"));
    // The file is first written whole, then read back, halved and stored under the same name, so
    // its beginning is still that of a real TIFF.
    cut.resize(cut.size() / 2);
    PutBytes("cut.tif", cut);
    PictureBytes header = QuarterJpeg(16, 16, 0);
    header.resize(40);
    PutBytes("header.jpg", header);
    ForeignTiff unknown;
    unknown.extraSamples = {EXTRASAMPLE_UNSPECIFIED};
    ASSERT_TRUE(WriteForeignTiff(Path("unknown.tif"), unknown));

    for (const char* name : {"text.jpg", "cut.tif", "header.jpg", "unknown.tif"})
    {
        SCOPED_TRACE(name);
        // Both opening and reading are inside the try, since a damaged file may be noticed at
        // either step. An exception of another type is not caught here and fails the test.
        try
        {
            FPictureReader reader(FileURL(name).GetUnicodeString());
            int columns = 0, rows = 0;
            ReadRGB(reader, columns, rows);
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const FExceptionPictureRead& e)
        {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // test for the prefix; the rest of the message is left open.
            EXPECT_EQ(std::string(e.Why()).rfind("PictureReader: '", 0), 0u) << e.Why();
        }
    }
    // A pixmap smaller than the picture.
    PutBytes("small.jpg", QuarterJpeg(16, 16, 6));
    FPictureReader reader(FileURL("small.jpg").GetUnicodeString());
    PictureBytes pixels(16 * 15 * 3);
    // Fifteen rows for a picture of sixteen. The reader must refuse before writing, as row sixteen
    // would land past the 720 bytes of the vector. It is built outside the EXPECT_THROW, so the
    // exception has to come from ReadImage.
    FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), 16, 15, 48);
    EXPECT_THROW(reader.ReadImage(pixmap), FExceptionPictureRead);
}
} // namespace
