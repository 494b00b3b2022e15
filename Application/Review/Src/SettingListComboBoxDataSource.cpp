/*
 * Feeds a combo box with the names of a linked settings list. Setting a list copies its names,
 * converted to UTF-16, and keeps the pointer. Item count and completion work on the copied names,
 * while the lookup by index also checks the list's present count and the lookup by text walks the
 * list itself. The list must therefore outlive its use here, or be replaced by another or by null.
 */
#include "SettingListComboBoxDataSource.h"

#include "SettingEntryList.h"
#include "UnicodeTextConversion.h"

SettingListComboBoxDataSource::SettingListComboBoxDataSource()
{
    _settingNameList.reserve(10);
}

void SettingListComboBoxDataSource::setSettingList(const SettingEntryList* list)
{
    _settingNameList.clear();
    _settingList = list;
    if (list == nullptr)
        return;
    for (const SettingEntry* entry = list->m_pFirst; entry != nullptr; entry = entry->m_pNext)
        _settingNameList.push_back(ToU16(entry->m_strName));
}

int SettingListComboBoxDataSource::numberOfItemsInComboBox() const
{
    return static_cast<int>(_settingNameList.size());
}

std::optional<std::u16string> SettingListComboBoxDataSource::comboBoxObjectValueForItemAtIndex(int index) const
{
    // The names are those of the list when it was set; an index the list
    // no longer reaches answers none.
    if (_settingList == nullptr || _settingList->m_iCount == 0 || index < 0 || index >= _settingList->m_iCount ||
        index >= numberOfItemsInComboBox())
        return std::nullopt;
    return _settingNameList[static_cast<std::size_t>(index)];
}

std::optional<std::u16string> SettingListComboBoxDataSource::comboBoxCompletedString(const std::u16string& typed) const
{
    // The first name in list order wins, and an empty text matches the first name, since any
    // string starts with it.
    for (const std::u16string& name : _settingNameList)
        if (name.starts_with(typed))
            return name;
    return std::nullopt;
}

int SettingListComboBoxDataSource::comboBoxIndexOfItemWithStringValue(const std::u16string& text) const
{
    if (_settingList == nullptr)
        return kNotFound;
    const FUnicodeStr wanted = ToFUnicode(text);
    int index = 0;
    for (const SettingEntry* entry = _settingList->m_pFirst; entry != nullptr; entry = entry->m_pNext, ++index)
        if (entry->m_strName == wanted)
            return index;
    return kNotFound;
}
