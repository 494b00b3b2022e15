// Small text helpers shared by the windows that turn an image's properties
// into texts (the information panel, the printed information lines): ASCII
// widening and narrowing, whole-string conversion, a property's presence and
// the number a property text begins with, read without the process locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "CLocaleFormat.h"
#include "FPropList.h"
#include "FUnicodeStr.h"
#include "UnicodeTextConversion.h"

namespace lvtext
{
// The string unit for unit.
inline std::u16string Whole(const FUnicodeStr& text)
{
    return ToU16(text);
}

// An ASCII text as UTF-16.
inline std::u16string Widen(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

// A text of ASCII characters as 8 bits; anything else becomes "?".
inline std::string Narrow(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text)
        out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

inline bool Has(const FPropList& props, const char* key)
{
    return props.GetPropPair(FUnicodeStr(key)) != nullptr;
}

// The number a text begins with, read as "%f" reads it in the C locale; none
// when it begins with no number.
inline std::optional<double> LeadingNumber(const std::string& text)
{
    const char* start = text.c_str();
    char* end = nullptr;
    const double value = CLocaleStrtod(start, &end);
    if (end == start)
        return std::nullopt;
    return value;
}
}
