/*
 * Shows a picture centred in the widget, shrunk to fit where needed, with an optional soft shadow.
 * drawRect takes the target from imageRect and draws the shadow before the picture so that it lies
 * underneath. The shadow is made anew at each paint: the picture is drawn into a mask, its alpha
 * is blurred, and the mask is then tinted.
 */
#include "FImageView.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Blurs the alpha channel of a premultiplied image in place by three box
// passes each way, which come close to a Gaussian of `radius`.
void BlurAlpha(QImage& image, double radius)
{
    // Half the width of the averaging window: a radius of 4 gives 2, so 5 pixels are averaged. The
    // lower limit of 1 keeps a tiny radius from doing nothing.
    const int box = std::max(1, static_cast<int>(std::lround(radius / 2.0)));
    const int w = image.width();
    const int h = image.height();
    std::vector<int> line(static_cast<std::size_t>(std::max(w, h)));
    const auto pass = [&](int count, int length, auto read, auto write) {
        for (int i = 0; i < count; ++i)
        {
            // The line is copied first because the window still needs the old values of pixels
            // that have already been overwritten.
            for (int j = 0; j < length; ++j)
                line[static_cast<std::size_t>(j)] = read(i, j);
            int sum = 0;
            // Positions beyond the ends repeat the edge pixel; with a box of 1 the first sum is
            // line[0] + line[0] + line[1].
            for (int j = -box; j <= box; ++j)
                sum += line[static_cast<std::size_t>(std::clamp(j, 0, length - 1))];
            for (int j = 0; j < length; ++j)
            {
                write(i, j, sum / (2 * box + 1));
                // The window slides by one pixel, adding the entering value and dropping the
                // leaving one, so the cost doesn't depend on the radius. The indices must be
                // limited as in the first sum, or the total would drift.
                sum += line[static_cast<std::size_t>(std::min(j + box + 1, length - 1))];
                sum -= line[static_cast<std::size_t>(std::max(j - box, 0))];
            }
        }
    };
    const auto alphaAt = [&](int x, int y) { return qAlpha(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]); };
    const auto setAlpha = [&](int x, int y, int a) {
        // Only alpha survives; the colour is put in by drawShadow after the blur.
        reinterpret_cast<QRgb*>(image.scanLine(y))[x] = qRgba(0, 0, 0, a);
    };
    for (int round = 0; round < 3; ++round)
    {
        pass(h, w, [&](int y, int x) { return alphaAt(x, y); }, [&](int y, int x, int a) { setAlpha(x, y, a); });
        pass(w, h, [&](int x, int y) { return alphaAt(x, y); }, [&](int x, int y, int a) { setAlpha(x, y, a); });
    }
}
}

FImageView::FImageView(QWidget* parent, const QRect& frame) : QWidget(parent)
{
    setGeometry(frame);
}

void FImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

QRectF FImageView::imageRect() const
{
    if (m_image.isNull())
        return {};
    // In points: a picture for a screen of more pixels to a point is as
    // large as its plain drawing.
    const QSizeF points = m_image.deviceIndependentSize();
    double w = points.width();
    double h = points.height();
    // Scaled down proportionally to fit, never up.
    const double scale = std::min({1.0, width() / w, height() / h});
    w *= scale;
    h *= scale;
    return {(width() - w) / 2.0, (height() - h) / 2.0, w, h};
}

void FImageView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    drawRect(painter, event->rect());
}

void FImageView::drawRect(QPainter& painter, const QRectF&)
{
    if (m_image.isNull())
        return;
    const QRectF target = imageRect();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_shadow)
        drawShadow(painter, target);
    painter.drawImage(target, m_image);
}

void FImageView::drawShadow(QPainter& painter, const QRectF& target) const
{
    // The picture's outline in the shadow colour, blurred, drawn offset
    // under it (the offset's y grows upwards).
    const int margin = static_cast<int>(std::ceil(m_shadow->blurRadius)) + 1;
    // The margin gives the blur room on each side: a radius of 4 makes it 5, so a target of 100 by
    // 50 needs a mask of 110 by 60.
    QImage mask(static_cast<int>(std::ceil(target.width())) + 2 * margin,
                static_cast<int>(std::ceil(target.height())) + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        // The block ends this painter before BlurAlpha touches the pixels directly.
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::SmoothPixmapTransform);
        maskPainter.drawImage(QRectF(margin, margin, target.width(), target.height()), m_image);
    }
    if (m_shadow->blurRadius > 0.0)
        BlurAlpha(mask, m_shadow->blurRadius);
    {
        QPainter colourPainter(&mask);
        // SourceIn keeps the blurred alpha as the shape and takes the colour from the fill; a
        // half-opaque colour halves the shadow's strength.
        colourPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        colourPainter.fillRect(mask.rect(), m_shadow->colour);
    }
    // Taking off the margin puts the mask's outline exactly over the target before the offset is
    // applied; an offset y of -3 moves the shadow 3 down.
    painter.drawImage(QPointF(target.x() - margin + m_shadow->offset.x(), target.y() - margin - m_shadow->offset.y()),
                      mask);
}
