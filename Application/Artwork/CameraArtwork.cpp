// The pictures of the camera table: the camera (18 x 16), the memory card
// (16 x 16) and the battery strip, 26 frames of 26 x 9 stacked from the
// bottom up: 25 frames of a battery whose glow runs from left to right, and
// at the top the frame of external power, a full battery with a bolt.
#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

#include "Artwork.h"
#include "ArtworkKit.h"

using artwork::Grey;
using artwork::Rgb;

namespace
{
constexpr int kStripFrames = 26;
constexpr int kStripFrameWidth = 26;
constexpr int kStripFrameHeight = 9;

// One battery frame with its top edge at `top`: body, terminal and charge;
// `glow` from 0 to 1 places the bright band, below 0 there is none.
void DrawBatteryFrame(QPainter& painter, int top, double glow, bool external)
{
    const QRectF body(1.5, top + 1.5, 20, 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Grey(0.3));
    painter.drawRect(QRectF(22, top + 3, 2.5, 3));
    painter.setBrush(Rgb(0.16, 0.55, 0.18));
    painter.drawRect(body.adjusted(1, 1, -1, -1));
    if (glow >= 0.0)
    {
        QLinearGradient band(body.left(), 0, body.right(), 0);
        const double centre = body.left() + 2 + glow * (body.width() - 4);
        const double at = (centre - body.left()) / body.width();
        band.setColorAt(std::max(0.0, at - 0.18), Rgb(0.16, 0.55, 0.18, 0.0));
        band.setColorAt(at, Rgb(0.75, 1.0, 0.6, 0.95));
        band.setColorAt(std::min(1.0, at + 0.18), Rgb(0.16, 0.55, 0.18, 0.0));
        painter.setBrush(band);
        painter.drawRect(body.adjusted(1, 1, -1, -1));
    }
    painter.setPen(QPen(Grey(0.2), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(body, 1, 1);
    if (external)
    {
        QPainterPath bolt;
        bolt.moveTo(12.5, top + 1);
        bolt.lineTo(8.5, top + 5);
        bolt.lineTo(11.5, top + 5);
        bolt.lineTo(10, top + 8.5);
        bolt.lineTo(14.5, top + 4);
        bolt.lineTo(11.5, top + 4);
        bolt.closeSubpath();
        painter.setPen(QPen(Rgb(0.45, 0.3, 0.0), 0.6));
        painter.setBrush(Rgb(1.0, 0.85, 0.1));
        painter.drawPath(bolt);
    }
}
}

// A grey camera body with a lens and a small viewfinder hump.
LV_ARTWORK_PICTURE(CameraIcon, 18, 16)
{
    painter.setPen(QPen(Grey(0.15), 1.0));
    painter.setBrush(Grey(0.32));
    QPainterPath body;
    body.addRoundedRect(QRectF(1.5, 4.5, 15, 10), 2, 2);
    body.addRect(QRectF(6.5, 2.5, 5, 2.5));
    painter.drawPath(body.simplified());
    painter.setBrush(Grey(0.85));
    painter.drawEllipse(QPointF(9, 9.5), 3.6, 3.6);
    painter.setBrush(Rgb(0.2, 0.3, 0.55));
    painter.drawEllipse(QPointF(9, 9.5), 2.0, 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Rgb(0.9, 0.3, 0.2));
    painter.drawEllipse(QPointF(14, 6.5), 0.9, 0.9);
}

// A memory card: a blue card with a cut corner and gold contacts.
LV_ARTWORK_PICTURE(CFIcon, 16, 16)
{
    QPainterPath card;
    card.moveTo(2.5, 1.5);
    card.lineTo(11.5, 1.5);
    card.lineTo(13.5, 3.5);
    card.lineTo(13.5, 14.5);
    card.lineTo(2.5, 14.5);
    card.closeSubpath();
    painter.setPen(QPen(Rgb(0.1, 0.15, 0.35), 1.0));
    painter.setBrush(Rgb(0.22, 0.36, 0.72));
    painter.drawPath(card);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Grey(0.95));
    painter.drawRect(QRectF(4, 5, 8, 4));
    painter.setBrush(Rgb(0.9, 0.72, 0.2));
    for (int i = 0; i < 4; ++i)
        painter.drawRect(QRectF(4 + 2.2 * i, 11.5, 1.2, 2));
}

// The battery strip: frame k (from the bottom) lies at the rows
// 234 - 9 (k + 1) to 234 - 9 k of the picture.
LV_ARTWORK_PICTURE_NAMED(BatteryStrip, "AC_GlowingBatteryv2-26frame", kStripFrameWidth, kStripFrames * kStripFrameHeight)
{
    for (int k = 0; k < kStripFrames; ++k)
    {
        const int top = size.height() - kStripFrameHeight * (k + 1);
        const bool external = k == kStripFrames - 1;
        DrawBatteryFrame(painter, top, external ? -1.0 : double(k) / (kStripFrames - 2), external);
    }
}
