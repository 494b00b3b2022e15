// The review window's pictures: the JPEG and TIFF badges that stand in the
// place of the raw-file button (38 x 18; the mark and lock badges are the
// grid's), and the image view's cursors (16 x 16): a clear cursor
// for the loupe and an eyedropper for gray-point picks, its tip at the
// bottom-left corner (hot spot 0, 15).
#include <QFont>
#include <QPainterPath>
#include <QPen>

#include "Artwork.h"
#include "ArtworkKit.h"

using artwork::Grey;
using artwork::Rgb;

namespace
{
// A file-kind badge: a rounded face with the kind in white.
void DrawKindBadge(QPainter& painter, QSize size, const QColor& face, const char* text)
{
    painter.setPen(QPen(face.darker(160), 1.0));
    painter.setBrush(face);
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 4, 4);
    QFont font("sans-serif");
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Grey(1.0));
    painter.drawText(QRectF(0, 0, size.width(), size.height()), Qt::AlignCenter, QString::fromLatin1(text));
}
}

LV_ARTWORK_PICTURE(JPEG_Image, 38, 18)
{
    DrawKindBadge(painter, size, Rgb(0.16, 0.45, 0.78), "JPEG");
}

LV_ARTWORK_PICTURE(TIFF_Image, 38, 18)
{
    DrawKindBadge(painter, size, Rgb(0.42, 0.3, 0.66), "TIFF");
}

// Fully transparent: over the loupe only the loupe shows.
LV_ARTWORK_PICTURE(clearColorCursor, 16, 16)
{
}

// An eyedropper from the bottom-left corner to the top right: a white tip
// with a black outline, so that it reads on any picture.
LV_ARTWORK_PICTURE(EyeDropCursor, 16, 16)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath body;
    body.moveTo(0.5, 15.5);
    body.lineTo(1.5, 12.5);
    body.lineTo(8.5, 5.5);
    body.lineTo(10.5, 7.5);
    body.lineTo(3.5, 14.5);
    body.closeSubpath();
    painter.setPen(QPen(Grey(0.0), 1.0));
    painter.setBrush(Grey(1.0));
    painter.drawPath(body);
    painter.setBrush(Grey(0.1));
    QPainterPath bulb;
    bulb.moveTo(7.5, 4.5);
    bulb.lineTo(11.5, 8.5);
    bulb.lineTo(15, 5);
    bulb.arcTo(QRectF(10, 0, 6, 6), -45, 180);
    bulb.closeSubpath();
    painter.drawPath(bulb);
}
