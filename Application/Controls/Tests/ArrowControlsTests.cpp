/*
 * Tests the two controls that step a value with a left and a right arrow, one holding a number and
 * the other a list of texts. Simulated presses and releases drive them, and a manual clock stands
 * in for real time where a held arrow repeats. Small fixtures count the actions sent, so that the
 * tests can compare value and action count together. Others check the frame, the colours, the
 * drawn pixels and the fitted font.
 */
#include <QImage>

#include "CounterWithArrows.h"
#include "FBundleImage.h"
#include "TextWithArrows.h"
#include "Support/WidgetTestSupport.h"
#include "ManualClock.h"

namespace
{
// Presses of the left and right arrows of a control 100 wide.
QPointF LeftArrow()
{
    // Each point lies 3 from its edge, well inside the arrow; controls of another width need other
    // points.
    return {3.0, 5.0};
}
QPointF RightArrow()
{
    return {97.0, 5.0};
}

// The action captures this, so a Counter has to stay where it was built and must not be copied.
struct Counter
{
    CounterWithArrows control{nullptr, QRect(0, 0, 100, 40)};
    int actions = 0;
    Counter()
    {
        control.setAction([this](QWidget* sender) {
            EXPECT_EQ(sender, &control);
            ++actions;
        });
    }
};

TEST(CounterWithArrows, HeldArrowStepsOnceThenRepeatsAfterPointSixSeconds)
{
    lvtest::ManualClock clock;
    Counter c;
    // Setting the value sends no action: the count below is 1 after the press alone.
    c.control.setCounterValue(10);
    lvtest::Press(c.control, RightArrow());
    EXPECT_EQ(c.control.getCounterValue(), 11);
    EXPECT_EQ(c.actions, 1);
    // The clock moves in steps of 0.02 s, so 29 of them make 0.58 s, just short of the first
    // repeat.
    for (int tick = 1; tick < 30; ++tick)
        clock.Advance(0.02);
    EXPECT_EQ(c.control.getCounterValue(), 11) << "29 ticks";
    clock.Advance(0.02);
    EXPECT_EQ(c.control.getCounterValue(), 12) << "the 30th tick, 0.6 s";
    // From the 30th tick on each tick steps once: 20 more ticks take 12 to 32.
    for (int tick = 31; tick <= 50; ++tick)
        clock.Advance(0.02);
    EXPECT_EQ(c.control.getCounterValue(), 32) << "1.0 s";
    // One action for the press, one for the 30th tick and 20 for the rest, the same as the 22
    // steps from 10 to 32.
    EXPECT_EQ(c.actions, 22);

    lvtest::Release(c.control, RightArrow());
    EXPECT_FALSE(c.control.isRepeating());
    // A whole second would bring many more steps if the release had left the repeat running.
    clock.Advance(1.0);
    EXPECT_EQ(c.control.getCounterValue(), 32);
}

TEST(CounterWithArrows, ArrowsStopAtTheEndsAndStillSendTheAction)
{
    struct Case
    {
        int start;
        bool right;
        int after;
    };
    lvtest::ManualClock clock;
    // 300 lies above the upper end: it is stored as it is, and a step to the right brings it down
    // to 255. At 0 and 255 the value stays, yet the action is still sent once.
    for (const Case k : {Case{0, false, 0}, Case{255, true, 255}, Case{300, true, 255}, Case{1, false, 0}})
    {
        SCOPED_TRACE(k.start);
        Counter c;
        c.control.setCounterValue(k.start);
        EXPECT_EQ(c.control.getCounterValue(), k.start) << "stored unchecked";
        lvtest::Press(c.control, k.right ? RightArrow() : LeftArrow());
        EXPECT_EQ(c.control.getCounterValue(), k.after);
        EXPECT_EQ(c.actions, 1);
        lvtest::Release(c.control, k.right ? RightArrow() : LeftArrow());
    }
}

TEST(CounterWithArrows, ColourModesAndFrame)
{
    lvtest::ManualClock clock;
    CounterWithArrows counter(nullptr, QRect(10, 20, 80, 40));
    const int arrowHeight = FBundleImage::Named("ap_decnumbutton_up").height();
    // A height of 0 would mean the picture was not found, and the comparison below would prove
    // nothing.
    ASSERT_GT(arrowHeight, 0);
    EXPECT_EQ(counter.geometry(), QRect(10, 20, 80, arrowHeight)) << "the arrows' height, the top edge kept";

    const QColor black = counter.textColour();
    // Mode 3 keeps whatever colour is set. It is tried on the initial colour and again after mode
    // 1, to tell keeping from a reset to black.
    counter.setColorMode(3);
    EXPECT_EQ(counter.textColour(), black);
    counter.setColorMode(1);
    EXPECT_EQ(counter.textColour(), QColor::fromRgbF(1.0F, 0.1F, 0.1F, 0.5F));
    counter.setColorMode(3);
    EXPECT_EQ(counter.textColour(), QColor::fromRgbF(1.0F, 0.1F, 0.1F, 0.5F));
    counter.setColorMode(2);
    EXPECT_EQ(counter.textColour(), QColor::fromRgbF(0.1F, 0.1F, 1.0F, 0.5F));
}

TEST(CounterWithArrows, DisabledIgnoresPresses)
{
    lvtest::ManualClock clock;
    Counter c;
    c.control.setEnabled(false);
    QMouseEvent press(QEvent::MouseButtonPress, RightArrow(), RightArrow(), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Called directly because Qt does not pass mouse presses on to a disabled widget; this way the
    // control's own check is reached.
    c.control.mouseDown(&press);
    EXPECT_EQ(c.control.getCounterValue(), 0);
    EXPECT_EQ(c.actions, 0);
    EXPECT_FALSE(c.control.isRepeating());
}

// Three items give the middle one a neighbour on both sides, so one list serves for both ends and
// for a plain step.
struct Stepper
{
    TextWithArrows control{nullptr, QRect(0, 0, 100, 40)};
    int actions = 0;
    Stepper()
    {
        control.setAction([this](QWidget*) { ++actions; });
        control.setItem({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    }
};

TEST(TextWithArrows, EndsStopOrWrapAround)
{
    struct Case
    {
        int start;
        bool right;
        bool loop;
        int after;
        int actions;
    };
    // The first row presses right on the last item without looping: the value stays 2 and no
    // action goes out, unlike the counter at its ends. The second row loops, so 2 wraps to 0 with
    // one action.
    const Case cases[] = {
        {2, true, false, 2, 0}, {2, true, true, 0, 1}, {0, false, false, 0, 0},
        {0, false, true, 2, 1}, {1, true, false, 2, 1}, {1, false, false, 0, 1},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.start << (k.right ? " right" : " left") << (k.loop ? " loop" : ""));
        Stepper s;
        s.control.setLoop(k.loop);
        s.control.setValue(k.start);
        const QPointF at = k.right ? RightArrow() : LeftArrow();
        lvtest::Press(s.control, at);
        EXPECT_EQ(s.control.getValue(), k.after);
        EXPECT_EQ(s.actions, k.actions);
        // Holds also in the rows where the step is refused, as the arrow is marked before the end
        // is checked.
        EXPECT_TRUE(k.right ? s.control.isRightArrowHeld() : s.control.isLeftArrowHeld());
        lvtest::Release(s.control, at);
        EXPECT_FALSE(s.control.isLeftArrowHeld() || s.control.isRightArrowHeld());
    }
}

TEST(TextWithArrows, ItemsAndValues)
{
    Stepper s;
    s.control.setValue(2);
    // 3 is the first index past the list and -1 the last before it; both must leave 2 in place.
    s.control.setValue(3);
    s.control.setValue(-1);
    EXPECT_EQ(s.control.getValue(), 2) << "values outside the list are ignored";
    EXPECT_EQ(s.control.shownText(), QStringLiteral("c"));
    s.control.setItem({QStringLiteral("x"), QStringLiteral("y")});
    EXPECT_EQ(s.control.getValue(), 0);
    EXPECT_EQ(s.control.itemCount(), 2);

    const int arrowHeight = FBundleImage::Named("ReviewPrevUpButton").height();
    // A frame 40 wide is widened to the minimum of 64, while 90 is kept. The height 30 gives way
    // to that of the arrow picture in both cases.
    EXPECT_EQ(TextWithArrows(nullptr, QRect(5, 6, 40, 30)).geometry(), QRect(5, 6, 64, arrowHeight));
    EXPECT_EQ(TextWithArrows(nullptr, QRect(5, 6, 90, 30)).geometry(), QRect(5, 6, 90, arrowHeight));
}

TEST(TextWithArrows, EmptyListIgnoresArrowsAndDrawsNoText)
{
    TextWithArrows empty(nullptr, QRect(0, 0, 100, 40));
    int actions = 0;
    empty.setAction([&](QWidget*) { ++actions; });
    // Looping is the harder case: without the check for an empty list, a left press would wrap to
    // mItemCount - 1, which is -1.
    empty.setLoop(true);
    for (const QPointF at : {LeftArrow(), RightArrow()})
    {
        lvtest::Press(empty, at);
        lvtest::Release(empty, at);
    }
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(empty.getValue(), 0);
    EXPECT_TRUE(empty.shownText().isEmpty());

    // Arrows and the box are drawn; inside the box every pixel is its fill.
    const QImage drawn = lvtest::Render(empty);
    // Two pixels are taken off each side to keep the box's edge out of the comparison.
    const QRect inside = empty.valueBox().toRect().adjusted(2, 2, -2, -2);
    EXPECT_GT(qAlpha(drawn.pixel(3, 9)), 0) << "the left arrow";
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ASSERT_EQ(drawn.pixel(x, y), drawn.pixel(inside.left(), inside.top())) << x << "," << y;
    // With an item, text shows in the box.
    empty.setItem({QStringLiteral("100%")});
    const QImage withText = lvtest::Render(empty);
    // Counts changed pixels instead of comparing with a fixed picture, so the test does not depend
    // on how a font is rendered.
    int differing = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            differing += withText.pixel(x, y) != drawn.pixel(x, y) ? 1 : 0;
    EXPECT_GT(differing, 10);
}
}

// The review window's zoom field, 84 wide: a fit ratio of a tiny picture in
// a large window is set smaller rather than cut at the arrows.
TEST(TextWithArrows, ALongTextIsSetSmallerToShowWhole)
{
    TextWithArrows zoom(nullptr, QRect(0, 0, 84, 28));
    const double room = zoom.valueBox().width();
    // The everyday text sets the size against which the longer ones are compared.
    const QFont usual = zoom.textFont(QStringLiteral("100%"));
    EXPECT_LE(FQtDrawing::TextSize(QStringLiteral("100%"), usual).width(), room);
    for (const char* text : {"53700.0%", "1600%", "12,5%", "999999.9%"})
    {
        const QFont font = zoom.textFont(QString::fromUtf8(text));
        EXPECT_LE(FQtDrawing::TextSize(QString::fromUtf8(text), font).width(), room) << text;
        // Equal is allowed, since a text such as "1600%" may fit at the usual size; only the long
        // text after the loop has to come out smaller.
        EXPECT_LE(font.pixelSize(), usual.pixelSize()) << text;
    }
    EXPECT_LT(zoom.textFont(QStringLiteral("53700.0%")).pixelSize(), usual.pixelSize());
}
