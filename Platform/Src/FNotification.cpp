/*
 * Reads typed values from a notification's object and its user info. The keyed readers go through
 * Find; the numeric ones convert between integer, floating point and bool, while the text ones
 * accept only their own type. A missing key or an unsuitable type gives the caller's fallback, or
 * an empty result for text.
 */
#include "FNotification.h"

#include <cmath>

#include "ClampedInteger.h"

const void* FNotificationObject::Sender() const
{
    // Null means either that the object holds something else or that the stored sender is itself
    // null.
    const auto* sender = std::get_if<const void*>(&m_value);
    return sender ? *sender : nullptr;
}

const std::u16string* FNotificationObject::Text() const
{
    // Points into this object, so it must not be used after the object is gone or changed.
    return std::get_if<std::u16string>(&m_value);
}

const std::vector<std::u16string>* FNotificationObject::Texts() const
{
    return std::get_if<std::vector<std::u16string>>(&m_value);
}

const FNotificationValue* FNotification::Find(std::string_view key) const
{
    const auto it = userInfo.find(key);
    return it == userInfo.end() ? nullptr : &it->second;
}

std::int64_t FNotification::Integer(std::string_view key, std::int64_t fallback) const
{
    const FNotificationValue* value = Find(key);
    if (value == nullptr)
        return fallback;
    if (const auto* i = std::get_if<std::int64_t>(value))
        return *i;
    if (const auto* b = std::get_if<bool>(value))
        return *b ? 1 : 0;
    // NaN has no integer counterpart and takes the fallback.
    if (const auto* d = std::get_if<double>(value))
        return std::isnan(*d) ? fallback : ClampedInteger(*d);
    return fallback;
}

double FNotification::Double(std::string_view key, double fallback) const
{
    const FNotificationValue* value = Find(key);
    if (value == nullptr)
        return fallback;
    if (const auto* d = std::get_if<double>(value))
        return *d;
    // Beyond 2^53 the value may be rounded: 9007199254740993 reads as 9007199254740992.
    if (const auto* i = std::get_if<std::int64_t>(value))
        return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(value))
        return *b ? 1.0 : 0.0;
    return fallback;
}

bool FNotification::Bool(std::string_view key, bool fallback) const
{
    const FNotificationValue* value = Find(key);
    if (value == nullptr)
        return fallback;
    if (const auto* b = std::get_if<bool>(value))
        return *b;
    if (const auto* i = std::get_if<std::int64_t>(value))
        return *i != 0;
    // NaN is unequal to 0 and reads as true; -0.0 reads as false.
    if (const auto* d = std::get_if<double>(value))
        return *d != 0.0;
    return fallback;
}

std::u16string FNotification::Text(std::string_view key) const
{
    const FNotificationValue* value = Find(key);
    if (const auto* text = value ? std::get_if<std::u16string>(value) : nullptr)
        return *text;
    return {};
}

std::vector<std::u16string> FNotification::Texts(std::string_view key) const
{
    const FNotificationValue* value = Find(key);
    if (const auto* texts = value ? std::get_if<std::vector<std::u16string>>(value) : nullptr)
        return *texts;
    return {};
}
