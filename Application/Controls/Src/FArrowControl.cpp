/*
 * The common part of controls that show a value box between two arrow pictures. It loads the
 * pictures, derives the box and the hit areas from their sizes, and draws both. Left-button events
 * go on to mouseDown and mouseUp, and paints to drawRect, where a derived control adds its own
 * behaviour.
 */
#include "FArrowControl.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>

#include "FBundleImage.h"
#include "FQtDrawing.h"

FArrowControl::FArrowControl(QWidget* parent, const QRect& frame, int minWidth, const PictureNames& pictures)
    : QWidget(parent),
      mLeftArrowImage(FBundleImage::Named(pictures[0])),
      mRightArrowImage(FBundleImage::Named(pictures[1])),
      mLeftArrowDownImage(FBundleImage::Named(pictures[2])),
      mRightArrowDownImage(FBundleImage::Named(pictures[3])),
      mLeftArrowDisabledImage(FBundleImage::Named(pictures[4])),
      mRightArrowDisabledImage(FBundleImage::Named(pictures[5]))
{
    // The frame's height is ignored in favour of the arrow picture's, and a frame 40 wide with a
    // minWidth of 60 becomes 60 wide.
    setGeometry(frame.x(), frame.y(), std::max(frame.width(), minWidth), FBundleImage::PointSize(mLeftArrowImage).height());
}

QRectF FArrowControl::valueBox() const
{
    const double left = FBundleImage::PointSize(mLeftArrowImage).width();
    const QSize right = FBundleImage::PointSize(mRightArrowImage);
    // With arrows 20 wide and 18 high in a control 100 wide, the box starts at (20, 1) and
    // measures 60 by 16.
    return {left, 1.0, width() - left - right.width(), right.height() - 2.0};
}

bool FArrowControl::hitsLeftArrow(double x) const
{
    return 0.0 <= x && x <= FBundleImage::PointSize(mLeftArrowImage).width();
}

bool FArrowControl::hitsRightArrow(double x) const
{
    // Only x counts, and both ends belong to the arrow: with a picture 20 wide in a control 100
    // wide, 80 to 100 hits.
    return width() - FBundleImage::PointSize(mRightArrowImage).width() <= x && x <= width();
}

void FArrowControl::drawArrowsAndBox(QPainter& painter, bool leftDisabled, bool rightDisabled)
{
    // Pressed takes precedence over disabled.
    const QImage& left = mPrevClicked ? mLeftArrowDownImage : leftDisabled ? mLeftArrowDisabledImage : mLeftArrowImage;
    const QImage& right =
        mNextClicked ? mRightArrowDownImage : rightDisabled ? mRightArrowDisabledImage : mRightArrowImage;
    painter.drawImage(QPointF(0, 0), left);
    // The normal picture's width places the arrow in each state, so it doesn't shift when pressed
    // and stays over its hit area.
    painter.drawImage(QPointF(width() - FBundleImage::PointSize(mRightArrowImage).width(), 0), right);

    const QRectF box = valueBox();
    painter.fillRect(box, FQtDrawing::Grey(0.5, 0.5));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen outline(QColor(0, 0, 0));
    outline.setWidthF(0.2);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
    painter.restore();
}

void FArrowControl::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    drawRect(painter, event->rect());
}

void FArrowControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mouseDown(event);
    else
        QWidget::mousePressEvent(event);
}

void FArrowControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mouseUp(event);
    else
        QWidget::mouseReleaseEvent(event);
}
