/*
 * Fills a framed box with dark grey, leaving a 3-pixel edge.
 */
#include "PreviewContainerBox.h"

#include <QPainter>

PreviewContainerBox::PreviewContainerBox(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
}

QColor PreviewContainerBox::FillColour()
{
    return QColor(64, 64, 64);
}

void PreviewContainerBox::paintEvent(QPaintEvent* event)
{
    {
        // This painter must end before QFrame paints, as a widget takes one active painter at a
        // time.
        QPainter painter(this);
        painter.fillRect(rect().adjusted(3, 3, -3, -3), FillColour());
    }
    QFrame::paintEvent(event);
}
