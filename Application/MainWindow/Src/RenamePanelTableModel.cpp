/*
 * Presents the rename panel's rows to a Qt table view without storing any of them. Row counts,
 * cell texts and name clashes are asked of the controller at each call, and a typed name goes
 * straight back to it through setData(). Since the model keeps no copy, it cannot notice a change
 * by itself: after the controller's rows change, reload() must run, and after its clashes change,
 * refreshMarks().
 */
#include "RenamePanelTableModel.h"

#include <QApplication>
#include <QColor>
#include <QString>
#include <QStyle>
#include <QTableView>

#include "FQtText.h"
#include "RenamePanelController.h"
#include "VisibleText.h"

RenamePanelTableModel::RenamePanelTableModel(RenamePanelController& owner, QTableView* table)
    : QAbstractTableModel(table), m_owner(owner), m_table(table),
      m_columns{RenamePanelController::kFileNameColumn, RenamePanelController::kNewNameColumn}
{
}

void RenamePanelTableModel::reload()
{
    // There is nothing to copy between the two calls; the reset makes attached views drop their
    // indexes and ask for everything again.
    beginResetModel();
    endResetModel();
}

int RenamePanelTableModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent must give 0.
    return parent.isValid() ? 0 : m_owner.numberOfRowsInTableView(m_table);
}

int RenamePanelTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

void RenamePanelTableModel::refreshMarks()
{
    const int rows = rowCount();
    // With no rows, index(rows - 1, ...) would be invalid, so nothing is announced.
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1),
                         {Qt::ForegroundRole, Qt::DecorationRole, Qt::ToolTipRole});
}

QVariant RenamePanelTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Just the new names can clash; in the other column the controller is not asked.
    const BatchRenamePlan::Clash clash = columnIdentifier(index.column()) == RenamePanelController::kNewNameColumn
                                             ? m_owner.clashOfRow(index.row())
                                             : BatchRenamePlan::Clash::kNone;
    if (clash != BatchRenamePlan::Clash::kNone)
    {
        switch (role)
        {
        case Qt::ForegroundRole: return QColor(200, 0, 0);
        case Qt::DecorationRole: return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        case Qt::ToolTipRole:
            return FQtText::Localized(clash == BatchRenamePlan::Clash::kTaken   ? "RenameClashTaken"
                                      : clash == BatchRenamePlan::Clash::kTwice ? "RenameClashTwice"
                                                                                : "RenameClashInvalid");
        // Other roles go on to the code below, so a clashing cell still shows its text.
        default: break;
        }
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)
        return {};
    const std::u16string text = m_owner.tableView(m_table, columnIdentifier(index.column()), index.row());
    // A name is shown with its control characters as symbols; an edit
    // starts from the name as it is.
    return QString::fromStdU16String(role == Qt::EditRole ? text : VisibleText::Name(text));
}

bool RenamePanelTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The flags test also stops a direct call from writing into the column of current names.
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    m_owner.tableView(m_table, value.toString().toStdU16String(), columnIdentifier(index.column()), index.row());
    // The colour, icon and tooltip of a clash are not announced here; refreshMarks() does that for
    // the whole table.
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags RenamePanelTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only the new names are typed in; the current names are what is on disk.
    if (columnIdentifier(index.column()) == RenamePanelController::kNewNameColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant RenamePanelTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(m_columns.size()))
        return {};
    return columnIdentifier(section) == RenamePanelController::kNewNameColumn
               ? FQtText::Localized("RenamePanelNewNameColumn")
               : FQtText::Localized("RenamePanelCurrentNameColumn");
}
