#include "CorrectionSlider.h"

#include <QPainter>

#include <cmath>

#include "FBundleImage.h"
#include "FNumberFormat.h"

namespace
{
// Opacity of a disabled slider's track and knob.
constexpr double kSliderDisabledOpacity = 0.2;
}

CorrectionSlider::CorrectionSlider(QWidget* parent, const QRect& frame, double minValue, double maxValue,
                                   double value)
    : FSlider(parent, frame, minValue, maxValue, value),
      mCorrectionSliderPointImage(FBundleImage::Named("CorrectionSliderPoint")),
      mAttributes{FQtDrawing::SansFont(11), QColor(255, 255, 255)},
      mRange(maxValue - minValue)
{
}

void CorrectionSlider::setInteger(bool integer)
{
    mInteger = integer;
}

double CorrectionSlider::knobWidth() const
{
    return FBundleImage::PointSize(mCorrectionSliderPointImage).width();
}

double CorrectionSlider::knobX() const
{
    return knobPosition(knobWidth(), mRange);
}

QString CorrectionSlider::ValueText(double value, bool integer)
{
    if (std::isnan(value))
        return {};
    // Cut towards zero to one decimal. The product is nudged by far less
    // than a tenth so that a value such as 2.3, whose product with 10 falls
    // just short of 23 in binary, still shows "2.3"; +0 stands for -0, which
    // would show as "-0.0".
    const double tenths = std::trunc(value * 10.0 + std::copysign(1e-9, value));
    const double shown = tenths / 10.0 + 0.0;
    const std::u16string text = FNumberFormat::LocalePattern(shown, integer ? "0" : "0.0");
    return QString::fromStdU16String(text);
}

QString CorrectionSlider::valueText() const
{
    return ValueText(doubleValue(), mInteger);
}

void CorrectionSlider::drawRect(QPainter& painter, const QRectF&)
{
    // A partial redraw draws the whole face too; the window system keeps
    // the parts outside the dirty area as they were drawn last.
    const double a = isEnabled() ? 1.0 : kSliderDisabledOpacity;
    const double w = width();
    painter.fillRect(QRectF(0, 5, w, 1), FQtDrawing::Grey(0.212, a));
    painter.fillRect(QRectF(w * 0.5, 1, 1, 4), FQtDrawing::Grey(0.157, a));
    painter.fillRect(QRectF(0, 6, w, 4), FQtDrawing::Grey(0.157, a));
    painter.fillRect(QRectF(0, 10, w, 1), FQtDrawing::Grey(0.521, a));

    const double knobX = this->knobX();
    painter.save();
    painter.setOpacity(a);
    painter.drawImage(QPointF(knobX, 1.0), mCorrectionSliderPointImage);
    painter.restore();

    const QString text = valueText();
    if (text.isEmpty())
        return;
    const QSizeF textSize = FQtDrawing::TextSize(text, mAttributes.font);
    const QSize knob = FBundleImage::PointSize(mCorrectionSliderPointImage);
    const double knobW = knob.width();
    const double knobH = knob.height();
    const QPointF at(knobX + (knobW - textSize.width()) * 0.5 + 1.0, (knobH - textSize.height()) * 0.5 + 1.0);
    FQtDrawing::DrawText(painter, at, text, mAttributes);
}
