/*
 * Makes names fit for showing on one line by putting visible symbols in place of control
 * characters and broken surrogates. FileName takes the last part of a path, decodes it and passes
 * it through Name.
 */
#include "VisibleText.h"

#include "FPlatformPath.h"

bool VisibleText::IsControl(char16_t unit)
{
    // Besides the two control ranges this covers the Unicode line and paragraph separators.
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029;
}

namespace
{
constexpr char16_t kLineBreakSymbol = u'\u21B5';
constexpr char16_t kTabSymbol = u'\u2192';
constexpr char16_t kReplacement = u'\uFFFD';

bool IsLineBreak(char16_t unit)
{
    return unit == u'\n' || unit == u'\r' || unit == 0x0B || unit == 0x0C || unit == 0x85 || unit == 0x2028 ||
           unit == 0x2029;
}

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
} // namespace

std::u16string VisibleText::Name(std::u16string_view name)
{
    std::u16string shown(name);
    for (std::size_t i = 0; i < shown.size(); ++i)
    {
        // One unit is replaced by one unit, so the length stays the same; "\r\n" shows two
        // symbols.
        char16_t& unit = shown[i];
        if (IsHighSurrogate(unit) && i + 1 < shown.size() && IsLowSurrogate(shown[i + 1]))
        {
            ++i;  // a character past the first plane, whole
            continue;
        }
        // Only unpaired surrogates get here. Line breaks and tabs are tested before IsControl,
        // which also matches them and would give them the replacement character.
        if (IsHighSurrogate(unit) || IsLowSurrogate(unit))
            unit = kReplacement;
        else if (IsLineBreak(unit))
            unit = kLineBreakSymbol;
        else if (unit == u'\t')
            unit = kTabSymbol;
        else if (IsControl(unit))
            unit = kReplacement;
    }
    return shown;
}

std::u16string VisibleText::FileName(const std::string& path)
{
    return Name(FPlatformPath::DecodeName(FPlatformPath::LastComponent(path)));
}
