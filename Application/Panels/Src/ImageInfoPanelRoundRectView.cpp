/*
 * Paints a rounded rectangle with a body colour, an optional header band and an outline as the
 * background of a panel. The setters store a property and request a repaint; paintEvent then
 * builds the paths anew from the current values. The geometry is computed with y growing upwards,
 * so drawRect flips the painter before anything is drawn.
 */
#include "ImageInfoPanelRoundRectView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPen>

#include "FQtDrawing.h"

ImageInfoPanelRoundRectView::ImageInfoPanelRoundRectView(QWidget* parent, const QRect& frame)
    : QWidget(parent),
      _headerBGColor(FQtDrawing::Rgb(0.433, 0.437, 0.632)),
      _bodyBGColor(FQtDrawing::Grey(1.0)),
      _lineColor(FQtDrawing::Grey(0.386))
{
    // The widget is made two pixels larger than the given frame on each side, so a frame 100 wide
    // gives a widget 104 wide.
    setGeometry(frame.adjusted(-2, -2, 2, 2));
}

void ImageInfoPanelRoundRectView::setHasHeader(bool hasHeader)
{
    _hasHeader = hasHeader;
    // update() only schedules a paint event, so several setters called in a row normally lead to
    // one repaint.
    update();
}

void ImageInfoPanelRoundRectView::setHeaderHeight(float headerHeight)
{
    _headerHeight = headerHeight;
    update();
}

void ImageInfoPanelRoundRectView::setHeaderBGColor(const QColor& colour)
{
    _headerBGColor = colour;
    update();
}

void ImageInfoPanelRoundRectView::setBodyBGColor(const QColor& colour)
{
    _bodyBGColor = colour;
    update();
}

void ImageInfoPanelRoundRectView::setLineColor(const QColor& colour)
{
    _lineColor = colour;
    update();
}

void ImageInfoPanelRoundRectView::setLineWidth(float lineWidth)
{
    _lineWidth = lineWidth;
    update();
}

void ImageInfoPanelRoundRectView::setCornerRadius(float cornerRadius)
{
    _cornerRadius = cornerRadius;
    update();
}

QPainterPath ImageInfoPanelRoundRectView::RoundRectPath(const QRectF& rect, double lineWidth, double radius)
{
    // A stroke is centred on its path, so the path is moved inwards by half the line width to keep
    // the whole line inside the rectangle. For a 100 by 60 rectangle and a width of 2, the edges
    // run from 1 to 99 and from 1 to 59.
    const double hw = lineWidth / 2.0;
    const double x = rect.x();
    const double y = rect.y();
    const double w = rect.width();
    const double h = rect.height();
    const QPointF topLeft(x + hw, y + h - hw);
    const QPointF bottomLeft(x + hw, y + hw);
    const QPointF bottomRight(x + w - hw, y + hw);
    const QPointF topRight(x + w - hw, y + h - hw);
    QPainterPath path;
    // Starting in the middle of the top edge, away from the corners, lets all four corners be
    // rounded alike before the path is closed.
    path.moveTo(x + w / 2.0, y + h - hw);
    FQtDrawing::AppendArcFromPoint(path, topLeft, bottomLeft, radius);
    FQtDrawing::AppendArcFromPoint(path, bottomLeft, bottomRight, radius);
    FQtDrawing::AppendArcFromPoint(path, bottomRight, topRight, radius);
    FQtDrawing::AppendArcFromPoint(path, topRight, topLeft, radius);
    path.closeSubpath();
    return path;
}

QPainterPath ImageInfoPanelRoundRectView::HeaderPath(const QRectF& rect, double lineWidth, double radius,
                                                     double headerHeight)
{
    const double hw = lineWidth / 2.0;
    const double x = rect.x();
    const double w = rect.width();
    const double top = rect.y() + rect.height() - hw;
    // With a height of 60, a line width of 2 and a header height of 20, the band runs from 41 up
    // to 59.
    const double bottom = rect.y() + rect.height() + hw - headerHeight;
    QPainterPath path;
    path.moveTo(x + w / 2.0, top);
    FQtDrawing::AppendArcFromPoint(path, QPointF(x + hw, top), QPointF(x + hw, bottom), radius);
    // The lower corners are plain lines, because the band meets the body there; only the two upper
    // corners follow the outline's rounding.
    path.lineTo(x + hw, bottom);
    path.lineTo(x + w - hw, bottom);
    FQtDrawing::AppendArcFromPoint(path, QPointF(x + w - hw, top), QPointF(x + hw, top), radius);
    path.closeSubpath();
    return path;
}

void ImageInfoPanelRoundRectView::drawRoundRectHeader(QPainter& painter, const QRectF& rect)
{
    painter.fillPath(HeaderPath(rect, _lineWidth, _cornerRadius, _headerHeight), _headerBGColor);
}

void ImageInfoPanelRoundRectView::drawRoundRect(QPainter& painter, const QRectF& rect)
{
    const QPainterPath outline = RoundRectPath(rect, _lineWidth, _cornerRadius);
    // The order matters: the header has to cover the body, and the outline comes last so that it
    // lies over the edges of both fills.
    painter.fillPath(outline, _bodyBGColor);
    if (_hasHeader)
        drawRoundRectHeader(painter, rect);
    QPen pen(_lineColor);
    pen.setWidthF(_lineWidth);
    painter.strokePath(outline, pen);
}

void ImageInfoPanelRoundRectView::drawRect(QPainter& painter, const QRectF&)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Both path builders treat the larger y as the top, so without the flip the header would
    // appear at the bottom.
    FQtDrawing::FlipY(painter, height());
    drawRoundRect(painter, QRectF(0, 0, width(), height()));
}

void ImageInfoPanelRoundRectView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    drawRect(painter, event->rect());
}
