// Local date and time-of-day texts in the user's locale and time zone.
#pragma once

#include <string>

namespace FDateTimeStrPlatform
{
// The time of day with seconds (the locale's medium time form, e.g.
// "2:03:05 PM"). `locale` and `timeZone` (ICU/Olson names) default to the
// user's when null (ICU's default locale at the time of the call). Never
// fails: when the locale's formatter cannot be made the result is
// "hh:mm:ss" in the local time zone.
std::u16string LocalTimeText(long long secondsSince1970, const char* locale = nullptr,
                             const char* timeZone = nullptr);
// The date in the locale's short form (e.g. "12/14/26"); the fallback is
// "mm/dd/yy".
std::u16string LocalDateText(long long secondsSince1970, const char* locale = nullptr,
                             const char* timeZone = nullptr);
}  // namespace FDateTimeStrPlatform
