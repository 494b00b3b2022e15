// A view that shows a picture, scaled down to fit when it is larger than the
// view and centred, as the platform's image view does. A drop shadow can be
// set for the time of a drawing (ImageViewWithShadow).
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <optional>
#include <utility>

class FImageView : public QWidget
{
public:
    FImageView(QWidget* parent, const QRect& frame);

    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    // Hands the picture over and shows none, without a redraw: a caller
    // that draws the next picture of the same size writes it into the same
    // memory, then sets it again.
    QImage takeImage() { return std::exchange(m_image, QImage()); }

    // Where the picture goes in the view.
    QRectF imageRect() const;

    virtual void drawRect(QPainter& painter, const QRectF& dirty);

protected:
    // A shadow under what is drawn: offset with y growing upwards (as the
    // platform gives it), blur radius and colour.
    struct Shadow
    {
        QPointF offset;
        double blurRadius = 0.0;
        QColor colour;
    };
    // The shadow in effect for the current drawing, if any.
    std::optional<Shadow> m_shadow;

    void paintEvent(QPaintEvent* event) override;

private:
    void drawShadow(QPainter& painter, const QRectF& target) const;

    QImage m_image;
};
