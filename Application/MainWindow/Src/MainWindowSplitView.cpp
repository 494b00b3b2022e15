/*
 * Lays out its panes side by side and, after a resize, tells a callback the widths from before it.
 */
#include "MainWindowSplitView.h"

#include <QResizeEvent>

MainWindowSplitView::MainWindowSplitView(QWidget* parent) : QSplitter(Qt::Horizontal, parent)
{
    setChildrenCollapsible(false);
}

void MainWindowSplitView::resizeEvent(QResizeEvent* event)
{
    // The panes still have their old widths here.
    const int oldLeft = count() > 0 && widget(0) != nullptr ? widget(0)->width() : 0;
    const int oldWidth = event->oldSize().width();
    QSplitter::resizeEvent(event);
    // An invalid old size has width -1; such a resize is not reported.
    if (m_onResize && oldWidth >= 0)
        m_onResize(this, oldWidth, oldLeft);
}
