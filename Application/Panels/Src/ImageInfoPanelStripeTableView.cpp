/*
 * A read-only table view that paints its own grey row stripes behind the cells and ignores the
 * mouse. Painting first fills the stripes of the visible rows, then lets QTableView draw the cells
 * over them.
 */
#include "ImageInfoPanelStripeTableView.h"

#include <QAbstractItemModel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "FQtDrawing.h"

ImageInfoPanelStripeTableView::ImageInfoPanelStripeTableView(QWidget* parent) : QTableView(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Qt's own alternating colours stay off, since drawRow supplies the stripes.
    setAlternatingRowColors(false);
}

ImageInfoPanelStripeTableView::ImageInfoPanelStripeTableView(QWidget* parent, const QRect& frame)
    : ImageInfoPanelStripeTableView(parent)
{
    setGeometry(frame);
}

double ImageInfoPanelStripeTableView::StripeGrey(int row)
{
    return row % 2 == 0 ? 0.9 : 0.95;
}

void ImageInfoPanelStripeTableView::mouseDown(QMouseEvent* event)
{
    // Accepting the event without calling the base class keeps the click from acting on the table
    // and from travelling on to the parent widget.
    event->accept();
}

void ImageInfoPanelStripeTableView::mousePressEvent(QMouseEvent* event)
{
    mouseDown(event);
}

void ImageInfoPanelStripeTableView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void ImageInfoPanelStripeTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void ImageInfoPanelStripeTableView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void ImageInfoPanelStripeTableView::drawRow(QPainter& painter, int row, const QRect& clipRect)
{
    // The position is relative to the viewport, so the stripes move with scrolling.
    const QRect stripe(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
    if (stripe.intersects(clipRect))
        painter.fillRect(stripe, FQtDrawing::Grey(StripeGrey(row)));
}

void ImageInfoPanelStripeTableView::paintEvent(QPaintEvent* event)
{
    if (model() != nullptr)
    {
        QPainter painter(viewport());
        const int rows = model()->rowCount(rootIndex());
        for (int row = 0; row < rows; ++row)
        {
            // Hidden rows are skipped but still count in the numbering, so hiding one can leave
            // two neighbours with the same grey.
            if (!isRowHidden(row))
                drawRow(painter, row, event->rect());
        }
    }
    // The stripe painter is already destroyed here, which matters because the base class opens its
    // own painter on the same viewport.
    QTableView::paintEvent(event);
}
