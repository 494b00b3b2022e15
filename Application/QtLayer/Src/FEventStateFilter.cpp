/*
 * Watches the mouse events of the whole application and passes presses, moves and releases of the
 * left button on to `FEventState`. One filter at most is installed on the application object; it
 * only observes, and the events go on to their receivers.
 */
#include "FEventStateFilter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include "FEventState.h"

namespace
{
QPointer<FEventStateFilter>& Installed()
{
    // The pointer turns null by itself if the filter is destroyed elsewhere, so `Install` can then
    // make a new one.
    static QPointer<FEventStateFilter> filter;
    return filter;
}
} // namespace

void FEventStateFilter::Install()
{
    if (Installed() || QCoreApplication::instance() == nullptr)
        return;
    Installed() = new FEventStateFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(Installed());
}

void FEventStateFilter::Uninstall()
{
    if (!Installed())
        return;
    QCoreApplication::instance()->removeEventFilter(Installed());
    delete Installed().data();
    Installed() = nullptr;
    // Clears what was recorded, since without the filter a pending release would go unnoticed.
    FEventState::Reset();
}

bool FEventStateFilter::eventFilter(QObject* watched, QEvent* event)
{
    // Each event reaches the filter once per receiver it passes through, so
    // only widgets' events count, and a repeat changes nothing.
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            FEventState::LeftButtonPressed();
        break;
    case QEvent::MouseMove:
        // A move event has no button of its own; the held ones are in `buttons()`.
        if (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)
            FEventState::MouseMoved();
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            FEventState::LeftButtonReleased();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
