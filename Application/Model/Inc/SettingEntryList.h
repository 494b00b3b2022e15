// The adjustment panel's named settings in memory: a doubly linked list of
// SettingEntry records that the list owns. Names are unique within a list:
// every addition goes through AddEntry, which gives an existing name new
// settings instead of adding it twice. Names compare unit by unit, case
// counts.
//
// The panel's controller owns the list, the print dialog a list of its own;
// the review windows, the save options and the print dialog walk it from m_pFirst along m_pNext and read
// names and settings directly without changing it. Main thread only.
#pragma once

#include <cstdint>

#include "SettingEntry.h"

class FIPSettings;

class SettingEntryList
{
public:
    // A name holds at most this many UTF-16 code units.
    static constexpr unsigned int kMaxNameLength = 255;

    SettingEntryList() = default;
    // Deletes every entry.
    virtual ~SettingEntryList();
    SettingEntryList(const SettingEntryList&) = delete;
    SettingEntryList& operator=(const SettingEntryList&) = delete;

    // An empty name changes nothing and gives null. An entry that has the
    // name gets a copy of all of `settings` (colour space included; its id
    // and flags stay) and is returned; otherwise a new entry with a copy of
    // the settings (the defaults when null), the name, the id and both flags
    // set is appended and returned.
    SettingEntry* AddEntry(const FUnicodeStr& name, const FIPSettings* settings, const FUnicodeStr& id);
    // The first entry with the name; null for an empty name or none.
    SettingEntry* FindNamedEntry(const FUnicodeStr& name) const;
    // Copies the seven adjustment values and the colour adjust of the entry
    // with the name into `settings`, whose colour space stays. False, and
    // nothing copied, for a null record or a name no entry has.
    bool CopyNamedSettings(const FUnicodeStr& name, FIPSettings* settings) const;
    // Unlinks and deletes the entry with the name; false for an empty name
    // or when none has it.
    bool DeleteEntry(const FUnicodeStr& name);
    // Empties the list, then deletes every former entry.
    void DeleteAllEntries();

    // The entry at `index` from the first (0), or null outside the list.
    SettingEntry* EntryAtIndex(std::int32_t index) const;

    SettingEntry* m_pFirst = nullptr; // owned, with every entry after it
    SettingEntry* m_pLast = nullptr;
    std::int32_t m_iCount = 0;
};
