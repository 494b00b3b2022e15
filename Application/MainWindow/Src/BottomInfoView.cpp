/*
 * Draws a bar with two curved corners, filled and outlined in the colours TopInfoView gives a
 * disabled bar. The curves lie at the low-y end of the path, which the flipped painter puts at the
 * bottom of the widget.
 */
#include "BottomInfoView.h"

#include <QPainter>
#include <QPen>

#include "FQtDrawing.h"
#include "TopInfoView.h"

namespace
{
constexpr double kCorner = 15.0;
constexpr double kControl = 5.0;
}

BottomInfoView::BottomInfoView(QWidget* parent) : QWidget(parent) {}

// For a bar of 100 by 40 at the origin, the first side runs from (100, 40) to (100, 15) and its
// curve ends at (85, 0).
QPainterPath BottomInfoView::BarPath(const QRectF& bounds)
{
    const double x = bounds.x();
    const double y = bounds.y();
    const double w = bounds.width();
    const double h = bounds.height();
    QPainterPath path;
    path.moveTo(x + w, y + h);
    path.lineTo(x + w, y + kCorner);
    path.cubicTo(x + w, y + kControl, x + w - kControl, y, x + w - kCorner, y);
    path.lineTo(x + kCorner, y);
    path.cubicTo(x + kControl, y, x, y + kControl, x, y + kCorner);
    path.lineTo(x, y + h);
    path.closeSubpath();
    return path;
}

void BottomInfoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    FQtDrawing::FlipY(painter, height());
    const QPainterPath path = BarPath(QRectF(0, 0, width(), height()));
    // Always the grey of a disabled bar.
    painter.fillPath(path, TopInfoView::FillColour(false));
    painter.strokePath(path, QPen(TopInfoView::StrokeColour(false), 1.0));
}
