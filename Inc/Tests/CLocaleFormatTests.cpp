/*
 * Checks that the formatting and parsing functions report lengths and failures as the C library
 * does, and that they keep to the decimal point while a locale with a decimal comma is in force.
 */
#include <clocale>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "CLocaleFormat.h"
#include "DecimalCommaLocale.h"

TEST(CLocaleFormatTest, FormatsAndCuts)
{
    char buffer[8];
    // The answer is the uncut length: "12-abcdefgh" has 11 characters, of which 7 and the
    // terminator fit.
    EXPECT_EQ(CLocaleSnprintf(buffer, sizeof(buffer), "%d-%s", 12, "abcdefgh"), 11);
    EXPECT_STREQ(buffer, "12-abcd"); // cut, terminated
    char untouched = '#';
    EXPECT_EQ(CLocaleSnprintf(&untouched, 0, "%d", 5), 1);
    EXPECT_EQ(untouched, '#');
}

TEST(CLocaleFormatTest, IgnoresDecimalCommaLocale)
{
    DecimalCommaLocale locale;
    if (!locale.Available())
        GTEST_SKIP() << "no locale with a decimal comma";
    char plain[32];
    snprintf(plain, sizeof(plain), "%.2f", 1.5);
    ASSERT_STREQ(plain, "1,50"); // the locale is really in force

    char buffer[32];
    CLocaleSnprintf(buffer, sizeof(buffer), "%.2f %f", 1.5, -0.25);
    EXPECT_STREQ(buffer, "1.50 -0.250000");

    double value = 0;
    EXPECT_EQ(CLocaleSscanf("  2.75xyz", "%lf", &value), 1);
    EXPECT_DOUBLE_EQ(value, 2.75);

    char* end = nullptr;
    // With the decimal comma in force a plain strtod would stop after the "3". Here "3.5" is taken
    // and the comma ends the number, so end lies three characters on.
    const char* text = "3.5,1";
    EXPECT_DOUBLE_EQ(CLocaleStrtod(text, &end), 3.5);
    EXPECT_EQ(end, text + 3);

    // The thread's own locale is back after each call.
    snprintf(plain, sizeof(plain), "%.1f", 0.5);
    EXPECT_STREQ(plain, "0,5");
}

TEST(CLocaleFormatTest, ParsingFailures)
{
    double value = 7;
    EXPECT_EQ(CLocaleSscanf("abc", "%lf", &value), 0);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(CLocaleSscanf(nullptr, "%lf", &value), EOF);
    char* end = nullptr;
    const char* text = "x1";
    EXPECT_EQ(CLocaleStrtod(text, &end), 0.0);
    EXPECT_EQ(end, text);
}
