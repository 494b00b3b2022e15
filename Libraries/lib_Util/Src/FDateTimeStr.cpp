/*
 * Turns seconds since 1970 into local time or date text, repacking the platform layer's UTF-16 as
 * an FUnicodeStr.
 */
#include "FDateTimeStr.h"

#include "FDateTimeStrPlatform.h"

#include <string>
#include <vector>

namespace
{
FUnicodeStr ToUnicodeStr(const std::u16string& text)
{
    std::vector<unsigned short> units(text.begin(), text.end());
    // FUnicodeStr gets only a pointer, so the zero marks the end.
    units.push_back(0);
    return FUnicodeStr(units.data());
}
}  // namespace

FUnicodeStr FDateTimeStr::GetLocalTimeStr(unsigned int secondsSince1970)
{
    return ToUnicodeStr(FDateTimeStrPlatform::LocalTimeText(secondsSince1970));
}

FUnicodeStr FDateTimeStr::GetLocalDateStr(unsigned int secondsSince1970)
{
    return ToUnicodeStr(FDateTimeStrPlatform::LocalDateText(secondsSince1970));
}
