/*
 * Serves the names of a settings list as table rows, leaving out the first entry: row 0 is the
 * second entry of the list. The names are copied when the list is set, so the rows stay as they
 * were until setSettingList is called again.
 */
#include "SettingListDataSource.h"

#include "SettingEntryList.h"
#include "UnicodeTextConversion.h"

SettingListDataSource::SettingListDataSource()
{
    _settingNameList.reserve(10);
}

void SettingListDataSource::setSettingList(const SettingEntryList* list)
{
    _settingNameList.clear();
    // The old rows are already gone here, so a list of one entry shows an empty table.
    if (list == nullptr || list->m_iCount < 2 || list->m_pFirst == nullptr)
        return;
    for (const SettingEntry* entry = list->m_pFirst->m_pNext; entry != nullptr; entry = entry->m_pNext)
        _settingNameList.push_back(ToU16(entry->m_strName));
}

int SettingListDataSource::numberOfRowsInTableView() const
{
    return static_cast<int>(_settingNameList.size());
}

std::u16string SettingListDataSource::tableViewObjectValue(int row) const
{
    if (row < 0 || row >= numberOfRowsInTableView())
        return {};
    return _settingNameList[static_cast<std::size_t>(row)];
}

bool SettingListDataSource::tableViewAcceptDrop(int, int) const
{
    return false;
}

std::vector<std::u16string> SettingListDataSource::tableViewNamesOfPromisedFilesDroppedAtDestination(
    const std::vector<int>&) const
{
    return {};
}
