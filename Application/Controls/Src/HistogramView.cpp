/*
 * Draws brightness and colour histograms together with a blue and a red limit band. The setters
 * and clear fill the count arrays and repaint at once, so the new curve is visible before they
 * return. drawRect gets its heights and points from HistogramViewGeometry and paints them in
 * coordinates with y up. The layers are partly transparent, so their order affects the mixed
 * colours.
 */
#include "HistogramView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <vector>

#include "FQtDrawing.h"

namespace
{
// The path is left open: as an outline it gets no closing line, while a fill closes it implicitly.
QPainterPath HistogramPath(const std::vector<FPointF>& points)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front().x, points.front().y);
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i].x, points[i].y);
    return path;
}

QPen HistogramPen(const QColor& colour, double width)
{
    QPen pen(colour);
    pen.setWidthF(width);
    return pen;
}
}

HistogramView::HistogramView(QWidget* parent, const QRect& frame) : QWidget(parent)
{
    setGeometry(frame);
}

void HistogramView::setColors(const FColorInt* colors, const std::int32_t* luma)
{
    // Without both arrays the present histogram stays. Each must hold kLevels entries.
    if (colors == nullptr || luma == nullptr)
        return;
    for (int i = 0; i < HistogramViewGeometry::kLevels; ++i)
    {
        // Going through an unsigned type reads the count as 32 unsigned bits, so a stored -1
        // becomes about 4.29 billion and not a negative height. setHistogram keeps the sign
        // instead.
        red[i] = static_cast<float>(static_cast<std::uint32_t>(colors[i].R));
        green[i] = static_cast<float>(static_cast<std::uint32_t>(colors[i].G));
        blue[i] = static_cast<float>(static_cast<std::uint32_t>(colors[i].B));
        Bright[i] = static_cast<float>(static_cast<std::uint32_t>(luma[i]));
    }
    repaint();
}

void HistogramView::setHistogram(const int* histR, const int* HistG, const int* HistB, const int* HistLumi)
{
    // All four arrays are needed; if one is missing nothing is changed, so the channels can't come
    // from different pictures.
    if (histR == nullptr || HistG == nullptr || HistB == nullptr || HistLumi == nullptr)
        return;
    for (int i = 0; i < HistogramViewGeometry::kLevels; ++i)
    {
        red[i] = static_cast<float>(histR[i]);
        green[i] = static_cast<float>(HistG[i]);
        blue[i] = static_cast<float>(HistB[i]);
        Bright[i] = static_cast<float>(HistLumi[i]);
    }
    repaint();
}

void HistogramView::clear()
{
    red.fill(0.0f);
    green.fill(0.0f);
    blue.fill(0.0f);
    Bright.fill(0.0f);
    repaint();
}

void HistogramView::setRedLimit(int limit)
{
    redLimit = limit;
    repaint();
}

void HistogramView::setBlueLimit(int limit)
{
    blueLimit = limit;
    repaint();
}

double HistogramView::heightPoint(float value, int max) const
{
    return HistogramViewGeometry::HeightPoint(value, max, height());
}

void HistogramView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    drawRect(painter, event->rect());
}

void HistogramView::drawRect(QPainter& painter, const QRectF&)
{
    using namespace HistogramViewGeometry;
    const double w = width();
    const double h = height();
    const FSizeF bounds{w, h};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // From here on y 0 is the bottom edge, which is what the geometry helpers expect; restore()
    // undoes the flip.
    FQtDrawing::FlipY(painter, h);

    painter.fillRect(QRectF(0, 0, w, h), FQtDrawing::Grey(0.86));
    painter.setPen(HistogramPen(FQtDrawing::Grey(0.5), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(0, 0, w, h));

    // Has to run before the paths are built because it lowers the counts they are made from. One
    // maximum serves all four curves, so their heights can be compared.
    const int max = CapMax(CapCounts(red, green, blue, Bright));

    painter.setPen(Qt::NoPen);
    painter.setBrush(FQtDrawing::Grey(0.0, 0.5));
    // The filled brightness area goes first so that the colour outlines stay visible over it.
    painter.drawPath(HistogramPath(LuminanceArea(Bright, max, bounds)));

    painter.setBrush(Qt::NoBrush);
    const struct
    {
        // A reference, so the table doesn't copy the count arrays. Its order puts green on top
        // where the outlines cross.
        const Counts& counts;
        QColor colour;
    } outlines[] = {{red, FQtDrawing::Rgb(1, 0, 0, 0.5)},
                    {blue, FQtDrawing::Rgb(0, 0, 1, 0.5)},
                    {green, FQtDrawing::Rgb(0, 1, 0, 0.5)}};
    for (const auto& outline : outlines)
    {
        painter.setPen(HistogramPen(outline.colour, 1.0));
        painter.drawPath(HistogramPath(ColourOutline(outline.counts, max, bounds)));
    }

    const double xb = LimitX(blueLimit, w);
    painter.setPen(HistogramPen(FQtDrawing::Rgb(0, 0, 1, 0.3), 0.8));
    painter.drawLine(QPointF(xb, 1), QPointF(xb, h - 1));
    // The blue band covers the levels below its limit, from the left margin to the line; at limit
    // 0 it has no width.
    painter.fillRect(QRectF(QPointF(1, 1), QPointF(xb, h - 1)), FQtDrawing::Rgb(0, 0, 1, 0.1));

    const double xr = LimitX(redLimit, w);
    painter.setPen(HistogramPen(FQtDrawing::Rgb(1, 0, 0, 0.3), 0.8));
    painter.drawLine(QPointF(xr, 1), QPointF(xr, h - 1));
    // The red band is the mirror case, from its line to the right margin.
    painter.fillRect(QRectF(QPointF(xr, 1), QPointF(w - 1, h - 1)), FQtDrawing::Rgb(1, 0, 0, 0.1));
    painter.restore();
}
