/*
 * Turns a Unix time into a time or date text with ICU, for the default locale and zone or for
 * given ones. Both entry points go through FormatWith, and an empty result from it sends them to
 * Fallback, which builds a numeric text from the C library's local time. Formatters kept between
 * calls belong to one thread, so no lock is needed.
 */
#include "FDateTimeStrPlatform.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace
{
struct FormatCloser
{
    void operator()(UDateFormat* f) const { udat_close(f); }
};
using FormatPtr = std::unique_ptr<UDateFormat, FormatCloser>;

FormatPtr OpenFormat(UDateFormatStyle timeStyle, UDateFormatStyle dateStyle, const char* locale,
                     const char* timeZone)
{
    UErrorCode status = U_ZERO_ERROR;
    UChar zone[64];
    int32_t zoneLength = 0;
    const UChar* zoneId = nullptr;
    if (timeZone != nullptr)
    {
        u_strFromUTF8(zone, 64, &zoneLength, timeZone, -1, &status);
        // A zone name of exactly 64 units fills the buffer without a terminator, which ICU reports
        // only as a warning, so the length is checked too.
        if (U_FAILURE(status) || zoneLength >= 64)
            return nullptr;
        zoneId = zone;
    }
    else
    {
        // With a null zone id ICU takes the default time zone.
        zoneLength = -1;
    }
    FormatPtr format(udat_open(timeStyle, dateStyle, locale, zoneId, zoneLength, nullptr, 0, &status));
    if (U_FAILURE(status))
        return nullptr;
    return format;
}

std::u16string Format(UDateFormat* format, long long secondsSince1970)
{
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    // UDate counts milliseconds as a double; converting before the multiplication avoids integer
    // overflow.
    const int32_t length =
        udat_format(format, static_cast<UDate>(secondsSince1970) * 1000.0, buffer, 128, nullptr, &status);
    // A text of exactly 128 units is refused as well, since ICU does not count the missing
    // terminator as a failure.
    if (U_FAILURE(status) || length <= 0 || length >= 128)
        return std::u16string();
    return std::u16string(buffer, buffer + length);
}

// A formatter of the user's defaults and the default locale it was made for.
struct DefaultFormat
{
    FormatPtr format;
    std::string locale;
};

// Formats with the user's defaults through a formatter kept per thread (making
// one is far slower than using it) and made again when the default locale
// changed, or with a one-off formatter for an explicit locale or zone.
std::u16string FormatWith(UDateFormatStyle timeStyle, UDateFormatStyle dateStyle, long long secondsSince1970,
                          const char* locale, const char* timeZone)
{
    if (locale == nullptr && timeZone == nullptr)
    {
        thread_local DefaultFormat timeFormat;
        thread_local DefaultFormat dateFormat;
        // The date style alone picks the cache, which works because the callers use just two style
        // pairs; a third pair would get a formatter made for another style.
        DefaultFormat& cached = (dateStyle == UDAT_NONE) ? timeFormat : dateFormat;
        const char* current = uloc_getDefault();
        // A formatter that could not be opened stays null, so the next call tries again.
        if (!cached.format || cached.locale != current)
        {
            cached.format = OpenFormat(timeStyle, dateStyle, nullptr, nullptr);
            cached.locale = current;
        }
        return cached.format ? Format(cached.format.get(), secondsSince1970) : std::u16string();
    }
    FormatPtr format = OpenFormat(timeStyle, dateStyle, locale, timeZone);
    return format ? Format(format.get(), secondsSince1970) : std::u16string();
}

// Takes no locale or zone: the date is month first, in local time. For 5 March 2024, tm_mon 2 and
// tm_year 124 give "03/05/24".
std::u16string Fallback(long long secondsSince1970, bool date)
{
    const time_t t = static_cast<time_t>(secondsSince1970);
    tm local{};
    if (localtime_r(&t, &local) == nullptr)
        return std::u16string();
    char text[32];
    if (date)
        std::snprintf(text, sizeof text, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    // The text is plain ASCII, so widening each char gives valid UTF-16.
    return std::u16string(text, text + std::char_traits<char>::length(text));
}
}  // namespace

namespace FDateTimeStrPlatform
{
std::u16string LocalTimeText(long long secondsSince1970, const char* locale, const char* timeZone)
{
    std::u16string text = FormatWith(UDAT_MEDIUM, UDAT_NONE, secondsSince1970, locale, timeZone);
    return text.empty() ? Fallback(secondsSince1970, false) : text;
}

std::u16string LocalDateText(long long secondsSince1970, const char* locale, const char* timeZone)
{
    std::u16string text = FormatWith(UDAT_NONE, UDAT_SHORT, secondsSince1970, locale, timeZone);
    return text.empty() ? Fallback(secondsSince1970, true) : text;
}
}  // namespace FDateTimeStrPlatform
