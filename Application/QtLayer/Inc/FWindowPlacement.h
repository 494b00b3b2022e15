// Where a window opens among the windows already on the screen. The rules
// work on outer frames (a window with the title bar and borders the window
// manager adds) in Qt's screen space; `screen` is the usable area of the
// screen concerned (without panels and docks).
#pragma once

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
    // The usable area of the screen a window lies on (the primary screen's
    // when it lies on none).
    static QRect ScreenArea(const QWidget* window);
    // Moves a top-level window, keeping its size, so that its outer frame
    // lies centred over the window of `owner` (over the usable area of the
    // screen when `owner` is null or not shown), kept on that screen
    // (CentredOver). Without a screen or an owner it stays where it is.
    static void CentreOver(QWidget* window, const QWidget* owner);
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
