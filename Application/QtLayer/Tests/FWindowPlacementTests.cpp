// Where windows open: centred over their owner, cascaded from the front
// window, and a panel beside its window, each kept on the screen.
#include <QRect>
#include <QSize>
#include <QWidget>

#include <gtest/gtest.h>

#include "FWindowPlacement.h"

namespace window_placement_tests
{
const QRect kScreen(0, 0, 1280, 1000);

TEST(FWindowPlacement, CentredOverTheOwnerAndKeptOnTheScreen)
{
    struct Case
    {
        QRect owner;
        QSize size;
        QRect expected;
    };
    const Case cases[] = {
        {{100, 100, 800, 600}, {400, 200}, {300, 300, 400, 200}},
        // An owner near an edge: the window stays whole on the screen.
        {{-300, 50, 400, 300}, {300, 200}, {0, 100, 300, 200}},
        {{1100, 900, 400, 300}, {300, 200}, {980, 800, 300, 200}},
        // Larger than the screen: its top-left corner on it.
        {{0, 0, 800, 600}, {1400, 1200}, {0, 0, 1400, 1200}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FWindowPlacement::CentredOver(c.owner, c.size, kScreen), c.expected) << c.owner.x() << "," << c.owner.y();
}

TEST(FWindowPlacement, CascadedByTheStepAndBackToTheCornerAtTheScreensEdge)
{
    struct Case
    {
        QRect front;
        QRect expected;
    };
    const QSize size(800, 600);
    const Case cases[] = {
        {{100, 80, 800, 600}, {124, 104, 800, 600}},
        {{124, 104, 800, 600}, {148, 128, 800, 600}},
        // The next step would reach past the bottom or the right edge.
        {{300, 390, 800, 600}, {0, 0, 800, 600}},
        {{470, 100, 800, 600}, {0, 0, 800, 600}},
        {{456, 376, 800, 600}, {480, 400, 800, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FWindowPlacement::Cascaded(c.front, size, 24, kScreen), c.expected) << c.front.x() << "," << c.front.y();
}

TEST(FWindowPlacement, BesideTheAnchorRightElseLeftAvoidingWhatItMustNotCover)
{
    const QSize panel(280, 700);
    struct Case
    {
        const char* what;
        QRect anchor;
        QRect avoid;
        QRect expected;
    };
    const Case cases[] = {
        {"room on the right", {100, 50, 700, 500}, {}, {808, 50, 280, 700}},
        {"no room on the right", {400, 50, 700, 500}, {}, {112, 50, 280, 700}},
        {"the right covers the grid, the left does not", {300, 50, 600, 500}, {900, 0, 380, 1000}, {12, 50, 280, 700}},
        {"both sides cover it: the right", {300, 50, 600, 500}, {0, 0, 1280, 1000}, {908, 50, 280, 700}},
        {"kept above the screen's bottom", {100, 600, 700, 300}, {}, {808, 300, 280, 700}},
        {"neither side fits: the roomier, over the anchor", {100, 50, 1000, 500}, {}, {1000, 50, 280, 700}},
        {"neither side fits, more room on the left", {200, 50, 1070, 500}, {}, {0, 50, 280, 700}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FWindowPlacement::Beside(c.anchor, panel, kScreen, c.avoid, 8), c.expected) << c.what;
}

TEST(FWindowPlacement, AFrameIsFittedIntoTheScreenItLandsOn)
{
    struct Case
    {
        const char* what;
        QRect frame;
        QSize minimum;
        QRect expected;
    };
    const Case cases[] = {
        {"inside: as it is", {100, 80, 600, 400}, {}, {100, 80, 600, 400}},
        {"partly off the right and the bottom: moved in", {1000, 900, 600, 400}, {}, {680, 600, 600, 400}},
        {"partly off the left and the top: moved in", {-200, -50, 600, 400}, {}, {0, 0, 600, 400}},
        {"larger than the screen: shrunk to it", {100, 60, 2800, 1800}, {}, {0, 0, 1280, 1000}},
        {"wider only: only narrowed", {300, 100, 1500, 500}, {}, {0, 100, 1280, 500}},
        {"larger, but its least size too: that size, its top-left on the screen", {100, 60, 2800, 1800},
         {1400, 900}, {0, 0, 1400, 1000}},
        {"larger, shrunk to its least size where that is larger than the screen", {100, 60, 2800, 1800},
         {700, 1200}, {0, 0, 1280, 1200}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FWindowPlacement::Fitted(c.frame, kScreen, c.minimum), c.expected) << c.what;

    // The screen a frame lands on: the one it overlaps most; a frame on a
    // screen that is gone lands on the fallback (the primary screen).
    const QRect left(0, 0, 1280, 1000), right(1280, 0, 1600, 1000);
    EXPECT_EQ(FWindowPlacement::LandingArea({1000, 100, 600, 400}, {left, right}, left), right);
    EXPECT_EQ(FWindowPlacement::LandingArea({900, 100, 600, 400}, {left, right}, right), left);
    EXPECT_EQ(FWindowPlacement::LandingArea({4000, 100, 600, 400}, {left, right}, left), left);
    const QRect gone(4000, 100, 600, 400);
    EXPECT_EQ(FWindowPlacement::Fitted(gone, FWindowPlacement::LandingArea(gone, {left, right}, left)),
              QRect(680, 100, 600, 400));
}

TEST(FWindowPlacement, AWindowIsNarrowedToMakeRoomForItsPanelWhereNeitherSideHasIt)
{
    struct Case
    {
        const char* what;
        QRect frame;
        int minimumWidth;
        QRect expected;
    };
    const int panel = 300, gap = 8;
    const Case cases[] = {
        {"room on the right", {0, 0, 900, 700}, 400, {0, 0, 900, 700}},
        {"room on the left", {400, 0, 880, 700}, 400, {400, 0, 880, 700}},
        {"no room: narrowed and moved left", {200, 50, 1200, 700}, 400, {0, 50, 972, 700}},
        {"no room, narrow enough: only moved left", {300, 50, 900, 700}, 400, {72, 50, 900, 700}},
        {"too wide to narrow that far: as it is", {0, 0, 1280, 700}, 1000, {0, 0, 1280, 700}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FWindowPlacement::MadeRoomBeside(c.frame, panel, kScreen, gap, c.minimumWidth), c.expected) << c.what;
}

TEST(FWindowPlacement, AWindowNotYetShownIsPlacedWithTheRoomItsDecorationsWillTake)
{
    QWidget window;
    window.setGeometry(10, 40, 300, 200);
    const int bar = FWindowPlacement::TitleBarHeight(&window);
    EXPECT_GT(bar, 0);
    // Alone: a title bar of the style's height above it.
    EXPECT_EQ(FWindowPlacement::OuterFrame(&window), QRect(10, 40 - bar, 300, 200 + bar));
    FWindowPlacement::MoveFrameTo(&window, QRect(400, 300, 300, 200 + bar));
    EXPECT_EQ(window.geometry(), QRect(400, 300 + bar, 300, 200));

    // Beside a shown window: that window's decorations.
    QWidget shown;
    shown.setGeometry(100, 100, 200, 100);
    shown.show();
    const QMargins room = FWindowPlacement::Decorations(&shown);
    EXPECT_EQ(FWindowPlacement::Decorations(&window, &shown), room);
    FWindowPlacement::MoveFrameTo(&window, QRect(50, 60, 10, 10), &shown);
    EXPECT_EQ(window.geometry().topLeft(), QPoint(50 + room.left(), 60 + room.top()));
    EXPECT_EQ(FWindowPlacement::OuterFrame(&window, &shown).topLeft(), QPoint(50, 60));
    // Shown, its own.
    EXPECT_EQ(FWindowPlacement::OuterFrame(&shown), shown.frameGeometry());
    EXPECT_GE(FWindowPlacement::TitleBarHeight(&shown), bar);
}
TEST(FWindowPlacement, CentreOverTakesTheOwnersWindowWhenShownElseTheScreen)
{
    QWidget window;
    window.resize(200, 100);
    const QRect screen = FWindowPlacement::ScreenArea(nullptr);
    ASSERT_FALSE(screen.isEmpty());
    QWidget owner;
    owner.setGeometry(screen.left() + 20, screen.top() + 60, 300, 240);
    auto* inside = new QWidget(&owner);
    inside->setGeometry(0, 0, 10, 10);

    // An owner not on the screen does not count: the middle of the screen.
    FWindowPlacement::CentreOver(&window, inside);
    EXPECT_EQ(FWindowPlacement::OuterFrame(&window),
              FWindowPlacement::CentredOver(screen, FWindowPlacement::OuterFrame(&window).size(), screen));

    // Shown: over the owner's window (not the widget handed over), with the
    // owner's decorations.
    owner.show();
    FWindowPlacement::CentreOver(&window, inside);
    const QRect frame = FWindowPlacement::OuterFrame(&window, &owner);
    EXPECT_EQ(frame, FWindowPlacement::CentredOver(FWindowPlacement::OuterFrame(&owner), frame.size(),
                                                    FWindowPlacement::ScreenArea(&owner)));
    EXPECT_EQ(frame.center(), FWindowPlacement::OuterFrame(&owner).center());
}
TEST(FWindowPlacement, CentreOnScreenCentresTheOuterFrameOnTheScreenOfTheWindowNamed)
{
    const QRect screen = FWindowPlacement::ScreenArea(nullptr);
    ASSERT_FALSE(screen.isEmpty());
    QWidget other;
    other.setGeometry(screen.left() + 10, screen.top() + 40, 300, 200);
    other.show();
    for (const QWidget* on : {static_cast<const QWidget*>(nullptr), static_cast<const QWidget*>(&other)})
    {
        // Not yet shown: its own area lies below the title bar it will get,
        // so that the whole frame is centred and not the area alone.
        QWidget window;
        window.setGeometry(0, 0, 240, 120);
        FWindowPlacement::CentreOnScreen(&window, on);
        const QRect frame = FWindowPlacement::OuterFrame(&window);
        EXPECT_EQ(frame, FWindowPlacement::CentredOver(screen, frame.size(), screen)) << (on != nullptr);
        EXPECT_GT(window.geometry().top(), frame.top());
    }
    FWindowPlacement::CentreOnScreen(nullptr, &other);
}
}  // namespace window_placement_tests
