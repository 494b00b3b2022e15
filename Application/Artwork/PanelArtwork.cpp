// The adjustment panel's pictures: the colour-adjust wheel's position marker
// (a white ring with a dark edge, readable on any colour of the field) and
// the bevelled ring drawn over the round field (97 x 97, the field's
// clipping circle in a 100-point view); inside the ring it is transparent.
#include <QPen>
#include <QRadialGradient>

#include "Artwork.h"
#include "ArtworkKit.h"

using artwork::Grey;

LV_ARTWORK_PICTURE(ColorAdjustO, 11, 11)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    QPen dark(Grey(0.1, 0.9));
    dark.setWidthF(3.2);
    painter.setPen(dark);
    painter.drawEllipse(QRectF(2.0, 2.0, 7.0, 7.0));
    QPen light(Grey(1.0));
    light.setWidthF(1.4);
    painter.setPen(light);
    painter.drawEllipse(QRectF(2.0, 2.0, 7.0, 7.0));
}

LV_ARTWORK_PICTURE(ColorWheelRing, 97, 97)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    const QRectF outer(1.0, 1.0, size.width() - 2.0, size.height() - 2.0);
    // A shade inside the edge, then a light rim and a dark outline.
    QPen shade(Grey(0.0, 0.18));
    shade.setWidthF(3.0);
    painter.setPen(shade);
    painter.drawEllipse(outer.adjusted(2.5, 2.5, -2.5, -2.5));
    QPen rim(Grey(0.93));
    rim.setWidthF(2.0);
    painter.setPen(rim);
    painter.drawEllipse(outer.adjusted(0.5, 0.5, -0.5, -0.5));
    QPen edge(Grey(0.35));
    edge.setWidthF(1.0);
    painter.setPen(edge);
    painter.drawEllipse(outer);
}
