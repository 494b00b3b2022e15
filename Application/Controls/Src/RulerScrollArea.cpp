/*
 * Places a ruler above and one to the left of a scroll area's viewport, in margins kept free for
 * them. Changes of ruler, visibility or size go through priLayoutRulers(), which ends in
 * updateRulers(); scrolling needs only the latter. The area owns both rulers and deletes one when
 * it is replaced or switched off.
 */
#include "RulerScrollArea.h"

#include <QResizeEvent>
#include <QScrollBar>

#include "RulerView.h"

RulerScrollArea::RulerScrollArea(QWidget* parent) : QScrollArea(parent)
{
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateRulers(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateRulers(); });
}

void RulerScrollArea::setHasHorizontalRuler(bool has)
{
    if (has && m_pHorizontal == nullptr)
        m_pHorizontal = new RulerView(RulerView::Orientation::Horizontal, this);
    else if (!has && m_pHorizontal != nullptr)
    {
        delete m_pHorizontal;
        m_pHorizontal = nullptr;
    }
    priLayoutRulers();
}

void RulerScrollArea::setVerticalRulerView(RulerView* ruler)
{
    // Setting the same ruler again must stop here, or the delete below would destroy the ruler
    // being kept.
    if (ruler == m_pVertical)
        return;
    delete m_pVertical;
    m_pVertical = ruler;
    // Qt hides a widget when its parent changes; the layout that follows makes it visible again if
    // rulers are shown.
    if (ruler != nullptr)
        ruler->setParent(this);
    priLayoutRulers();
}

void RulerScrollArea::setRulersVisible(bool visible)
{
    m_bRulersVisible = visible;
    priLayoutRulers();
}

void RulerScrollArea::updateRulers()
{
    for (RulerView* ruler : {m_pHorizontal, m_pVertical})
        if (ruler != nullptr)
        {
            // The content widget is fetched anew each time, since it may have been exchanged since
            // the last update.
            ruler->setClientView(widget());
            ruler->update();
        }
}

void RulerScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    priLayoutRulers();
}

void RulerScrollArea::priLayoutRulers()
{
    const int top = m_bRulersVisible && m_pHorizontal != nullptr ? RulerView::kThickness : 0;
    const int left = m_bRulersVisible && m_pVertical != nullptr ? RulerView::kThickness : 0;
    // The margins come first because they move the viewport, and the rulers are placed from its
    // new frame. A hidden or absent ruler counts as 0, which gives the space back to the content.
    setViewportMargins(left, top, 0, 0);
    const QRect viewportFrame = viewport()->geometry();
    if (m_pHorizontal != nullptr)
    {
        m_pHorizontal->setGeometry(viewportFrame.x(), viewportFrame.y() - top, viewportFrame.width(), top);
        m_pHorizontal->setVisible(top > 0);
    }
    if (m_pVertical != nullptr)
    {
        m_pVertical->setGeometry(viewportFrame.x() - left, viewportFrame.y(), left, viewportFrame.height());
        m_pVertical->setVisible(left > 0);
    }
    updateRulers();
}
