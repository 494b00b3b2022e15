// The local date or time of day of a time stamp, as display text in the
// user's locale.
#pragma once

#include "FUnicodeStr.h"

class FDateTimeStr
{
public:
    // The local time of day with seconds.
    static FUnicodeStr GetLocalTimeStr(unsigned int secondsSince1970);
    // The local date in the locale's short form.
    static FUnicodeStr GetLocalDateStr(unsigned int secondsSince1970);
};
