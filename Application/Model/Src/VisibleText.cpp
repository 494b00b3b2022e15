#include "VisibleText.h"

#include "FPlatformPath.h"

bool VisibleText::IsControl(char16_t unit)
{
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029;
}

std::u16string VisibleText::Name(std::u16string_view name)
{
    std::u16string shown(name);
    for (char16_t& unit : shown)
    {
        if (!IsControl(unit))
            continue;
        if (unit < 0x20)
            unit = static_cast<char16_t>(0x2400 + unit);
        else if (unit == 0x7F)
            unit = u'\u2421';
        else
            unit = u'\u2424';
    }
    return shown;
}

std::u16string VisibleText::FileName(const std::string& path)
{
    return Name(FPlatformPath::DecodeName(FPlatformPath::LastComponent(path)));
}
