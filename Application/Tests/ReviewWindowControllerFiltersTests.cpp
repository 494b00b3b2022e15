/*
 * Checks how the review window turns its adjustment settings into filter chain values and what the
 * chain then does to a picture. The fixture gives the window a fake main window before building
 * it. A test changes the settings or turns the display, has the chain values made from the
 * settings, and filters a small generated picture. The rotation comes from the display turns and
 * must survive that remaking of the values.
 */
#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../Platform/Tests/Support/ManualClock.h"
#include "FFilterImage.h"
#include "FIPSettings.h"
#include "FImagingColorSpace.h"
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
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 3);
    // The levels stay between 40 and 219, clear of black and white: byte 0 is 40, byte 1 is 77,
    // and byte 5 wraps to 40 + 185 % 180 = 45.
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
};

class ReviewWindowFiltersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Defaults are cleared before the window is built and again in TearDown(), so stored
        // settings neither reach this test nor leave it.
        lvtest::ClearDefaults();
        review.setMainWindowServices(&main);
        review.window();
    }
    void TearDown() override { lvtest::ClearDefaults(); }

    lvtest::ManualClock clock;
    lvtest::ScriptedManagers managers;
    // Declared before `review`, which holds a pointer to it, and so destroyed after it.
    lvtest::FakeMainWindow main;
    FiltersReviewWindow review;
};

TEST_F(ReviewWindowFiltersTest, TheChainValuesComeFromTheWorkingSetAndKeepTheRotation)
{
    review.turnJTDisplay(false);
    FIPSettings& settings = review.adjSettings();
    settings.m_fExposure = 1.0;
    settings.m_fContrast = 4.0;
    // One signed setting feeds two chain values: -0.5 becomes a blur of 0.5 and leaves the
    // sharpness at 0.
    settings.m_fSharpness = -0.5;
    settings.m_cfColorAdjust = FColorFloat{1.2, 1.0, 0.9};
    review.makeFilterValuesFromAdjustSettings();

    const JTFilterChain& chain = review.filterChain();
    EXPECT_EQ(chain._rotateValue, 90);
    EXPECT_FLOAT_EQ(chain._exposureValue, 0.5f);
    EXPECT_FLOAT_EQ(chain._contrastValue, 2.0f);
    EXPECT_FLOAT_EQ(chain._blurValue, 0.5f);
    EXPECT_FLOAT_EQ(chain._sharpnessValue, 0.0f);
    EXPECT_EQ(chain._whitePointColor, FFilterColor(1.2f, 1.0f, 0.9f));

    // The window's chain turns and adjusts: 300 x 200 comes out 200 x 300.
    const ImagePtr out = review.filteredImage(Picture(300, 200));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Extent().width, 200);
    EXPECT_EQ(out->Extent().height, 300);
    // The turn comes first. No sharpening step is listed, since its value is 0.
    EXPECT_EQ(chain.lastSteps(), (std::vector<std::string>{"CIAffineTransform", "CIExposureAdjust",
                                                           "CIColorControls", "CIGaussianBlur",
                                                           "CIWhitePointAdjust"}));
}

TEST_F(ReviewWindowFiltersTest, NeutralValuesPassTheImageItself)
{
    const ImagePtr image = Picture(30, 20);
    review.makeFilterValuesFromAdjustSettings();
    // Compares pointers, not pixels: with nothing to adjust, the same image object comes back
    // without a copy. A null image gives null.
    EXPECT_EQ(review.filteredImage(image), image);
    EXPECT_EQ(review.filteredImage(nullptr), nullptr);
}

TEST_F(ReviewWindowFiltersTest, QuarterTurnsOfTheDisplayStayWithinAFullTurn)
{
    // Clockwise turns count down from 0 through 270; counter-clockwise up.
    for (int expected : {270, 180, 90, 0})
    {
        review.turnJTDisplay(true);
        EXPECT_EQ(review.filterChain()._rotateValue, expected);
    }
    for (int expected : {90, 180, 270, 0})
    {
        review.turnJTDisplay(false);
        EXPECT_EQ(review.filterChain()._rotateValue, expected);
    }
}
} // namespace review_window_filters_tests
