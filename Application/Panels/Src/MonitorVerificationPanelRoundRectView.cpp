/*
 * Paints a filled, outlined round rectangle as a backdrop that takes no keyboard focus. The
 * setters store a value and schedule a repaint; paintEvent then draws the whole shape from the
 * stored values through drawRect and drawRoundRect.
 */
#include "MonitorVerificationPanelRoundRectView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPen>

#include "FQtDrawing.h"
#include "ImageInfoPanelRoundRectView.h"

MonitorVerificationPanelRoundRectView::MonitorVerificationPanelRoundRectView(QWidget* parent, const QRect& frame)
    : QWidget(parent), _bodyBGColor(FQtDrawing::Grey(0.39)), _lineColor(FQtDrawing::Grey(0.2))
{
    setGeometry(frame);
    setFocusPolicy(Qt::NoFocus);
}

void MonitorVerificationPanelRoundRectView::setBodyBGColor(const QColor& colour)
{
    _bodyBGColor = colour;
    update();
}

void MonitorVerificationPanelRoundRectView::setLineColor(const QColor& colour)
{
    _lineColor = colour;
    update();
}

void MonitorVerificationPanelRoundRectView::setLineWidth(float lineWidth)
{
    _lineWidth = lineWidth;
    update();
}

void MonitorVerificationPanelRoundRectView::setCornerRadius(float cornerRadius)
{
    _cornerRadius = cornerRadius;
    update();
}

void MonitorVerificationPanelRoundRectView::drawRoundRect(QPainter& painter, const QRectF& rect)
{
    const QPainterPath outline = ImageInfoPanelRoundRectView::RoundRectPath(rect, _lineWidth, _cornerRadius);
    // The fill goes first so that the outline, centred on the path, stays fully visible over its
    // edge.
    painter.fillPath(outline, _bodyBGColor);
    QPen pen(_lineColor);
    pen.setWidthF(_lineWidth);
    painter.strokePath(outline, pen);
}

void MonitorVerificationPanelRoundRectView::drawRect(QPainter& painter, const QRectF&)
{
    painter.setRenderHint(QPainter::Antialiasing);
    FQtDrawing::FlipY(painter, height());
    // The rectangle is widened by one line width on each side: with a width of 2, a view 536 wide
    // gives a rectangle from -2 to 538.
    const double grow = _lineWidth;
    drawRoundRect(painter, QRectF(-grow, -grow, width() + 2 * grow, height() + 2 * grow));
}

void MonitorVerificationPanelRoundRectView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    drawRect(painter, event->rect());
}
