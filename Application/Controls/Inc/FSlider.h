// The slider the drawn sliders of the program build on: a value (a double)
// between a minimum and a maximum, moved by the mouse. A press puts the
// knob's centre under the pointer and a drag moves it; the action goes out
// with every move while the slider is continuous, else once on release.
// Subclasses draw it all (drawRect) and say how wide the knob is.
#pragma once

#include <QRect>
#include <QWidget>

#include "FControlAction.h"

class QPainter;

class FSlider : public QWidget, public FControlAction
{
public:
    // A slider with the nib's frame, range and value.
    FSlider(QWidget* parent, const QRect& frame, double minValue, double maxValue, double value);

    double minValue() const { return m_min; }
    double maxValue() const { return m_max; }
    double doubleValue() const { return m_value; }
    int intValue() const;
    void setMinValue(double value);
    void setMaxValue(double value);
    // Stores the value, brought into the range (a value that is not a number
    // is kept as it is), and schedules a redraw.
    void setDoubleValue(double value);

    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool continuous) { m_continuous = continuous; }
    // True between a press and its release.
    bool isTracking() const { return m_tracking; }

    // The value the mouse at `x` (in the slider's coordinates) stands for.
    double valueForPosition(double x) const;

    // Draws the whole slider.
    virtual void drawRect(QPainter& painter, const QRectF& dirty) = 0;

protected:
    // Width of the knob that tracks the mouse.
    virtual double knobWidth() const = 0;
    // The knob's left edge for a knob `knob` wide: from 0 at the minimum to
    // the width minus `knob` at the maximum; at the minimum when the range
    // is empty or the value is not a number. `range` is the range the
    // subclass measures by.
    double knobPosition(double knob, double range) const;
    // Called while the mouse moves the knob, after the value changed and
    // before the slider redraws.
    virtual void trackingMoved() {}

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void track(double x);

    double m_min;
    double m_max;
    double m_value;
    bool m_continuous = true;
    bool m_tracking = false;
};
