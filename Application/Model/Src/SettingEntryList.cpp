/*
 * Keeps named settings in a doubly linked list that owns its entries and deletes them on removal
 * or destruction. AddEntry refuses empty names and reuses an entry of the same name, so the name
 * serves as the key for finding, copying and deleting. Pointers handed out stay valid until their
 * entry is deleted.
 */
#include "SettingEntryList.h"

SettingEntryList::~SettingEntryList()
{
    DeleteAllEntries();
}

SettingEntry* SettingEntryList::AddEntry(const FUnicodeStr& name, const FIPSettings* settings, const FUnicodeStr& id)
{
    if (name.IsEmpty())
        return nullptr;
    // A known name keeps its entry, position and ID; only the settings are replaced, and the id
    // argument is not used. Null settings reset them to the defaults.
    if (SettingEntry* existing = FindNamedEntry(name))
    {
        existing->m_Settings = settings != nullptr ? *settings : FIPSettings();
        return existing;
    }
    auto* entry = new SettingEntry(name, settings, id);
    entry->m_pPrevious = m_pLast;
    if (m_pLast != nullptr)
        m_pLast->m_pNext = entry;
    else
        m_pFirst = entry;
    m_pLast = entry;
    ++m_iCount;
    return entry;
}

SettingEntry* SettingEntryList::FindNamedEntry(const FUnicodeStr& name) const
{
    if (name.IsEmpty())
        return nullptr;
    for (SettingEntry* entry = m_pFirst; entry != nullptr; entry = entry->m_pNext)
        if (entry->m_strName == name)
            return entry;
    return nullptr;
}

bool SettingEntryList::CopyNamedSettings(const FUnicodeStr& name, FIPSettings* settings) const
{
    const SettingEntry* entry = settings != nullptr ? FindNamedEntry(name) : nullptr;
    if (entry == nullptr)
        return false;
    // Only these eight adjustments are copied. A plain assignment would also overwrite the other
    // values in the caller's settings.
    const FIPSettings& named = entry->m_Settings;
    settings->m_fExposure = named.m_fExposure;
    settings->m_fBlackness = named.m_fBlackness;
    settings->m_fContrast = named.m_fContrast;
    settings->m_fHighlight = named.m_fHighlight;
    settings->m_fSaturation = named.m_fSaturation;
    settings->m_fSharpness = named.m_fSharpness;
    settings->m_fRetinex = named.m_fRetinex;
    settings->m_cfColorAdjust = named.m_cfColorAdjust;
    return true;
}

bool SettingEntryList::DeleteEntry(const FUnicodeStr& name)
{
    SettingEntry* entry = FindNamedEntry(name);
    if (entry == nullptr)
        return false;
    // Both neighbours are joined before the delete; at either end the list's own first or last
    // pointer takes the neighbour's place.
    if (entry->m_pPrevious != nullptr)
        entry->m_pPrevious->m_pNext = entry->m_pNext;
    else
        m_pFirst = entry->m_pNext;
    if (entry->m_pNext != nullptr)
        entry->m_pNext->m_pPrevious = entry->m_pPrevious;
    else
        m_pLast = entry->m_pPrevious;
    delete entry;
    --m_iCount;
    return true;
}

void SettingEntryList::DeleteAllEntries()
{
    // The list is emptied first, so it no longer points at entries while they are being deleted.
    SettingEntry* entry = m_pFirst;
    m_pFirst = nullptr;
    m_pLast = nullptr;
    m_iCount = 0;
    while (entry != nullptr)
    {
        // The link has to be read before the entry holding it is deleted.
        SettingEntry* next = entry->m_pNext;
        delete entry;
        entry = next;
    }
}

SettingEntry* SettingEntryList::EntryAtIndex(std::int32_t index) const
{
    if (index < 0)
        return nullptr;
    SettingEntry* entry = m_pFirst;
    // An index at or past the end runs off the list and gives null.
    for (; entry != nullptr && index > 0; --index)
        entry = entry->m_pNext;
    return entry;
}
