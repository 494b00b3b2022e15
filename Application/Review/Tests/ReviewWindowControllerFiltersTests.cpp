/*
 * Exercises how a review window turns its working settings into filter values, shows the filtered
 * picture and decides when the histograms are counted. The path runs from the settings through
 * makeFilterValuesFromAdjustSettings into the chain, and from there to filteredImage or
 * showFilteredJTImage, so the tests keep that order. A fake main window records the calls it gets,
 * and a manual clock moves the timers. The mouse state in FEventState is static and outlives a
 * test, which is why the fixture resets it before and after each one.
 */
#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ManualClock.h"
#include "FEventState.h"
#include "FFilterImage.h"
#include "FIPSettings.h"
#include "FImagingColorSpace.h"
#include "ImageLoadIndicator.h"
#include "ReviewImageView.h"
#include "ReviewWindowController.h"
#include "Support/FakeMainWindow.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/ScriptedManager.h"

namespace review_window_filters_tests
{
using ImagePtr = std::shared_ptr<const FFilterImage>;

// A w x h sRGB picture with a few levels in it.
ImagePtr Picture(int w, int h)
{
    // The cast comes first, so the product is computed in size_t and not in int.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 3);
    // The levels stay between 40 and 219, clear of black and white: byte 0 is 40, byte 1 is 77 and
    // byte 5 is 40 + 185 % 180 = 45.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(40 + (i * 37) % 180);
    return FFilterImage::FromPixels8(w, h, 3, bytes.data(), static_cast<std::size_t>(w) * 3,
                                     FImagingColorSpace::SRGB());
}

// The real window with the chain's inputs in reach.
class FiltersReviewWindow : public ReviewWindowController
{
public:
    FIPSettings& adjSettings() { return *_adjSettings; }
    const FIPSettings& autoSettings() const { return *_autoSettings; }
    // Puts the picture straight into the window, so a test needs no load request first.
    void setJTImageForTest(std::shared_ptr<const FFilterImage> image) { _jtImage = std::move(image); }
    void setInGrayPointClick(bool on) { _inGrayPointClick = on; }
    // Returns the member by reference. A test that wants to look at a timer after the window has
    // replaced it must copy the pointer.
    const std::shared_ptr<FModeTimer>& histogramTimer() const { return _updateHistoAfterCITimer; }
};

class ReviewWindowFiltersTest : public ::testing::Test
{
protected:
    // The main window and the engine are handed over before window() is called, so they are in
    // place when the window is built.
    void SetUp() override
    {
        lvtest::ClearDefaults();
        FEventState::Reset();
        review.setMainWindowController(&main);
        review.setReviewWindows(&main);
        review.setSharedEngine(&main.engine);
        review.window();
        // The panel drives this window unless a test says otherwise.
        main.panelWindow = &review;
    }
    // Runs while the members still exist; the window itself is destroyed after this.
    void TearDown() override
    {
        FEventState::Reset();
        lvtest::ClearDefaults();
    }

    // Members are destroyed in reverse order, so the window declared last goes first, while the
    // main window, the managers and the clock it was using still live.
    lvtest::ManualClock clock;
    lvtest::ScriptedManagers managers;
    lvtest::FakeMainWindow main;
    FiltersReviewWindow review;
};

TEST_F(ReviewWindowFiltersTest, TheChainValuesComeFromTheWorkingSetAndKeepTheRotation)
{
    // Turned before the values are made: the 90 must survive makeFilterValuesFromAdjustSettings,
    // which sets the other values of the chain.
    review.turnJTDisplay(false);
    FIPSettings& settings = review.adjSettings();
    settings.m_fExposure = 1.0;
    settings.m_fContrast = 4.0;
    settings.m_fSharpness = -0.5;
    settings.m_cfColorAdjust = FColorFloat{1.2, 1.0, 0.9};
    review.makeFilterValuesFromAdjustSettings();

    const JTFilterChain& chain = review.filterChain();
    EXPECT_EQ(chain._rotateValue, 90);
    // The setting counts double: 1.0 becomes 0.5 here, as 2.0 becomes 1 EV in ShowAdjusted.
    EXPECT_FLOAT_EQ(chain._exposureValue, 0.5f);
    EXPECT_FLOAT_EQ(chain._contrastValue, 2.0f);
    // A negative sharpness turns into a blur of the same size, -0.5 into 0.5, and the sharpness
    // value stays at zero.
    EXPECT_FLOAT_EQ(chain._blurValue, 0.5f);
    EXPECT_FLOAT_EQ(chain._sharpnessValue, 0.0f);
    EXPECT_EQ(chain._whitePointColor, FFilterColor(1.2f, 1.0f, 0.9f));

    // The window's chain turns and adjusts: 300 x 200 comes out 200 x 300.
    const ImagePtr out = review.filteredImage(Picture(300, 200));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Extent().width, 200);
    EXPECT_EQ(out->Extent().height, 300);
    // The order of the steps matters as well as their number. No sharpening step appears, because
    // the sharpness value is zero.
    EXPECT_EQ(chain.lastSteps(), (std::vector<std::string>{"CIAffineTransform", "CIExposureAdjust",
                                                           "CIColorControls", "CIGaussianBlur",
                                                           "CIWhitePointAdjust"}));
}

TEST_F(ReviewWindowFiltersTest, NeutralValuesPassTheImageItself)
{
    const ImagePtr image = Picture(30, 20);
    review.makeFilterValuesFromAdjustSettings();
    // Compares pointers: with neutral values the same object comes back, not an equal copy, and
    // null comes back as null.
    EXPECT_EQ(review.filteredImage(image), image);
    EXPECT_EQ(review.filteredImage(nullptr), nullptr);
}

TEST_F(ReviewWindowFiltersTest, QuarterTurnsOfTheDisplayStayWithinAFullTurn)
{
    // Clockwise turns count down from 0 through 270; counter-clockwise up.
    for (int expected : {270, 180, 90, 0})
    {
        // The first turn goes from 0 to 270, not to -90, and the fourth is back at 0, where the
        // next loop starts.
        review.turnJTDisplay(true);
        EXPECT_EQ(review.filterChain()._rotateValue, expected);
    }
    for (int expected : {90, 180, 270, 0})
    {
        // The last step goes from 270 to 0, not to 360.
        review.turnJTDisplay(false);
        EXPECT_EQ(review.filterChain()._rotateValue, expected);
    }
}

// A uniform w x h sRGB picture of one level.
ImagePtr Uniform(int w, int h, std::uint8_t level)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 3, level);
    return FFilterImage::FromPixels8(w, h, 3, bytes.data(), static_cast<std::size_t>(w) * 3,
                                     FImagingColorSpace::SRGB());
}

// The view's luminance counts, summed: the pixels of the last counted
// rendering.
long CountedPixels(const ReviewImageView& view)
{
    long sum = 0;
    for (int i = 0; i < 256; ++i)
        sum += view.histLuminance()[i];
    return sum;
}

long HistogramCalls(const lvtest::FakeMainWindow& main)
{
    // Matches the whole recorded text, so other calls to the main window do not count.
    return std::count(main.calls.begin(), main.calls.end(), std::string("setHistogramOnEditPanelRed counts"));
}

// Shows `image` adjusted by +1 EV as a loaded JPEG would be.
void ShowAdjusted(FiltersReviewWindow& review, ImagePtr image)
{
    review.setJTImageForTest(std::move(image));
    review.adjSettings().m_fExposure = 2.0;
    // The setting has to be in the chain before the picture is shown; changing the settings alone
    // shows nothing new.
    review.makeFilterValuesFromAdjustSettings();
    review.showFilteredJTImage();
}

TEST_F(ReviewWindowFiltersTest, DuringADragTheHistogramsWaitForOneTimerThatFiresAfterRelease)
{
    // A press followed by a move is what makes a drag here.
    FEventState::LeftButtonPressed();
    FEventState::MouseMoved();
    ShowAdjusted(review, Uniform(40, 30, 60));
    // The adjusted picture is shown at once, uncounted.
    ASSERT_FALSE(review._imageView->jtPicture().isNull());
    EXPECT_EQ(review._imageView->jtImage(), review.jtFilteredImage());
    EXPECT_EQ(CountedPixels(*review._imageView), 0);
    EXPECT_EQ(HistogramCalls(main), 0);
    // A copy of the pointer, which keeps this timer readable after the window has dropped it.
    const std::shared_ptr<FModeTimer> first = review.histogramTimer();
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->TimeInterval(), 0.5);
    EXPECT_FALSE(first->Repeats());
    EXPECT_EQ(first->RunMode(), FModeTimer::Mode::Default);

    // More steps of the drag replace the pending timer.
    for (int step = 0; step < 3; ++step)
    {
        FEventState::MouseMoved();
        review.showFilteredJTImage();
    }
    // Each step cancels the timer before it, so four showings leave a single one pending.
    EXPECT_FALSE(first->IsValid());
    ASSERT_TRUE(review.histogramTimer());
    EXPECT_TRUE(review.histogramTimer()->IsValid());

    // Held past its time, it waits; after the release it fires once.
    clock.Advance(2.0);
    EXPECT_EQ(HistogramCalls(main), 0);
    FEventState::LeftButtonReleased();
    // The timer has been due for 1.5 of the 2 seconds. The further second is twice its interval,
    // so a repeated firing would show up as a second call.
    clock.RunPending();
    clock.Advance(1.0);
    EXPECT_EQ(HistogramCalls(main), 1);
    EXPECT_EQ(CountedPixels(*review._imageView), 40 * 30);
    // After firing, the window lets go of the timer, so a null pointer means that no count is
    // pending.
    EXPECT_FALSE(review.histogramTimer());
}

TEST_F(ReviewWindowFiltersTest, HistogramsAreCountedAtOnceOutsideADragAndForAGrayPointPick)
{
    struct Case
    {
        const char* what;
        bool drag;
        bool grayPointClick;
    };
    for (const Case& c : {Case{"no drag", false, false}, Case{"gray point during a drag", true, true}})
    {
        // Cleared in each round, so the expected single call belongs to this case.
        main.calls.clear();
        if (c.drag)
        {
            FEventState::LeftButtonPressed();
            FEventState::MouseMoved();
        }
        // The pick outweighs the drag: its counts come at once and no timer is left.
        review.setInGrayPointClick(c.grayPointClick);
        ShowAdjusted(review, Uniform(20, 10, 90));
        EXPECT_EQ(HistogramCalls(main), 1) << c.what;
        EXPECT_EQ(CountedPixels(*review._imageView), 20 * 10) << c.what;
        EXPECT_FALSE(review.histogramTimer()) << c.what;
        FEventState::Reset();
    }
    review.setInGrayPointClick(false);

    // A window the panel does not drive keeps its histograms to itself: the
    // panel shows those of the window it drives.
    main.calls.clear();
    // The counting itself still takes place, 200 pixels in the view; just the report to the panel
    // is left out.
    main.panelWindow = nullptr;
    ShowAdjusted(review, Uniform(20, 10, 90));
    EXPECT_EQ(HistogramCalls(main), 0);
    EXPECT_EQ(CountedPixels(*review._imageView), 20 * 10);
}

TEST_F(ReviewWindowFiltersTest, AWarningThatIsOnPaintsWithTheWindowsColours)
{
    // Half the picture white (clipped), half black (blocked).
    std::vector<std::uint8_t> bytes(20 * 10 * 3, 255);
    // The first 20 * 5 * 3 = 300 bytes stay white, which is rows 0 to 4; rows 5 to 9 become black.
    std::fill(bytes.begin() + 20 * 5 * 3, bytes.end(), 0);
    review.setJTImageForTest(
        FFilterImage::FromPixels8(20, 10, 3, bytes.data(), 20 * 3, FImagingColorSpace::SRGB()));
    review.adjSettings().m_fContrast = 1.0;
    review.makeFilterValuesFromAdjustSettings();

    main.warningOn = true;
    // White at 255 lies above the limit of 250 and black at 0 below the limit of 5, so both halves
    // are marked.
    main.highlightLimit = 250;
    main.shadowLimit = 5;
    review.showFilteredJTImage();
    EXPECT_TRUE(review._imageView->isWarningVisible());
    const QImage& warning = review._imageView->warningImage();
    ASSERT_EQ(warning.size(), QSize(20, 10));
    // Row 2 lies in the white half and takes the highlight colour, row 8 in the black half and
    // takes the shadow colour.
    EXPECT_EQ(warning.pixel(3, 2), qRgb(220, 0, 0));
    EXPECT_EQ(warning.pixel(3, 8), qRgb(100, 130, 255));
    // The picture itself stays clean.
    EXPECT_EQ(review._imageView->jtPicture().pixel(3, 2), qRgb(255, 255, 255));

    main.warningOn = false;
    review.showFilteredJTImage();
    EXPECT_FALSE(review._imageView->isWarningVisible());
}

TEST_F(ReviewWindowFiltersTest, TheIndicatorStopsEveryTimeAlsoWithoutAnImage)
{
    review._progressIndicator->startIndicator(true);
    ASSERT_TRUE(review._progressIndicator->isWorking());
    // No image has been set. The early way out must stop the indicator too, or it would go on
    // turning with nothing left to end it.
    review.doCIFilterForImageInMainThread();
    EXPECT_FALSE(review._progressIndicator->isWorking());
    EXPECT_TRUE(review._imageView->jtPicture().isNull());
    EXPECT_EQ(HistogramCalls(main), 0);

    review._progressIndicator->startIndicator(true);
    ShowAdjusted(review, Uniform(8, 8, 100));
    EXPECT_FALSE(review._progressIndicator->isWorking());
}

TEST_F(ReviewWindowFiltersTest, TheDeferredCountDoesNothingWhileStillDragging)
{
    // Shown outside a drag, so this one is counted at once and its call is cleared away.
    ShowAdjusted(review, Uniform(10, 10, 70));
    main.calls.clear();
    // A press without a move is enough to hold the deferred count back.
    FEventState::LeftButtonPressed();
    review.updateHistogramAfterCIFilter();
    EXPECT_EQ(HistogramCalls(main), 0);
    FEventState::Reset();
    // Called directly, as the timer would do it, so no clock is needed.
    review.updateHistogramAfterCIFilter();
    EXPECT_EQ(HistogramCalls(main), 1);
}

TEST_F(ReviewWindowFiltersTest, AutomaticValuesOfAJPEGComeThroughTheView)
{
    // Uniform bytes of 128 at 200 x 200: the known automatic values,
    // whatever the view showed before.
    const ImagePtr image = Uniform(200, 200, 128);
    // A different picture goes in first, so values left over from it would show in the results.
    review._imageView->setJTImage(Uniform(300, 300, 10), true, true);
    review.setJTImageForTest(image);
    ASSERT_TRUE(review.calcJTAutoAdjustSettings());
    EXPECT_EQ(review._imageView->nonFilteredSource(), image);
    const FIPSettings& s = review.autoSettings();
    // The tolerance allows for rounding, since decimals such as 0.1 have no exact binary form.
    EXPECT_NEAR(s.m_fExposure, -0.1, 1e-9);
    EXPECT_NEAR(s.m_fContrast, 0.7, 1e-9);
    EXPECT_NEAR(s.m_fBlackness, -0.45, 1e-9);
    EXPECT_NEAR(s.m_fHighlight, 0.6, 1e-9);
    EXPECT_NEAR(s.m_fSaturation, 0.35, 1e-9);

    // Without an image there is nothing to compute.
    review.setJTImageForTest(nullptr);
    EXPECT_FALSE(review.calcJTAutoAdjustSettings());
}
} // namespace review_window_filters_tests
