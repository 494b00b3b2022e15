/*
 * Reports moves and resizes of one window through two callbacks, by filtering its events and
 * passing them on.
 */
#include "FWindowFrameWatcher.h"

#include <QEvent>
#include <QWidget>

FWindowFrameWatcher::FWindowFrameWatcher(QWidget* window, std::function<void()> didMove,
                                         std::function<void()> didResize)
    : QObject(window), m_window(window), m_didMove(std::move(didMove)), m_didResize(std::move(didResize))
{
    window->installEventFilter(this);
}

bool FWindowFrameWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window)
    {
        // An empty callback is skipped, since calling an empty std::function throws.
        if (event->type() == QEvent::Move && m_didMove)
            m_didMove();
        else if (event->type() == QEvent::Resize && m_didResize)
            m_didResize();
    }
    return QObject::eventFilter(watched, event);
}
