#include "ImageLoadIndicator.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

#include "FBundleImage.h"

namespace
{
constexpr int kIndicatorWidth = 120;
constexpr int kIndicatorHeight = 14;
constexpr double kIndicatorTickSeconds = 0.05;
// The last animation frame; the one after it is the start level.
constexpr int kIndicatorLastFrame = 21;
}

ImageLoadIndicator::ImageLoadIndicator(QWidget* parent, const QRect& frame)
    : QWidget(parent), mIndicatorImage(FBundleImage::Named("LoadingIndicatorImage"))
{
    setGeometry(frame.x(), frame.y(), kIndicatorWidth, kIndicatorHeight);
}

ImageLoadIndicator::~ImageLoadIndicator()
{
    if (mTimer != 0)
        FMainQueue::Cancel(mTimer);
}

void ImageLoadIndicator::startIndicator(bool start)
{
    if (start)
    {
        if (mTimer != 0)
            return;
        mIndicatorCount = 20;
        mTimer = FMainQueue::StartTimer(kIndicatorTickSeconds, true, [this] { runIndicator(); });
        return;
    }
    if (mTimer != 0)
    {
        FMainQueue::Cancel(mTimer);
        mTimer = 0;
    }
    mIndicatorCount = 0;
    mIndicatorStartLevel = 0;
    repaint();
}

void ImageLoadIndicator::runIndicator()
{
    ++mIndicatorCount;
    if (mIndicatorCount > kIndicatorLastFrame)
        mIndicatorCount = mIndicatorStartLevel;
    repaint();
}

void ImageLoadIndicator::setIndicatorLevel(double level)
{
    // Not a number has no whole part: it counts as nothing done.
    if (std::isnan(level))
        level = 0.0;
    const double whole = std::trunc(level);
    if (whole >= 101.0)
        level = 100.0;
    else if (whole < 0.0)
        level = 0.0;
    mIndicatorStartLevel = static_cast<int>(std::trunc(19.0 - level / 5.0));
    repaint();
}

bool ImageLoadIndicator::isWorking() const
{
    return mTimer != 0;
}

QPointF ImageLoadIndicator::pictureOrigin() const
{
    const int level = mIndicatorStartLevel == -1 ? 0 : mIndicatorStartLevel;
    return {-6.0 * level, -14.0 * mIndicatorCount};
}

void ImageLoadIndicator::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    drawRect(painter, event->rect());
}

void ImageLoadIndicator::drawRect(QPainter& painter, const QRectF&)
{
    // The view's y grows upwards: the picture's lower-left corner at
    // (x, y) puts its top edge at height - (y + picture height) in Qt's
    // coordinates.
    const QPointF origin = pictureOrigin();
    painter.drawImage(QPointF(origin.x(), height() - (origin.y() + FBundleImage::PointSize(mIndicatorImage).height())),
                      mIndicatorImage);
}
