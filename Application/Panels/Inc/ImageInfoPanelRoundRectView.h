// A box with rounded corners, a border and an optional coloured header band,
// drawn behind a group of controls. It draws with y growing upwards. Made
// with a frame, it takes that frame grown by 2 on every side.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>

class ImageInfoPanelRoundRectView : public QWidget
{
public:
    ImageInfoPanelRoundRectView(QWidget* parent, const QRect& frame);

    void setHasHeader(bool hasHeader);
    bool hasHeader() const { return _hasHeader; }
    void setHeaderHeight(float headerHeight);
    float headerHeight() const { return _headerHeight; }
    void setHeaderBGColor(const QColor& colour);
    const QColor& headerBGColor() const { return _headerBGColor; }
    void setBodyBGColor(const QColor& colour);
    const QColor& bodyBGColor() const { return _bodyBGColor; }
    void setLineColor(const QColor& colour);
    const QColor& lineColor() const { return _lineColor; }
    void setLineWidth(float lineWidth);
    float lineWidth() const { return _lineWidth; }
    void setCornerRadius(float cornerRadius);
    float cornerRadius() const { return _cornerRadius; }

    void drawRect(QPainter& painter, const QRectF& dirty);
    // The box of `rect` (y growing upwards): filled, the header band over
    // the fill when there is one, the border last.
    void drawRoundRect(QPainter& painter, const QRectF& rect);
    // The header band: the box's two upper corners, square lower corners.
    void drawRoundRectHeader(QPainter& painter, const QRectF& rect);

    // The outline of a box of `rect` whose border is `lineWidth` wide, with
    // corners of `radius`; shared by the boxes drawn alike.
    static QPainterPath RoundRectPath(const QRectF& rect, double lineWidth, double radius);
    // The header band's outline.
    static QPainterPath HeaderPath(const QRectF& rect, double lineWidth, double radius, double headerHeight);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _hasHeader = false;
    float _headerHeight = 25.0F;
    QColor _headerBGColor;
    QColor _bodyBGColor;
    QColor _lineColor;
    float _lineWidth = 2.0F;
    float _cornerRadius = 10.0F;
};
