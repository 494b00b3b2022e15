/*
 * Reads and writes single values of the standard FUserDefaults store; setting an empty optional
 * removes the key, and a write returns what Synchronize reports.
 */
#include "Preferences.h"

bool Preferences::setPreferenceKey(std::string_view key, std::optional<FDefaultsValue> value)
{
    FUserDefaults& store = FUserDefaults::Standard();
    if (value)
        store.Set(key, std::move(*value));
    else
        store.Remove(key);
    return store.Synchronize();
}

std::optional<FDefaultsValue> Preferences::getPreferenceByKey(std::string_view key)
{
    return FUserDefaults::Standard().Get(key);
}
