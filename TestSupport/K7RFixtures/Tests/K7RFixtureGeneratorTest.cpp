// The K7R fixture generator: the header and directory bytes are checked
// against the offsets of the file format written out here by hand, so the
// program's reader is never tested only against the program's writer; the
// pictures and blocks are read back through the reader and compared with
// the scene.
#include "K7RCalibration.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "K7RScene.h"

#include "FBrkbImageReader.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "Support/FileTestSupport.h"
#include "Support/JPEGTestSupport.h"
#include "Support/K7RCamFileScrambler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace lvtest
{
namespace
{
// There is no bounds check: the caller must know that four bytes follow `at`.
uint32_t U32(const Bytes& b, size_t at)
{
    return LE32(b.data() + at);
}

// Takes exactly n bytes, zeros included, so a comparison with a four-letter tag covers the whole
// field.
std::string Text(const Bytes& b, size_t at, size_t n)
{
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

// A zero-terminated label field of 32 bytes.
std::string Label(const Bytes& b, size_t at)
{
    const char* p = reinterpret_cast<const char*>(b.data() + at);
    // The limit of 32 keeps a label that fills its field, with no terminating zero, from running
    // on into the next field.
    return std::string(p, strnlen(p, 32));
}

struct DirEntry
{
    uint32_t offset;
    uint32_t length;
    std::string type;
};

// Finds the directory the way a reader has to, from the offset in the file's last four bytes. It
// uses EXPECT because gtest's ASSERT macros need a function returning void, so reading goes on
// after a mismatch.
std::vector<DirEntry> Directory(const Bytes& file, uint32_t& directoryOffset)
{
    directoryOffset = U32(file, file.size() - 4);
    EXPECT_EQ(Text(file, directoryOffset, 4), "SECd");
    EXPECT_EQ(U32(file, directoryOffset + 4), 0x00020000u);
    const uint32_t count = U32(file, directoryOffset + 8);
    // The directory must fill the rest of the file exactly: 12 bytes of heading, 12 for each entry
    // and the closing offset. Six sections, for example, make 12 + 72 + 4 = 88 bytes.
    EXPECT_EQ(file.size(), directoryOffset + 12 + 12 * size_t{count} + 4);
    std::vector<DirEntry> entries;
    for (uint32_t i = 0; i < count; ++i)
    {
        const size_t at = directoryOffset + 12 + 12 * size_t{i};
        entries.push_back({U32(file, at), U32(file, at + 4), Text(file, at + 8, 4)});
    }
    return entries;
}

class K7RFixtureTest : public DiskFolderTest
{
protected:
    // Writes the recipe and returns the whole file as bytes. The default name is the one the
    // reader tests open afterwards, and loops over recipes reuse it, so each pass must finish with
    // its file before the next call.
    Bytes Make(const K7RRecipe& recipe, const std::string& name = "f.k7r")
    {
        K7RFixtureGenerator::Write(recipe, Native(name));
        return ReadFileBytes(Native(name));
    }
};

struct ImageExpectation
{
    uint32_t imageType;
    uint32_t format;
    uint32_t columns;
    uint32_t rows;
    uint32_t rowSize;
};

// Lists the images in the order the file must hold them: main image, dark frame, previews. The
// directory test compares by index, so the order of the pushes here is itself part of what is
// checked.
std::vector<ImageExpectation> ExpectedImages(const K7RRecipe& r)
{
    std::vector<ImageExpectation> images;
    const uint32_t c = r.rawSize.columns, rows = r.rawSize.rows;
    // Rows are padded to a multiple of four bytes. The default 336 columns take 2016 bytes and
    // need no padding, while 5 columns of 6 bytes would go from 30 to 32.
    if (r.mainImage == K7RRecipe::MainImage::Raw)
        images.push_back({1, 0, c, rows, (c * 6 + 3) / 4 * 4});
    else
        images.push_back({3, 29, c, rows, (c * 6 + 3) / 4 * 4});
    if (r.darkFrame)
        images.push_back({0, 0, c, rows, (c * 6 + 3) / 4 * 4});
    for (const auto& p : r.previews)
        images.push_back({2, 3, p.columns, p.rows, (p.columns * 3 + 3) / 4 * 4});
    return images;
}
}  // namespace

TEST_F(K7RFixtureTest, HeaderAndDirectoryBytesFollowTheFormat)
{
    std::vector<std::string> names = K7RRecipe::Names();
    // This relies on the full-size bench recipe being the last of Names(). A name added after it
    // would be replaced here instead, and the large file would be written.
    names.back() = "F-bench-216x240";  // the full-size bench file belongs to the benchmarks
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        K7RRecipe recipe = K7RRecipe::ByName(name);
        if (recipe.container != K7RRecipe::Container::K7R)
            continue;
        // A 2.0 header has no place for slots, and its branch below expects zeros from byte 40 on.
        // For the other versions two slots are set, the first and the sixth, so that the spacing
        // of the types and of the values is tested as well as their start.
        if (recipe.version != K7RRecipe::kVersion2_0)
        {
            recipe.SetSlot(0, 2, 0.25f);
            recipe.SetSlot(5, 7, 1.5f);
        }
        // A value other than the default shows that the field is carried through and not just left
        // at zero.
        recipe.markBits = 0x81;
        const Bytes file = Make(recipe);

        // Header.
        EXPECT_EQ(Text(file, 0, 4), "BRKb");
        EXPECT_EQ(U32(file, 4), recipe.version);
        EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 24), Bytes(recipe.uniqueId.begin(), recipe.uniqueId.end()));
        EXPECT_EQ(U32(file, 24), 0x81u);
        EXPECT_EQ(U32(file, 28), recipe.headerSize.columns);
        EXPECT_EQ(U32(file, 32), recipe.headerSize.rows);
        EXPECT_EQ(U32(file, 36), name == "F-rot90" ? 90u : 0u);
        switch (recipe.version)
        {
        // Two labels of 32 bytes from 40 on put the slot types at 104, one byte each, so slot 5 is
        // at 109. The values follow at 136, four bytes each, which puts slot 5 at 136 + 20 = 156
        // and the end of the header at 264.
        case K7RRecipe::kVersion2_3:
            EXPECT_EQ(Label(file, 40), "Daylight");
            EXPECT_EQ(Label(file, 72), "Standard");
            EXPECT_EQ(file[104], 2);
            EXPECT_EQ(file[109], 7);
            EXPECT_EQ(U32(file, 136), 0x3E800000u);  // 0.25f
            EXPECT_EQ(U32(file, 156), 0x3FC00000u);  // 1.5f
            break;
        // Without the colour-mode label everything after the first label moves up by 32: types at
        // 72, values at 104. The header then ends at 232, and the space up to the first section at
        // 264 must be zero.
        case K7RRecipe::kVersion2_2:
            EXPECT_EQ(Label(file, 40), "Daylight");
            EXPECT_EQ(file[72], 2);
            EXPECT_EQ(file[77], 7);
            EXPECT_EQ(U32(file, 104), 0x3E800000u);
            EXPECT_EQ(U32(file, 124), 0x3FC00000u);
            for (size_t i = 232; i < 264; ++i)
                EXPECT_EQ(file[i], 0) << i;
            break;
        default:
            for (size_t i = 40; i < 264; ++i)
                EXPECT_EQ(file[i], 0) << i;
        }

        // Directory: the sections one after another from 264 on.
        uint32_t directoryOffset = 0;
        const std::vector<DirEntry> entries = Directory(file, directoryOffset);
        const std::vector<ImageExpectation> images = ExpectedImages(recipe);
        const size_t camfiles = size_t{recipe.encodedCalibration} + size_t{recipe.plainCalibration};
        // The one beyond images and calibration blocks is the property section. This has to be an
        // ASSERT, because the checks below index the entries by these counts; a failure ends the
        // test for the remaining recipes too.
        ASSERT_EQ(entries.size(), images.size() + camfiles + 1);
        // Each section must start where the one before it ended, and the last must end where the
        // directory starts, so gaps and overlaps both show up.
        uint32_t next = 264;
        for (size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ(entries[i].offset, next) << i;
            next = entries[i].offset + entries[i].length;
        }
        EXPECT_EQ(next, directoryOffset);

        for (size_t i = 0; i < images.size(); ++i)
        {
            const DirEntry& e = entries[i];
            const ImageExpectation& x = images[i];
            EXPECT_EQ(e.type, "IMAG");
            EXPECT_EQ(Text(file, e.offset, 4), "SECi");
            EXPECT_EQ(U32(file, e.offset + 4), 0x00020000u);
            EXPECT_EQ(U32(file, e.offset + 8), x.imageType) << i;
            EXPECT_EQ(U32(file, e.offset + 12), x.format) << i;
            EXPECT_EQ(U32(file, e.offset + 16), x.columns) << i;
            EXPECT_EQ(U32(file, e.offset + 20), x.rows) << i;
            EXPECT_EQ(U32(file, e.offset + 24), x.rowSize) << i;
            // A section is 28 bytes of heading plus the padded rows: the default raw gives 28 +
            // 2016 * 256 = 516124.
            EXPECT_EQ(e.length, 28 + x.rowSize * x.rows) << i;
        }

        // Calibration: scrambled behind "FCEb" with the format's key sequence, then the plain copy.
        const Bytes payload = recipe.CalibrationBytes();
        // The scrambled block comes straight after the images. The test counts on each K7R recipe
        // in the list having `encodedCalibration` set; without it this index would point at
        // another section.
        const DirEntry& encoded = entries[images.size()];
        EXPECT_EQ(encoded.type, "CAMF");
        EXPECT_EQ(Text(file, encoded.offset, 4), "SECc");
        EXPECT_EQ(U32(file, encoded.offset + 8), 2u);
        // The 12 extra bytes are the tag at 16, the word at 20 and the key at 24; the scrambled
        // payload starts at 28.
        EXPECT_EQ(U32(file, encoded.offset + 12), payload.size() + 12);
        EXPECT_EQ(Text(file, encoded.offset + 16, 4), "FCEb");
        EXPECT_EQ(U32(file, encoded.offset + 20), 0x00010000u);
        const Bytes scrambled(file.begin() + encoded.offset + 28, file.begin() + encoded.offset + 28 + payload.size());
        // Scramble is given the stored bytes and the key found in the file, and must return the
        // payload; the key is never taken from the generator.
        EXPECT_EQ(K7RCamFileScrambler::Scramble(scrambled, U32(file, encoded.offset + 24)), payload);
        if (recipe.plainCalibration)
        {
            const DirEntry& plain = entries[images.size() + 1];
            EXPECT_EQ(U32(file, plain.offset + 8), 0u);
            // The plain copy has no tag or key in front, so its payload starts at 16 and not at
            // 28.
            EXPECT_EQ(Bytes(file.begin() + plain.offset + 16, file.begin() + plain.offset + 16 + payload.size()),
                      payload);
        }
        EXPECT_EQ(entries.back().type, "PROP");
        EXPECT_EQ(Text(file, entries.back().offset, 4), "SECp");
        EXPECT_EQ(U32(file, entries.back().offset + 8), recipe.properties.size());
    }
}

// Runs the two kinds of main image through the program's reader. Expected values come from a
// K7RScene built on the same recipe, so the file is compared with the computed picture and not
// with anything the generator returned.
TEST_F(K7RFixtureTest, PicturesAndBlocksReadBackAsTheSceneDescribes)
{
    for (const char* name : {"F-basic", "F-darksub"})
    {
        SCOPED_TRACE(name);
        const K7RRecipe recipe = K7RRecipe::ByName(name);
        const K7RScene scene(recipe);
        Make(recipe);
        FBrkbImageReader reader(URL("f.k7r").GetUnicodeString());
        // The image indexes used below (0 for the main image, then the dark frame if there is one,
        // then the previews) hold only if this count is right.
        ASSERT_EQ(reader.CountImageSections(), ExpectedImages(recipe).size());

        // The main image and the dark frame, pixel for pixel.
        const uint32_t columns = recipe.rawSize.columns, rows = recipe.rawSize.rows;
        // One buffer serves both main image types and later the dark frame. It is indexed without
        // row padding, which fits because the default row of 2016 bytes is already a multiple of
        // four.
        std::vector<uint16_t> pixels(size_t{columns} * rows * 3);
        FSize size;
        FPixmap::Type type = 0;
        BrkbImageType imageType = 0;
        reader.GetImageDimensions(0, size, type, imageType);
        const bool raw = recipe.mainImage == K7RRecipe::MainImage::Raw;
        EXPECT_EQ(type, raw ? 15 : 16);
        EXPECT_EQ(imageType, raw ? 1u : 3u);
        EXPECT_EQ(size.m_h, int(columns));
        EXPECT_EQ(size.m_v, int(rows));
        if (raw)
        {
            FPixmapTemplate<FPixelClass48RGB> pixmap(pixels.data(), int(columns), int(rows), 0);
            ASSERT_TRUE(reader.GetImage(0, pixmap, nullptr, nullptr));
        }
        else
        {
            FPixmapTemplate<FPixelClass48SRGB> pixmap(pixels.data(), int(columns), int(rows), 0);
            ASSERT_TRUE(reader.GetImage(0, pixmap, nullptr, nullptr));
        }
        // Mismatches are counted and reported once; an EXPECT for each sample could print up to
        // 336 * 256 * 3 = 258048 failures.
        size_t mismatches = 0;
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < columns; ++x)
                for (int c = 0; c < 3; ++c)
                {
                    // The buffer is unsigned, so the signed sample is cast to the same bits: a
                    // difference of -3 is compared as 65533.
                    const uint16_t want = raw ? scene.Raw(x, y, c) : uint16_t(scene.DarkSubtracted(x, y, c));
                    mismatches += pixels[(size_t{y} * columns + x) * 3 + c] != want;
                }
        EXPECT_EQ(mismatches, 0u);
        if (recipe.darkFrame)
        {
            // This overwrites the main image in `pixels`, so it must stay after the comparison
            // above. Two samples are checked here: a shield corner in red and the first hot pixel
            // in green.
            FPixmapTemplate<FPixelClass48RGB> pixmap(pixels.data(), int(columns), int(rows), 0);
            ASSERT_TRUE(reader.GetImage(1, pixmap, nullptr, nullptr));
            EXPECT_EQ(pixels[0], scene.Dark(0, 0, 0));
            const auto hot = scene.HotPixels()[0];
            EXPECT_EQ(pixels[(size_t{hot.y} * columns + hot.x) * 3 + 1], scene.Dark(hot.x, hot.y, 1));
        }

        // The larger preview.
        const unsigned preview = recipe.darkFrame ? 3 : 2;
        // With a dark frame the images are main 0, dark 1, small preview 2, large preview 3;
        // without one the large preview moves to 2.
        reader.GetImageDimensions(preview, size, type, imageType);
        ASSERT_EQ(size.m_h, 320);
        EXPECT_EQ(type, 7);
        EXPECT_EQ(imageType, 2u);
        std::vector<uint8_t> rgb(320 * 240 * 3);
        FPixmapTemplate<FPixelClass24RGB> previewPixmap(rgb.data(), 320, 240, 0);
        ASSERT_TRUE(reader.GetImage(preview, previewPixmap, nullptr, nullptr));
        // Spot check of the blue sample at column 200, row 100. Rows are 960 bytes, so no padding
        // enters the index.
        EXPECT_EQ(rgb[(100 * 320 + 200) * 3 + 2], scene.Preview(320, 240, 200, 100, 2));

        // The calibration block decodes to the payload, reported as type 1.
        ASSERT_EQ(reader.CountCamFileSections(), 1u);
        unsigned blockSize = 0;
        BrkbCamFileType blockType{};
        reader.GetCamFileInfo(0, blockSize, blockType);
        EXPECT_EQ(blockType, BRKB_CAMFILE_CAMB);
        // The buffer takes the size the reader reports, so the comparison below also fails if that
        // size still counts the 12 bytes in front of the payload.
        Bytes block(blockSize);
        EXPECT_EQ(reader.GetCamFile(0, block.data(), blockSize, nullptr, nullptr), blockSize);
        EXPECT_EQ(block, recipe.CalibrationBytes());

        FPropList props(nullptr, "p");
        reader.GetProperties(&props);
        EXPECT_EQ(props.GetStrPropValue("CAMMODEL", "").GetASCIIString(), std::string("TORVA KR24"));
        EXPECT_EQ(props.GetStrPropValue("LENSFRANGE", "").GetASCIIString(), std::string("17 to 70"));
        EXPECT_EQ(props.GetStrPropValue("ISO", "").GetASCIIString(), std::string("100"));
    }
}

// Checks the scene itself, without a file, at ISO 100 and at a higher ISO. The tolerances are
// compared with noise that is bounded and seeded, so a pass or a failure repeats on each run.
TEST(K7RScene, ShieldsAreDarkPatchesDistinctAndNothingFlat)
{
    for (const char* name : {"F-basic", "F-hiso"})
    {
        SCOPED_TRACE(name);
        const K7RRecipe recipe = K7RRecipe::ByName(name);
        const K7RScene scene(recipe);
        const K7RScene::Rect exposed = scene.Exposed();
        EXPECT_EQ(exposed.right - exposed.left, recipe.headerSize.columns);
        EXPECT_EQ(exposed.bottom - exposed.top, recipe.headerSize.rows);

        // Noise never goes beyond about 3.46 deviations, so with the default 2.0 a shield sample
        // is at most 7 from black, well inside this limit of 12.
        const double darkLimit = 6 * recipe.darkNoiseSigma;
        for (uint32_t y = 0; y < recipe.rawSize.rows; ++y)
            for (uint32_t x = 0; x < recipe.rawSize.columns; ++x)
            {
                if (exposed.Contains(x, y))
                    continue;
                for (int c = 0; c < 3; ++c)
                    ASSERT_LE(std::abs(int(scene.Raw(x, y, c)) - recipe.blackLevel), darkLimit) << x << "," << y;
            }

        // Every exposed row has many distinct values; the clipped patch is at white.
        for (uint32_t y = exposed.top; y < exposed.bottom; y += 17)
        {
            // Rows through the patches are the hard case: at 320 columns the patches leave 80
            // columns of gradient, and at ISO 800 the red ramp spans just 300 levels.
            std::set<uint16_t> values;
            for (uint32_t x = exposed.left; x < exposed.right; ++x)
                values.insert(scene.Raw(x, y, 0));
            EXPECT_GT(values.size(), 40u) << y;
        }
        const K7RScene::Rect clipped = scene.Patch(K7RScene::kClippedPatch);
        EXPECT_EQ(scene.Raw(clipped.left, clipped.top, 1), recipe.whiteLevel);

        // The grey patch is neutral, its noise about the recipe's.
        const K7RScene::Rect grey = scene.Patch(K7RScene::kGreyPatch);
        // Sum and sum of squares are gathered in one pass; the variance is then the mean of the
        // squares less the square of the mean.
        double sum = 0, squares = 0, n = 0;
        for (uint32_t y = grey.top; y < grey.bottom; ++y)
            for (uint32_t x = grey.left; x < grey.right; ++x)
            {
                const double v = scene.Raw(x, y, 1);
                sum += v;
                squares += v * v;
                ++n;
            }
        // The scene's light as a camera at the recipe's ISO records it.
        const double scale = 100.0 / recipe.ISO();
        const double mean = sum / n;
        // The grey signal of 1200 gives 64 + 1200 = 1264 at ISO 100 and 64 + 150 = 214 at ISO 800,
        // with the default black level.
        EXPECT_NEAR(mean, recipe.blackLevel + 1200 * scale, 3 * recipe.noiseSigma);
        EXPECT_NEAR(std::sqrt(squares / n - mean * mean), recipe.noiseSigma, 0.2 * recipe.noiseSigma);
        // Six colour patches, each with its own strongest channel pattern.
        std::set<std::vector<bool>> patterns;
        for (int i = 0; i < 6; ++i)
        {
            const K7RScene::Rect p = scene.Patch(i);
            std::vector<bool> strong;
            // The threshold is the grey level, between the strong components (2200 or 2400) and
            // the weak ones (300). Red gives (1, 0, 0) and cyan (0, 1, 1). Both sides scale with
            // the ISO: at 800 the levels are about 339 and 102 around 214.
            for (int c = 0; c < 3; ++c)
                strong.push_back(scene.Raw((p.left + p.right) / 2, (p.top + p.bottom) / 2, c) >
                                 recipe.blackLevel + 1200 * scale);
            patterns.insert(strong);
        }
        EXPECT_EQ(patterns.size(), 6u);

        // Hot pixels stand out in the raw and in the dark frame alike.
        for (const K7RScene::Point& hot : scene.HotPixels())
        {
            EXPECT_TRUE(exposed.Contains(hot.x, hot.y));
            // Green depends on the row alone, so the neighbour to the right has the same signal
            // and differs by noise and the excess of 1500, which leaves ample room above 1000.
            EXPECT_GT(scene.Raw(hot.x, hot.y, 1), scene.Raw(hot.x + 1, hot.y, 1) + 1000);
            EXPECT_GT(scene.Dark(hot.x, hot.y, 1), recipe.blackLevel + 1000);
            // The excess is in both images and cancels. What remains is the noise of four samples,
            // at most about 55 with the default deviations, under the limit of 60.
            EXPECT_NEAR(scene.DarkSubtracted(hot.x, hot.y, 1), scene.DarkSubtracted(hot.x + 1, hot.y, 1),
                        10 * recipe.noiseSigma);
        }
    }
}

// A builder set on the recipe must supply both calibration blocks. The recipe with a plain copy is
// used so that the scrambled and the plain path are each read back.
TEST_F(K7RFixtureTest, APayloadBuilderReplacesTheOpaqueBlock)
{
    K7RRecipe recipe = K7RRecipe::ByName("F-plaincal");
    recipe.calibrationPayload = [](const K7RRecipe& r) {
        Bytes bytes = {'F', 'C', 'M', 'b'};
        // A byte taken from the recipe shows that the builder is called with it; the default seed
        // 20240611 gives 227.
        bytes.push_back(static_cast<uint8_t>(r.seed));
        return bytes;
    };
    Make(recipe);
    FBrkbImageReader reader(URL("f.k7r").GetUnicodeString());
    ASSERT_EQ(reader.CountCamFileSections(), 2u);
    for (unsigned n = 0; n < 2; ++n)
    {
        unsigned size = 0;
        BrkbCamFileType type{};
        reader.GetCamFileInfo(n, size, type);
        EXPECT_EQ(type, n == 0 ? BRKB_CAMFILE_CAMB : BrkbCamFileType(0));
        Bytes block(size);
        reader.GetCamFile(n, block.data(), size, nullptr, nullptr);
        EXPECT_EQ(block, recipe.CalibrationBytes());
    }
}

// The recipe's container makes Write produce a JPEG, which is decoded and compared with Preview,
// then opened with the djpeg tool as a second opinion.
TEST_F(K7RFixtureTest, TheJpegRecipeIsTheScenesPreviewAsAJpeg)
{
    const K7RRecipe recipe = K7RRecipe::ByName("F-jpeg");
    const K7RScene scene(recipe);
    const Bytes file = Make(recipe, "f.jpg");
    const DecodedImage decoded = DecodeDirect(file);
    // These stop the test on a wrong size, because the loop below writes into a buffer sized from
    // the decoded picture.
    ASSERT_EQ(decoded.width, 320);
    ASSERT_EQ(decoded.height, 240);
    ASSERT_EQ(decoded.components, 3);
    Bytes want(decoded.pixels.size());
    for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 320; ++x)
            for (int c = 0; c < 3; ++c)
                want[(size_t{y} * 320 + x) * 3 + c] = scene.Preview(320, 240, x, y, c);
    // Quality 90 keeps a smooth scene close; the patches' edges move most.
    double sum = 0;
    for (size_t i = 0; i < want.size(); ++i)
        sum += std::abs(int(want[i]) - int(decoded.pixels[i]));
    // This is a mean over 230400 samples, so single samples at the edges may be off by much more
    // than 2.
    EXPECT_LT(sum / double(want.size()), 2.0);

    // The first 15 bytes are the PNM heading, "P6", the size and the maximum, with no pixels. A
    // shell pipe returns the status of its last command, so it is the text that shows djpeg could
    // read the file.
    const ToolResult djpeg = RunTool("djpeg -pnm " + Quote(Native("f.jpg")) + " | head -c 15");
    ASSERT_EQ(djpeg.status, 0);
    EXPECT_EQ(djpeg.out.substr(0, 11), "P6\n320 240\n");

    // A JPEG file holds one picture, so a second preview has nowhere to go and Validate must
    // refuse it.
    K7RRecipe two = recipe;
    two.previews.push_back({16, 16});
    EXPECT_THROW(two.Validate(), std::invalid_argument);
}

TEST(K7RRecipe, TheISOIsTheNumberOfItsProperty)
{
    // The value counts only if the whole text is a positive, finite number: "800x" falls back to
    // 100 instead of being read as 800, and so does "1e999", which is too large for a double.
    const std::pair<const char*, double> cases[] = {{"800", 800.0}, {"100", 100.0}, {"1600", 1600.0},
                                                    {"", 100.0},    {"abc", 100.0}, {"-5", 100.0},
                                                    {"0", 100.0},   {"800x", 100.0}, {"1e999", 100.0}};
    for (const auto& [text, iso] : cases)
    {
        K7RRecipe r = K7RRecipe::ByName("F-basic");
        r.SetProperty("ISO", text);
        EXPECT_EQ(r.ISO(), iso) << '"' << text << '"';
    }
    K7RRecipe none = K7RRecipe::ByName("F-basic");
    // A missing property is a separate case from the empty text tested above.
    none.properties.clear();
    EXPECT_EQ(none.ISO(), 100.0);
    EXPECT_EQ(K7RRecipe::ByName("F-hiso").ISO(), 800.0);
}

TEST(K7RRecipe, NamesSizesAndRefusals)
{
    EXPECT_EQ(K7RRecipe::ByName("F-bench").rawSize.columns, 5472u);
    const K7RRecipe small = K7RRecipe::ByName("F-bench-2304x1536");
    EXPECT_EQ(small.rawSize.rows, 1536u);
    // The raw side less the shields of 8 columns at the left and right.
    EXPECT_EQ(small.headerSize.columns, 2304u - 16);
    EXPECT_NE(K7RRecipe::ByName("F-basic").uniqueId, K7RRecipe::ByName("F-rot90").uniqueId);
    EXPECT_EQ(K7RRecipe::ByName("F-hiso").properties[0], (std::pair<std::string, std::string>("ISO", "800")));
    EXPECT_EQ(K7RRecipe::ByName("F-preview390").previews[0].rows, 390u);
    EXPECT_EQ(K7RRecipe::ByName("F-preview391").previews[0].rows, 391u);
    EXPECT_THROW(K7RRecipe::ByName("F-nothing"), std::invalid_argument);
    // 215 is one below kMinRawSide, and the next name lacks its row count; both must throw and not
    // fall back to some default size.
    EXPECT_THROW(K7RRecipe::ByName("F-bench-215x300"), std::invalid_argument);
    EXPECT_THROW(K7RRecipe::ByName("F-bench-300x"), std::invalid_argument);
    K7RRecipe r = K7RRecipe::ByName("F-v20");
    // The 2.0 header has no label field, so a white balance could not be stored; Validate refuses
    // it instead of letting it be dropped.
    r.whiteBalance = "Cloudy";
    EXPECT_THROW(r.Validate(), std::invalid_argument);
}

// Runs the command-line tool as a separate process and checks its files and exit status. The
// expected header and calibration bytes are computed in this process, so tool and library must
// agree.
TEST_F(K7RFixtureTest, CommandWritesTheRecipeOrRefuses)
{
    const std::string tool = LV_K7R_FIXTURE_TOOL;
    ToolResult result = RunTool(Quote(tool) + " F-rot90 " + Quote(Native("r.k7r")));
    ASSERT_EQ(result.status, 0);
    const Bytes file = ReadFileBytes(Native("r.k7r"));
    const Bytes header = K7RFixtureGenerator::HeaderBytes(K7RRecipe::ByName("F-rot90"));
    EXPECT_EQ(Bytes(file.begin(), file.begin() + header.size()), header);

    result = RunTool(Quote(tool) + " F-bench " + Quote(Native("b.k7r")) + " 240x216");
    EXPECT_EQ(result.status, 0);
    FBrkbImageReader reader(URL("b.k7r").GetUnicodeString());
    // The size argument replaces the bench recipe's raw size: 240 columns less two shields of 8
    // leave 224. The 216 rows are the least allowed.
    EXPECT_EQ(reader.GetExpectedImageSize().m_h, 224);

    result = RunTool(Quote(tool) + " --camfile " + Quote(Native("x.cam")));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadFileBytes(Native("x.cam")), K7RCalibration::MinimalBytes(K7RRecipe::ByName("F-basic")));

    // A folder whose name is not ASCII: its UTF-8 name is the one written into.
    const std::string folder = Native("F\xC3\xAAte \xE2\x9C\x93");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    result = RunTool(Quote(tool) + " F-rot90 " + Quote(folder + "/r.k7r"));
    EXPECT_EQ(result.status, 0) << result.out;
    const Bytes inFolder = ReadFileBytes(folder + "/r.k7r");
    // Without this a short file would make the range below run past the end of the vector.
    ASSERT_GE(inFolder.size(), header.size());
    EXPECT_EQ(Bytes(inFolder.begin(), inFolder.begin() + header.size()), header);

    // The exit status tells the failures apart: 1 for a recipe that does not exist, 2 for missing
    // arguments. The expected messages are kept out of the test log.
    EXPECT_EQ(RunTool(Quote(tool) + " F-nothing " + Quote(Native("n.k7r")) + " 2>/dev/null").status, 1);
    EXPECT_EQ(RunTool(Quote(tool) + " 2>/dev/null").status, 2);
}
}  // namespace lvtest
