/*
 * Runs a callback when the watched window receives a close event, before the window handles that
 * event itself, and separately ends a visible dialog's modal run with a given result code.
 */
#include "FWindowCloseWatcher.h"

#include <QDialog>
#include <QEvent>
#include <QWidget>

FWindowCloseWatcher::FWindowCloseWatcher(QWidget* window, std::function<void(QWidget*)> willClose)
    : QObject(window), m_window(window), m_willClose(std::move(willClose))
{
    window->installEventFilter(this);
}

void FWindowCloseWatcher::EndModalRun(QWidget* window, int code)
{
    if (auto* dialog = qobject_cast<QDialog*>(window); dialog != nullptr && dialog->isVisible())
        dialog->done(code);
}

bool FWindowCloseWatcher::eventFilter(QObject* watched, QEvent* event)
{
    // The event is passed on, so the window can still refuse to close.
    if (watched == m_window && event->type() == QEvent::Close && m_willClose)
        m_willClose(m_window);
    return QObject::eventFilter(watched, event);
}
