/*
 * Checks a three-position slider whose knob moves freely over values 0 to 2 and settles on a whole
 * mode. Mouse input goes through the fixture, which turns a value into a mouse position. Dragging
 * runs the action with the mode for the knob's present place, and the release then moves the knob
 * onto that mode. Setting the mode from code posts a notification, while a drag does not. Drawing
 * is checked at single pixels.
 */
#include <QImage>

#include <cmath>

#include "FBundleImage.h"
#include "ModeChanger.h"
#include "NotificationNames.h"
#include "Support/WidgetTestSupport.h"

namespace
{
// A mode changer whose knob travels exactly 100 units: a mouse at
// knob / 2 + 50 v stands for the value v.
struct ModeChangerFixture
{
    // Must stay declared before the control: members are initialised in declaration order, and the
    // control's width is computed from this one.
    const double knob = FBundleImage::Named("ModeChangerPoint").width();
    ModeChanger control{nullptr, QRect(0, 0, static_cast<int>(knob) + 100, 16)};

    QPointF PointOf(double value) const { return {knob / 2.0 + 50.0 * value, 8.0}; }
};

TEST(ModeChanger, ReleasedDragSnapsToTheNearestModeWithoutNotifying)
{
    struct Case
    {
        double released;
        int mode;
    };
    // The switch points are not halfway between modes: 0.6 still gives 0, 0.61 to 1.39 give 1, and
    // 1.4 already gives 2.
    for (const Case c : {Case{0.6, 0}, Case{0.61, 1}, Case{1.39, 1}, Case{1.4, 2}, Case{0.2, 0}, Case{1.9, 2}})
    {
        SCOPED_TRACE(c.released);
        ModeChangerFixture f;
        ASSERT_GT(f.knob, 0) << "the knob picture is missing";
        lvtest::NotificationRecorder notes(kNote_ModeChangerSetModeValue);
        int actionMode = -1;
        f.control.setAction([&](QWidget*) { actionMode = f.control.getModeValue(); });

        // Pressing at 1.0 and then dragging makes the released value come from the drag, not from
        // the press.
        lvtest::Press(f.control, f.PointOf(1.0));
        lvtest::Drag(f.control, f.PointOf(c.released));
        EXPECT_DOUBLE_EQ(f.control.doubleValue(), c.released);
        EXPECT_EQ(actionMode, c.mode) << "the action reads the mode the knob stands at";
        lvtest::Release(f.control, f.PointOf(c.released));

        EXPECT_EQ(f.control.doubleValue(), c.mode);
        EXPECT_EQ(f.control.getModeValue(), c.mode);
        EXPECT_TRUE(notes.Seen().empty());
    }
}

TEST(ModeChanger, SetModeValueMovesTheKnobAndPostsOnce)
{
    ModeChangerFixture f;
    lvtest::NotificationRecorder notes(kNote_ModeChangerSetModeValue);
    f.control.setModeValue(1);

    EXPECT_EQ(f.control.getModeValue(), 1);
    // Mode 1 is half of the range 0 to 2, so the knob stands at half of its 100 units.
    EXPECT_DOUBLE_EQ(f.control.knobX(), 50.0);
    ASSERT_EQ(notes.Seen().size(), 1U);
    EXPECT_EQ(notes.Seen()[0].object.Sender(), static_cast<const void*>(&f.control));
    EXPECT_EQ(notes.Seen()[0].Integer(kInfo_modeValue, -1), 1);
    // The knob is drawn in the middle: its picture's centre pixel there.
    const QImage drawn = lvtest::Render(f.control);
    const QImage knob = FBundleImage::Named("ModeChangerPoint").convertToFormat(QImage::Format_ARGB32);
    const int cx = knob.width() / 2;
    // The knob picture starts at x 50 and one row down, hence the added 1.
    EXPECT_EQ(drawn.pixel(50 + cx, 1 + knob.height() / 2), knob.pixel(cx, knob.height() / 2));
}

TEST(ModeChanger, DisabledDrawsEveryPictureAtOpacity045WithTheKnobInPlace)
{
    ModeChangerFixture enabled;
    ModeChangerFixture disabled;
    enabled.control.setDoubleValue(2.0);
    disabled.control.setDoubleValue(2.0);
    disabled.control.setEnabled(false);
    const QImage on = lvtest::Render(enabled.control);
    const QImage off = lvtest::Render(disabled.control);

    EXPECT_DOUBLE_EQ(disabled.control.knobX(), 100.0);
    // Pixels that one picture alone covers: the track line, the knob (at the
    // right end) and the left end mark's tick.
    for (const QPoint p : {QPoint(20, 8), QPoint(104, 4), QPoint(6, 4)})
    {
        SCOPED_TRACE(p.x());
        EXPECT_EQ(qAlpha(on.pixel(p)), 255);
        // Full opacity 255 becomes about 115. Where two dimmed pictures overlap, the alpha would
        // add up to about 0.7 of 255, which is why the points avoid overlaps.
        EXPECT_NEAR(qAlpha(off.pixel(p)), 0.45 * 255, 2);
        // The colour stays the same within rounding, so the dimming lies in the alpha alone.
        EXPECT_NEAR(qRed(off.pixel(p)), qRed(on.pixel(p)), 1);
    }
}
}
