// The badges of the thumbnail grid: lock, mark and transferred (18 x 18), and
// the file-kind labels (22 x 9). Each has a solid face in a colour of its own
// so that it reads at a glance on a white cell.
#include <QFont>
#include <QPainterPath>
#include <QPen>

#include "Artwork.h"
#include "ArtworkKit.h"

using artwork::Grey;
using artwork::Rgb;

namespace
{
// A kind label: a rounded face and three letters in white.
void DrawKindLabel(QPainter& painter, QSize size, const QColor& face, const char* letters)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(face);
    painter.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), 2, 2);
    QFont font("sans-serif");
    font.setPixelSize(8);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Grey(1.0));
    painter.drawText(QRectF(0, -1, size.width(), size.height() + 1), Qt::AlignCenter, QString::fromLatin1(letters));
}
}

// A padlock: a grey shackle over a gold body with a dark keyhole.
LV_ARTWORK_PICTURE(LockUp, 18, 18)
{
    painter.setPen(QPen(Grey(0.35), 2.0));
    painter.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(5.5, 9);
    shackle.lineTo(5.5, 6);
    shackle.arcTo(QRectF(5.5, 2, 7, 7), 180, -180);
    shackle.lineTo(12.5, 9);
    painter.drawPath(shackle);
    painter.setPen(QPen(Rgb(0.45, 0.32, 0.05), 1.0));
    painter.setBrush(Rgb(0.9, 0.68, 0.12));
    painter.drawRoundedRect(QRectF(2.5, 8.5, 13, 9), 1.5, 1.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Grey(0.15));
    painter.drawEllipse(QPointF(9, 12), 1.3, 1.3);
    painter.fillRect(QRectF(8.5, 12, 1, 3), Grey(0.15));
}

// A mark: a red disc with a white tick.
LV_ARTWORK_PICTURE(MarkUp, 18, 18)
{
    painter.setPen(QPen(Rgb(0.5, 0.05, 0.05), 1.0));
    painter.setBrush(Rgb(0.86, 0.12, 0.12));
    painter.drawEllipse(QRectF(1, 1, 16, 16));
    QPainterPath tick;
    tick.moveTo(5, 9.5);
    tick.lineTo(8, 12.5);
    tick.lineTo(13, 6);
    painter.setPen(QPen(Grey(1.0), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
}

// Transferred from the camera: a green tile with a white arrow into a tray.
LV_ARTWORK_PICTURE_NAMED(ReviewWindowTransferIcon, "ReviewWindow-TransferIcon", 18, 18)
{
    painter.setPen(QPen(Rgb(0.05, 0.35, 0.12), 1.0));
    painter.setBrush(Rgb(0.18, 0.66, 0.3));
    painter.drawRoundedRect(QRectF(0.5, 0.5, 17, 17), 3, 3);
    painter.setPen(QPen(Grey(1.0), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(9, 3.5), QPointF(9, 10.5));
    QPainterPath head;
    head.moveTo(6, 8);
    head.lineTo(9, 11);
    head.lineTo(12, 8);
    painter.drawPath(head);
    QPainterPath tray;
    tray.moveTo(4, 11);
    tray.lineTo(4, 14);
    tray.lineTo(14, 14);
    tray.lineTo(14, 11);
    painter.drawPath(tray);
}

LV_ARTWORK_PICTURE(TnailTypeJPG, 22, 9)
{
    DrawKindLabel(painter, size, Rgb(0.2, 0.4, 0.8), "JPG");
}

LV_ARTWORK_PICTURE(TnailTypeTIF, 22, 9)
{
    DrawKindLabel(painter, size, Rgb(0.12, 0.55, 0.45), "TIF");
}

LV_ARTWORK_PICTURE(TnailTypeK7R, 22, 9)
{
    DrawKindLabel(painter, size, Rgb(0.75, 0.3, 0.12), "K7R");
}
