/*
 * An integer counter that steps by one when an arrow is pressed and keeps stepping while it is
 * held. The press steps at once, sends the action and starts a repeating timer; the release clears
 * the held flags and stops it. Those flags set the direction for stepHeldArrows and also select
 * the pressed pictures in the base class's drawing.
 */
#include "CounterWithArrows.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "FNumberFormat.h"

namespace
{
constexpr double kCounterRepeatSeconds = 0.02;
// Ticks before a held arrow starts repeating (0.6 seconds).
constexpr int kCounterTicksBeforeRepeat = 30;

// The base class reads these by position: normal, pressed, then disabled, each as left and right.
const FArrowControl::PictureNames kCounterPictures = {
    "ap_decnumbutton_up",   "ap_incnumbutton_up",         "ap_decnumbutton_down",
    "ap_incnumbutton_down", "ReviewPrevUpDisabledButton", "ReviewNextUpDisabledButton"};
}

CounterWithArrows::CounterWithArrows(QWidget* parent, const QRect& frame)
    : FArrowControl(parent, frame, 0, kCounterPictures), mAttributes{FQtDrawing::SansFont(11), QColor(0, 0, 0)}
{
}

CounterWithArrows::~CounterWithArrows()
{
    // The timer's callback holds this pointer, so it must not outlive the control.
    stopTimer();
}

void CounterWithArrows::setCounterValue(int value)
{
    mValue = value;
}

void CounterWithArrows::setColorMode(int mode)
{
    if (mode == 1)
        mAttributes.colour = FQtDrawing::Rgb(1.0, 0.1, 0.1, 0.5);
    else if (mode == 2)
        mAttributes.colour = FQtDrawing::Rgb(0.1, 0.1, 1.0, 0.5);
}

void CounterWithArrows::stepHeldArrows()
{
    // Stepping stops at the limits, though the action is still sent on each press or repeat.
    if (mPrevClicked)
        mValue = std::max(mValue - 1, mMinValue);
    if (mNextClicked)
        mValue = std::min(mValue + 1, mMaxValue);
}

void CounterWithArrows::mouseDown(QMouseEvent* event)
{
    if (!isEnabled())
        return;
    const double x = event->position().x();
    mPrevClicked = hitsLeftArrow(x);
    mNextClicked = hitsRightArrow(x);
    stepHeldArrows();
    sendAction(this);
    repaint();
    // An earlier timer has to be cancelled before mTimer is overwritten, or its handle would be
    // lost and it would go on ticking.
    stopTimer();
    mTimerCount = 0;
    mTimer = FMainQueue::StartTimer(kCounterRepeatSeconds, true, [this] { mouseDownContinue(); });
}

void CounterWithArrows::mouseDownContinue()
{
    ++mTimerCount;
    if (mTimerCount < kCounterTicksBeforeRepeat)
        return;
    // Held at the threshold so that each further tick steps again, about 50 times a second,
    // without the count growing.
    mTimerCount = kCounterTicksBeforeRepeat;
    stepHeldArrows();
    sendAction(this);
    repaint();
}

void CounterWithArrows::mouseUp(QMouseEvent*)
{
    mPrevClicked = false;
    mNextClicked = false;
    repaint();
    stopTimer();
    mTimerCount = 0;
}

void CounterWithArrows::stopTimer()
{
    if (mTimer != 0)
    {
        // Zero means no timer, which makes repeated calls harmless.
        FMainQueue::Cancel(mTimer);
        mTimer = 0;
    }
}

QString CounterWithArrows::valueText() const
{
    return QString::fromStdU16String(FNumberFormat::LocalePattern(mValue, "0"));
}

void CounterWithArrows::drawRect(QPainter& painter, const QRectF&)
{
    drawArrowsAndBox(painter, !isEnabled(), !isEnabled());
    const QRectF box = valueBox();
    const QString text = valueText();
    const QSizeF size = FQtDrawing::TextSize(text, mAttributes.font);
    const QPointF at(box.x() + (box.width() - size.width()) * 0.5, 1.0 + (box.height() - size.height()) * 0.5 + 2.0);
    FQtDrawing::DrawText(painter, at, text, mAttributes);
}
