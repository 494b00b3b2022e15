// Conversions between FUnicodeStr, zero-terminated UTF-16 buffers and
// standard UTF-16 strings, unit by unit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "FUnicodeStr.h"

namespace UnicodeText
{
// Assigns exactly `count` units (an embedded NUL included; note that
// copying an FUnicodeStr by assignment stops at the first NUL).
inline void AssignUnits(FUnicodeStr& out, const unsigned short* units, size_t count)
{
    if (count == 0)
        out.Empty();
    else
        out.Set(units, units + count - 1);
}

inline FUnicodeStr FromUnits(const unsigned short* units, size_t count)
{
    FUnicodeStr out;
    AssignUnits(out, units, count);
    return out;
}

inline FUnicodeStr FromU16(std::u16string_view text)
{
    std::vector<unsigned short> units(text.begin(), text.end());
    return FromUnits(units.data(), units.size());
}

inline std::u16string ToU16(const unsigned short* text)
{
    std::u16string out;
    if (text != nullptr)
    {
        for (const unsigned short* p = text; *p != 0; ++p)
            out += static_cast<char16_t>(*p);
    }
    return out;
}

// All units of the string, an embedded NUL included.
inline std::u16string ToU16(const FUnicodeStr& text)
{
    const unsigned short* units = text.GetUnicodeString();
    return std::u16string(units, units + text.GetLength());
}
}
