/*
 * Converts between stored frames, whose y runs upwards from the bottom of the primary screen, and
 * window frames, whose y runs downwards. Everything rests on one formula, screen top + screen
 * height - value, which serves in both directions. The overloads without screen arguments fill in
 * the primary screen's values and pass them on.
 */
#include "FScreenFrames.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <limits>

namespace
{
// Rounds to the nearest whole point, keeping the result inside int (a
// damaged stored value must not overflow the conversion).
int RoundedPoints(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double rounded = std::round(value);
    // A quarter of the int range leaves room for sums such as left + width, which QRect forms
    // itself.
    constexpr double lo = std::numeric_limits<int>::min() / 4;
    constexpr double hi = std::numeric_limits<int>::max() / 4;
    return static_cast<int>(rounded < lo ? lo : rounded > hi ? hi : rounded);
}
}

int FScreenFrames::PrimaryScreenTop()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry().top() : 0;
}

int FScreenFrames::PrimaryScreenHeight()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen both values are 0, and the conversion merely changes the sign.
    return screen != nullptr ? screen->geometry().height() : 0;
}

QRect FScreenFrames::ToWindowFrame(const FStoredFrame& frame)
{
    return ToWindowFrame(frame, PrimaryScreenTop(), PrimaryScreenHeight());
}

QRect FScreenFrames::ToWindowFrame(const FStoredFrame& frame, int screenTop, int screenHeight)
{
    const int height = RoundedPoints(frame.height);
    // A stored frame's top is y + height. On a screen 1080 high with its top at 0, y 100 and
    // height 300 give 1080 - 400 = 680.
    const int top = WindowTopOfStoredTop(frame.y + frame.height, screenTop, screenHeight);
    return QRect(RoundedPoints(frame.x), top, RoundedPoints(frame.width), height);
}

FStoredFrame FScreenFrames::FromWindowFrame(const QRect& frame)
{
    return FromWindowFrame(frame, PrimaryScreenTop(), PrimaryScreenHeight());
}

FStoredFrame FScreenFrames::FromWindowFrame(const QRect& frame, int screenTop, int screenHeight)
{
    const double top = StoredTopOfWindowTop(frame.top(), screenTop, screenHeight);
    // The way back from 680: the stored top is 400, less the height 300 gives y 100.
    // QRect::bottom() would be one off, as it is top + height - 1.
    return {static_cast<double>(frame.left()), top - frame.height(), static_cast<double>(frame.width()),
            static_cast<double>(frame.height())};
}

int FScreenFrames::WindowTopOfStoredTop(double top)
{
    return WindowTopOfStoredTop(top, PrimaryScreenTop(), PrimaryScreenHeight());
}

int FScreenFrames::WindowTopOfStoredTop(double top, int screenTop, int screenHeight)
{
    // Adding in double keeps the sum of the two ints from overflowing.
    return RoundedPoints(static_cast<double>(screenTop) + screenHeight - top);
}

double FScreenFrames::StoredTopOfWindowTop(int top)
{
    return StoredTopOfWindowTop(top, PrimaryScreenTop(), PrimaryScreenHeight());
}

double FScreenFrames::StoredTopOfWindowTop(int top, int screenTop, int screenHeight)
{
    return static_cast<double>(screenTop) + screenHeight - top;
}
