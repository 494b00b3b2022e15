// One notification of the notification centre: its name, its object and its
// user information.
//
// The object is either nothing, a sender (an object compared by identity and
// never dereferenced by the centre) or a value that the notification carries
// (a path, a list of file names). The user information maps keys to integers,
// doubles, flags, UTF-16 texts or lists of texts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A value of the user information.
using FNotificationValue = std::variant<std::int64_t, double, bool, std::u16string, std::vector<std::u16string>>;

// The user information, ordered by key; lookups take any string view.
using FNotificationUserInfo = std::map<std::string, FNotificationValue, std::less<>>;

// The object of a notification.
class FNotificationObject
{
public:
    // No object.
    FNotificationObject() = default;
    FNotificationObject(std::nullptr_t) {}
    // A sender: any object pointer, compared by identity.
    template <class T>
    FNotificationObject(T* sender) : m_value(static_cast<const void*>(sender))
    {
    }
    // Character pointers are texts, not senders: name the kind wanted.
    FNotificationObject(const char*) = delete;
    FNotificationObject(const char16_t*) = delete;
    // A text value (a path).
    FNotificationObject(std::u16string text) : m_value(std::move(text)) {}
    // A list of texts (file names).
    FNotificationObject(std::vector<std::u16string> texts) : m_value(std::move(texts)) {}

    bool IsNone() const { return std::holds_alternative<std::monostate>(m_value); }
    // The sender, or null when the object is no sender.
    const void* Sender() const;
    // The text, or null when the object is no text.
    const std::u16string* Text() const;
    // The list of texts, or null when the object is no list.
    const std::vector<std::u16string>* Texts() const;

    bool operator==(const FNotificationObject& other) const = default;

private:
    std::variant<std::monostate, const void*, std::u16string, std::vector<std::u16string>> m_value;
};

// A posted notification as its observers receive it.
struct FNotification
{
    std::string name;
    FNotificationObject object;
    FNotificationUserInfo userInfo;

    // The value under `key`, or null.
    const FNotificationValue* Find(std::string_view key) const;
    // Typed reads of the user information. Numbers convert among themselves
    // (a double is truncated towards zero, a flag is 0 or 1); a missing key
    // or a value of another kind gives `fallback`.
    std::int64_t Integer(std::string_view key, std::int64_t fallback = 0) const;
    double Double(std::string_view key, double fallback = 0.0) const;
    bool Bool(std::string_view key, bool fallback = false) const;
    // The text under `key`, or the empty text.
    std::u16string Text(std::string_view key) const;
    // The list under `key`, or an empty list.
    std::vector<std::u16string> Texts(std::string_view key) const;
};
