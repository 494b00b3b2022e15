/*
 * Draws a slider from 0 to 1 with five marks, and keeps a level in quarter steps beside the
 * slider's free value. A drag moves the value, deriveLevel() rounds it into mLevelValue, and the
 * release sends the action before mouseUp() moves the knob onto that level. Rounding and all
 * positions come from NoiseReductionLevelGeometry. An optional title label follows the control's
 * enabled state.
 */
#include "NoiseReductionLevelChanger.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "FBundleImage.h"
#include "NoiseReductionLevelGeometry.h"

namespace
{
// Opacity of a disabled control's pictures.
constexpr double kNoiseDisabledOpacity = 0.45;

double NoiseWholeWidth(const QImage& image)
{
    return FBundleImage::PointSize(image).width();
}

// Draws `image` whole at (x, y), in its own (whole-point) size.
void NoiseDrawWhole(QPainter& painter, const QImage& image, double x, double y)
{
    painter.drawImage(QRectF(QPointF(x, y), FBundleImage::PointSize(image)), image);
}
}

NoiseReductionLevelChanger::NoiseReductionLevelChanger(QWidget* parent, const QRect& frame, double value)
    : FSlider(parent, frame, 0.0, 1.0, value),
      mModeChangeBackImage000(FBundleImage::Named("ModeChangerBaseL")),
      mModeChangeBackImage050(FBundleImage::Named("ModeChangerBase")),
      mModeChangeBackImage100(FBundleImage::Named("ModeChangerBaseR")),
      mModeChangePointImage(FBundleImage::Named("ModeChangerPoint")),
      mModeChangeLineImage(FBundleImage::Named("ModeChangerLine")),
      mRange(static_cast<float>(maxValue() - minValue())),
      mLevelValue(static_cast<float>(doubleValue()))
{
    // Every action writes the level into the raw file: once per release.
    setContinuous(false);
}

// The stored level may lie between steps, as the constructor and setLevelValue() take it
// unrounded; the caller still gets a quarter step, 0.25 for 0.3.
float NoiseReductionLevelChanger::getLevelValue() const
{
    return static_cast<float>(NoiseReductionLevelGeometry::ReportedLevel(mLevelValue));
}

void NoiseReductionLevelChanger::setLevelValue(float level)
{
    mLevelValue = level;
    setDoubleValue(level);
    repaint();
}

void NoiseReductionLevelChanger::mousePressEvent(QMouseEvent* event)
{
    mouseDown(event);
}

void NoiseReductionLevelChanger::mouseReleaseEvent(QMouseEvent* event)
{
    // Must be read first: the base handler ends the tracking. A release without a drag in progress
    // then causes no snap.
    const bool wasTracking = isTracking();
    // The slider's own tracking ends first (its action goes out with the
    // level the knob stands at), then the knob snaps.
    FSlider::mouseReleaseEvent(event);
    if (wasTracking)
        mouseUp(event);
}

void NoiseReductionLevelChanger::mouseDown(QMouseEvent* event)
{
    FSlider::mousePressEvent(event);
}

void NoiseReductionLevelChanger::mouseUp(QMouseEvent*)
{
    // A knob let go at 0.4 has the level 0.5 and moves there. Quarter steps are exact in a float,
    // so nothing is lost on the way back to double.
    setDoubleValue(mLevelValue);
    repaint();
}

void NoiseReductionLevelChanger::setTitleLabel(QLabel* label)
{
    m_titleLabel = label;
    // changeEvent() reports only later changes, so a newly set label takes over the present state
    // here.
    if (m_titleLabel)
        m_titleLabel->setEnabled(isEnabled());
}

void NoiseReductionLevelChanger::changeEvent(QEvent* event)
{
    FSlider::changeEvent(event);
    // Qt sends this event also when a parent is enabled or disabled, and isEnabled() already has
    // the new state by then.
    if (event->type() == QEvent::EnabledChange && m_titleLabel)
        m_titleLabel->setEnabled(isEnabled());
}

double NoiseReductionLevelChanger::knobWidth() const
{
    return NoiseWholeWidth(mModeChangePointImage);
}

double NoiseReductionLevelChanger::knobX() const
{
    return NoiseReductionLevelGeometry::KnobX(width(), knobWidth(), doubleValue(), minValue(), mRange);
}

void NoiseReductionLevelChanger::trackingMoved()
{
    // A hidden control is not drawn while dragged, yet the level follows.
    deriveLevel();
}

void NoiseReductionLevelChanger::deriveLevel()
{
    const double v = doubleValue();
    // A value that is not a number stands for no step: the level stays.
    if (std::isnan(v))
        return;
    mLevelValue = static_cast<float>(NoiseReductionLevelGeometry::LevelFromValue(v));
}

void NoiseReductionLevelChanger::drawRect(QPainter& painter, const QRectF&)
{
    using namespace NoiseReductionLevelGeometry;
    // Opacity and composition mode are set for these pictures only; the restore gives the caller
    // its painter state back.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(isEnabled() ? 1.0 : kNoiseDisabledOpacity);
    const double w = width();
    const double l = NoiseWholeWidth(mModeChangeBackImage000);
    const double m = NoiseWholeWidth(mModeChangeBackImage050);
    const double r = NoiseWholeWidth(mModeChangeBackImage100);

    const std::array<double, 5> stops = StopPositions(w, m, r);
    NoiseDrawWhole(painter, mModeChangeBackImage000, stops[0], 0);
    for (int i = 1; i <= 3; ++i)
        NoiseDrawWhole(painter, mModeChangeBackImage050, stops[i], 0);
    NoiseDrawWhole(painter, mModeChangeBackImage100, stops[4], 0);

    // The track goes over the marks and the knob over both, so this order decides what stays
    // visible.
    if (!mModeChangeLineImage.isNull())
        for (const Span span : TrackSpans(w, l, m, r))
            for (double x = span.from; x <= span.to; x += 1.0)
                NoiseDrawWhole(painter, mModeChangeLineImage, x, 0);

    NoiseDrawWhole(painter, mModeChangePointImage, knobX(), 1);
    painter.restore();

    // A value set from code does not pass through trackingMoved(); deriving here brings the level
    // into step with it.
    deriveLevel();
}
