// Helpers of the widget tests: rendering a widget onto a transparent
// picture, mouse events at exact (fractional) points, a responder for modal
// runs and a recorder of notifications.
#pragma once

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FModalRun.h"
#include "FNotificationCenter.h"

namespace lvtest
{
// The widget as it draws itself, on a transparent picture of its size.
inline QImage Render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Sends a mouse event of the left button at `at` (the widget's coordinates).
inline void SendMouse(QWidget& widget, QEvent::Type type, QPointF at)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}
inline void Press(QWidget& widget, QPointF at)
{
    SendMouse(widget, QEvent::MouseButtonPress, at);
}
inline void Drag(QWidget& widget, QPointF at)
{
    SendMouse(widget, QEvent::MouseMove, at);
}
inline void Release(QWidget& widget, QPointF at)
{
    SendMouse(widget, QEvent::MouseButtonRelease, at);
}

// Answers every modal run with `answer` after `look` saw the dialog.
class ModalResponder
{
public:
    explicit ModalResponder(FModalRun::Responder responder)
    {
        m_previous = FModalRun::SetResponder(std::move(responder));
    }
    ~ModalResponder() { FModalRun::SetResponder(std::move(m_previous)); }
    ModalResponder(const ModalResponder&) = delete;
    ModalResponder& operator=(const ModalResponder&) = delete;

private:
    FModalRun::Responder m_previous;
};

// Keeps every notification of one name posted while it lives.
class NotificationRecorder
{
public:
    explicit NotificationRecorder(const char* name)
    {
        FNotificationCenter::Default().AddObserver(this, name,
                                                   [this](const FNotification& n) { m_seen.push_back(n); });
    }
    ~NotificationRecorder() { FNotificationCenter::Default().RemoveObserver(this); }
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    const std::vector<FNotification>& Seen() const { return m_seen; }

private:
    std::vector<FNotification> m_seen;
};

// The 8-bit value of a level from 0 to 1.
inline int Level(double level)
{
    return static_cast<int>(std::lround(level * 255.0));
}

// True when the pixel is the grey `level` at alpha `alpha`, within
// `tolerance` steps (a faint pixel's colour is known less exactly).
inline ::testing::AssertionResult PixelIs(const QImage& image, int x, int y, double level, double alpha = 1.0,
                                          int tolerance = 1)
{
    const QColor c = image.pixelColor(x, y);
    const int want = Level(level);
    const int wantAlpha = Level(alpha);
    if (std::abs(c.red() - want) <= tolerance && std::abs(c.green() - want) <= tolerance &&
        std::abs(c.blue() - want) <= tolerance && std::abs(c.alpha() - wantAlpha) <= 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << c.red() << "," << c.green()
                                         << "," << c.blue() << " alpha " << c.alpha() << ", not grey " << want
                                         << " alpha " << wantAlpha;
}
}
