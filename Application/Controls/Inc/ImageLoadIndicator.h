// A 120 x 14 strip that shows the progress of a long operation and
// animates while it runs: a window onto the picture "LoadingIndicatorImage",
// moved 6 units along it per level step and 14 units up it per animation
// frame.
#pragma once

#include <QImage>
#include <QWidget>

#include "FMainQueue.h"

class ImageLoadIndicator : public QWidget
{
public:
    // Made from the nib's frame: 120 x 14, keeping the frame's top edge;
    // frame 20, start level 19, not running.
    ImageLoadIndicator(QWidget* parent, const QRect& frame);
    ~ImageLoadIndicator() override;

    // True starts the animation (0.05-second ticks from frame 20) unless it
    // runs already; false stops it, goes to frame and level 0 and redraws.
    void startIndicator(bool start);
    // One animation tick: the next frame, back to the start level after 21.
    void runIndicator();
    // Shows `level` percent of the work done (brought into 0 to 100; a level
    // that is not a number counts as 0).
    void setIndicatorLevel(double level);
    bool isWorking() const;

    int indicatorCount() const { return mIndicatorCount; }
    int indicatorStartLevel() const { return mIndicatorStartLevel; }
    // Where the picture's lower-left corner is drawn, with y growing upwards.
    QPointF pictureOrigin() const;

    void drawRect(QPainter& painter, const QRectF& dirty);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage mIndicatorImage;
    FMainQueue::TimerId mTimer = 0;
    int mIndicatorCount = 20;
    int mIndicatorStartLevel = 19;
};
