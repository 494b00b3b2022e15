/*
 * A table with a single icon column that shows the camera's state and hands each change of it on
 * to the data source. Cells are registered by column identifier, and setDataCell() ties each to
 * the source so that a row is loaded just before it is drawn. After the state has changed,
 * reloadData() asks for the redraw. A press is posted as a notification, and the focus is kept
 * only while a camera with a card is there.
 */
#include "CameraView.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QMouseEvent>

#include "CameraConnectionCell.h"
#include "CameraConnectionInfoDataSource.h"
#include "FNotificationCenter.h"
#include "NotificationNames.h"

CameraView::CameraView(QWidget* parent) : QTableView(parent)
{
    setObjectName("CameraView");
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // The only column is also the last one, so it fills the whole width.
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setAcceptDrops(false);
    setDropIndicatorShown(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
}

void CameraView::setDataSource(CameraConnectionInfoDataSource* dataSource)
{
    // The cells' callbacks read this pointer when they draw, so the source may be set before or
    // after the cells.
    m_dataSource = dataSource;
    setModel(dataSource);
}

void CameraView::setDataCell(const QString& identifier, CameraConnectionCell* cell)
{
    // Neither this map nor the view takes ownership of the cell. A null cell is stored too, and
    // dataCell() then returns null for it.
    m_cells[identifier] = cell;
    if (cell == nullptr)
        return;
    // Before it draws a row the cell is set up by the data source.
    cell->setPrepare([this, identifier](int row) {
        return m_dataSource != nullptr && m_dataSource->tableViewObjectValue(this, identifier, row) != nullptr;
    });
    if (identifier == QLatin1String(kIconColumn))
        setItemDelegateForColumn(0, cell);
}

CameraConnectionCell* CameraView::dataCell(const QString& identifier) const
{
    const auto found = m_cells.find(identifier);
    return found != m_cells.end() ? found->second : nullptr;
}

QString CameraView::columnIdentifier(int column) const
{
    return column == 0 ? QString::fromLatin1(kIconColumn) : QString();
}

void CameraView::cameraEnable(bool connected)
{
    if (m_dataSource != nullptr)
        m_dataSource->setEnableCameraConnection(connected);
}

void CameraView::setCardInfo(int sizeMB)
{
    // A size below 1 MB counts as no card.
    if (m_dataSource != nullptr)
        m_dataSource->setEnableCFCard(sizeMB >= 1, sizeMB);
}

void CameraView::setBatteryValue(int value)
{
    if (m_dataSource != nullptr)
        m_dataSource->setBatteryValue(value);
}

void CameraView::reloadData()
{
    if (m_dataSource != nullptr)
    {
        // An empty range has no last index, hence the test for rows before the signal.
        const int rows = m_dataSource->rowCount();
        if (rows > 0)
            emit m_dataSource->dataChanged(m_dataSource->index(0, 0), m_dataSource->index(rows - 1, 0));
    }
    // Done without a data source too; the painting itself follows later from the event loop.
    viewport()->update();
}

void CameraView::mouseDown(QMouseEvent* event)
{
    // The base class goes first, so the selection already matches the click when the notification
    // is posted.
    QTableView::mousePressEvent(event);
    FNotificationCenter::Default().Post(kNote_kCameraViewClickedNotification, this);
}

void CameraView::mousePressEvent(QMouseEvent* event)
{
    mouseDown(event);
}

bool CameraView::becomeFirstResponder() const
{
    return m_dataSource != nullptr && m_dataSource->isCameraConnected() && m_dataSource->isCFCardDetected();
}

// Qt has already given the focus when this is called, so refusing it means handing it on.
void CameraView::focusInEvent(QFocusEvent* event)
{
    if (becomeFirstResponder())
    {
        QTableView::focusInEvent(event);
        return;
    }
    // Refused: the focus passes to the next widget of the chain that takes
    // it, or goes.
    for (QWidget* next = nextInFocusChain(); next != nullptr && next != this; next = next->nextInFocusChain())
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisible() &&
            next->window() == window())
        {
            // The chosen widget takes Tab focus, is enabled and visible, and lies in the same
            // window. The chain is a ring, so the search ends when it comes back to this view.
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
    clearFocus();
}

QItemSelectionModel::SelectionFlags CameraView::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    // NoUpdate leaves the selection as it was. Without a callback each row may be selected.
    if (index.isValid() && m_shouldSelectRow && !m_shouldSelectRow(index.row()))
        return QItemSelectionModel::NoUpdate;
    return QTableView::selectionCommand(index, event);
}
