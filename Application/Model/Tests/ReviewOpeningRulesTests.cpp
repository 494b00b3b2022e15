/*
 * Checks the rules for opening a picture to view it: the size to ask for, the crop under the
 * loupe, the noise reduction switch and the pixel passes that fill the screen. The sizing and
 * switch rules run through tables of inputs and wanted results. The pixel tests build on one
 * another: single-row or separate calls give the reference, and the banded or one-pass results
 * must equal it. Pixels go in as bytes in the order A, R, G, B.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "DoThreadedPix.h"
#include "FPropList.h"
#include "ReviewOpeningRules.h"

namespace review_opening_rules_tests
{
namespace R = ReviewOpeningRules;

// The view's sides lose their fraction instead of being rounded, so 799.9 x 599.7 gives 799 x 599.
// The result is not fitted to the picture's proportions: 3000 x 2000 in a view of 800 x 600 asks
// for exactly 800 x 600.
TEST(ReviewOpeningRules, OutputSizeIsTheImagesWhenTheViewIsWideEnoughElseTheViews)
{
    struct Case
    {
        int w, h;
        double viewW, viewH;
        int outW, outH;
    };
    const Case cases[] = {
        {640, 480, 800, 600, 640, 480},
        {800, 600, 800, 600, 800, 600},
        {3000, 2000, 800, 600, 800, 600},
        {3000, 2000, 799.9, 599.7, 799, 599},
    };
    for (const Case& c : cases)
    {
        const R::OutputSize s = R::OpeningOutputSize(c.w, c.h, c.viewW, c.viewH);
        EXPECT_EQ(s.width, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.outH) << c.w << "x" << c.h;
    }
}

TEST(ReviewOpeningRules, OutputSizeCountsTheViewInDevicePixels)
{
    // A view of 800 x 600 points on a screen of two pixels to a point is
    // 1600 x 1200 pixels: the picture is asked for in them, never beyond the
    // image's own size.
    struct Case
    {
        int w, h;
        double viewW, viewH, ratio;
        int outW, outH;
    };
    // The ratio is applied before the fraction is dropped: 799.9 * 2 = 1599.8 gives 1599, where
    // cutting first would give 1598.
    const Case cases[] = {
        {3000, 2000, 800, 600, 2.0, 1600, 1200},
        {1600, 1200, 800, 600, 2.0, 1600, 1200},
        {1200, 900, 800, 600, 2.0, 1200, 900},
        {3000, 2000, 799.9, 599.7, 2.0, 1599, 1199},
        {3000, 2000, 800, 600, 1.5, 1200, 900},
        {3000, 2000, 800, 600, 1.0, 800, 600},
    };
    for (const Case& c : cases)
    {
        const R::OutputSize s = R::OpeningOutputSize(c.w, c.h, c.viewW, c.viewH, c.ratio);
        EXPECT_EQ(s.width, c.outW) << c.w << "x" << c.h << " at " << c.ratio;
        EXPECT_EQ(s.height, c.outH) << c.w << "x" << c.h << " at " << c.ratio;
    }
}

// An absent property counts as 1024, each side for itself, but one that is present must read as a
// number from 1 to 32767. One bad side refuses the whole size.
TEST(ReviewOpeningRules, ImageSizeFromPropertiesRefusesSidesOutsideTheEnginesLimit)
{
    struct Case
    {
        const char* cols;  // null: absent
        const char* rows;
        bool ok;
        int w, h;
    };
    // The long run of nines is too big for a 64-bit integer; it must be refused, not wrapped into
    // the range.
    const Case cases[] = {
        {"4000", "3000", true, 4000, 3000},
        {nullptr, nullptr, true, 1024, 1024},
        {"90", nullptr, true, 90, 1024},
        {"32767", "1", true, 32767, 1},
        {"0", "600", false, 0, 0},
        {"40000", "600", false, 0, 0},
        {"32768", "600", false, 0, 0},
        {"800", "-5", false, 0, 0},
        {"800", "abc", false, 0, 0},
        {"99999999999999999999999", "600", false, 0, 0},
    };
    for (const Case& c : cases)
    {
        FPropList props(nullptr, "P");
        if (c.cols)
            props.AddPropPair("COLS", c.cols);
        if (c.rows)
            props.AddPropPair("ROWS", c.rows);
        const auto size = R::ImageSizeFromProperties(props);
        SCOPED_TRACE(std::string(c.cols ? c.cols : "-") + " " + (c.rows ? c.rows : "-"));
        ASSERT_EQ(size.has_value(), c.ok);
        if (size)
        {
            EXPECT_EQ(size->width, c.w);
            EXPECT_EQ(size->height, c.h);
        }
    }
}

TEST(ReviewOpeningRules, LoupeCropIsCutAtTheImageAndEmptyCropsAskNothing)
{
    struct Case
    {
        FRectF rect;
        // Left, top, right and bottom, the last two being one past the last pixel. The ends come
        // from position plus size: 100.7 + 150.5 = 251.2 gives 251, where adding the cut values
        // would give 250. A start below 0 moves to 0 while its end stays, so -10 + 300 gives 290.
        // A rect that starts at x = 1000 or y = 800 is already outside and gives no crop.
        std::optional<R::Crop> crop;
    };
    // W x H 1000 x 800.
    const Case cases[] = {
        {{-10, -10, 300, 300}, R::Crop{0, 0, 290, 290}},
        {{900, 700, 300, 300}, R::Crop{900, 700, 1000, 800}},
        {{100.7, 200.2, 150.5, 150.5}, R::Crop{100, 200, 251, 350}},
        {{1000, 100, 300, 300}, std::nullopt},
        {{100, 800, 300, 300}, std::nullopt},
        {{-400, 100, 300, 300}, std::nullopt},
        {{5000, 6000, 300, 300}, std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rect.x) + "," + std::to_string(c.rect.y));
        EXPECT_EQ(R::LoupeCrop(c.rect, 1000, 800), c.crop);
    }
    // The crop and the image rect count rows from opposite edges: y is the image's height less the
    // crop's bottom, 800 - 800 = 0 here and 800 - 290 = 510 for the second crop.
    const FRectF r = R::LoupeImageRect(R::Crop{900, 700, 1000, 800}, 800);
    EXPECT_EQ(r.x, 900);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 100);
    EXPECT_EQ(r.height, 100);
    const FRectF r2 = R::LoupeImageRect(R::Crop{0, 0, 290, 290}, 800);
    EXPECT_EQ(r2.y, 510);
}

// Both conditions must hold: a raw file, and an ISO text that reads as 400 or more. A leading
// space is skipped, and a blank or empty text disables the setting.
TEST(ReviewOpeningRules, NoiseReductionIsEnabledOnlyForRawFilesFromIso400)
{
    struct Case
    {
        bool raw;
        std::u16string iso;
        bool disabled;
    };
    const Case cases[] = {
        {true, u"400", false}, {true, u"800", false}, {true, u" 1600", false}, {true, u"399", true},
        {true, u"200", true},  {true, u" ", true},    {true, u"", true},       {false, u"800", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(R::NoiseReductionDisabled(c.raw, c.iso), c.disabled)
            << c.raw << " " << std::string(c.iso.begin(), c.iso.end());
    // The codes do not rise with the index, so each one is pinned by itself.
    EXPECT_EQ(R::SettingModeFor(0), 974586);
    EXPECT_EQ(R::SettingModeFor(1), 962000);
    EXPECT_EQ(R::SettingModeFor(2), 969421);
}

TEST(ReviewOpeningRules, WarningCopyPaintsClippedPixelsAndLeavesTheSourceAlone)
{
    // Three pixels A, R, G, B: black (a shadow), white (a highlight), mid grey.
    std::vector<std::uint8_t> bytes = {255, 0, 0, 0, 255, 255, 255, 255, 255, 128, 128, 128};
    const std::vector<std::uint8_t> before = bytes;
    FPixmap_Display source(bytes.data(), 3, 1, 12);
    R::WarningCopy copy;
    const FUiColor shadow{100, 130, 255, 255}, highlight{220, 0, 0, 255};
    // With limits of 10 and 250, the 0s of the black pixel take the shadow's 100, 130, 255 and the
    // 255s of the white one the highlight's 220, 0, 0. The 128s lie between and are copied.
    R::MakeWarningCopy(source, 10, 250, shadow, highlight, copy);
    ASSERT_NE(copy.pixmap, nullptr);
    // The pixmap points into the copy's own buffer, so it is usable only until that buffer is
    // freed or reallocated.
    EXPECT_EQ(copy.pixmap->GetBuffer(), copy.buffer.data());
    EXPECT_EQ(bytes, before);
    const std::vector<std::uint8_t> want = {255, 100, 130, 255, 255, 220, 0, 0, 255, 128, 128, 128};
    EXPECT_EQ(copy.buffer, want);
    // A new copy replaces the old one's buffer.
    R::MakeWarningCopy(source, -1, 256, shadow, highlight, copy);
    // No byte value reaches -1 or 256, so these limits paint nothing and the copy equals the
    // source.
    EXPECT_EQ(copy.buffer, before);
}

TEST(ReviewOpeningRules, ScreenWordsGoFromAppleRgbToSrgbAndKeepAlpha)
{
    // White and black stay; a mid grey changes (the two spaces' curves
    // differ); alpha comes from the input.
    std::vector<std::uint8_t> argb = {255, 255, 255, 255, 200, 0, 0, 0, 255, 128, 128, 128, 0, 0, 0, 0};
    std::vector<std::uint32_t> words;
    ASSERT_TRUE(R::ScreenWords(argb.data(), 2, 2, 8, words));
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0], 0xFFFFFFFFu);
    EXPECT_EQ(words[1], 0xC8000000u);
    const std::uint32_t grey = words[2];
    EXPECT_EQ(grey >> 24, 0xFFu);
    // The low byte is blue. The test asks only that it moved away from 128 and that red still
    // equals it, so the exact result of the conversion is not pinned.
    EXPECT_NE(grey & 0xFF, 128u) << std::hex << grey;
    EXPECT_EQ((grey >> 16) & 0xFF, grey & 0xFF) << "grey stays grey";
    EXPECT_FALSE(R::ScreenWords(nullptr, 2, 2, 8, words));
}
// Pictures tall enough to be cut into row bands give, row for row, what each
// row gives alone (a band's edges lose or repeat no row), and a reused
// buffer of the same size gives what a fresh one does.
TEST(ReviewOpeningRules, BandedPixelsMatchTheRowsTakenOneByOne)
{
    constexpr int kCols = 3;
    const int heights[] = {1, 127, 128, 200, 1031};
    const FUiColor shadow{100, 130, 255, 255}, highlight{220, 0, 0, 255};
    // Packed rows, and rows of 12 bytes of pixels and 4 of padding.
    for (const std::size_t kRowBytes : {std::size_t{12}, std::size_t{16}})
    for (const int rows : heights)
    {
        // The pattern adds 7 per row modulo 256, so a row's bytes come back only after 256 rows,
        // and a row lost or doubled at a band's edge shows. The 0xEE left in the padding shows up
        // if it is read as a pixel.
        std::vector<std::uint8_t> argb(kRowBytes * rows, 0xEE);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < kCols; ++x)
                for (int c = 0; c < 4; ++c)
                    argb[y * kRowBytes + x * 4 + c] = static_cast<std::uint8_t>((y * 7 + x * 50 + c * 90) & 0xFF);

        std::vector<std::uint32_t> screen;
        ASSERT_TRUE(R::ScreenWords(argb.data(), kCols, rows, kRowBytes, screen)) << rows;
        // Plain words into rows of 5 words: the two words past the pixels stay.
        std::vector<std::uint32_t> plain(std::size_t(rows) * 5, 0xDEADBEEFu);
        R::PlainPixels(argb.data(), kCols, rows, kRowBytes, plain.data(), 5);
        FPixmap_Display source(argb.data(), kCols, rows, kRowBytes);
        R::WarningCopy copy;
        R::MakeWarningCopy(source, 40, 200, shadow, highlight, copy);
        R::WarningCopy reused;
        // Stands for an earlier picture's contents. The buffers are compared whole, so with rows
        // of 16 bytes the padding must match too.
        reused.buffer.assign(copy.buffer.size(), 0x55);
        R::MakeWarningCopy(source, 40, 200, shadow, highlight, reused);
        EXPECT_EQ(reused.buffer, copy.buffer) << rows << " rows of " << kRowBytes << " bytes";

        for (int y = 0; y < rows; ++y)
        {
            const std::uint8_t* row = argb.data() + y * kRowBytes;
            std::vector<std::uint32_t> one;
            // A single row cannot be cut further, so its result is a reference that no band edge
            // can disturb.
            ASSERT_TRUE(R::ScreenWords(row, kCols, 1, kRowBytes, one));
            // The cast relies on MakeWarningCopy leaving its source unwritten, which an earlier
            // test checks.
            FPixmap_Display rowSource(const_cast<std::uint8_t*>(row), kCols, 1, kRowBytes);
            R::WarningCopy rowCopy;
            R::MakeWarningCopy(rowSource, 40, 200, shadow, highlight, rowCopy);
            for (int x = 0; x < kCols; ++x)
            {
                ASSERT_EQ(screen[y * kCols + x], one[x]) << rows << " rows, row " << y << ", column " << x;
                // The first byte goes to the top. Row 0, column 0 holds 0, 90, 180 and 270 & 0xFF
                // = 14, which makes 0x005AB40E.
                const std::uint32_t word = (std::uint32_t{row[x * 4]} << 24) | (std::uint32_t{row[x * 4 + 1]} << 16) |
                                           (std::uint32_t{row[x * 4 + 2]} << 8) | row[x * 4 + 3];
                ASSERT_EQ(plain[y * 5 + x], word) << rows << " rows, row " << y << ", column " << x;
            }
            ASSERT_EQ(plain[y * 5 + 3], 0xDEADBEEFu) << rows << " rows, row " << y;
            ASSERT_EQ(plain[y * 5 + 4], 0xDEADBEEFu) << rows << " rows, row " << y;
            // The copy keeps the source's row length, so row y starts at y * kRowBytes.
            ASSERT_TRUE(std::equal(rowCopy.buffer.begin(), rowCopy.buffer.begin() + kCols * 4,
                                   copy.buffer.begin() + y * kRowBytes))
                << rows << " rows, row " << y;
        }
    }
}

// The one-pass pictures equal the separate ones: the plain words, the
// warning copy and the screen words of the warning copy (or of the pixmap
// without one), on band edges and padded rows, into rows with spare words.
TEST(ReviewOpeningRules, ShownPicturesInOnePassEqualTheSeparateOnes)
{
    constexpr int kCols = 3;
    const FUiColor shadow{100, 130, 255, 255}, highlight{220, 0, 0, 255};
    const R::WarningLimits limits{40, 200, shadow, highlight};
    FPixelProc2::FThreadedPixCrew crew;
    for (const std::size_t kRowBytes : {std::size_t{12}, std::size_t{16}})
        for (const int rows : {1, 127, 128, 200, 1031})
            for (const bool warn : {false, true})
            {
                std::vector<std::uint8_t> argb(kRowBytes * rows, 0xEE);
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < kCols; ++x)
                        for (int c = 0; c < 4; ++c)
                            argb[y * kRowBytes + x * 4 + c] =
                                static_cast<std::uint8_t>((y * 7 + x * 50 + c * 90) & 0xFF);
                FPixmap_Display source(argb.data(), kCols, rows, kRowBytes);

                R::WarningCopy separate;
                R::MakeWarningCopy(source, 40, 200, shadow, highlight, separate);
                // The screen picture shows the warning colours when there are limits; the plain
                // words below come from argb in both cases and never carry them.
                const std::uint8_t* shownBytes = warn ? separate.buffer.data() : argb.data();
                std::vector<std::uint32_t> screen;
                ASSERT_TRUE(R::ScreenWords(shownBytes, kCols, rows, kRowBytes, screen));
                std::vector<std::uint32_t> plain(std::size_t(rows) * kCols);
                R::PlainPixels(argb.data(), kCols, rows, kRowBytes, plain.data(), kCols);

                // The two targets have different row lengths, 5 and 4 words, so mixing them up
                // would put words in the wrong place.
                std::vector<std::uint32_t> onePlain(std::size_t(rows) * 5, 0xDEADBEEFu);
                std::vector<std::uint32_t> oneScreen(std::size_t(rows) * 4, 0xDEADBEEFu);
                R::ShownPictures out;
                out.plain = onePlain.data();
                out.plainWordsPerRow = 5;
                out.screen = oneScreen.data();
                out.screenWordsPerRow = 4;
                R::WarningCopy copy;
                copy.buffer.assign(7, 0x55);  // a reused buffer of another size
                // Null limits turn the warnings off, not a null copy: the copy is passed either
                // way, and its buffer is compared only when warn is true.
                ASSERT_TRUE(R::MakeShownPictures(source, out, warn ? &limits : nullptr, &copy, &crew));
                if (warn)
                {
                    EXPECT_EQ(copy.buffer, separate.buffer) << rows << " rows of " << kRowBytes;
                }
                for (int y = 0; y < rows; ++y)
                {
                    for (int x = 0; x < kCols; ++x)
                    {
                        ASSERT_EQ(onePlain[y * 5 + x], plain[y * kCols + x]) << rows << " rows, row " << y;
                        ASSERT_EQ(oneScreen[y * 4 + x], screen[y * kCols + x]) << rows << " rows, row " << y;
                    }
                    ASSERT_EQ(onePlain[y * 5 + 3], 0xDEADBEEFu);
                    ASSERT_EQ(oneScreen[y * 4 + 3], 0xDEADBEEFu);
                }
            }
    // No pixels, or no screen picture: nothing made.
    std::vector<std::uint32_t> words(4);
    R::ShownPictures out;
    out.screen = words.data();
    FPixmap_Display empty(nullptr, 2, 2, 8);
    // The target is set here, so the missing pixels alone cause the refusal; the last check has
    // pixels but no target.
    EXPECT_FALSE(R::MakeShownPictures(empty, out, nullptr, nullptr));
    std::vector<std::uint8_t> argb(16, 1);
    FPixmap_Display some(argb.data(), 2, 2, 8);
    EXPECT_FALSE(R::MakeShownPictures(some, R::ShownPictures{}, nullptr, nullptr));
}

// Every row is run once, by one band or another, on threads of the pass or
// on a kept crew that serves one picture after another.
TEST(ReviewOpeningRules, RowBandsCoverEveryRowOnce)
{
    FPixelProc2::FThreadedPixCrew crew;
    for (FPixelProc2::FThreadedPixCrew* kept : {static_cast<FPixelProc2::FThreadedPixCrew*>(nullptr), &crew})
        for (const int rows : {0, 1, 63, 128, 129, 640, 5000})
        {
            std::vector<std::atomic<int>> seen(static_cast<std::size_t>(rows));
            // Both ends of a band are inclusive, hence the <= in the loop. Bands may run at the
            // same time, so the counters are atomic. They are read right after the call, so
            // ForRowBands must not return before its last band has ended.
            R::ForRowBands(rows, [&](int first, int last) {
                for (int y = first; y <= last; ++y)
                    seen[static_cast<std::size_t>(y)].fetch_add(1);
            }, kept);
            for (int y = 0; y < rows; ++y)
                ASSERT_EQ(seen[static_cast<std::size_t>(y)].load(), 1)
                    << rows << " rows, row " << y << (kept ? ", kept crew" : "");
        }
}
} // namespace review_opening_rules_tests
