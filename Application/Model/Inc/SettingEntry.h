// One named setting of the adjustment panel: a name the user chose, the
// development settings stored under it and where it came from. Entries live
// in a SettingEntryList, which links, owns and deletes them.
#pragma once

#include "FIPSettings.h"
#include "FUnicodeStr.h"

class SettingEntry
{
public:
    // An unlinked entry with a copy of `settings` (the defaults when null),
    // the name and id, and both flags set.
    SettingEntry(const FUnicodeStr& name, const FIPSettings* settings, const FUnicodeStr& id);
    SettingEntry(const SettingEntry&) = delete;
    SettingEntry& operator=(const SettingEntry&) = delete;

    SettingEntry* m_pPrevious = nullptr; // null for the first entry
    SettingEntry* m_pNext = nullptr;     // null for the last entry
    // The seven adjustment values, the colour adjust and the colour space.
    FIPSettings m_Settings;
    // The name shown to the user; never empty in a list.
    FUnicodeStr m_strName;
    // "Custom<n>" for the n-th setting read from settings.xml ("Custom0" for
    // the built-in entry), empty for one added by the save dialog. Kept with
    // the entry, written nowhere.
    FUnicodeStr m_strID;
    // The user made it (false only for the built-in first entry).
    bool m_bUserFlag = true;
    // It goes into settings.xml (false only for the built-in first entry).
    bool m_bStoredFlag = true;
};
