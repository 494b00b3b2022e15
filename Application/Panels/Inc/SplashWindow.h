// The splash window: borderless, white, of the content rectangle the nib
// gives, whatever style is asked for.
#pragma once

#include <QWidget>

class SplashWindow : public QWidget
{
public:
    // `style`, `backing` and `defer` are ignored: the window is always
    // borderless and buffered, and made at once.
    SplashWindow(const QRect& contentRect, unsigned style = 0, int backing = 0, bool defer = false);
};
