/*
 * Checks the time helpers behind the EXIF dates: seconds to calendar fields, date text to seconds,
 * calendar fields to seconds, and the clock as text. Expected pairs stand in tables, with Fields
 * holding dates as people write them, while ExpectFields and Make translate to and from struct tm.
 * Cases that depend on the time zone run under a ScopedTimeZone. It changes TZ for the whole
 * process, so no other thread should use local time meanwhile.
 */
#include "Exif.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "FException.h"

namespace
{

// Sets the process's time zone for the life of the object.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone)
    {
        // Copied before setenv runs, since the pointer from getenv may not survive the change.
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ at once.
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty means TZ was not set, and the destructor then removes it instead of setting it to an
    // empty text.
    std::optional<std::string> m_old;
};

struct Fields
{
    int year, month, day, hour, minute, second;
};

// struct tm counts years from 1900 and months from 0, so January 2008 is stored as 108 and 0.
void ExpectFields(const tm& t, const Fields& f)
{
    EXPECT_EQ(t.tm_year + 1900, f.year);
    EXPECT_EQ(t.tm_mon + 1, f.month);
    EXPECT_EQ(t.tm_mday, f.day);
    EXPECT_EQ(t.tm_hour, f.hour);
    EXPECT_EQ(t.tm_min, f.minute);
    EXPECT_EQ(t.tm_sec, f.second);
}

tm Make(const Fields& f)
{
    tm t{};
    t.tm_year = f.year - 1900;
    t.tm_mon = f.month - 1;
    t.tm_mday = f.day;
    t.tm_hour = f.hour;
    t.tm_min = f.minute;
    t.tm_sec = f.second;
    // -1 leaves it to the zone's rules whether daylight saving applies; 0 would claim standard
    // time even for a July date.
    t.tm_isdst = -1;
    return t;
}

} // namespace

TEST(ExifTimeTest, SecondsBreakDownAsUtcAndLocalTime)
{
    struct Case
    {
        long seconds;
        Fields utc;
    };
    // The larger counts need a 64-bit long. 2100 is no leap year, so the second after 28 February
    // 23:59:59 falls on 1 March. 4294967295 is the last count that fits 32 bits.
    const Case cases[] = {
        {0, {1970, 1, 1, 0, 0, 0}},
        {1199243045, {2008, 1, 2, 3, 4, 5}},
        {2146003200, {2038, 1, 2, 0, 0, 0}},
        {2146003201, {2038, 1, 2, 0, 0, 1}},
        {4107542399, {2100, 2, 28, 23, 59, 59}},
        {4107542400, {2100, 3, 1, 0, 0, 0}},
        {4294967295, {2106, 2, 7, 6, 28, 15}},
        // Beyond what the platform can break down: 2000-01-01 12:00:00 instead.
        {LONG_MAX, {2000, 1, 1, 12, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        tm t{};
        f_gmtime(c.seconds, &t);
        ExpectFields(t, c.utc);
    }

    {
        ScopedTimeZone zone("UTC0");
        tm t{};
        f_localtime(1199243045, &t);
        ExpectFields(t, {2008, 1, 2, 3, 4, 5});
    }
    {
        // In a POSIX zone text, -1 means one hour ahead of UTC. Summer time runs from the last
        // Sunday in March to the last Sunday in October, so 03:04:05 UTC becomes 04:04:05 in
        // January and 05:04:05 in July.
        ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        tm winter{};
        f_localtime(1199243045, &winter);
        ExpectFields(winter, {2008, 1, 2, 4, 4, 5});
        tm summer{};
        f_localtime(1214967845, &summer);
        ExpectFields(summer, {2008, 7, 2, 5, 4, 5});
        EXPECT_GT(summer.tm_isdst, 0);
    }

    // A null record does nothing.
    f_gmtime(0, nullptr);
    f_localtime(0, nullptr);
}

TEST(ExifTimeTest, ExifDateTextsAreReckonedWithoutTimeZone)
{
    struct Case
    {
        const char* text;
        std::uint32_t seconds;
    };
    // A result of 0 stands both for 1970 and for a text that is refused. Leading spaces, short
    // fields and trailing text are accepted, but date and time need white space between them.
    // Month 13 of 2008 carries over to 1 January 2009, while years before 1970 or after 2105 give
    // 0.
    const Case cases[] = {
        {"2008:01:02 03:04:05", 1199243045},
        // A summer date: no daylight-saving hour is taken off.
        {"2008:07:02 03:04:05", 1214967845},
        {"1970:01:01 00:00:00", 0},
        {"2105:12:31 23:59:59", 4291747199u},
        {" 2008:1:2   3:4:5", 1199243045},
        {"2008:01:02\t03:04:05", 1199243045},
        {"2008:01:0203:04:05", 0},
        {"2008:01:02 03:04:05 and more", 1199243045},
        {"2008:13:01 00:00:00", 1230768000},
        {"2008:01:02 03:04", 0},
        {"2008 :01:02 03:04:05", 0},
        {"2008-01-02 03:04:05", 0},
        {"2008:01:02T03:04:05", 0},
        {"", 0},
        {"    :  :     :  :  ", 0},
        {"0000:00:00 00:00:00", 0},
        {"1969:12:31 23:59:59", 0},
        {"2106:01:01 00:00:00", 0},
        {"2147483647:01:01 00:00:00", 0},
        {"99999999999:01:01 00:00:00", 0},
        {"2008:-2147483648:01 00:00:00", 0},
        {"-2147483648:01:01 00:00:00", 0},
        // Fields beyond their range carry over, as far as the count reaches.
        {"2008:01:02 03:04:2147483647", 1199243040u + 2147483647u},
    };
    // The same counts must come out east of UTC, west of it and in UTC itself.
    for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0"}) {
        ScopedTimeZone scoped(zone);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << zone << " \"" << c.text << "\"");
            EXPECT_EQ(Exif2time_t(c.text), c.seconds);
        }
        // The count gives the same fields back.
        tm t{};
        f_gmtime(Exif2time_t("2008:07:02 03:04:05"), &t);
        ExpectFields(t, {2008, 7, 2, 3, 4, 5});
    }
    EXPECT_EQ(Exif2time_t(nullptr), 0u);
}

TEST(ExifTimeTest, BrokenDownTimesBecomeCounts)
{
    struct Case
    {
        const char* zone;
        Fields fields;
        std::uint32_t local;   // f_mktime
        // Despite its name, f_mktime_local ignores the zone and takes the fields as UTC.
        std::uint32_t noZone;  // f_mktime_local
    };
    // Central Europe is 3600 seconds ahead in January and 7200 in July, which f_mktime takes off.
    // Dates outside 1970 to 2105 give 0 from both functions.
    const Case cases[] = {
        {"UTC0", {2008, 1, 2, 3, 4, 5}, 1199243045, 1199243045},
        {"CET-1CEST,M3.5.0,M10.5.0/3", {2008, 1, 2, 3, 4, 5}, 1199243045 - 3600, 1199243045},
        {"CET-1CEST,M3.5.0,M10.5.0/3", {2008, 7, 2, 3, 4, 5}, 1214967845 - 7200, 1214967845},
        {"UTC0", {2100, 3, 1, 0, 0, 0}, 4107542400u, 4107542400u},
        {"UTC0", {2106, 1, 1, 0, 0, 0}, 0, 0},
        {"UTC0", {1969, 12, 31, 23, 59, 59}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.fields.year << "-" << c.fields.month);
        ScopedTimeZone zone(c.zone);
        tm a = Make(c.fields);
        EXPECT_EQ(f_mktime(a), c.local);
        // A fresh record, so nothing the first call may have done to a reaches the second.
        tm b = Make(c.fields);
        EXPECT_EQ(f_mktime_local(b), c.noZone);
    }
}

TEST(ExifTimeTest, CurrentTimeText)
{
    char text[24];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(GetCurrentTimeForEXIF(text, 0), 0);
    EXPECT_EQ(text[0], 'x');
    // The text needs 19 characters and a terminator, so 19 bytes are one too few: the result is an
    // empty text and a length of 0, with the second byte untouched.
    EXPECT_EQ(GetCurrentTimeForEXIF(text, 19), 0);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(text[1], 'x');
    EXPECT_EQ(GetCurrentTimeForEXIF(nullptr, 20), 0);

    tm before{};
    f_localtime(static_cast<long>(time(nullptr)), &before);
    ASSERT_EQ(GetCurrentTimeForEXIF(text, 20), 19);
    // The terminator goes to index 19, so the filler behind it must survive.
    EXPECT_EQ(text[20], 'x');
    int fields[6] = {};
    ASSERT_EQ(std::sscanf(text, "%4d:%2d:%2d %2d:%2d:%2d", &fields[0], &fields[1], &fields[2], &fields[3],
                          &fields[4], &fields[5]),
              6)
        << text;
    EXPECT_EQ(text[4], ':');
    EXPECT_EQ(text[10], ' ');
    // Later fields may move on between the two clock readings, so only the year is compared.
    EXPECT_EQ(fields[0], before.tm_year + 1900);
}
