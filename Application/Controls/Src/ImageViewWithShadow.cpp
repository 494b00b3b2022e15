#include "ImageViewWithShadow.h"

#include <QPainter>

#include "FQtDrawing.h"

void ImageViewWithShadow::drawRect(QPainter& painter, const QRectF& dirty)
{
    // The shadow holds for this drawing only, as a saved and restored
    // graphics state.
    const std::optional<Shadow> saved = m_shadow;
    painter.save();
    m_shadow = Shadow{QPointF(4.0, -6.0), 4.0, FQtDrawing::Grey(0.5, 0.8)};
    FImageView::drawRect(painter, dirty);
    painter.restore();
    m_shadow = saved;
}
