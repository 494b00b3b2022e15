// The stepped slider with which the adjustment panel sets the chroma or the
// luma noise reduction of a raw image: five levels, 0, 0.25, 0.5, 0.75 and
// 1. The knob moves freely; the level is the step nearest to it, and on
// release the knob snaps there. It sends its action once, on release (each
// action writes the level into the raw file), and draws itself from the
// program's pictures as a track with five stops, dimmed when disabled; its
// title, when it has one, is greyed with it, so that a disabled control
// (noise reduction does not apply at a low ISO) does not read as active.
// Main thread only.
#pragma once

#include <QImage>
#include <QPointer>

class QLabel;

#include "FSlider.h"

class NoiseReductionLevelChanger : public FSlider
{
public:
    // Made from the nib: its frame and the slider's stored value, which is
    // the level until the first drawing.
    NoiseReductionLevelChanger(QWidget* parent, const QRect& frame, double value = 0.5);

    // The level as the panel forwards it: always one of the five steps.
    float getLevelValue() const;
    // Stores the level, puts the knob there and redraws at once (the knob
    // snaps to a step only after a mouse release).
    void setLevelValue(float level);

    // The slider's tracking: the press starts it; its release ends it (the
    // action goes out) and snaps the knob to the level (mouseUp).
    void mouseDown(QMouseEvent* event);
    void mouseUp(QMouseEvent* event);

    void drawRect(QPainter& painter, const QRectF& dirty) override;

    // The knob's left edge as drawn.
    double knobX() const;

    // The label that names the control: enabled and disabled with it.
    void setTitleLabel(QLabel* label);

protected:
    double knobWidth() const override;
    void trackingMoved() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The level the knob stands at.
    void deriveLevel();

    QImage mModeChangeBackImage000;
    QImage mModeChangeBackImage050;
    QImage mModeChangeBackImage100;
    QImage mModeChangePointImage;
    QImage mModeChangeLineImage;
    float mRange;
    float mLevelValue;
    QPointer<QLabel> m_titleLabel;
};
