/*
 * Saves a picture of a window as a PNG file. Save first runs the event loop until the window
 * system reports the window as exposed, then lets the painting settle, takes the picture and
 * writes it. On xcb the picture comes from the screen, elsewhere or when that fails from the
 * widget itself. As events are processed during the waits, other handlers of the program run
 * inside the call.
 */
#include "FScreenshot.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include "FDebug.h"

namespace
{
// Runs the event loop for about `ms` milliseconds.
void SpinEventLoop(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The pause keeps the loop from using a full processor while no events arrive.
        QThread::msleep(5);
    }
}
}

bool FScreenshot::Save(QWidget* window, const std::string& path, double timeoutSeconds)
{
    if (window == nullptr)
        return false;
    QDeadlineTimer deadline(static_cast<qint64>(timeoutSeconds * 1000.0));
    while (!deadline.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const QWindow* handle = window->windowHandle();
        // A widget counts as visible as soon as it is shown, before the window system has put it
        // on the screen; the exposed state tells the latter.
        if (window->isVisible() && handle != nullptr && handle->isExposed())
            break;
        QThread::msleep(5);
    }
    // Asked for again because the loop also ends by timeout, perhaps with no handle yet.
    const QWindow* handle = window->windowHandle();
    if (handle == nullptr || !handle->isExposed())
    {
        FDebugPrintf("FScreenshot::Save: the window was never shown on the screen.\n");
        return false;
    }
    // Lets the first paint and the window system's copy of it complete.
    window->repaint();
    SpinEventLoop(200);

    // On a real screen the picture also holds the window's open sheets and
    // dialogs, which are windows of their own and may reach past its edges.
    QPixmap picture;
    if (QScreen* screen = window->screen(); screen != nullptr && QGuiApplication::platformName() == "xcb")
    {
        QRect area = window->frameGeometry();
        for (QWidget* other : QApplication::topLevelWidgets())
            if (other != window && other->isVisible() && other->parentWidget() != nullptr &&
                other->parentWidget()->window() == window)
                area = area.united(other->frameGeometry());
        // Parts beyond the screen hold no pixels to copy. A window partly outside therefore
        // differs from its frame below and is taken by area.
        area = area.intersected(screen->geometry());
        if (area == window->frameGeometry())
            picture = screen->grabWindow(window->winId());
        else if (!area.isEmpty())
            picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    }
    // Also reached when nothing of the area lies on the screen. The widget draws itself here,
    // without its separate dialog windows.
    if (picture.isNull())
        picture = window->grab();
    // This format has no alpha channel, so the saved picture is opaque.
    const QImage image = picture.toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || !image.save(QString::fromStdString(path), "PNG"))
    {
        FDebugPrintf("FScreenshot::Save: could not write %s.\n", path.c_str());
        return false;
    }
    return true;
}
