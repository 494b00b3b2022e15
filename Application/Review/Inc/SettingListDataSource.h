// The rows of the save and delete dialogs' tables: the names of the named
// settings after the built-in first entry, in list order. The table's model
// reads them here; nothing can be dragged out of or dropped on the table.
// No Qt.
#pragma once

#include <string>
#include <vector>

class SettingEntryList;

class SettingListDataSource
{
public:
    SettingListDataSource();

    // Takes the names of every entry after the first (none for a null list
    // or one of fewer than two entries).
    void setSettingList(const SettingEntryList* list);

    int numberOfRowsInTableView() const;
    // The name of `row`, whatever the column; "" outside the rows.
    std::u16string tableViewObjectValue(int row) const;
    // Drops are refused and no files are promised.
    bool tableViewAcceptDrop(int row, int dropOperation) const;
    std::vector<std::u16string> tableViewNamesOfPromisedFilesDroppedAtDestination(const std::vector<int>& rows) const;

private:
    std::vector<std::u16string> _settingNameList;
};
