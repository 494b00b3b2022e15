/*
 * A frameless top-level splash widget that takes its place and size from the caller's rectangle
 * and fills itself with opaque white.
 */
#include "SplashWindow.h"

#include <QPalette>

SplashWindow::SplashWindow(const QRect& contentRect, unsigned, int, bool)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName("SplashWindow");
    setGeometry(contentRect);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, QColor(255, 255, 255));
    setPalette(white);
}
