// The application's own preferences: the folder the main window shows and
// the print options (keys kPref_... of DefaultsKeys.h). They share the
// user-defaults store and every write is synchronized to disk at once.
// Called on the main thread.
#pragma once

#include <optional>
#include <string_view>

#include "FUserDefaults.h"

class Preferences
{
public:
    // Stores `value` under `key` and synchronizes the store; no value removes
    // the key. False when the store could not be written (the value is kept
    // in memory and goes out with the next synchronization).
    static bool setPreferenceKey(std::string_view key, std::optional<FDefaultsValue> value);
    // A copy of the value under `key`, or none when it was never written.
    static std::optional<FDefaultsValue> getPreferenceByKey(std::string_view key);
};
