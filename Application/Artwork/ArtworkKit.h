// Drawing pieces the pictures share: greys, gradients, rounded panels and
// arrow heads.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace artwork
{
QColor Grey(double level, double alpha = 1.0);
QColor Rgb(double red, double green, double blue, double alpha = 1.0);
// A rounded rectangle filled with a vertical gradient from `top` to
// `bottom`, with a border of one unit (none when `border` is invalid).
void Panel(QPainter& painter, const QRectF& rect, double radius, const QColor& top, const QColor& bottom,
           const QColor& border);
// A filled triangle pointing left (or right) centred on `centre`, `width` by
// `height`.
void ArrowHead(QPainter& painter, QPointF centre, double width, double height, bool pointsRight, const QColor& colour);
}
