// The slider of the adjustment controls: a flat grey track with a centre
// tick and a knob that carries the value as text, cut to one decimal (or to
// a whole number) and written in the user's locale.
#pragma once

#include <QImage>
#include <QString>

#include "FQtDrawing.h"
#include "FSlider.h"

class CorrectionSlider : public FSlider
{
public:
    // Made from the nib: its frame, range and value.
    CorrectionSlider(QWidget* parent, const QRect& frame, double minValue, double maxValue, double value);

    // Shows the value as a whole number from the next drawing on.
    void setInteger(bool integer);
    bool isInteger() const { return mInteger; }

    void drawRect(QPainter& painter, const QRectF& dirty) override;

    // The knob's left edge and the text it carries, as drawn (no text for a
    // value that is not a number).
    double knobX() const;
    QString valueText() const;
    static QString ValueText(double value, bool integer);

protected:
    double knobWidth() const override;

private:
    QImage mCorrectionSliderPointImage;
    FTextAttributes mAttributes;
    // Kept from the slider's first form; nothing reads it.
    [[maybe_unused]] float mMousePoint = 0.0F;
    double mRange;
    bool mInteger = false;
};
