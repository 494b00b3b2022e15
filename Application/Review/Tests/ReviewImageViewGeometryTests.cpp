#include <gtest/gtest.h>

#include "ReviewImageViewGeometry.h"

namespace
{
namespace G = ReviewImageViewGeometry;

void ExpectRect(const FRectF& actual, const FRectF& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-9) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-9) << what;
}

TEST(ReviewImageViewGeometry, LayoutFitsCentresOrKeepsTheOffset)
{
    struct Case
    {
        const char* what;
        FSizeF image;
        FPointF offset;
        int mode;
        FRectF drawn;
        double scale;
    };
    const FRectF bounds{0, 0, 400, 300};
    const Case cases[] = {
        {"wide, centred", {800, 400}, {0, 0}, 0, {0, 50, 400, 200}, 2.0},
        {"wide, mode 1", {800, 400}, {0, 0}, 1, {0, 0, 400, 200}, 2.0},
        {"tall, centred", {300, 600}, {0, 0}, 0, {125, 0, 150, 300}, 2.0},
        {"offset, mode 1", {760, 290}, {20, 10}, 1, {20, 10, 380, 145}, 2.0},
        // Centring uses the whole bounds, not the bounds less the offset.
        {"offset, centred", {760, 290}, {20, 10}, 0, {20, 77.5, 380, 145}, 2.0},
    };
    for (const Case& c : cases)
    {
        const G::Layout layout = G::ImageLayout(c.image, bounds, c.offset, c.mode);
        ExpectRect(layout.drRect, c.drawn, c.what);
        EXPECT_DOUBLE_EQ(layout.scale, c.scale) << c.what;
    }
    // An image side of 0, or no room: nothing drawn, nothing to divide by.
    for (FSizeF image : {FSizeF{0, 300}, FSizeF{400, 0}})
    {
        const G::Layout layout = G::ImageLayout(image, bounds, {}, 0);
        EXPECT_TRUE(layout.drRect.IsEmpty());
        EXPECT_FALSE(layout.Valid());
        EXPECT_FALSE(G::GrayPointPick({10, 10}, layout, image, false, 0));
        EXPECT_FALSE(G::LoupeRequestRect({10, 10}, layout, image, 400, 1));
        EXPECT_EQ(G::ReadoutSampleCount({10, 10}, layout, image), 0);
    }
    EXPECT_FALSE(G::ImageLayout({800, 400}, bounds, {400, 0}, 0).Valid());
}

TEST(ReviewImageViewGeometry, LoupeShowsItsSideInImagePixelsAndRawCountsFullSizePixels)
{
    // A 600 × 300 JPEG drawn 1:1 at the origin.
    const G::Layout oneToOne = G::ImageLayout({600, 300}, {0, 0, 600, 300}, {}, 0);
    ExpectRect(G::JTLoupeSource({100, 100}, oneToOne, 1), {25, 25, 150, 150}, "ratio 1");
    ExpectRect(G::JTLoupeSource({100, 100}, oneToOne, 2), {62.5, 62.5, 75, 75}, "ratio 2");
    ExpectRect(G::LoupeRect({100, 100}), {25, 25, 150, 150}, "square");
    // The warning image is enlarged around the mouse: the pixel under it stays.
    ExpectRect(G::JTWarningLoupeDestination({100, 100}, oneToOne, {600, 300}, 2), {-100, -100, 1200, 600}, "warning");

    // A raw image shown at 600 of its 2400 pixels: the loupe magnifies full-size
    // pixels, so it takes a quarter as many shown pixels.
    ExpectRect(G::RawLoupeSource({100, 100}, oneToOne, {600, 300}, 2400, 1), {81.25, 81.25, 37.5, 37.5}, "raw");
    // Its full-resolution request covers 300 / ratio full-size pixels, from
    // the top-left corner.
    for (int ratio : {1, 2, 3})
    {
        const auto request = G::LoupeRequestRect({100, 100}, oneToOne, {600, 300}, 2400, ratio);
        ASSERT_TRUE(request);
        EXPECT_DOUBLE_EQ(request->width, 300.0 / ratio);
        EXPECT_DOUBLE_EQ(request->x, 400 - 150.0 / ratio);
        EXPECT_DOUBLE_EQ(request->y, 800 - 150.0 / ratio);
    }
}

TEST(ReviewImageViewGeometry, FullResolutionLoupeImageIsPlacedOnItsRegionAndCutAtEdges)
{
    // 2400 pixels shown 600 points wide in a frame of 600: k = 0.25.
    const G::Layout layout = G::ImageLayout({600, 300}, {0, 0, 600, 300}, {}, 0);
    const auto draw = G::RawFullResolutionLoupe({100, 100}, layout, 2400, 600, {250, 250, 300, 300}, {300, 300}, 1);
    ASSERT_TRUE(draw);
    ExpectRect(draw->source, {400 - 75 - 250, 400 - 75 - 250, 150, 150}, "source");
    ExpectRect(draw->destination, {25, 25, 150, 150}, "destination");
    // A loupe image of 100 × 40 pixels (cut at the left and bottom edges),
    // mouse in the left and bottom halves: drawn at its size, moved right and up.
    const auto cut = G::RawFullResolutionLoupe({10, 10}, layout, 2400, 600, {0, 0, 100, 40}, {100, 40}, 1);
    ASSERT_TRUE(cut);
    ExpectRect(cut->destination, {-65 + 50, -65 + 110, 100, 40}, "cut");
    // Not larger than the frame: the shown image is enough.
    EXPECT_FALSE(G::RawFullResolutionLoupe({100, 100}, layout, 600, 600, {}, {300, 300}, 1));
}

TEST(ReviewImageViewGeometry, LoupeMagnifiesInTheScreensPixelsAtTwoPixelsToAPoint)
{
    // A 1200 × 600 JPEG drawn 1:1 on a screen of two pixels to a point:
    // 600 × 300 points. The loupe's 150 points are 300 screen pixels.
    const double pixelRatio = 2.0;
    const G::Layout oneToOne = G::ImageLayout({1200, 600}, {0, 0, 600, 300}, {}, 0);
    struct Case
    {
        int ratio;
        double side;  // image pixels across the loupe
    };
    for (const Case c : {Case{1, 300}, Case{2, 150}, Case{3, 100}})
    {
        EXPECT_DOUBLE_EQ(G::LoupeSide(c.ratio, pixelRatio), c.side) << c.ratio;
        // Around the pixel under the mouse (200, 200).
        ExpectRect(G::JTLoupeSource({100, 100}, oneToOne, c.ratio, pixelRatio),
                   {200 - c.side / 2, 200 - c.side / 2, c.side, c.side}, "JPEG source");
        // The warning image at `ratio` screen pixels per image pixel: the
        // pixel under the mouse stays under it.
        const FRectF warning = G::JTWarningLoupeDestination({100, 100}, oneToOne, {1200, 600}, c.ratio, pixelRatio);
        EXPECT_DOUBLE_EQ(warning.width, 1200.0 * c.ratio / pixelRatio) << c.ratio;
        EXPECT_DOUBLE_EQ(warning.x + 200.0 * c.ratio / pixelRatio, 100.0) << c.ratio;
        EXPECT_DOUBLE_EQ(warning.y + 200.0 * c.ratio / pixelRatio, 100.0) << c.ratio;
        // A raw image shown at 1200 of its 4800 pixels: a quarter as many
        // shown pixels, and a full-resolution request twice the side.
        EXPECT_DOUBLE_EQ(G::RawLoupeSource({100, 100}, oneToOne, {1200, 600}, 4800, c.ratio, pixelRatio).width,
                         c.side / 4) << c.ratio;
        const auto request = G::LoupeRequestRect({100, 100}, oneToOne, {1200, 600}, 4800, c.ratio, pixelRatio);
        ASSERT_TRUE(request);
        EXPECT_DOUBLE_EQ(request->width, 2 * c.side) << c.ratio;
        EXPECT_DOUBLE_EQ(request->x, 800 - c.side) << c.ratio;
    }
    // The full-resolution image over it: `side` of its pixels into the 150
    // points; one cut at the left edge is drawn at its size in points, on
    // the image's side.
    const G::Layout shown = G::ImageLayout({1200, 600}, {0, 0, 600, 300}, {}, 0);
    const auto draw =
        G::RawFullResolutionLoupe({100, 100}, shown, 4800, 1200, {500, 500, 600, 600}, {600, 600}, 1, pixelRatio);
    ASSERT_TRUE(draw);
    ExpectRect(draw->source, {800 - 150 - 500, 800 - 150 - 500, 300, 300}, "full-resolution source");
    ExpectRect(draw->destination, {25, 25, 150, 150}, "full-resolution destination");
    const auto cut = G::RawFullResolutionLoupe({10, 100}, shown, 4800, 1200, {0, 500, 100, 600}, {100, 600}, 1,
                                               pixelRatio);
    ASSERT_TRUE(cut);
    EXPECT_DOUBLE_EQ(cut->destination.width, 50.0);
    EXPECT_DOUBLE_EQ(cut->destination.x, 10 - 75 + (300 - 100) / pixelRatio);
}

TEST(ReviewImageViewGeometry, ReadoutAveragesTheSamplesInsideAndMovesNearTheEdges)
{
    const G::Layout layout = G::ImageLayout({200, 100}, {0, 0, 200, 100}, {}, 0);
    // The mouse on the top-left corner: only 9 of 25 samples lie inside.
    EXPECT_EQ(G::ReadoutSampleCount({0, 100}, layout, {200, 100}), 9);
    EXPECT_EQ(G::ReadoutSampleCount({100.5, 50.5}, layout, {200, 100}), 25);
    const auto white = G::ReadoutColour({0, 100}, layout, {200, 100}, [](int, int) { return G::Rgb{255, 255, 255}; });
    EXPECT_EQ(white, (G::Rgb{255, 255, 255}));
    EXPECT_EQ(G::ReadoutText(255), "255");
    EXPECT_EQ(G::ReadoutText(7), "007");
    // Sums are truncated: samples 0 and 1 in turn average to 0.
    int n = 0;
    const auto mixed = G::ReadoutColour({100.5, 50.5}, layout, {200, 100}, [&](int, int) {
        const int v = (n++ % 2);
        return G::Rgb{v, v * 255, 0};
    });
    EXPECT_EQ(mixed, (G::Rgb{0, 122, 0}));
    // Rows are counted from the top: the mouse near the top reads row 0.
    int topRow = 1000;
    G::ReadoutColour({100.5, 99.5}, layout, {200, 100}, [&](int, int row) {
        topRow = std::min(topRow, row);
        return G::Rgb{};
    });
    EXPECT_EQ(topRow, 0);
    EXPECT_TRUE(G::MarkerIsBlack({103, 0, 0}));
    EXPECT_FALSE(G::MarkerIsBlack({102, 102, 102}));

    const FRectF visible{0, 0, 400, 300};
    const auto middle = G::ReadoutRects({200, 150}, visible);
    ExpectRect(middle[0], {185, 75, 30, 20}, "red");
    ExpectRect(middle[2], {245, 75, 30, 20}, "blue");
    const auto corner = G::ReadoutRects({330, 70}, visible);
    ExpectRect(corner[0], {260, 122, 30, 20}, "near the right and bottom edges");
}

TEST(ReviewImageViewGeometry, GrayPointPicksImagePixelsAndGains)
{
    // A 200 × 100 picture drawn 1:1 at the origin, full width 400.
    const G::Layout layout = G::ImageLayout({200, 100}, {0, 0, 200, 100}, {}, 1);
    const auto raw = G::GrayPointPick({50, 30}, layout, {200, 100}, true, 400);
    ASSERT_TRUE(raw);
    EXPECT_DOUBLE_EQ(raw->x, 100);
    EXPECT_DOUBLE_EQ(raw->y, 140);
    const auto jpeg = G::GrayPointPick({50, 30}, layout, {200, 100}, false, 0);
    EXPECT_DOUBLE_EQ(jpeg->x, 50);
    EXPECT_DOUBLE_EQ(jpeg->y, 70);

    // Gains to neutral, the largest 1.
    const auto gains = G::GrayPointColour(200, 100, 50);
    ASSERT_TRUE(gains);
    const double l = 0.3 * 200 / 255 + 0.55 * 100 / 255 + 0.15 * 50 / 255;
    EXPECT_DOUBLE_EQ((*gains)[2], 1.0);
    EXPECT_NEAR((*gains)[0], (l / (200 / 255.0)) / (l / (50 / 255.0)), 1e-12);
    EXPECT_NEAR((*gains)[0], 0.25, 1e-12);
    EXPECT_NEAR((*gains)[1], 0.5, 1e-12);
    // A channel of 0 has no finite gain: no colour.
    EXPECT_FALSE(G::GrayPointColour(0, 100, 50));
    EXPECT_FALSE(G::GrayPointColour(10, 10, 0));
}

TEST(ReviewImageViewGeometry, WarningAndLuminance)
{
    struct Case
    {
        int r, g, b, high, shadow;
        G::Warning warning;
    };
    const Case cases[] = {
        {255, 0, 0, 250, 80, G::Warning::Highlight},  // dark by luminance, but a channel at the limit
        {249, 249, 249, 250, 80, G::Warning::None},
        {0, 0, 0, 250, 80, G::Warning::Shadow},
        {80, 80, 80, 250, 80, G::Warning::Shadow},  // at the limit
        {81, 81, 81, 250, 80, G::Warning::None},
        {0, 0, 250, 250, 80, G::Warning::Highlight},
    };
    for (const Case& c : cases)
        EXPECT_EQ(G::WarningOf(c.r, c.g, c.b, c.high, c.shadow), c.warning) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(G::Luminance(5, 0, 0), 2);  // 1.5 rounds up
    EXPECT_EQ(G::Luminance(255, 255, 255), 255);
    EXPECT_EQ(G::Luminance(0, 1, 0), 1);  // 0.55
    EXPECT_EQ(G::Luminance(0, 0, 3), 0);  // 0.45
}

TEST(ReviewImageViewGeometry, CursorAndContextMenu)
{
    using C = G::Cursor;
    struct Case
    {
        bool gray, onImage, safe, hidden, loupe;
        C cursor;
    };
    const Case cases[] = {
        {true, true, true, true, false, C::EyeDrop},   {true, false, true, false, false, C::Arrow},
        {false, true, true, true, false, C::Arrow},    {false, true, true, false, false, C::OpenHand},
        {false, true, true, true, true, C::Clear},     {false, true, false, false, true, C::Arrow},
        {true, true, false, true, false, C::Arrow},    {false, false, false, false, false, C::OpenHand},
    };
    for (const Case& c : cases)
        EXPECT_EQ(G::DocumentCursor(c.gray, c.onImage, c.safe, c.hidden, c.loupe), c.cursor)
            << c.gray << c.onImage << c.safe << c.hidden << c.loupe;

    const auto small = G::ContextMenu(false, false, false, false);
    EXPECT_EQ(small.enabled, (std::array<bool, 6>{false, false, true, false, true, true}));
    EXPECT_EQ(small.markTitleKey, "ReviewMenu_Mark");
    EXPECT_EQ(small.lockTitleKey, "ReviewMenu_Lock");
    const auto raw = G::ContextMenu(true, true, true, true);
    EXPECT_EQ(raw.enabled, (std::array<bool, 6>{true, true, true, true, true, true}));
    EXPECT_EQ(raw.markTitleKey, "ReviewMenu_UnMark");
    EXPECT_EQ(raw.lockTitleKey, "ReviewMenu_UnLock");
}
} // namespace
