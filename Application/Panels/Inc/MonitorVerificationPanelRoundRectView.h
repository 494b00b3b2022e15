// The background of the monitor verification panel: a rounded box without a
// header, grey 0.39 with a border of 1.5 in grey 0.2 and corners of 6. It
// keeps the frame it is given and draws its box over that frame grown by the
// line width on every side, so that the border lies outside the view. It
// never takes the keyboard. It draws with y growing upwards.
#pragma once

#include <QColor>
#include <QWidget>

class MonitorVerificationPanelRoundRectView : public QWidget
{
public:
    MonitorVerificationPanelRoundRectView(QWidget* parent, const QRect& frame);

    void setHeaderHeight(float headerHeight) { _headerHeight = headerHeight; }
    float headerHeight() const { return _headerHeight; }
    void setHeaderBGColor(const QColor& colour) { _headerBGColor = colour; }
    const QColor& headerBGColor() const { return _headerBGColor; }
    void setBodyBGColor(const QColor& colour);
    const QColor& bodyBGColor() const { return _bodyBGColor; }
    void setLineColor(const QColor& colour);
    const QColor& lineColor() const { return _lineColor; }
    void setLineWidth(float lineWidth);
    float lineWidth() const { return _lineWidth; }
    void setCornerRadius(float cornerRadius);
    float cornerRadius() const { return _cornerRadius; }

    bool acceptsFirstResponder() const { return false; }

    void drawRect(QPainter& painter, const QRectF& dirty);
    // Fills and strokes the rounded box of `rect` (y growing upwards).
    void drawRoundRect(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float _headerHeight = 0.0F;
    QColor _headerBGColor;
    QColor _bodyBGColor;
    QColor _lineColor;
    float _lineWidth = 1.5F;
    float _cornerRadius = 6.0F;
};
