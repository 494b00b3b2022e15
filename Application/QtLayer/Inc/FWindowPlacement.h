// Where a window opens among the windows already on the screen. The rules
// work on outer frames (a window with the title bar and borders the window
// manager adds) in Qt's screen space; `screen` is the usable area of the
// screen concerned (without panels and docks).
#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

class FWindowPlacement
{
public:
    // A frame of `size` centred over `owner`, moved inside `screen` as far as
    // it fits (its top-left corner stays on the screen).
    static QRect CentredOver(const QRect& owner, QSize size, const QRect& screen);

    // A new frame of `size` cascaded from the front window's frame `front`:
    // `step` to the right and down, so that the title bar of the window
    // below stays in sight. Where it would leave `screen` on the right or at
    // the bottom it starts again at the screen's top-left corner.
    static QRect Cascaded(const QRect& front, QSize size, int step, const QRect& screen);

    // A panel of `size` beside the frame `anchor`, `gap` apart, its top at
    // the anchor's top: to the right where the screen has room, else to the
    // left. A side where the panel would cover `avoid` is taken only when no
    // other side fits; where neither side fits, the panel lies on the side
    // with more room, moved inside the screen (over the anchor's edge).
    static QRect Beside(const QRect& anchor, QSize size, const QRect& screen, const QRect& avoid, int gap);

    // A window's frame `frame` made room beside for a panel `panelWidth`
    // wide, `gap` apart (Beside): where neither side of it has that room on
    // `screen`, it is narrowed, never below `minimumWidth`, and moved left
    // as far as needed so that the panel fits on its right. Where even that
    // leaves no room, it stays as it is.
    static QRect MadeRoomBeside(const QRect& frame, int panelWidth, const QRect& screen, int gap, int minimumWidth);

    // `frame` fitted into `screen`: a frame larger than the screen shrinks
    // to it, though never below `minimum`, and the frame is then moved
    // inside it as far as it fits (one that is still larger keeps its
    // top-left corner on it).
    static QRect Fitted(const QRect& frame, const QRect& screen, QSize minimum = QSize());

    // The area among `areas` (the usable areas of the screens) that a frame
    // lands on: the one it overlaps most; `fallback` when it overlaps none
    // (it lay on a screen that is gone).
    static QRect LandingArea(const QRect& frame, const QList<QRect>& areas, const QRect& fallback);

    // The least size of a top-level window's own area: what its layout
    // needs, or, for a window whose parts are placed by hand, what they
    // cover; never less than its minimum size.
    static QSize MinimumSize(const QWidget* window);
    // The frame `frame` (a window's own area, as QWidget::geometry) that
    // `window` is to take, fitted into the usable area of the screen it
    // lands on (Fitted on the outer frames, with the window's decorations
    // and minimum size, or the least size `minimum` of its own area).
    static QRect FittedOnScreen(const QWidget* window, const QRect& frame);
    static QRect FittedOnScreen(const QWidget* window, const QRect& frame, QSize minimum);

    // The room a window's title bar and borders take around its own area:
    // what the window manager gave it once it is shown; before, what it
    // gave `like` (a shown window of the program), else a title bar of the
    // style's height.
    static QMargins Decorations(const QWidget* window, const QWidget* like = nullptr);
    // A window's outer frame: its own area with its decorations.
    static QRect OuterFrame(const QWidget* window, const QWidget* like = nullptr);
    // The step of a cascade: a shown window's title bar, never less than
    // the style's title bar height (a screen whose windows have thin title
    // bars or none still shows the windows apart).
    static int TitleBarHeight(const QWidget* window);
    // The usable area of the screen a window lies on: the one its outer
    // frame overlaps most (LandingArea), else the screen Qt gave it, else
    // the primary screen's.
    static QRect ScreenArea(const QWidget* window);
    // Moves a top-level window, keeping its size, so that its outer frame
    // lies centred over the window of `owner` (over the usable area of the
    // screen when `owner` is null or not shown), kept on that screen
    // (CentredOver). Without a screen or an owner it stays where it is.
    static void CentreOver(QWidget* window, const QWidget* owner);
    // A window about to be shown that nothing has placed yet (no stored
    // frame, no caller moved it): sized as showing it would size it and
    // centred over `owner` (CentreOver). A window that was placed, or is
    // shown, stays where it is.
    static void CentreIfUnplaced(QWidget* window, const QWidget* owner);
    // Moves a top-level window, keeping its size, so that its outer frame
    // lies centred over the usable area of the screen `on` lies on (the
    // primary screen's when `on` is null), kept on that screen. Without a
    // screen it stays where it is.
    static void CentreOnScreen(QWidget* window, const QWidget* on);
    // Moves a top-level window, keeping its size, so that its outer frame's
    // top-left corner is at `frame`'s (its decorations as Decorations gives
    // them).
    static void MoveFrameTo(QWidget* window, const QRect& frame, const QWidget* like = nullptr);
};
