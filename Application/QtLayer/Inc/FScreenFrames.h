// Window frames as the user defaults keep them, and as Qt places windows.
//
// The review window and the adjustment panel store their places in a y-up
// screen space: x grows to the right from the left edge and y grows upward
// from the bottom of the primary screen, and a frame's origin is its
// bottom-left corner. Qt places a window by its top-left corner with y
// growing downward from the top of the virtual desktop. A window `height`
// high whose stored origin is at y therefore has its top edge at
// primary top + primary height - y - height in Qt's space; a stored top
// edge t lies at primary top + primary height - t.
//
// The frames are the windows' own areas (QWidget::geometry), without the
// decorations a window manager adds; Qt positions and sizes are whole
// points, so stored values are rounded to the nearest.
#pragma once

#include <QRect>

// A frame in the stored y-up space.
struct FStoredFrame
{
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    bool operator==(const FStoredFrame&) const = default;
};

class FScreenFrames
{
public:
    // The primary screen's extent in Qt's space: its top edge and its
    // height (0 and 0 without a screen).
    static int PrimaryScreenTop();
    static int PrimaryScreenHeight();

    // A stored frame as a Qt frame, and back. The screen's top and height
    // default to the primary screen's.
    static QRect ToWindowFrame(const FStoredFrame& frame);
    static QRect ToWindowFrame(const FStoredFrame& frame, int screenTop, int screenHeight);
    static FStoredFrame FromWindowFrame(const QRect& frame);
    static FStoredFrame FromWindowFrame(const QRect& frame, int screenTop, int screenHeight);

    // A stored top edge as Qt's y of the window's top, and back.
    static int WindowTopOfStoredTop(double top);
    static int WindowTopOfStoredTop(double top, int screenTop, int screenHeight);
    static double StoredTopOfWindowTop(int top);
    static double StoredTopOfWindowTop(int top, int screenTop, int screenHeight);
};
