/*
 * Builds colours from components between 0 and 1 and paints the two shared shapes, leaving the
 * caller's pen and brush as they were.
 */
#include "ArtworkKit.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

QColor artwork::Grey(double level, double alpha)
{
    return Rgb(level, level, level, alpha);
}

QColor artwork::Rgb(double red, double green, double blue, double alpha)
{
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                            static_cast<float>(alpha));
}

void artwork::Panel(QPainter& painter, const QRectF& rect, double radius, const QColor& top, const QColor& bottom,
                    const QColor& border)
{
    painter.save();
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0.0, top);
    gradient.setColorAt(1.0, bottom);
    // A pen is centred on its path, so the half-unit inset keeps the border inside `rect`: for x
    // from 0 to 34 the path runs from 0.5 to 33.5 and the stroke covers 0 to 34.
    const QRectF inner = border.isValid() ? rect.adjusted(0.5, 0.5, -0.5, -0.5) : rect;
    QPainterPath path;
    path.addRoundedRect(inner, radius, radius);
    painter.fillPath(path, gradient);
    if (border.isValid())
    {
        QPen pen(border);
        pen.setWidthF(1.0);
        painter.strokePath(path, pen);
    }
    painter.restore();
}

void artwork::ArrowHead(QPainter& painter, QPointF centre, double width, double height, bool pointsRight,
                        const QColor& colour)
{
    // Signed half width: for a width of 6 it is 3 or -3, which puts the tip right or left of the
    // centre and the base opposite.
    const double dx = (pointsRight ? 1.0 : -1.0) * width / 2.0;
    QPolygonF triangle;
    triangle << QPointF(centre.x() + dx, centre.y()) << QPointF(centre.x() - dx, centre.y() - height / 2.0)
             << QPointF(centre.x() - dx, centre.y() + height / 2.0);
    painter.save();
    // An outline would make the triangle larger than `width` by `height`.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(triangle);
    painter.restore();
}
