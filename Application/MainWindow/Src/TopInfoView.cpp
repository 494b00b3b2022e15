/*
 * Paints a translucent bar whose two corners at large y are curved and whose other two are square.
 * The outline and both colours come from functions that take their inputs as arguments, so they
 * can be checked without painting; painting adds the widget's size and the stored enabled flag.
 */
#include "TopInfoView.h"

#include <QPainter>
#include <QPen>

#include "FQtDrawing.h"

namespace
{
// The corner's size and how far its control points lie from the corner.
constexpr double kCorner = 15.0;
// With 5 against 15, the control points lie 10 along each edge from where the curve starts.
constexpr double kControl = 5.0;
}

TopInfoView::TopInfoView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground, false);
}

void TopInfoView::setEnabledColor(bool enabled)
{
    _enable = enabled;
    // Paints at once instead of queueing an update.
    repaint();
}

QPainterPath TopInfoView::BarPath(const QRectF& bounds)
{
    const double x = bounds.x();
    const double y = bounds.y();
    const double w = bounds.width();
    const double h = bounds.height();
    QPainterPath path;
    path.moveTo(x, y);
    path.lineTo(x, y + h - kCorner);
    path.cubicTo(x, y + h - kControl, x + kControl, y + h, x + kCorner, y + h);
    path.lineTo(x + w - kCorner, y + h);
    path.cubicTo(x + w - kControl, y + h, x + w, y + h - kControl, x + w, y + h - kCorner);
    path.lineTo(x + w, y);
    path.closeSubpath();
    return path;
}

QColor TopInfoView::FillColour(bool enabled)
{
    return enabled ? FQtDrawing::Rgb(0.433, 0.437, 0.632, 0.4) : FQtDrawing::Rgb(0.386, 0.386, 0.386, 0.4);
}

QColor TopInfoView::StrokeColour(bool enabled)
{
    return enabled ? FQtDrawing::Rgb(0.433, 0.437, 0.632, 0.6) : FQtDrawing::Rgb(0.386, 0.386, 0.386, 0.6);
}

void TopInfoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Must precede the drawing: BarPath puts the curves at y + h, which is the widget's upper edge
    // only after the flip.
    FQtDrawing::FlipY(painter, height());
    const QPainterPath path = BarPath(QRectF(0, 0, width(), height()));
    painter.fillPath(path, FillColour(_enable));
    painter.strokePath(path, QPen(StrokeColour(_enable), 1.0));
}
