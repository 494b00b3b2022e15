// Date conversions of the EXIF code: seconds to broken-down times and back,
// EXIF date texts, and the current time as an EXIF text.
#include "Exif.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>

#include "CLocaleFormat.h"
#include "ExifSupport.h"
#include "FException.h"

static_assert(sizeof(time_t) == 8, "second counts beyond 2038 need a 64-bit time_t");

namespace
{

// 2000-01-01 12:00:00 UTC: broken down instead of a count the platform cannot
// convert.
constexpr time_t kFallbackSeconds = 946728000;
// Dates after this year are not kept (their counts pass 32 bits in 2106).
constexpr std::int64_t kLastYear = 2105;

// Breaks `seconds` down with the reentrant platform routine; see f_gmtime.
void BreakDown(long seconds, tm* result, tm* (*convert)(const time_t*, tm*))
{
    if (!result)
        return;
    tm out{};
    const time_t count = seconds;
    if (!convert(&count, &out) && !convert(&kFallbackSeconds, &out))
        throw FException("bad time");
    *result = out;
}

// A platform count as an unsigned 32-bit count: 0 for years past kLastYear
// (checked on the record as given), for failures and for counts outside 32
// bits.
std::uint32_t ToCount(tm& time, time_t (*convert)(tm*))
{
    if (std::int64_t(time.tm_year) + 1900 > kLastYear)
        return 0;
    const time_t count = convert(&time);
    if (count < 0 || count > time_t(std::numeric_limits<std::uint32_t>::max()))
        return 0;
    return static_cast<std::uint32_t>(count);
}

// A 64-bit number that must fit an int field of a broken-down time.
bool FitsInt(std::int64_t x)
{
    return x >= std::numeric_limits<int>::min() && x <= std::numeric_limits<int>::max();
}

} // namespace

void exif_detail::FormatExifTime(const tm& time, char* text)
{
    // Year and month in 64 bits: a record from outside may hold any int.
    CLocaleSnprintf(text, kExifTimeTextBytes, "%04lld:%02lld:%02d %02d:%02d:%02d",
                    static_cast<long long>(time.tm_year) + 1900, static_cast<long long>(time.tm_mon) + 1,
                    time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
}

void f_gmtime(long seconds, tm* result)
{
    BreakDown(seconds, result, gmtime_r);
}

void f_localtime(long seconds, tm* result)
{
    BreakDown(seconds, result, localtime_r);
}

std::uint32_t f_mktime(tm& time)
{
    return ToCount(time, mktime);
}

std::uint32_t f_mktime_local(tm& time)
{
    return ToCount(time, timegm);
}

std::uint32_t Exif2time_t(const char* text)
{
    if (!text)
        return 0;
    // "%d:%d:%d %d:%d:%d": a ':' must follow its number at once; the blank
    // stands for any run of white space, also none.
    int fields[6];
    const char* p = text;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (i == 3) {
                while (exif_detail::IsCSpace(*p))
                    ++p;
            } else if (*p++ != ':') {
                return 0;
            }
        }
        if (!exif_detail::ScanInt(p, fields[i]))
            return 0;
    }
    const std::int64_t year = std::int64_t(fields[0]) - 1900;
    const std::int64_t month = std::int64_t(fields[1]) - 1;
    if (!FitsInt(year) || !FitsInt(month))
        return 0;
    tm time{};
    time.tm_year = static_cast<int>(year);
    time.tm_mon = static_cast<int>(month);
    time.tm_mday = fields[2];
    time.tm_hour = fields[3];
    time.tm_min = fields[4];
    time.tm_sec = fields[5];
    time.tm_isdst = -1;
    return f_mktime_local(time);
}

int GetCurrentTimeForEXIF(char* text, std::size_t size)
{
    if (!text || size == 0)
        return 0;
    text[0] = 0;
    if (size < kExifTimeTextBytes)
        return 0;
    tm now{};
    f_localtime(static_cast<long>(::time(nullptr)), &now);
    exif_detail::FormatExifTime(now, text);
    return static_cast<int>(std::strlen(text));
}
