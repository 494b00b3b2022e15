/*
 * Drives a review image view without real user input and checks its pixel copies, histograms,
 * cursor, loupe and drawn pixels. The view puts its questions to FakeDelegate, whose flags a test
 * sets and whose records it reads, while TestView supplies the mouse position and key state. Many
 * tests render once before they ask about positions, because drawing lays the image out. Tests
 * that depend on timers make a ManualClock first and advance it by hand, so no test waits for real
 * time. The last test turns to mode timers and the event filter that holds them back during a
 * mouse press.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <vector>

#include "ManualClock.h"
#include "FEventState.h"
#include "FEventStateFilter.h"
#include "FFilterImage.h"
#include "FIPSettings.h"
#include "FImagingColorSpace.h"
#include "FModeTimer.h"
#include "ReviewImageView.h"
#include "ReviewImageViewDelegate.h"
#include "Support/WidgetTestSupport.h"

namespace
{
namespace G = ReviewImageViewGeometry;

// Answers the view from plain flags and records what the view sends back. A test may change a flag
// between two calls, since every answer is read from the field at the moment of the call.
class FakeDelegate : public ReviewImageViewDelegate
{
public:
    bool grayPointMode = false;
    bool safe = true;
    bool marked = false;
    bool locked = false;
    bool raw = false;
    // The answer given to a loupe request. It stays true in these tests, so a request counts as
    // accepted and remains outstanding until the test hands the view an image.
    bool answerLoupe = true;
    std::vector<FPointF> picks;
    // The rectangles asked for, in pixels of the full-size image and not in view points.
    std::vector<FRectF> loupeRequests;
    int updates = 0;

    bool isGrayPointMode() override { return grayPointMode; }
    void updateGrayPoint(FPointF point) override { picks.push_back(point); }
    bool isSafeSizeForAuto() override { return safe; }
    bool isMarked() override { return marked; }
    bool isLocked() override { return locked; }
    bool isK7RFile() override { return raw; }
    void updateCurrentImage() override { ++updates; }
    bool makeK7RLoupeImageRep(FRectF rect, FPointF) override
    {
        loupeRequests.push_back(rect);
        return answerLoupe;
    }
};

// The view with the mouse where the test puts it (view coordinates, y up)
// and its window key.
class TestView : public ReviewImageView
{
public:
    using ReviewImageView::ReviewImageView;
    // Starts outside the view, so no loupe can appear before a test has placed the mouse.
    FPointF mouse{-100, -100};
    bool key = true;

protected:
    // This override and the next cut the view off from the real pointer and the real window
    // activation, which would otherwise make the loupe tests depend on the desktop they run on.
    FPointF mouseLocation() const override { return mouse; }
    bool isWindowKey() const override { return key; }
};

// Builds a one-colour sRGB image from tightly packed 8-bit RGB, so a row takes w * 3 bytes without
// padding. The width is widened to size_t first, which makes the whole product a size_t and not an
// int.
std::shared_ptr<const FFilterImage> Solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < pixels.size(); i += 3)
    {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
    }
    return FFilterImage::FromPixels8(w, h, 3, pixels.data(), static_cast<std::size_t>(w) * 3,
                                     FImagingColorSpace::SRGB());
}

// Renders the whole widget for every call and reads one pixel. The coordinates are Qt's, with y
// counted down from the top, unlike the mouse positions of TestView, where y counts up.
QRgb PixelAt(QWidget& widget, int x, int y)
{
    return lvtest::Render(widget).pixel(x, y);
}

// The delegate is declared before the view, so it is built first and destroyed last: the pointer
// the view holds stays valid for the view's whole life. At 400 × 300 the middle of the view is
// (200, 150), the point many tests look at.
struct ViewFixture
{
    FakeDelegate delegate;
    TestView view{nullptr, QRect(0, 0, 400, 300)};
    ViewFixture() { view.setDelegate(&delegate); }
};

TEST(ReviewImageView, RendersAJTImageCountsItsHistogramsAndFallsBackToThePicture)
{
    ViewFixture f;
    // 2 × 2 sRGB: red, green / blue, gray 128.
    const std::uint8_t pixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128};
    // The 6 is the row length in bytes, two pixels of three channels. With both flags set the view
    // fills its picture, its histograms and its two pixel copies in one go, which the checks below
    // rely on.
    f.view.setJTImage(FFilterImage::FromPixels8(2, 2, 3, pixels, 6, FImagingColorSpace::SRGB()), true, true);
    const QImage& picture = f.view.jtPicture();
    ASSERT_EQ(picture.size(), QSize(2, 2));
    const QRgb expected[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(128, 128, 128)};
    // Index i walks the picture row by row: i = 2 is column 0 of row 1, the blue pixel. The
    // channels may be off by 1 to leave room for rounding in the colour conversion, but the two
    // copies must match the picture exactly.
    for (int i = 0; i < 4; ++i)
    {
        const QRgb got = picture.pixel(i % 2, i / 2);
        EXPECT_NEAR(qRed(got), qRed(expected[i]), 1) << i;
        EXPECT_NEAR(qGreen(got), qGreen(expected[i]), 1) << i;
        EXPECT_NEAR(qBlue(got), qBlue(expected[i]), 1) << i;
        EXPECT_EQ(f.view.jtImgNonWaringBuf()[i], picture.pixel(i % 2, i / 2)) << "clean copy";
        EXPECT_EQ(f.view.jtImgNonFilteredBuf()[i], picture.pixel(i % 2, i / 2)) << "unadjusted copy";
    }
    // Red 255 occurs once, and red 0 twice, in the green and the blue pixel. Two neighbouring bins
    // are added so that a rounding of one step does not fail the test.
    EXPECT_EQ(f.view.histRed()[255] + f.view.histRed()[254], 1);
    EXPECT_EQ(f.view.histRed()[0] + f.view.histRed()[1], 2);
    int lumiTotal = 0;
    for (int i = 0; i < 256; ++i)
        lumiTotal += f.view.histLuminance()[i];
    // Each of the four pixels lands in exactly one luminance bin, so the bins add up to the pixel
    // count.
    EXPECT_EQ(lumiTotal, 4);
    EXPECT_GE(f.view.histLuminance()[128] + f.view.histLuminance()[127] + f.view.histLuminance()[129], 1);

    // A rendering without the histogram flag keeps the counts and copies.
    const std::uint32_t before = f.view.jtImgNonWaringBuf()[0];
    // Four black pixels replace what is shown. Had they been counted, the two lowest red bins
    // would hold 4; they must still hold the 2 of the first image.
    f.view.setJTImage(Solid(2, 2, 0, 0, 0), false, false);
    EXPECT_EQ(f.view.jtImgNonWaringBuf()[0], before);
    EXPECT_EQ(f.view.histRed()[0] + f.view.histRed()[1], 2);
    EXPECT_EQ(qRed(f.view.jtPicture().pixel(0, 0)), 0);

    // Without a JPEG/TIFF image the view draws its picture again.
    QImage green(40, 30, QImage::Format_ARGB32_Premultiplied);
    green.fill(qRgb(0, 200, 0));
    // The picture set here stays in the view beneath the blue image that follows, and it shows
    // again once that image is taken away with a null pointer.
    f.view.setImage(green);
    f.view.setJTImage(Solid(40, 30, 0, 0, 255), true, false);
    EXPECT_EQ(qBlue(PixelAt(f.view, 200, 150)), 255);
    f.view.setJTImage(nullptr, false, false);
    EXPECT_EQ(qGreen(PixelAt(f.view, 200, 150)), 200);
    // Neither setImage nor setJTImage touches the full size. It stays 0 until setOriginalImageSize
    // is called, so callers can't take it for the size of the shown picture.
    EXPECT_EQ(f.view.imageSize().width, 0) << "no full size set";
}

TEST(ReviewImageView, AutomaticValuesComeFromTheUnadjustedCopy)
{
    ViewFixture f;
    FIPSettings settings;
    // Starts off neutral on purpose: the 0.0 expected below then proves that the call wrote the
    // value and did not merely leave it alone.
    settings.m_fExposure = 1.0;
    f.view.calcAutoAdjustSettingsForJT(&settings);
    EXPECT_EQ(settings.m_fExposure, 0.0) << "no unadjusted copy: neutral";

    // A uniform gray of 128, unadjusted; then a darker rendering without
    // the flags, which the automatic values do not read.
    f.view.setJTImage(Solid(200, 200, 128, 128, 128), true, true);
    f.view.setJTImage(Solid(120, 90, 20, 20, 20), false, false);
    FColorInt maxRGB;
    const auto sub = f.view.getSubImage(maxRGB);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->pixmap.GetCols(), 43);
    EXPECT_EQ(maxRGB.G, 768);
    f.view.calcAutoAdjustSettingsForJT(&settings);
    // These values follow from the uniform gray of 128 alone. A change to the calculation, or a
    // read from the gray 20 rendering set after it, would show up here.
    EXPECT_DOUBLE_EQ(settings.m_fExposure, -0.1);
    EXPECT_DOUBLE_EQ(settings.m_fContrast, 0.7);
    EXPECT_DOUBLE_EQ(settings.m_fBlackness, -0.45);
    EXPECT_DOUBLE_EQ(settings.m_fHighlight, 0.6);
    EXPECT_DOUBLE_EQ(settings.m_fSaturation, 0.35);
    // 0.26 already lies within -1.5 to 1.5 and still comes back as 0.3, so the function rounds to
    // a slider step as well as keeping the range.
    EXPECT_DOUBLE_EQ(ReviewImageView::clampSliderValue(0.26, -1.5, 1.5), 0.3);
    // White of 1, 1, 1 has luminance 1, which means that the three channel weights add up to 1.
    EXPECT_DOUBLE_EQ(ReviewImageView::computeLuminance(FColorFloat{1, 1, 1}), 1.0);
}

TEST(ReviewImageView, WarningPaintsACopyHighlightWinsAndTheCleanPictureStays)
{
    ViewFixture f;
    // Row from the top: (255, 0, 0) dark but clipped; (10, 10, 10) shadow;
    // (100, 130, 255), the shadow colour itself; (120, 120, 120) neither.
    const std::uint8_t pixels[] = {255, 0, 0, 10, 10, 10, 100, 130, 255, 120, 120, 120};
    f.view.setJTImage(FFilterImage::FromPixels8(4, 1, 3, pixels, 12, FImagingColorSpace::SRGB()), true, true);
    // The limits passed below are 250 for highlights and 80 for shadows. One channel at the
    // highlight limit is enough: (255, 0, 0) is dark overall and still gets the highlight colour.
    // Gray 10 falls under the shadow limit and gray 120 between the two.
    const FUiColor highlight{220, 0, 0, 255}, shadow{100, 130, 255, 255};
    // The second round finds a warning image that already exists. Were it built from that image,
    // pixel 1 would hold (100, 130, 255), count as clipped through its blue of 255 and turn into
    // the highlight colour.
    for (int round = 0; round < 2; ++round)
    {
        // A second warning must not take the first one's colours for pixels.
        f.view.makeWarningImageWithHVal(250, 80, highlight, shadow);
        const QImage& warning = f.view.warningImage();
        ASSERT_FALSE(warning.isNull());
        EXPECT_EQ(warning.pixel(0, 0), qRgb(220, 0, 0)) << round;
        EXPECT_EQ(warning.pixel(1, 0), qRgb(100, 130, 255)) << round;
        EXPECT_EQ(warning.pixel(2, 0), qRgb(220, 0, 0)) << "B 255 is clipped, round " << round;
        EXPECT_NEAR(qRed(warning.pixel(3, 0)), 120, 1) << round;
    }
    EXPECT_NEAR(qRed(f.view.jtPicture().pixel(1, 0)), 10, 1) << "the picture is never painted";

    // The warning is drawn instead of the picture when visible.
    f.view.setJTImage(Solid(40, 30, 255, 255, 255), true, true);
    f.view.makeWarningImageWithHVal(250, 80, highlight, shadow);
    // Making the warning image does not show it: the white picture is still drawn until the
    // warning is made visible.
    EXPECT_EQ(PixelAt(f.view, 200, 150), qRgb(255, 255, 255));
    f.view.setWarningVisible(true);
    EXPECT_EQ(PixelAt(f.view, 200, 150), qRgb(220, 0, 0));
}

TEST(ReviewImageView, ReadoutAndGrayPointColourReadTheCleanCopies)
{
    ViewFixture f;
    f.view.setJTImage(Solid(400, 300, 255, 255, 255), true, true);
    lvtest::Render(f.view);  // lays the image out
    // y counts up, so {0, 300} is the top left corner, exactly on the edge of the view. The edge
    // itself still belongs to the image and yields a colour.
    EXPECT_EQ(f.view.readoutColour({0, 300}), (G::Rgb{255, 255, 255}));
    EXPECT_EQ(f.view.readoutColour({200, 150}), (G::Rgb{255, 255, 255}));
    // The adjusted rendering changes what is shown, not what is read.
    f.view.setJTImage(Solid(400, 300, 0, 0, 0), false, false);
    EXPECT_EQ(f.view.readoutColour({200, 150}), (G::Rgb{255, 255, 255}));

    f.view.setJTImage(Solid(10, 10, 200, 100, 50), true, true);
    // The point is in image pixels and may have a fraction. Each gain is the smallest channel
    // divided by the channel: for 200, 100, 50 that is 50 / 200 = 0.25 for red and 50 / 50 = 1 for
    // blue.
    const auto gains = f.view.colorOnJTImageAtPoint({3.7, 9.2});
    ASSERT_TRUE(gains);
    EXPECT_NEAR((*gains)[0], 0.25, 0.01);
    EXPECT_NEAR((*gains)[2], 1.0, 1e-9);
    // Columns run from 0 to 9 in an image 10 wide, so x = 10 is the first one outside and gives no
    // colour.
    EXPECT_FALSE(f.view.colorOnJTImageAtPoint({10, 0})) << "off the image";
    f.view.setJTImage(Solid(10, 10, 0, 100, 50), true, true);
    // With a channel of 0 the ratios no longer describe a gray, so the result is empty and the
    // caller has no gains to apply.
    EXPECT_FALSE(f.view.colorOnJTImageAtPoint({3, 3})) << "a channel of 0";
}

TEST(ReviewImageView, ARepaintAfterTheWindowLetGoOfItsImageDrawsIt)
{
    ViewFixture f;
    auto image = Solid(40, 30, 0, 0, 255);
    f.view.setJTImage(image, true, true);
    std::weak_ptr<const FFilterImage> weak = image;
    // Drops the test's own reference, so that the view's shared ownership is the one thing that
    // keeps the image alive. The weak pointer can watch this without extending its life.
    image.reset();
    EXPECT_FALSE(weak.expired()) << "the view holds the image";
    lvtest::Render(f.view);
    f.view.mouse = {200, 150};
    f.view.setLoupeMode(true);
    f.view.trackMouseForLoupeDrawing();
    ASSERT_TRUE(f.view.needDrawLoupe());
    // x = 10 lies 190 points left of the middle, so the 40 × 30 image must have been enlarged to
    // reach it. The loupe around the mouse does not, which makes this a check of the image drawn
    // beneath it.
    EXPECT_EQ(qBlue(PixelAt(f.view, 10, 150)), 255);
}

TEST(ReviewImageView, LoupeFollowsTheMouseOverTheImageAndAsksOneFullResolutionImageAtATime)
{
    // Declared before the fixture, so the manual clock is in place when the view makes its
    // tracking timer and outlasts the view at the end.
    lvtest::ManualClock clock;
    ViewFixture f;
    // A raw image shown at 400 × 300 of its 1600 × 1200.
    QImage shown(400, 300, QImage::Format_ARGB32_Premultiplied);
    shown.fill(qRgb(90, 90, 90));
    f.view.setImage(shown);
    f.view.setNonWarningK7RImage(shown);
    // The full size is four times the shown size in both directions, so a mouse at (200, 150)
    // points to (800, 600) in the full image.
    f.view.setOriginalImageSize({1600, 1200});
    f.view.setLoupeRatio(2);
    lvtest::Render(f.view);
    f.view.setLoupeMode(true);
    // Loupe mode installs a tracking rectangle, and a tag of 0 means that there is none. Leaving
    // the mode must bring the tag back to 0, as the end of the test checks.
    EXPECT_NE(f.view.trackingRectTag(), 0);

    // Entering the view starts the repeating timer of 0.05 seconds. The mouse is read on its
    // ticks, so a new position or key state takes effect after the clock has moved on by one
    // interval.
    f.view.mouseEntered();
    EXPECT_EQ(f.view.trackTimerInterval(), 0.05);
    f.view.mouse = {200, 150};
    clock.Advance(0.05);
    EXPECT_TRUE(f.view.needDrawLoupe());
    EXPECT_EQ(f.view.documentCursor(), G::Cursor::Clear);
    ASSERT_EQ(f.delegate.loupeRequests.size(), 1u);
    EXPECT_DOUBLE_EQ(f.delegate.loupeRequests[0].width, 150.0) << "300 / ratio full-size pixels";
    // The requested area is centred on the mouse: 800 minus half of 150 gives 725. The vertical
    // start, used for the answer below, is 600 - 75 = 525.
    EXPECT_DOUBLE_EQ(f.delegate.loupeRequests[0].x, 800 - 75);
    // Time for four more ticks. The first request has not been answered yet, so none of them may
    // send another.
    clock.Advance(0.2);
    EXPECT_EQ(f.delegate.loupeRequests.size(), 1u) << "one outstanding";
    QImage full(150, 150, QImage::Format_ARGB32_Premultiplied);
    full.fill(qRgb(250, 10, 10));
    f.view.setK7RLoupeImageRect({725, 525, 150, 150});
    // Handing over the image ends the request, and the next tick is free to ask again. The
    // rectangle is set first, so the view already knows which area of the full image these pixels
    // cover.
    f.view.setK7RLoupeImage(full);
    EXPECT_FALSE(f.view.k7rLoupeImageRequested());
    clock.Advance(0.05);
    EXPECT_EQ(f.delegate.loupeRequests.size(), 2u);
    // The loupe shows the full-resolution image, framed in black.
    const QImage drawn = lvtest::Render(f.view);
    EXPECT_EQ(qRed(drawn.pixel(200, 160)), 250);
    // The left edge of the frame lies 75 points left of the mouse, at 200 - 75 = 125. Column 60 is
    // well beyond it and shows the ordinary gray picture.
    EXPECT_EQ(drawn.pixel(125, 150), qRgb(0, 0, 0));
    EXPECT_EQ(qRed(drawn.pixel(60, 150)), 90) << "outside the loupe";

    // Off the image, or not key: no loupe.
    f.view.key = false;
    clock.Advance(0.05);
    EXPECT_FALSE(f.view.needDrawLoupe());
    f.view.key = true;
    // Leaving the view stops the timer and gives the arrow back at once, without waiting for a
    // tick.
    f.view.mouseExited();
    EXPECT_FALSE(f.view.hasTrackTimer());
    EXPECT_EQ(f.view.documentCursor(), G::Cursor::Arrow);
    f.view.setLoupeMode(false);
    EXPECT_EQ(f.view.trackingRectTag(), 0);
}

TEST(ReviewImageView, JTLoupeMagnifiesByItsRatio)
{
    lvtest::ManualClock clock;
    ViewFixture f;
    // Left half black, right half white, drawn 1:1.
    std::vector<std::uint8_t> pixels(400 * 300 * 3, 0);
    for (int y = 0; y < 300; ++y)
        for (int x = 200; x < 400; ++x)
            for (int c = 0; c < 3; ++c)
                pixels[(y * 400 + x) * 3 + c] = 255;
    // The row length is 400 pixels of three bytes, 1200. The image has the size of the view, so
    // one image pixel is one point outside the loupe.
    f.view.setJTImage(FFilterImage::FromPixels8(400, 300, 3, pixels.data(), 1200, FImagingColorSpace::SRGB()), true, true);
    lvtest::Render(f.view);
    // Ten pixels left of the black and white edge at column 200. The loupe enlarges around this
    // point, so the edge moves away from it as the ratio grows.
    f.view.mouse = {190, 150};
    f.view.setLoupeMode(true);
    f.view.trackMouseForLoupeDrawing();
    ASSERT_TRUE(f.view.needDrawLoupe());
    // Ratio 1: the edge 10 pixels right of the mouse is 10 points right;
    // ratio 2: 20 points.
    for (int ratio : {1, 2})
    {
        f.view.setLoupeRatio(ratio);
        const QImage drawn = lvtest::Render(f.view);
        // Gives 200 for ratio 1 and 210 for ratio 2. The samples lie two pixels to either side,
        // which leaves room for smoothing at the edge itself.
        const int edge = 190 + 10 * ratio;
        EXPECT_LT(qRed(drawn.pixel(edge - 2, 120)), 20) << ratio;
        EXPECT_GT(qRed(drawn.pixel(edge + 2, 120)), 235) << ratio;
    }
    EXPECT_TRUE(f.delegate.loupeRequests.empty()) << "no raw picture, no request";
}

TEST(ReviewImageView, SmallImagesKeepTheArrowAndDisableTheAutomaticMenuItems)
{
    lvtest::ManualClock clock;
    ViewFixture f;
    QMenu menu;
    // The view finds its items by position, so the menu needs real entries there. Their texts are
    // their numbers, which makes a changed title easy to detect.
    for (int i = 0; i < 6; ++i)
        menu.addAction(QString::number(i));
    f.view.setContextMenu(&menu);
    f.view.setJTImage(Solid(80, 300, 128, 128, 128), true, true);
    lvtest::Render(f.view);
    // Both the narrow picture and this answer of the delegate now speak against the loupe. Neither
    // the tracking path nor the direct start below may get past that.
    f.delegate.safe = false;
    f.view.mouse = {200, 150};
    f.view.setLoupeMode(true);
    f.view.trackMouseForLoupeDrawing();
    EXPECT_FALSE(f.view.needDrawLoupe());
    EXPECT_EQ(f.view.documentCursor(), G::Cursor::Arrow);
    f.view.startDrawLoupeIfCursorOnImage();
    EXPECT_FALSE(f.view.needDrawLoupe());

    // The view changes the enabled flags and titles in its own menu and returns that same menu,
    // not a copy. The actions fetched afterwards therefore stay valid for the second call.
    QMenu* shown = f.view.menuForEvent();
    ASSERT_EQ(shown, &menu);
    const auto actions = menu.actions();
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isEnabled());
    EXPECT_FALSE(actions[3]->isEnabled()) << "not a raw file";

    f.delegate.safe = true;
    f.delegate.raw = true;
    f.delegate.marked = true;
    // The delegate is asked anew for every event: with its answers changed, the items that were
    // disabled come back without the menu being set again.
    f.view.menuForEvent();
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[3]->isEnabled());
    EXPECT_NE(actions[3]->text(), QString::number(3)) << "retitled";
    EXPECT_NE(actions[3]->text(), actions[4]->text());
}

TEST(ReviewImageView, GrayPointClicksPickAndDoNotScrollDragsScroll)
{
    FakeDelegate delegate;
    QScrollArea area;
    area.resize(220, 170);
    // Made with new because the scroll area takes ownership in setWidget and deletes the view. The
    // delegate is declared before the area and so outlives both.
    auto* view = new TestView(nullptr, QRect(0, 0, 400, 300));
    view->setDelegate(&delegate);
    area.setWidget(view);
    area.show();
    // Lets Qt lay out the area first. Until then the scroll bars may have no range, and the
    // positions set below would be cut back.
    QApplication::processEvents();
    // A raw picture of 400 × 300 shown of a full width of 800.
    QImage shown(400, 300, QImage::Format_ARGB32_Premultiplied);
    shown.fill(qRgb(128, 128, 128));
    view->setImage(shown);
    view->setOriginalImageSize({800, 600});
    lvtest::Render(*view);
    area.horizontalScrollBar()->setValue(50);
    area.verticalScrollBar()->setValue(40);

    delegate.grayPointMode = true;
    view->mouse = {100, 200};  // y up: Qt row 100
    lvtest::Press(*view, QPointF(100, 100));
    ASSERT_EQ(delegate.picks.size(), 1u);
    EXPECT_DOUBLE_EQ(delegate.picks[0].x, 200);
    EXPECT_DOUBLE_EQ(delegate.picks[0].y, 200) << "(300 - 200) rows from the top, doubled";
    // Mode 1 marks a press that picked a point. It lasts for the whole drag, so moving by (30, 20)
    // leaves the scroll bars where they were.
    EXPECT_EQ(view->mouseDownMode(), 1);
    lvtest::Drag(*view, QPointF(130, 120));
    lvtest::Release(*view, QPointF(130, 120));
    EXPECT_EQ(area.horizontalScrollBar()->value(), 50);
    EXPECT_EQ(area.verticalScrollBar()->value(), 40);

    delegate.grayPointMode = false;
    lvtest::Press(*view, QPointF(100, 100));
    EXPECT_EQ(view->mouseDownMode(), 0);
    lvtest::Drag(*view, QPointF(120, 110));
    // The picture follows the hand: a drag of 20 right and 10 down lowers the bars by as much,
    // from 50 to 30 and from 40 to 30.
    EXPECT_EQ(area.horizontalScrollBar()->value(), 30);
    EXPECT_EQ(area.verticalScrollBar()->value(), 30);
    lvtest::Release(*view, QPointF(120, 110));
    EXPECT_EQ(delegate.picks.size(), 1u);
    view->updateDocumentCursor();
    EXPECT_EQ(view->documentCursor(), G::Cursor::OpenHand) << "scrollers shown";
}

TEST(ReviewImageView, LiveResizeOfTheWindowEndsInAnUpdate)
{
    lvtest::ManualClock clock;
    QWidget window;
    window.resize(300, 200);
    FakeDelegate delegate;
    auto* view = new TestView(&window, QRect(0, 0, 300, 200));
    view->setDelegate(&delegate);
    window.show();
    QApplication::processEvents();
    // The second resize comes 0.1 seconds after this one and starts the wait again. No update has
    // come 0.2 seconds after the last resize, and exactly one has by 0.3, so a burst of resizes
    // costs a single update.
    window.resize(320, 210);
    clock.Advance(0.1);
    window.resize(340, 220);
    clock.Advance(0.2);
    EXPECT_EQ(delegate.updates, 0);
    clock.Advance(0.1);
    EXPECT_EQ(delegate.updates, 1);
}

// A timer of the default mode waits while the left button is held on a
// widget and fires once on the release; a tracking timer keeps firing.
TEST(FEventStateFilter, DefaultModeTimersWaitWhileQTestHoldsTheLeftButton)
{
    lvtest::ManualClock clock;
    // The filter has to be in place before the press, since it learns the state of the mouse
    // button from the events that pass through it.
    FEventStateFilter::Install();
    QWidget widget;
    widget.resize(100, 100);
    widget.show();
    int defaults = 0, tracking = 0;
    auto a = FModeTimer::Scheduled(0.1, true, FModeTimer::Mode::Default, {}, [&](FModeTimer&) { ++defaults; });
    auto b = FModeTimer::Scheduled(0.1, true, FModeTimer::Mode::Tracking, {}, [&](FModeTimer&) { ++tracking; });
    QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(FEventState::CurrentEventKind(), FEventState::Kind::LeftMouseDown);
    // 0.35 seconds hold three full intervals of 0.1. The tracking timer fires for each of them,
    // while the default one only becomes overdue.
    clock.Advance(0.35);
    EXPECT_EQ(defaults, 0);
    EXPECT_EQ(tracking, 3);
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(FEventState::CurrentEventKind(), FEventState::Kind::Other);
    // The three intervals missed during the press are made up by a single firing, not by three.
    // After that the timer goes on at its usual pace.
    clock.RunPending();
    EXPECT_EQ(defaults, 1);
    clock.Advance(0.1);
    EXPECT_EQ(defaults, 2);
    // The callbacks refer to counters on this stack frame, so both timers have to be stopped
    // before the test returns.
    a->Invalidate();
    b->Invalidate();
    FEventStateFilter::Uninstall();
}
} // namespace
