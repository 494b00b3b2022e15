// The adjustment panel's named settings, in list order: each entry holds a
// name and a settings record. A stand-in for now that only keeps them; the
// panel's own list replaces it.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "FIPSettings.h"

class SettingEntryList
{
public:
    struct Entry
    {
        std::string name;
        FIPSettings settings;
    };

    virtual ~SettingEntryList() = default;
    std::size_t count() const { return m_entries.size(); }
    // Null outside the list.
    const Entry* entryAtIndex(std::ptrdiff_t index) const
    {
        if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size())
            return nullptr;
        return &m_entries[static_cast<std::size_t>(index)];
    }
    void addEntry(std::string name, const FIPSettings& settings) { m_entries.push_back({std::move(name), settings}); }

private:
    std::vector<Entry> m_entries;
};
