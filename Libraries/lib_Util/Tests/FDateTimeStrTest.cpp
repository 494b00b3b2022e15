/*
 * Compares the local time and date texts of FDateTimeStr with those of the platform layer, so the
 * expected values do not depend on the machine's time zone or language settings.
 */
#include "FDateTimeStr.h"
#include "FDateTimeStrPlatform.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::u16string Units(const FUnicodeStr& s)
{
    const unsigned short* p = s.GetUnicodeString();
    return std::u16string(p, p + s.GetLength());
}
}  // namespace

TEST(FDateTimeStr, GivesThePlatformsLocalTexts)
{
    // Includes both ends of the 32-bit unsigned range.
    const unsigned int stamps[] = {0u, 1700000000u, 4294967295u};
    for (unsigned int stamp : stamps)
    {
        const FUnicodeStr time = FDateTimeStr::GetLocalTimeStr(stamp);
        const FUnicodeStr date = FDateTimeStr::GetLocalDateStr(stamp);
        EXPECT_FALSE(time.IsEmpty()) << stamp;
        EXPECT_FALSE(date.IsEmpty()) << stamp;
        EXPECT_EQ(Units(time), FDateTimeStrPlatform::LocalTimeText(stamp)) << stamp;
        EXPECT_EQ(Units(date), FDateTimeStrPlatform::LocalDateText(stamp)) << stamp;
    }
    // Two stamps one second apart must differ in text.
    EXPECT_NE(Units(FDateTimeStr::GetLocalTimeStr(1700000000u)), Units(FDateTimeStr::GetLocalTimeStr(1700000001u)))
        << "the time carries seconds";
}
