// The table of the save and delete dialogs over their SettingListDataSource:
// one column of setting names, read-only, nothing dragged or dropped.
#pragma once

#include <QAbstractTableModel>

class SettingListDataSource;

class SettingListTableModel : public QAbstractTableModel
{
public:
    SettingListTableModel(const SettingListDataSource& source, QObject* parent);

    // The data source changed: the table reads its rows again.
    void reloadData();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::IgnoreAction; }

private:
    const SettingListDataSource& m_source;
};
