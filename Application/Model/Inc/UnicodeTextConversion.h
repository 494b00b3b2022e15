// Conversions between the standard UTF-16 strings of the windows and the
// file space's FUnicodeStr, unit for unit and whole (URLs are never cut).
#pragma once

#include <string>

#include "FUnicodeStr.h"

inline FUnicodeStr ToFUnicode(const std::u16string& text)
{
    FUnicodeStr out;
    for (char16_t c : text)
        out.Append(c);
    return out;
}

inline std::u16string ToU16(const FUnicodeStr& text)
{
    const unsigned short* units = text.GetUnicodeString();
    if (units == nullptr)
        return {};
    return std::u16string(units, units + text.GetLength());
}
