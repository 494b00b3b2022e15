// The items of a named-settings combo box (the panel's and the review
// window's): the names of every entry of the list, the built-in first one
// included, with completion of typed text. No Qt.
#pragma once

#include <optional>
#include <string>
#include <vector>

class SettingEntryList;

class SettingListComboBoxDataSource
{
public:
    // What indexOfItemWithStringValue answers when no name matches.
    static constexpr int kNotFound = 2147483647;

    SettingListComboBoxDataSource();

    // Keeps the list (not owned; null for none) and takes its names.
    void setSettingList(const SettingEntryList* list);

    int numberOfItemsInComboBox() const;
    // The name at `index`; none without a list, with an empty one, or at an
    // index that is not below the list's count.
    std::optional<std::u16string> comboBoxObjectValueForItemAtIndex(int index) const;
    // The first name that begins with `typed` (case counts); none when no
    // name does.
    std::optional<std::u16string> comboBoxCompletedString(const std::u16string& typed) const;
    // The index of the first entry of the list named exactly `text`;
    // kNotFound without a list, with an empty one or when none matches.
    int comboBoxIndexOfItemWithStringValue(const std::u16string& text) const;

private:
    std::vector<std::u16string> _settingNameList;
    const SettingEntryList* _settingList = nullptr;
};
