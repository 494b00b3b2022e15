// The pictures of the custom controls: the mode changer, the correction
// slider's knob, the arrows of the counters and text steppers, the load
// indicator's strip and the main window's picture buttons.
#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>

#include <cmath>

#include "Artwork.h"
#include "ArtworkKit.h"

using artwork::Grey;
using artwork::Rgb;

namespace
{
// The groove of the mode changer's track, one unit wide, rows 7 to 9.
void DrawGroove(QPainter& painter, double x, double width)
{
    painter.fillRect(QRectF(x, 7, width, 1), Grey(0.15));
    painter.fillRect(QRectF(x, 8, width, 1), Grey(0.22));
    painter.fillRect(QRectF(x, 9, width, 1), Grey(0.62));
}

// A tick of the mode changer at `x`, over the groove.
void DrawTick(QPainter& painter, double x)
{
    painter.fillRect(QRectF(x, 2, 1, 12), Grey(0.85));
    painter.fillRect(QRectF(x + 1, 2, 1, 12), Grey(0.35));
}

// An arrow button: the face, then the arrow head.
enum class ArrowLook
{
    Up,
    Down,
    Disabled
};

void DrawArrowButton(QPainter& painter, QSize size, bool pointsRight, ArrowLook look)
{
    const QRectF face(0, 0, size.width(), size.height());
    switch (look)
    {
    case ArrowLook::Up:
        artwork::Panel(painter, face, 3, Grey(0.58), Grey(0.38), Grey(0.18));
        artwork::ArrowHead(painter, face.center(), 6, 8, pointsRight, Grey(0.95));
        break;
    case ArrowLook::Down:
        artwork::Panel(painter, face, 3, Grey(0.22), Grey(0.32), Grey(0.1));
        artwork::ArrowHead(painter, face.center() + QPointF(0, 1), 6, 8, pointsRight, Rgb(1.0, 0.85, 0.4));
        break;
    case ArrowLook::Disabled:
        artwork::Panel(painter, face, 3, Grey(0.5, 0.5), Grey(0.4, 0.5), Grey(0.25, 0.5));
        artwork::ArrowHead(painter, face.center(), 6, 8, pointsRight, Grey(0.75, 0.45));
        break;
    }
}
}

// --- Mode changer: centre and end marks, track line and knob -------------------
LV_ARTWORK_PICTURE(ModeChangerBase, 7, 16)
{
    DrawGroove(painter, 0, size.width());
    DrawTick(painter, 3);
}

LV_ARTWORK_PICTURE(ModeChangerBaseL, 7, 16)
{
    // The left end: the groove begins under the knob's centre.
    DrawGroove(painter, 6, 1);
    DrawTick(painter, 6);
}

LV_ARTWORK_PICTURE(ModeChangerBaseR, 7, 16)
{
    DrawGroove(painter, 0, 1);
    DrawTick(painter, 0);
}

LV_ARTWORK_PICTURE(ModeChangerLine, 1, 16)
{
    DrawGroove(painter, 0, 1);
}

LV_ARTWORK_PICTURE(ModeChangerPoint, 14, 14)
{
    QRadialGradient gradient(QPointF(5, 4), 9);
    gradient.setColorAt(0.0, Grey(0.97));
    gradient.setColorAt(1.0, Grey(0.62));
    painter.setBrush(gradient);
    QPen pen(Grey(0.25));
    pen.setWidthF(1.0);
    painter.setPen(pen);
    painter.drawEllipse(QRectF(0.5, 0.5, 13, 13));
}

// --- Correction slider knob: carries the value in white ----------------------
LV_ARTWORK_PICTURE(CorrectionSliderPoint, 34, 13)
{
    artwork::Panel(painter, QRectF(0, 0, size.width(), size.height()), 3, Grey(0.46), Grey(0.24), Grey(0.1));
    painter.fillRect(QRectF(3, 1, size.width() - 6, 1), Grey(0.62, 0.8));
}

// --- Arrows of the counters and of the text steppers ------------------------------
LV_ARTWORK_PICTURE(ap_decnumbutton_up, 15, 18)
{
    DrawArrowButton(painter, size, false, ArrowLook::Up);
}

LV_ARTWORK_PICTURE(ap_incnumbutton_up, 15, 18)
{
    DrawArrowButton(painter, size, true, ArrowLook::Up);
}

LV_ARTWORK_PICTURE(ap_decnumbutton_down, 15, 18)
{
    DrawArrowButton(painter, size, false, ArrowLook::Down);
}

LV_ARTWORK_PICTURE(ap_incnumbutton_down, 15, 18)
{
    DrawArrowButton(painter, size, true, ArrowLook::Down);
}

LV_ARTWORK_PICTURE(ReviewPrevUpButton, 15, 18)
{
    DrawArrowButton(painter, size, false, ArrowLook::Up);
}

LV_ARTWORK_PICTURE(ReviewNextUpButton, 15, 18)
{
    DrawArrowButton(painter, size, true, ArrowLook::Up);
}

LV_ARTWORK_PICTURE(ReviewPrevDownButton, 15, 18)
{
    DrawArrowButton(painter, size, false, ArrowLook::Down);
}

LV_ARTWORK_PICTURE(ReviewNextDownButton, 15, 18)
{
    DrawArrowButton(painter, size, true, ArrowLook::Down);
}

LV_ARTWORK_PICTURE(ReviewPrevUpDisabledButton, 15, 18)
{
    DrawArrowButton(painter, size, false, ArrowLook::Disabled);
}

LV_ARTWORK_PICTURE(ReviewNextUpDisabledButton, 15, 18)
{
    DrawArrowButton(painter, size, true, ArrowLook::Disabled);
}

// --- Load indicator ------------------------------------------------------------------
// A strip of 22 bands of 14 rows, band n counted upward from the bottom: the
// indicator shows one band, 120 columns of it. Columns left of 120 are the
// done part, the rest the part still to do; level steps move the window 6
// columns along, animation frames one band up. The stripes of the done part
// move 3 columns from band to band.
LV_ARTWORK_PICTURE(LoadingIndicatorImage, 234, 308)
{
    constexpr int kBand = 14;
    constexpr int kBands = 22;
    constexpr double kDoneWidth = 120.0;
    for (int band = 0; band < kBands; ++band)
    {
        const double top = size.height() - (band + 1) * kBand;
        const QRectF strip(0, top, size.width(), kBand);
        painter.fillRect(strip, Grey(0.2));
        painter.fillRect(QRectF(0, top, size.width(), 1), Grey(0.1));
        painter.fillRect(QRectF(0, top + kBand - 1, size.width(), 1), Grey(0.45));

        const QRectF done(0, top + 2, kDoneWidth, kBand - 4);
        QLinearGradient fill(done.topLeft(), done.bottomLeft());
        fill.setColorAt(0.0, Rgb(0.45, 0.68, 0.98));
        fill.setColorAt(1.0, Rgb(0.12, 0.36, 0.78));
        painter.fillRect(done, fill);
        // Band 0, which a stopped indicator shows, is the calm finished bar.
        if (band == 0)
            continue;
        painter.save();
        painter.setClipRect(done);
        const double phase = std::fmod(band * 3.0, 12.0);
        for (double x = -kBand - 12 + phase; x < kDoneWidth + kBand; x += 12.0)
        {
            QPainterPath stripe;
            stripe.moveTo(x, done.bottom());
            stripe.lineTo(x + 5, done.bottom());
            stripe.lineTo(x + 5 + done.height(), done.top());
            stripe.lineTo(x + done.height(), done.top());
            stripe.closeSubpath();
            painter.fillPath(stripe, Rgb(1.0, 1.0, 1.0, 0.22));
        }
        painter.restore();
    }
}

// --- Picture buttons of the main window --------------------------------------------
namespace
{
void DrawPictureButton(QPainter& painter, QSize size, bool down)
{
    const QRectF face(0.5, 0.5, size.width() - 1, size.height() - 1);
    if (down)
        artwork::Panel(painter, face, 4, Grey(0.3), Grey(0.42), Grey(0.15));
    else
        artwork::Panel(painter, face, 4, Grey(0.82), Grey(0.62), Grey(0.35));
}

QColor Glyph(bool down)
{
    return down ? Grey(0.95) : Grey(0.2);
}
}

LV_ARTWORK_PICTURE(ThumbnailSizeSmallButton, 20, 20)
{
    DrawPictureButton(painter, size, false);
    painter.fillRect(QRectF(7, 7, 6, 6), Glyph(false));
}

LV_ARTWORK_PICTURE(ThumbnailSizeSmallButtonDown, 20, 20)
{
    DrawPictureButton(painter, size, true);
    painter.fillRect(QRectF(7, 7, 6, 6), Glyph(true));
}

LV_ARTWORK_PICTURE(ThumbnailSizeLargeButton, 20, 20)
{
    DrawPictureButton(painter, size, false);
    painter.fillRect(QRectF(4, 4, 12, 12), Glyph(false));
}

LV_ARTWORK_PICTURE(ThumbnailSizeLargeButtonDown, 20, 20)
{
    DrawPictureButton(painter, size, true);
    painter.fillRect(QRectF(4, 4, 12, 12), Glyph(true));
}

namespace
{
// Three rows of a small square and a line: the detailed view.
void DrawDetailGlyph(QPainter& painter, const QColor& colour)
{
    for (int row = 0; row < 3; ++row)
    {
        const double y = 5 + row * 4;
        painter.fillRect(QRectF(4, y, 3, 3), colour);
        painter.fillRect(QRectF(9, y + 1, 7, 1), colour);
    }
}
}

LV_ARTWORK_PICTURE(DetailedViewButton, 20, 20)
{
    DrawPictureButton(painter, size, false);
    DrawDetailGlyph(painter, Glyph(false));
}

LV_ARTWORK_PICTURE(DetailedViewButtonDown, 20, 20)
{
    DrawPictureButton(painter, size, true);
    DrawDetailGlyph(painter, Glyph(true));
}
