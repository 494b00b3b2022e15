// The user's settings of the program: window states and the application's
// own preferences, kept across runs in one store per user,
// $XDG_CONFIG_HOME/LumiVane/defaults (folder mode 0700, file mode 0600).
//
// Values are integers, doubles, flags, UTF-16 texts (any code units, lone
// surrogates included) and bytes. The file is read on first use; changes
// stay in memory until Synchronize, which merges them into what is on disk
// (another process may have changed other keys) and replaces the file
// atomically: a crash leaves the old file or the new one. A file that does
// not parse reads as empty, is kept beside as "defaults.bad" and is reported
// through the debug print; an entry of a type this version does not know is
// skipped. All operations are thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A stored value.
using FDefaultsValue = std::variant<std::int64_t, double, bool, std::u16string, std::vector<std::uint8_t>>;

// Typed reads of an optional value, shared by the store and its
// pending-changes scope. A missing value gives 0, 0.0, false, the empty text
// or no bytes. Numbers and flags convert among themselves (a double is
// truncated towards zero and clamped, NaN gives 0; a flag is 0 or 1; a number
// is true when not 0); a text is read as a number when it holds one in the C
// form, as true when it is "YES" or "true" (any case) or a number other than
// 0; a number reads as its decimal text; bytes read only as bytes.
std::int64_t FDefaultsAsInteger(const std::optional<FDefaultsValue>& value);
double FDefaultsAsDouble(const std::optional<FDefaultsValue>& value);
bool FDefaultsAsBool(const std::optional<FDefaultsValue>& value);
std::u16string FDefaultsAsText(const std::optional<FDefaultsValue>& value);
std::vector<std::uint8_t> FDefaultsAsData(const std::optional<FDefaultsValue>& value);

class FUserDefaults
{
public:
    // The store of the process, in $XDG_CONFIG_HOME/LumiVane (the
    // environment is read on first use).
    static FUserDefaults& Standard();

    // A store kept in `<folder>/defaults`; the folder is made (mode 0700)
    // when the store is first read or written.
    explicit FUserDefaults(std::string folder);
    FUserDefaults(const FUserDefaults&) = delete;
    FUserDefaults& operator=(const FUserDefaults&) = delete;

    // The file of the store.
    std::string FilePath() const;

    // The value under `key`, or none.
    std::optional<FDefaultsValue> Get(std::string_view key) const;
    bool Has(std::string_view key) const;
    // Every key, in order.
    std::vector<std::string> Keys() const;

    std::int64_t GetInteger(std::string_view key) const { return FDefaultsAsInteger(Get(key)); }
    double GetDouble(std::string_view key) const { return FDefaultsAsDouble(Get(key)); }
    bool GetBool(std::string_view key) const { return FDefaultsAsBool(Get(key)); }
    std::u16string GetText(std::string_view key) const { return FDefaultsAsText(Get(key)); }
    std::vector<std::uint8_t> GetData(std::string_view key) const { return FDefaultsAsData(Get(key)); }

    // Stores `value` under `key` (in memory until Synchronize). Keys are any
    // non-empty texts.
    void Set(std::string_view key, FDefaultsValue value);
    void SetInteger(std::string_view key, std::int64_t value) { Set(key, value); }
    void SetDouble(std::string_view key, double value) { Set(key, value); }
    void SetBool(std::string_view key, bool value) { Set(key, value); }
    void SetText(std::string_view key, std::u16string value) { Set(key, std::move(value)); }
    void SetData(std::string_view key, std::vector<std::uint8_t> value) { Set(key, std::move(value)); }
    // Removes `key`.
    void Remove(std::string_view key);

    // Writes the changes made since the last synchronization into the file
    // and reads the changes other processes made to other keys. False, with
    // the changes kept in memory for the next try, when the file could not
    // be written (reported through the debug print).
    bool Synchronize();

private:
    using Map = std::map<std::string, FDefaultsValue, std::less<>>;
    void LoadLocked() const;

    std::string m_folder;
    mutable std::mutex m_mutex;
    mutable bool m_loaded = false;
    mutable Map m_values;
    std::set<std::string, std::less<>> m_changed;
};
