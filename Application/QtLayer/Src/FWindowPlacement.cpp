#include "FWindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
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
    QRect frame(front.topLeft() + QPoint(step, step), size);
    if (!screen.isEmpty() && (frame.right() > screen.right() || frame.bottom() > screen.bottom()))
        frame.moveTopLeft(screen.topLeft());
    return frame;
}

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

namespace
{
int StyleTitleBarHeight(const QWidget* window)
{
    const QStyle* style = window != nullptr ? window->style() : QApplication::style();
    return style != nullptr ? style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window) : 0;
}

QMargins ShownDecorations(const QWidget* window)
{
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
    return QMargins(0, StyleTitleBarHeight(window), 0, 0);
}

QRect FWindowPlacement::OuterFrame(const QWidget* window, const QWidget* like)
{
    return window != nullptr ? window->geometry().marginsAdded(Decorations(window, like)) : QRect();
}

int FWindowPlacement::TitleBarHeight(const QWidget* window)
{
    const int bar = window != nullptr && window->isVisible() ? ShownDecorations(window).top() : 0;
    return std::max(bar, StyleTitleBarHeight(window));
}

QRect FWindowPlacement::ScreenArea(const QWidget* window)
{
    QScreen* screen = window != nullptr ? window->screen() : nullptr;
    if (window != nullptr)
        if (QScreen* at = QGuiApplication::screenAt(window->frameGeometry().center()))
            screen = at;
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

void FWindowPlacement::MoveFrameTo(QWidget* window, const QRect& frame, const QWidget* like)
{
    if (window == nullptr)
        return;
    // Its own area is placed: Qt takes a move of a window that is not yet
    // framed as a move of its own area, of a framed one as a move of its
    // frame.
    const QMargins room = Decorations(window, like);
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
    MoveFrameTo(window, CentredOver(over, OuterFrame(window, top).size(), ScreenArea(top)), top);
}

void FWindowPlacement::CentreOnScreen(QWidget* window, const QWidget* on)
{
    if (window == nullptr)
        return;
    const QRect screen = ScreenArea(on);
    if (screen.isEmpty())
        return;
    MoveFrameTo(window, CentredOver(screen, OuterFrame(window).size(), screen));
}
