/*
 * Provides the black, frameless, topmost window that carries the slide view and keeps each child
 * widget at its full size.
 */
#include "SlideWindow.h"

#include <QGuiApplication>
#include <QPalette>
#include <QResizeEvent>
#include <QScreen>

SlideWindow::SlideWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("SlideWindow");
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

void SlideWindow::setFrameToMainScreen()
{
    // The available geometry leaves out areas that the desktop reserves, such as panels. Without a
    // primary screen the old geometry stays.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
}

void SlideWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (QObject* child : children())
        if (auto* widget = qobject_cast<QWidget*>(child))
            widget->setGeometry(rect());
}
