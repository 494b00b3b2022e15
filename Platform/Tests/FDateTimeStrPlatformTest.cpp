/*
 * Checks the time and date texts for given seconds since 1970, first with locale and zone spelled
 * out, then with the defaults. Exact texts are compared only where both are given, since the
 * defaults depend on the machine. The last test switches ICU's default locale and puts it back
 * before comparing.
 */
#include "FDateTimeStrPlatform.h"

#include <gtest/gtest.h>

#include <unicode/uloc.h>

#include <string>

namespace
{
// Locale data may separate "AM"/"PM" with a no-break or narrow no-break
// space; compare with plain blanks.
std::string Plain(const std::u16string& text)
{
    std::string out;
    // Other characters beyond ASCII become a question mark, so an unexpected one shows up as a
    // mismatch.
    for (char16_t c : text)
        out += (c == u'\u00A0' || c == u'\u202F') ? ' ' : (c < 128 ? static_cast<char>(c) : '?');
    return out;
}
}  // namespace

TEST(FDateTimeStrPlatform, FormatsInTheGivenLocaleAndZone)
{
    struct Case
    {
        long long seconds;
        const char* locale;
        const char* zone;
        const char* time;
        const char* date;
    };
    // 1700000000 is 22:13:20 in UTC, five hours earlier in New York and one later in Berlin.
    // 4294967295 is the largest unsigned 32-bit value and falls in 2106, hence the year 06.
    const Case cases[] = {
        {0, "en_US", "UTC", "12:00:00 AM", "1/1/70"},
        {1700000000, "en_US", "UTC", "10:13:20 PM", "11/14/23"},
        {1700000000, "en_US", "America/New_York", "5:13:20 PM", "11/14/23"},
        {1700000000, "de_DE", "Europe/Berlin", "23:13:20", "14.11.23"},
        {4294967295LL, "en_US", "UTC", "6:28:15 AM", "2/7/06"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.locale) + " " + c.zone + " " + std::to_string(c.seconds));
        EXPECT_EQ(Plain(FDateTimeStrPlatform::LocalTimeText(c.seconds, c.locale, c.zone)), c.time);
        EXPECT_EQ(Plain(FDateTimeStrPlatform::LocalDateText(c.seconds, c.locale, c.zone)), c.date);
    }
}

TEST(FDateTimeStrPlatform, DefaultsAndFallbackNeverGiveEmptyText)
{
    EXPECT_FALSE(FDateTimeStrPlatform::LocalTimeText(1700000000).empty());
    EXPECT_FALSE(FDateTimeStrPlatform::LocalDateText(1700000000).empty());
    // A zone name too long for the formatter falls back to numeric local text.
    const std::string longZone(100, 'Z');
    // Only the length is fixed, as the digits depend on the local zone: 22:13:20 has eight
    // characters.
    EXPECT_EQ(FDateTimeStrPlatform::LocalTimeText(1700000000, "en_US", longZone.c_str()).size(), 8u);
    EXPECT_EQ(FDateTimeStrPlatform::LocalDateText(1700000000, "en_US", longZone.c_str()).size(), 8u);
}

// The texts in the user's defaults follow ICU's default locale when it
// changes, on a thread that has formatted before.
TEST(FDateTimeStrPlatform, DefaultsFollowTheDefaultLocale)
{
    // Copied, because the returned pointer belongs to ICU and the default changes below.
    const std::string saved = uloc_getDefault();
    const long long seconds = 1700000000;
    std::u16string texts[2][2];
    const char* const locales[] = {"en_US", "de_DE"};
    for (int i = 0; i < 2; ++i)
    {
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(locales[i], &status);
        ASSERT_TRUE(U_SUCCESS(status));
        texts[i][0] = FDateTimeStrPlatform::LocalTimeText(seconds);
        texts[i][1] = FDateTimeStrPlatform::LocalDateText(seconds);
    }
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(saved.c_str(), &status);
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(locales[i]);
        EXPECT_EQ(texts[i][0], FDateTimeStrPlatform::LocalTimeText(seconds, locales[i]));
        EXPECT_EQ(texts[i][1], FDateTimeStrPlatform::LocalDateText(seconds, locales[i]));
    }
    // Had both locales given the same time text, the comparisons above could not show that the
    // default was followed.
    EXPECT_NE(texts[0][0], texts[1][0]);
}
