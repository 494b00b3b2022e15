/*
 * Works out where windows go and moves them there. The rectangle arithmetic takes the screen as an
 * argument and touches no widget; the functions that take a window feed it with live geometry. A
 * window's own area and its outer frame, which includes the decorations, are kept apart: margins
 * are added before a frame is compared with the screen and taken off before the window's own area
 * is set. An empty screen rectangle means that no limit applies.
 */
#include "FWindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace
{
// `frame` moved inside `screen` as far as it fits; a frame larger than the
// screen keeps its top-left corner on it.
QRect KeptOn(QRect frame, const QRect& screen)
{
    if (screen.isEmpty())
        return frame;
    // QRect's right() is left + width - 1, hence the + 1. On a screen 1920 wide starting at 0, a
    // frame 400 wide at 1800 moves to 1520. One 2000 wide would get -80, and the outer max brings
    // it back to 0.
    frame.moveLeft(std::max(std::min(frame.left(), screen.right() + 1 - frame.width()), screen.left()));
    frame.moveTop(std::max(std::min(frame.top(), screen.bottom() + 1 - frame.height()), screen.top()));
    return frame;
}

bool Fits(const QRect& frame, const QRect& screen)
{
    return screen.isEmpty() || screen.contains(frame);
}
}

QRect FWindowPlacement::CentredOver(const QRect& owner, QSize size, const QRect& screen)
{
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(owner.center());
    return KeptOn(frame, screen);
}

QRect FWindowPlacement::Cascaded(const QRect& front, QSize size, int step, const QRect& screen)
{
    // Only the corner of `front` matters. From (100, 100) with a step of 20 the new frame starts
    // at (120, 120); if it is 800 wide on a screen 900 wide, its right edge is 919, past 899, so
    // it starts again at the screen's corner.
    QRect frame(front.topLeft() + QPoint(step, step), size);
    if (!screen.isEmpty() && (frame.right() > screen.right() || frame.bottom() > screen.bottom()))
        frame.moveTopLeft(screen.topLeft());
    return frame;
}

// Prefers a side that is on the screen and clear of `avoid`, then one that is merely on the
// screen, trying the right before the left each time. With an anchor from 100 to 499, a gap of 8
// and a width of 200, the right side starts at 508 and the left at -108.
QRect FWindowPlacement::Beside(const QRect& anchor, QSize size, const QRect& screen, const QRect& avoid, int gap)
{
    const int top = screen.isEmpty() ? anchor.top()
                                     : std::max(std::min(anchor.top(), screen.bottom() + 1 - size.height()), screen.top());
    const QRect right(QPoint(anchor.right() + 1 + gap, top), size);
    const QRect left(QPoint(anchor.left() - gap - size.width(), top), size);
    const bool rightFits = Fits(right, screen), leftFits = Fits(left, screen);
    const auto clear = [&avoid](const QRect& frame) { return avoid.isEmpty() || !frame.intersects(avoid); };
    for (const QRect& side : {right, left})
        if (Fits(side, screen) && clear(side))
            return side;
    if (rightFits)
        return right;
    if (leftFits)
        return left;
    // Neither side has room: the one with more, over the anchor's edge.
    const int roomRight = screen.right() - anchor.right();
    const int roomLeft = anchor.left() - screen.left();
    return KeptOn(roomRight >= roomLeft ? right : left, screen);
}

QRect FWindowPlacement::MadeRoomBeside(const QRect& frame, int panelWidth, const QRect& screen, int gap,
                                       int minimumWidth)
{
    if (screen.isEmpty())
        return frame;
    const int needed = panelWidth + gap;
    const bool roomRight = frame.right() + needed <= screen.right();
    const bool roomLeft = frame.left() - needed >= screen.left();
    // The width left once the panel and its gap are taken off the screen: 1920 - (300 + 10) =
    // 1610. A frame that is already narrower keeps its width and is only moved.
    const int width = std::min(frame.width(), screen.width() - needed);
    // Nothing changes when the panel already has room on a side, or when narrowing would go below
    // the minimum.
    if (roomRight || roomLeft || width < std::max(minimumWidth, 1))
        return frame;
    QRect narrowed = frame;
    narrowed.setWidth(width);
    // The room is made on the right: the frame moves left until the panel and its gap fit after
    // it, but not past the screen's left edge.
    narrowed.moveLeft(std::max(std::min(frame.left(), screen.right() + 1 - needed - width), screen.left()));
    return narrowed;
}

QRect FWindowPlacement::Fitted(const QRect& frame, const QRect& screen, QSize minimum)
{
    if (screen.isEmpty())
        return frame;
    // The order matters: the minimum is applied after the screen's limit and wins over it. A 1200
    // x 900 frame on a 1000 x 700 screen with a minimum of 400 x 800 becomes 1000 x 800.
    // FWindowFit::Fit compares this with the result for a zero minimum to learn whether the
    // contents must scroll.
    const QSize size = frame.size().boundedTo(screen.size()).expandedTo(minimum).expandedTo(QSize(1, 1));
    return KeptOn(QRect(frame.topLeft(), size), screen);
}

QRect FWindowPlacement::LandingArea(const QRect& frame, const QList<QRect>& areas, const QRect& fallback)
{
    QRect landing = fallback;
    long long most = 0;
    for (const QRect& area : areas)
    {
        const QRect common = area.intersected(frame);
        const long long overlap = common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
        // Strictly larger, so the first of two equal overlaps wins, and a frame that touches no
        // area keeps the fallback.
        if (overlap > most)
        {
            most = overlap;
            landing = area;
        }
    }
    return landing;
}

namespace
{
int StyleTitleBarHeight(const QWidget* window)
{
    const QStyle* style = window != nullptr ? window->style() : QApplication::style();
    return style != nullptr ? style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window) : 0;
}

QMargins ShownDecorations(const QWidget* window)
{
    // Until the window manager has framed the window both rectangles are equal and the margins are
    // all zero.
    const QRect own = window->geometry();
    const QRect outer = window->frameGeometry();
    return QMargins(own.left() - outer.left(), own.top() - outer.top(), outer.right() - own.right(),
                    outer.bottom() - own.bottom());
}
}

QMargins FWindowPlacement::Decorations(const QWidget* window, const QWidget* like)
{
    if (window != nullptr && window->isVisible())
        return ShownDecorations(window);
    if (like != nullptr && like->isVisible())
        return ShownDecorations(like);
    // With no shown window to measure, only a title bar is assumed, with no side or bottom
    // borders.
    return QMargins(0, StyleTitleBarHeight(window), 0, 0);
}

QRect FWindowPlacement::OuterFrame(const QWidget* window, const QWidget* like)
{
    return window != nullptr ? window->geometry().marginsAdded(Decorations(window, like)) : QRect();
}

int FWindowPlacement::TitleBarHeight(const QWidget* window)
{
    const int bar = window != nullptr && window->isVisible() ? ShownDecorations(window).top() : 0;
    // A shown window without a frame measures 0, so the style's height is the least returned.
    return std::max(bar, StyleTitleBarHeight(window));
}

namespace
{
QRect ScreenAreaOf(const QWidget* window, const QRect& frame)
{
    // The window's own screen is only the fallback. The screen `frame` overlaps most decides, so a
    // frame meant for another screen is fitted there.
    QScreen* screen = window != nullptr ? window->screen() : nullptr;
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const QRect fallback = screen != nullptr ? screen->availableGeometry() : QRect();
    if (window == nullptr)
        return fallback;
    QList<QRect> areas;
    for (const QScreen* each : QGuiApplication::screens())
        areas.push_back(each->availableGeometry());
    return FWindowPlacement::LandingArea(frame, areas, fallback);
}

// A shown window of the program that the window manager has framed, other
// than `except`: the decorations a window about to be framed will get.
const QWidget* FramedWindow(const QWidget* except)
{
    for (const QWidget* top : QApplication::topLevelWidgets())
        if (top != except && top->isVisible() && !top->isMinimized() && top->frameGeometry() != top->geometry())
            return top;
    return nullptr;
}

// The decorations a window has, or is about to get: a window that is shown
// but not yet framed (as it is while Qt shows it) takes those of a framed
// window of the program; a window without decorations has none.
QMargins FitDecorations(const QWidget* window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return QMargins();
    if (window->isVisible() && window->frameGeometry() != window->geometry())
        return FWindowPlacement::Decorations(window);
    const QWidget* like = FramedWindow(window);
    // The framed window is passed as the window itself, so its real margins are measured; without
    // one, the application style's title bar is the guess.
    return like != nullptr ? FWindowPlacement::Decorations(like) : FWindowPlacement::Decorations(nullptr);
}

// The extent of the parts of a window placed by hand: from its top-left
// corner to the farthest corner of a child it shows (or will show once it
// is shown).
QSize ChildrenExtent(const QWidget* window)
{
    // Starts invalid, at -1 x -1, so a window without such children adds nothing to its minimum
    // size.
    QSize extent;
    for (const QObject* object : window->children())
    {
        const auto* child = qobject_cast<const QWidget*>(object);
        if (child == nullptr || child->isWindow() ||
            (child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            continue;
        const QRect frame = child->geometry();
        extent = extent.expandedTo(QSize(frame.right() + 1, frame.bottom() + 1));
    }
    return extent;
}
}

QRect FWindowPlacement::ScreenArea(const QWidget* window)
{
    return ScreenAreaOf(window, window != nullptr ? window->frameGeometry() : QRect());
}

QSize FWindowPlacement::MinimumSize(const QWidget* window)
{
    if (window == nullptr)
        return QSize();
    const QSize least = window->minimumSize();
    // Without a layout a plain widget has no useful size hint, so the children's extent stands in
    // for it.
    if (window->layout() != nullptr)
        return least.expandedTo(window->minimumSizeHint());
    return least.expandedTo(ChildrenExtent(window));
}

QRect FWindowPlacement::FittedOnScreen(const QWidget* window, const QRect& frame)
{
    return FittedOnScreen(window, frame, MinimumSize(window));
}

QRect FWindowPlacement::FittedOnScreen(const QWidget* window, const QRect& frame, QSize minimum)
{
    if (window == nullptr)
        return frame;
    const QMargins room = FitDecorations(window);
    const QRect outer = frame.marginsAdded(room);
    // The minimum grows by the same margins as the frame, so both are outer sizes. With a title
    // bar of 30, an own area at y = 0 has its outer top at -30; on a screen starting at 0 the
    // frame moves down, and the own area ends at y = 30.
    return Fitted(outer, ScreenAreaOf(window, outer), minimum.grownBy(room)).marginsRemoved(room);
}

void FWindowPlacement::MoveFrameTo(QWidget* window, const QRect& frame, const QWidget* like)
{
    if (window == nullptr)
        return;
    // Its own area is placed: Qt takes a move of a window that is not yet
    // framed as a move of its own area, of a framed one as a move of its
    // frame.
    const QMargins room = Decorations(window, like);
    // Only the corner of `frame` is used; the window keeps its size.
    window->setGeometry(QRect(frame.topLeft() + QPoint(room.left(), room.top()), window->size()));
}

void FWindowPlacement::CentreOver(QWidget* window, const QWidget* owner)
{
    if (window == nullptr)
        return;
    const QWidget* top = owner != nullptr && owner->isVisible() ? owner->window() : nullptr;
    if (top == nullptr)
    {
        CentreOnScreen(window, nullptr);
        return;
    }
    const QRect over = OuterFrame(top);
    if (over.isEmpty())
        return;
    // `top` lends its decorations to a window not yet shown, both for the size that is centred and
    // for the offset in MoveFrameTo. The two must agree, or the window would land off centre.
    MoveFrameTo(window, CentredOver(over, OuterFrame(window, top).size(), ScreenArea(top)), top);
}

void FWindowPlacement::CentreIfUnplaced(QWidget* window, const QWidget* owner)
{
    // Qt sets WA_Moved when a position is set, so a restored or already centred window stays where
    // it is.
    if (window == nullptr || window->isVisible() || window->testAttribute(Qt::WA_Moved))
        return;
    // Showing it would give it the size its layout asks for first.
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    CentreOver(window, owner);
}

void FWindowPlacement::CentreOnScreen(QWidget* window, const QWidget* on)
{
    if (window == nullptr)
        return;
    // A null `on` gives the primary screen's available area.
    const QRect screen = ScreenArea(on);
    if (screen.isEmpty())
        return;
    MoveFrameTo(window, CentredOver(screen, OuterFrame(window).size(), screen));
}
