/*
 * Draws a three-position slider from pictures and snaps its knob to a whole mode when the mouse is
 * let go. During a drag the slider's value moves freely between 0 and 2, and deriveMode() turns it
 * into mModeValue, both as the knob moves and at the end of each drawing. On release mouseUp()
 * writes that mode back as the slider's value. setModeValue() goes the other way: it sets the mode
 * and the slider together and then posts a notification.
 */
#include "ModeChanger.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "FBundleImage.h"
#include "FNotificationCenter.h"
#include "NotificationNames.h"

namespace
{
// Opacity of a disabled mode changer's pictures.
constexpr double kModeChangerDisabledOpacity = 0.45;
}

ModeChanger::ModeChanger(QWidget* parent, const QRect& frame, double value)
    : FSlider(parent, frame, 0.0, 2.0, value),
      mModeChangeBackImage(FBundleImage::Named("ModeChangerBase")),
      mModeChangeBackImageL(FBundleImage::Named("ModeChangerBaseL")),
      mModeChangeBackImageR(FBundleImage::Named("ModeChangerBaseR")),
      mModeChangePointImage(FBundleImage::Named("ModeChangerPoint")),
      mModeChangeLineImage(FBundleImage::Named("ModeChangerLine")),
      mRange(maxValue() - minValue()),
      mModeValue(intValue())
{
}

// The value is not checked here, and the notification carries the argument as it was passed. It
// goes out after the repaint, so observers are told once the control has been updated.
void ModeChanger::setModeValue(int modeValue)
{
    mModeValue = modeValue;
    setDoubleValue(modeValue);
    repaint();
    FNotificationCenter::Default().Post(kNote_ModeChangerSetModeValue, this,
                                        {{kInfo_modeValue, static_cast<std::int64_t>(modeValue)}});
}

void ModeChanger::mousePressEvent(QMouseEvent* event)
{
    mouseDown(event);
}

void ModeChanger::mouseReleaseEvent(QMouseEvent* event)
{
    // Read before the base handler runs, because that handler ends the tracking and the answer
    // would be lost afterwards.
    const bool wasTracking = isTracking();
    // The slider's own tracking ends first (sending the action when it is not
    // continuous), then the knob snaps.
    FSlider::mouseReleaseEvent(event);
    if (wasTracking)
        mouseUp(event);
}

void ModeChanger::mouseDown(QMouseEvent* event)
{
    FSlider::mousePressEvent(event);
}

void ModeChanger::mouseUp(QMouseEvent*)
{
    // Let go at 1.3, the mode is 1 and the knob jumps to 1.0.
    setDoubleValue(mModeValue);
    repaint();
}

double ModeChanger::knobWidth() const
{
    return FBundleImage::PointSize(mModeChangePointImage).width();
}

double ModeChanger::knobX() const
{
    return knobPosition(knobWidth(), mRange);
}

void ModeChanger::trackingMoved()
{
    deriveMode();
}

// Both limits belong to the outer modes: 0.6 gives 0, 1.4 gives 2, and only values strictly
// between them give 1. The snapped values 0, 1 and 2 map to themselves, so redrawing after a snap
// does not change the mode. Not a number keeps the last mode.
void ModeChanger::deriveMode()
{
    const double v = doubleValue();
    if (std::isnan(v))
        return;
    if (v <= 0.6)
        mModeValue = 0;
    else if (v < 1.4)
        mModeValue = 1;
    else
        mModeValue = 2;
}

void ModeChanger::drawRect(QPainter& painter, const QRectF&)
{
    painter.setOpacity(isEnabled() ? 1.0 : kModeChangerDisabledOpacity);
    const double w = width();
    const QSize centre = FBundleImage::PointSize(mModeChangeBackImage);
    const double centreW = centre.width();
    const double centreH = centre.height();
    const QRectF centreSize(0, 0, centreW, centreH);

    // The left end mark takes the centre mark's size.
    painter.drawImage(QRectF(0, 0, centreW, centreH), mModeChangeBackImageL,
                      FBundleImage::PixelRect(mModeChangeBackImageL, centreSize));
    painter.drawImage(QRectF((w - centreW) * 0.5, 0, centreW, centreH), mModeChangeBackImage,
                      FBundleImage::PixelRect(mModeChangeBackImage, centreSize));

    // The track, one unit at a time, on both sides of the centre mark.
    if (!mModeChangeLineImage.isNull())
    {
        for (double x = FBundleImage::PointSize(mModeChangeBackImageL).width(); x <= (w - centreW) * 0.5; x += 1.0)
            painter.drawImage(QPointF(x, 0), mModeChangeLineImage);
    }
    const QSize right = FBundleImage::PointSize(mModeChangeBackImageR);
    painter.drawImage(QRectF(QPointF(w - right.width(), 0), right), mModeChangeBackImageR);
    if (!mModeChangeLineImage.isNull())
    {
        // The start is cut to a whole unit: with w = 200 and a centre mark 21 wide, 110.5 becomes
        // 110.
        for (double x = std::trunc((w - centreW) * 0.5 + centreW); x <= w - centreW; x += 1.0)
            painter.drawImage(QPointF(x, 0), mModeChangeLineImage);
    }

    painter.drawImage(QRectF(QPointF(knobX(), 1.0), FBundleImage::PointSize(mModeChangePointImage)), mModeChangePointImage);

    // The platform redraws the slider while its knob moves, so the mode
    // follows a drag.
    deriveMode();
}
