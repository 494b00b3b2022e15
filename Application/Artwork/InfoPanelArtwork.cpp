// The image information panel's pictures: the mark and lock icons beside the
// thumbnail, and two icon strips of four frames each, stacked upward from
// the strip's bottom (frame 0 lowest): the metering modes (16 x 11 a frame:
// eight segments, average, centre area, none) and the image resolutions
// (12 x 12 a frame: low, medium, high, none).
#include <QPainterPath>
#include <QPen>

#include "Artwork.h"
#include "ArtworkKit.h"

using artwork::Grey;
using artwork::Rgb;

namespace
{
// The top of frame `frame` of a strip `size` high with frames `height` high.
double FrameTop(QSize size, int frame, int height)
{
    return size.height() - (frame + 1) * height;
}

// The viewfinder outline of a metering frame.
void MeteringOutline(QPainter& painter, double top)
{
    painter.setPen(QPen(Grey(0.2), 1.0));
    painter.setBrush(Grey(1.0));
    painter.drawRect(QRectF(1.5, top + 1.5, 13, 8));
}
}

// A red disc with a white tick.
LV_ARTWORK_PICTURE(InfoWinMarkIcon, 18, 18)
{
    painter.setRenderHint(QPainter::Antialiasing);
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

// A padlock: a grey shackle over a gold body.
LV_ARTWORK_PICTURE(InfoWinLockIcon, 18, 18)
{
    painter.setRenderHint(QPainter::Antialiasing);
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
    painter.fillRect(QRectF(8.5, 11, 1, 4), Grey(0.15));
}

LV_ARTWORK_PICTURE(MeteringModeIconsSm, 16, 44)
{
    constexpr int kHeight = 11;
    // Frame 0: eight segments.
    double top = FrameTop(size, 0, kHeight);
    MeteringOutline(painter, top);
    painter.setPen(QPen(Grey(0.2), 1.0));
    painter.drawLine(QPointF(5.5, top + 2), QPointF(5.5, top + 9));
    painter.drawLine(QPointF(10.5, top + 2), QPointF(10.5, top + 9));
    painter.drawLine(QPointF(2, top + 5.5), QPointF(14, top + 5.5));
    // Frame 1: average, the whole field filled.
    top = FrameTop(size, 1, kHeight);
    MeteringOutline(painter, top);
    painter.fillRect(QRectF(3, top + 3, 11, 6), Rgb(0.25, 0.45, 0.8));
    // Frame 2: centre area.
    top = FrameTop(size, 2, kHeight);
    MeteringOutline(painter, top);
    painter.fillRect(QRectF(6, top + 4, 5, 4), Rgb(0.25, 0.45, 0.8));
    // Frame 3: none, a dash.
    top = FrameTop(size, 3, kHeight);
    painter.fillRect(QRectF(4, top + 5, 8, 1), Grey(0.45));
}

LV_ARTWORK_PICTURE_NAMED(ImgRes12pxIcons4frame, "ImgRes-12px-Icons-4frame", 12, 48)
{
    constexpr int kHeight = 12;
    // Frames 0 to 2: one, two and three rising bars.
    for (int frame = 0; frame < 3; ++frame)
    {
        const double top = FrameTop(size, frame, kHeight);
        for (int bar = 0; bar <= frame; ++bar)
        {
            const double barHeight = 4 + 3 * bar;
            painter.fillRect(QRectF(1 + 4 * bar, top + 11 - barHeight, 3, barHeight), Rgb(0.2, 0.5, 0.3));
        }
    }
    // Frame 3: none, a dash.
    const double top = FrameTop(size, 3, kHeight);
    painter.fillRect(QRectF(2, top + 6, 8, 1), Grey(0.45));
}
