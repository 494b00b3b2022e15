#include "ImageButton.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "FBundleImage.h"
#include "FNotificationCenter.h"
#include "NotificationNames.h"

namespace
{
constexpr double kImageButtonRepeatSeconds = 0.5;
}

ImageButton::ImageButton(QWidget* parent, const QRect& frame, std::string_view image, std::string_view alternateImage)
    : QAbstractButton(parent), mButtonUpImage(FBundleImage::Named(image)), mButtonDownImade(FBundleImage::Named(alternateImage))
{
    setGeometry(frame);
    setFocusPolicy(Qt::NoFocus);
    // The platform's tracking sends the action when the mouse is released
    // over the button; a push-on push-off button turns its state over first.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_type == kPushOnPushOffButton)
            m_state = m_state == 0 ? 1 : 0;
        sendAction(this);
    });
}

ImageButton::~ImageButton()
{
    stopTimer();
}

void ImageButton::setToggle(bool toggle)
{
    mToggle = toggle;
}

void ImageButton::setTimer(bool timer)
{
    mIsTimer = timer;
}

void ImageButton::setState(int state)
{
    m_state = state != 0 ? 1 : 0;
    update();
}

void ImageButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mouseDown(event);
    else
        QAbstractButton::mousePressEvent(event);
}

void ImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The platform's tracking ends with the release (and sends the action
    // when it ends over the button); then the button lets go.
    QAbstractButton::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && mMouseDown)
    {
        mouseUp(event);
        repaint();
    }
}

void ImageButton::mouseDown(QMouseEvent* event)
{
    mMouseDown = true;
    if (mIsTimer)
    {
        stopTimer();
        mTimer = FMainQueue::StartTimer(kImageButtonRepeatSeconds, true, [this] { doButtonDown(); });
    }
    QAbstractButton::mousePressEvent(event);
    repaint();
}

void ImageButton::mouseUp(QMouseEvent*)
{
    stopTimer();
    mMouseDown = false;
    repaint();
}

void ImageButton::doButtonDown()
{
    FNotificationCenter::Default().Post(kNote_ImageButtonDown, this);
}

void ImageButton::stopTimer()
{
    if (mTimer != 0)
    {
        FMainQueue::Cancel(mTimer);
        mTimer = 0;
    }
}

bool ImageButton::showsPressedImage() const
{
    return (mToggle && m_state != 0) || mMouseDown;
}

void ImageButton::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    drawRect(painter, event->rect());
}

void ImageButton::drawRect(QPainter& painter, const QRectF&)
{
    // The whole face is drawn also for a partial redraw. Enabled and
    // disabled buttons look the same.
    const QImage& picture = showsPressedImage() ? mButtonDownImade : mButtonUpImage;
    const QSize size = FBundleImage::PointSize(picture);
    painter.drawImage(QPointF((width() - size.width()) * 0.5, (height() - size.height()) * 0.5), picture);
}
