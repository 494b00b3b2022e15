// The noise-reduction level control: levels from knob positions, the level
// it reports, its release snapping, its single action and its drawing.
#include <QImage>

#include <vector>

#include "FBundleImage.h"
#include "NoiseReductionLevelChanger.h"
#include "NoiseReductionLevelGeometry.h"
#include "Support/WidgetTestSupport.h"

namespace
{
// A value exactly halfway between two steps goes to the lower one: 0.125 gives 0 and 0.1251 gives
// 0.25. The release of a drag follows the same thresholds, as the control's own test below shows.
TEST(NoiseReductionLevelGeometry, KnobValuesGoToTheNearestStepThresholdsDown)
{
    struct Case
    {
        double value;
        double level;
    };
    for (const Case c : {Case{0.0, 0.0}, Case{0.125, 0.0}, Case{0.1251, 0.25}, Case{0.375, 0.25}, Case{0.6, 0.5},
                         Case{0.625, 0.5}, Case{0.63, 0.75}, Case{0.875, 0.75}, Case{0.8751, 1.0}, Case{1.0, 1.0}})
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(NoiseReductionLevelGeometry::LevelFromValue(c.value), c.level);
    }
}

TEST(NoiseReductionLevelGeometry, TheReportedLevelIsAlwaysAStep)
{
    struct Case
    {
        double stored;
        double reported;
    };
    // This is a different rule from the knob's: 0.14 reports 0 here, though as a knob value it
    // lies above 0.125 and would give 0.25. Values just under a step, such as 0.2499 and 0.74,
    // still report that step. The two functions therefore cannot replace each other.
    for (const Case c : {Case{0.0, 0.0}, Case{0.3, 0.25}, Case{0.2499, 0.25}, Case{0.5, 0.5}, Case{0.74, 0.75},
                         Case{0.75, 0.75}, Case{1.0, 1.0}, Case{0.14, 0.0}})
    {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(NoiseReductionLevelGeometry::ReportedLevel(c.stored), c.reported);
    }
}

TEST(NoiseReductionLevelGeometry, StopsAndTrackFollowTheWidthAndPictures)
{
    const auto stops = NoiseReductionLevelGeometry::StopPositions(121.0, 7.0, 5.0);
    // The first four stops are (121 - 7) / 4 = 28.5 times 0 to 3, cut to whole points, so 85.5
    // becomes 85. The last is set from the right edge instead: 121 - 5 = 116.
    EXPECT_EQ(stops, (std::array<double, 5>{0.0, 28.0, 57.0, 85.0, 116.0}));
    // l 6, m 7, r 5 in 121: gap (121 - 6 - 21 - 5) / 4 = 22.25.
    const auto spans = NoiseReductionLevelGeometry::TrackSpans(121.0, 6.0, 7.0, 5.0);
    // Each span is one gap long and the next starts a middle picture's width later: 6 + 22.25 =
    // 28.25, then 28.25 + 7 = 35.25. The last one ends at 116, where the right end picture begins.
    // Unlike the stops, the spans keep their fractions.
    EXPECT_DOUBLE_EQ(spans[0].from, 6.0);
    EXPECT_DOUBLE_EQ(spans[0].to, 28.25);
    EXPECT_DOUBLE_EQ(spans[1].from, 35.25);
    EXPECT_DOUBLE_EQ(spans[1].to, 57.5);
    EXPECT_DOUBLE_EQ(spans[2].from, 64.5);
    EXPECT_DOUBLE_EQ(spans[2].to, 86.75);
    EXPECT_DOUBLE_EQ(spans[3].from, 93.75);
    EXPECT_DOUBLE_EQ(spans[3].to, 116.0);
    // The travel is 114 - 14 = 100, and 0.3 of the range 0 to 1 gives 30.
    EXPECT_DOUBLE_EQ(NoiseReductionLevelGeometry::KnobX(114.0, 14.0, 0.3, 0.0, 1.0), 30.0);
    // With equal minimum and maximum there is no range to divide by, and the knob stays at 0.
    EXPECT_DOUBLE_EQ(NoiseReductionLevelGeometry::KnobX(114.0, 14.0, 0.3, 0.0, 0.0), 0.0);
}

// A control whose knob travels exactly 100 points: a mouse at
// knob / 2 + 100 v stands for the value v.
struct NoiseFixture
{
    // The control's width is computed from this member, so it has to be declared first.
    const double knob = FBundleImage::Named("ModeChangerPoint").width();
    NoiseReductionLevelChanger control{nullptr, QRect(0, 0, static_cast<int>(knob) + 100, 16)};

    QPointF PointOf(double value) const { return {knob / 2.0 + 100.0 * value, 8.0}; }
};

TEST(NoiseReductionLevelChanger, AReleasedDragSnapsToTheLevelAndActsOnceWithIt)
{
    struct Case
    {
        double released;
        float level;
    };
    // The levels are quarters, which float and double both hold exactly, so they can be compared
    // without a tolerance.
    for (const Case c : {Case{0.6, 0.5f}, Case{0.63, 0.75f}, Case{0.125, 0.0f}, Case{0.875, 0.75f}, Case{0.9, 1.0f}})
    {
        SCOPED_TRACE(c.released);
        NoiseFixture f;
        ASSERT_GT(f.knob, 0) << "the knob picture is missing";
        // Every call is recorded, so the comparison after the release proves both that the action
        // ran just once and that it already read the snapped level.
        std::vector<float> actions;
        f.control.setAction([&](QWidget*) { actions.push_back(f.control.getLevelValue()); });

        lvtest::Press(f.control, f.PointOf(0.1));
        lvtest::Drag(f.control, f.PointOf(c.released));
        EXPECT_DOUBLE_EQ(f.control.doubleValue(), c.released) << "the knob follows the mouse freely";
        EXPECT_TRUE(actions.empty()) << "nothing is written while dragging";
        lvtest::Release(f.control, f.PointOf(c.released));

        EXPECT_EQ(actions, std::vector<float>{c.level});
        EXPECT_EQ(f.control.getLevelValue(), c.level);
        EXPECT_DOUBLE_EQ(f.control.doubleValue(), c.level) << "the knob snaps to the level's stop";
        EXPECT_DOUBLE_EQ(f.control.knobX(), 100.0 * c.level);
    }
}

TEST(NoiseReductionLevelChanger, SetLevelValueMovesTheKnobWithoutSnapping)
{
    NoiseFixture f;
    EXPECT_EQ(f.control.getLevelValue(), 0.5f) << "the nib's value";
    f.control.setLevelValue(0.3f);
    // The float 0.3 is about 1.2e-8 off the double 0.3. The knob position multiplies that by 100,
    // hence the wider tolerance on the next line.
    EXPECT_NEAR(f.control.doubleValue(), 0.3, 1e-7);
    EXPECT_NEAR(f.control.knobX(), 30.0, 1e-5);
    // The reported level is a step even while the knob stands between steps; only a release moves
    // the knob onto one.
    EXPECT_EQ(f.control.getLevelValue(), 0.25f);
    // Drawn, the level is taken from the knob, and the knob stays.
    lvtest::Render(f.control);
    EXPECT_EQ(f.control.getLevelValue(), 0.25f);
    EXPECT_NEAR(f.control.doubleValue(), 0.3, 1e-7);

    f.control.setLevelValue(0.2499f);
    EXPECT_EQ(f.control.getLevelValue(), 0.25f);
}

TEST(NoiseReductionLevelChanger, DrawsItsStopsWhereTheyBelongAndDimmedWhenDisabled)
{
    NoiseFixture f;
    // Level 0 parks the knob at the left end, over the first stop, so the ticks of the other four
    // stay visible.
    f.control.setLevelValue(0.0f);
    const QImage on = lvtest::Render(f.control);
    // Row 3 holds only the stops' ticks (the track is rows 7 to 9, the knob
    // covers the first 14 points): the three middle stops at trunc((W - 7) /
    // 4 k) and the right end stop at W - 7, each a two-point tick.
    const int w = f.control.width();
    const auto stops = NoiseReductionLevelGeometry::StopPositions(w, 7, 7);
    std::vector<int> expected;
    // A middle stop has its tick 3 points into its picture, the right end stop at its very start.
    // With a knob 14 wide, the control is 114 wide, the stops are at 26, 53, 80 and 107, and the
    // ticks at 29, 30, 56, 57, 83, 84, 107 and 108.
    for (int i = 1; i <= 3; ++i)
        expected.insert(expected.end(), {static_cast<int>(stops[i]) + 3, static_cast<int>(stops[i]) + 4});
    expected.insert(expected.end(), {static_cast<int>(stops[4]), static_cast<int>(stops[4]) + 1});
    std::vector<int> ticks;
    // Scanning from left to right yields the ticks in the same rising order as the expected list,
    // so the two can be compared directly.
    for (int x = 14; x < w; ++x)
        if (qAlpha(on.pixel(x, 3)) > 0)
            ticks.push_back(x);
    EXPECT_EQ(ticks, expected);

    f.control.setEnabled(false);
    const QImage off = lvtest::Render(f.control);
    // One point lies on a stop's tick and two on the track, so both kinds of picture are checked
    // for dimming.
    for (const QPoint p : {QPoint(expected[0], 3), QPoint(40, 8), QPoint(20, 8)})
    {
        SCOPED_TRACE(p.x());
        EXPECT_EQ(qAlpha(on.pixel(p)), 255);
        EXPECT_NEAR(qAlpha(off.pixel(p)), 0.45 * 255, 2);
    }
    EXPECT_EQ(f.control.getLevelValue(), 0.0f) << "a disabled control still reports its level";
}
}
