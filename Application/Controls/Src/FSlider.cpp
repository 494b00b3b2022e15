/*
 * The value and mouse handling of a slider whose knob width and face come from a derived class.
 * While the button is held, track turns the position into a value, stores it and repaints. The
 * action follows each move when the slider is continuous, otherwise once on release.
 */
#include "FSlider.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

FSlider::FSlider(QWidget* parent, const QRect& frame, double minValue, double maxValue, double value)
    : QWidget(parent), m_min(minValue), m_max(maxValue), m_value(value)
{
    setGeometry(frame);
    setDoubleValue(value);
}

int FSlider::intValue() const
{
    // Converting a double outside int's range is undefined, hence this test and the clamp below.
    // Fractions are cut, so -2.7 gives -2.
    if (!std::isfinite(m_value))
        return 0;
    return static_cast<int>(std::clamp(m_value, -2147483648.0, 2147483647.0));
}

void FSlider::setMinValue(double value)
{
    m_min = value;
    // Setting the value again pulls it inside the new range.
    setDoubleValue(m_value);
}

void FSlider::setMaxValue(double value)
{
    m_max = value;
    setDoubleValue(m_value);
}

void FSlider::setDoubleValue(double value)
{
    // std::clamp requires ordered limits, so a reversed range leaves the value as it is. NaN is
    // stored too, and knobPosition then puts the knob at 0.
    if (!std::isnan(value) && m_min <= m_max)
        value = std::clamp(value, m_min, m_max);
    m_value = value;
    update();
}

double FSlider::valueForPosition(double x) const
{
    const double travel = width() - knobWidth();
    if (!(travel > 0.0))
        return m_min;
    // The mouse holds the knob's centre: with width 110, knob 10 and range 0 to 100, x 55 gives
    // (55 - 5) * 100 / 100 = 50.
    const double value = m_min + (x - knobWidth() / 2.0) * (m_max - m_min) / travel;
    return std::clamp(value, std::min(m_min, m_max), std::max(m_min, m_max));
}

double FSlider::knobPosition(double knob, double range) const
{
    if (range == 0.0 || !std::isfinite(range) || std::isnan(m_value))
        return 0.0;
    // The inverse of valueForPosition, but for the knob's left edge: in the same example a value
    // of 50 gives 50, with the centre at 55.
    return (width() - knob) * (m_value - m_min) / range;
}

void FSlider::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    drawRect(painter, event->rect());
}

void FSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
    {
        QWidget::mousePressEvent(event);
        return;
    }
    m_tracking = true;
    track(event->position().x());
}

void FSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_tracking)
    {
        QWidget::mouseMoveEvent(event);
        return;
    }
    track(event->position().x());
}

void FSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_tracking || event->button() != Qt::LeftButton)
    {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_tracking = false;
    if (!m_continuous)
        sendAction(this);
}

void FSlider::track(double x)
{
    setDoubleValue(valueForPosition(x));
    trackingMoved();
    // The knob follows the mouse at once, as the value the action reads.
    repaint();
    if (m_continuous)
        sendAction(this);
}
