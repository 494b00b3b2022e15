/*
 * Draws the base ruler clipped to the scroll area's viewport height, or to its own height when no
 * scroll area is set.
 */
#include "ReviewVirticalRulerView.h"

#include <QAbstractScrollArea>
#include <QPainter>

void ReviewVirticalRulerView::drawRect(QPainter& painter, const QRect& dirty)
{
    const int contentHeight = m_pScrollArea != nullptr ? m_pScrollArea->viewport()->height() : height();
    painter.save();
    painter.setClipRect(QRect(dirty.x(), 0, dirty.width(), contentHeight));
    RulerView::drawRect(painter, dirty);
    painter.restore();
}
