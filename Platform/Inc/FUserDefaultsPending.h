// Changes to the user defaults held back until they are saved or dropped as
// a whole, as a settings dialog with OK and Cancel needs them: reads see the
// pending values first, then the store's.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "FUserDefaults.h"

class FUserDefaultsPending
{
public:
    explicit FUserDefaultsPending(FUserDefaults& store = FUserDefaults::Standard());
    FUserDefaultsPending(const FUserDefaultsPending&) = delete;
    FUserDefaultsPending& operator=(const FUserDefaultsPending&) = delete;

    // The pending value under `key`, else the store's; none when the key is
    // pending removal or stored nowhere.
    std::optional<FDefaultsValue> Get(std::string_view key) const;
    std::int64_t GetInteger(std::string_view key) const { return FDefaultsAsInteger(Get(key)); }
    double GetDouble(std::string_view key) const { return FDefaultsAsDouble(Get(key)); }
    bool GetBool(std::string_view key) const { return FDefaultsAsBool(Get(key)); }
    std::u16string GetText(std::string_view key) const { return FDefaultsAsText(Get(key)); }

    // Holds a change back.
    void Set(std::string_view key, FDefaultsValue value);
    void Remove(std::string_view key);
    bool HasChanges() const { return !m_pending.empty(); }

    // Applies every pending change to the store and synchronizes it; the
    // scope is then empty. False when the store could not be written (the
    // changes are in the store's memory and go out with its next
    // synchronization).
    bool Save();
    // Drops every pending change.
    void Revert();

private:
    FUserDefaults& m_store;
    // None marks a pending removal.
    std::map<std::string, std::optional<FDefaultsValue>, std::less<>> m_pending;
};
