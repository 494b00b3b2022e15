/*
 * Checks a loading indicator that shows one 120 by 14 window of a larger picture. The level sets
 * the start level, which fixes how far the window is shifted sideways and the frame the animation
 * returns to after frame 21. The running frame picks the row, counted up from the picture's
 * bottom. Timed tests create the clock before the indicator and advance it in steps of 0.05 s, one
 * frame each.
 */
#include <QImage>

#include <limits>

#include "FBundleImage.h"
#include "ImageLoadIndicator.h"
#include "Support/WidgetTestSupport.h"
#include "ManualClock.h"

namespace
{
TEST(ImageLoadIndicator, LevelsBecomeStartLevels)
{
    struct Case
    {
        double level;
        int startLevel;
        double pictureX;
    };
    // The start level is 19 less one for each full 5 of the level, and the picture shifts left by
    // 6 per start level: 50 gives 19 - 10 = 9 and -54. Levels above 100 act as 100, negative ones
    // and NaN as 0. Start level -1 keeps the shift at 0.
    const Case cases[] = {
        {0, 19, -114},   {50, 9, -54},  {95, 0, 0},     {100, -1, 0},   {250, -1, 0},
        {-3, 19, -114},  {100.9, -1, 0}, {std::numeric_limits<double>::quiet_NaN(), 19, -114},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        ImageLoadIndicator indicator(nullptr, QRect(0, 0, 120, 14));
        indicator.setIndicatorLevel(c.level);
        EXPECT_EQ(indicator.indicatorStartLevel(), c.startLevel);
        EXPECT_EQ(indicator.pictureOrigin().x(), c.pictureX);
    }
}

TEST(ImageLoadIndicator, AnimationRunsFromTheStartLevelToFrame21)
{
    struct Case
    {
        double level;
        std::vector<int> frames;
    };
    // A run begins at frame 20 whatever the level is; the start level comes in only after frame
    // 21.
    for (const Case& c : {Case{0, {20, 21, 19, 20, 21, 19}}, Case{50, {20, 21, 9, 10, 11}}})
    {
        SCOPED_TRACE(c.level);
        lvtest::ManualClock clock;
        ImageLoadIndicator indicator(nullptr, QRect(0, 0, 120, 14));
        indicator.setIndicatorLevel(c.level);
        indicator.startIndicator(true);
        std::vector<int> seen = {indicator.indicatorCount()};
        while (seen.size() < c.frames.size())
        {
            clock.Advance(0.05);
            seen.push_back(indicator.indicatorCount());
        }
        EXPECT_EQ(seen, c.frames);
    }
}

TEST(ImageLoadIndicator, StartsOnceAndStopsAtFrameZero)
{
    lvtest::ManualClock clock;
    ImageLoadIndicator indicator(nullptr, QRect(0, 0, 120, 14));
    EXPECT_FALSE(indicator.isWorking());
    indicator.startIndicator(true);
    clock.Advance(0.05);
    indicator.startIndicator(true);
    EXPECT_EQ(clock.Clock().TimerCount(), 1U);
    // A restart would put the count back to 20, so 21 shows that the running animation was left
    // alone.
    EXPECT_EQ(indicator.indicatorCount(), 21) << "a second start changes nothing";
    EXPECT_TRUE(indicator.isWorking());

    indicator.startIndicator(false);
    EXPECT_FALSE(indicator.isWorking());
    EXPECT_EQ(clock.Clock().TimerCount(), 0U);
    EXPECT_EQ(indicator.indicatorCount(), 0);
    EXPECT_EQ(indicator.indicatorStartLevel(), 0);
}

TEST(ImageLoadIndicator, TakesA120By14FrameAndShowsItsWindowOfThePicture)
{
    ImageLoadIndicator indicator(nullptr, QRect(5, 7, 200, 30));
    EXPECT_EQ(indicator.geometry(), QRect(5, 7, 120, 14)) << "the top edge kept";

    const QImage strip = FBundleImage::Named("LoadingIndicatorImage").convertToFormat(QImage::Format_ARGB32);
    // The widest shift is 114, plus the 120 shown: 234. Frames 0 to 21 make 22 rows of 14: 308.
    ASSERT_GE(strip.width(), 234);
    ASSERT_GE(strip.height(), 308);
    // Level 50 (start level 9) at frame 20: 54 units along the picture and
    // 20 frames of 14 up from its bottom.
    indicator.setIndicatorLevel(50);
    EXPECT_EQ(lvtest::Render(indicator), strip.copy(54, strip.height() - 21 * 14, 120, 14));
    // Stopped, it shows the picture's lower-left corner.
    indicator.startIndicator(false);
    EXPECT_EQ(lvtest::Render(indicator), strip.copy(0, strip.height() - 14, 120, 14));
}
}
