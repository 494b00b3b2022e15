// The three-position switch of the adjust mode of a raw image: 0 the
// settings stored in the file, 1 automatic settings, 2 custom settings. A
// slider from 0 to 2 drawn from the program's pictures; let go, it snaps to
// the nearest mode. setModeValue moves it and tells the other windows by the
// notification "ModeChangerSetModeValue" (object: the control; "modeValue":
// the mode); a drag by the user posts nothing.
#pragma once

#include <QImage>

#include "FSlider.h"

class ModeChanger : public FSlider
{
public:
    // Made from the nib: its frame and the slider's value.
    ModeChanger(QWidget* parent, const QRect& frame, double value = 0.0);

    int getModeValue() const { return mModeValue; }
    // Sets the mode, moves the knob there, redraws at once and posts the
    // notification.
    void setModeValue(int modeValue);

    // The slider's tracking: the press starts it; its release ends it and
    // snaps the knob to the mode (mouseUp).
    void mouseDown(QMouseEvent* event);
    void mouseUp(QMouseEvent* event);

    void drawRect(QPainter& painter, const QRectF& dirty) override;

    // The knob's left edge as drawn.
    double knobX() const;

protected:
    double knobWidth() const override;
    void trackingMoved() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The mode the slider's value stands for.
    void deriveMode();

    QImage mModeChangeBackImage;
    QImage mModeChangeBackImageL;
    QImage mModeChangeBackImageR;
    QImage mModeChangePointImage;
    QImage mModeChangeLineImage;
    double mRange;
    int mModeValue;
};
