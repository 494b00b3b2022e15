/*
 * Presents the rows of a SettingListDataSource to Qt views as a flat table of one column. Nothing
 * is cached here: row count and texts are asked of the source at each call, so reloadData must
 * follow a change of its list.
 */
#include "SettingListTableModel.h"

#include <QString>

#include "SettingListDataSource.h"

SettingListTableModel::SettingListTableModel(const SettingListDataSource& source, QObject* parent)
    : QAbstractTableModel(parent), m_source(source)
{
}

void SettingListTableModel::reloadData()
{
    // The empty reset makes attached views drop their indexes and ask again for rows.
    beginResetModel();
    endResetModel();
}

int SettingListTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_source.numberOfRowsInTableView();
}

int SettingListTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant SettingListTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return QString::fromStdU16String(m_source.tableViewObjectValue(index.row()));
}

Qt::ItemFlags SettingListTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
