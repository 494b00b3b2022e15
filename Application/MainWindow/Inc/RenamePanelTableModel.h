// The table of the batch rename panel: a table model that asks the panel's
// controller for its rows and cells, by the columns' identifiers, and hands
// edited new names back to it. A new name that clashes (BatchRenamePlan) is
// drawn in red with a warning sign, its tooltip saying why.
#pragma once

#include <QAbstractTableModel>

#include <string>
#include <vector>

class QTableView;
class RenamePanelController;

class RenamePanelTableModel : public QAbstractTableModel
{
public:
    RenamePanelTableModel(RenamePanelController& owner, QTableView* table);

    // The identifier of a column (the row field it shows).
    const std::string& columnIdentifier(int column) const { return m_columns.at(static_cast<size_t>(column)); }
    // The rows changed: the table reads them again.
    void reload();
    // The clashes changed: the new names are drawn again.
    void refreshMarks();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    RenamePanelController& m_owner;
    QTableView* m_table;
    std::vector<std::string> m_columns;
};
