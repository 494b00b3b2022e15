/*
 * Checks the conversions between RGB gains, whole-number CMY densities in hundredths and short
 * texts such as "9C+4Y". A gain becomes a density as -100·log10 of its ratio to the strongest
 * gain, plus 0.3, cut to a whole number; going back, a density d gives the gain 10^(-d/100). The
 * tests pin exact integers and texts on the way out and gains within a tolerance on the way back,
 * then run both directions together.
 */
#include "ColorCompensation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
std::string TextOf(FColorFloat gains)
{
    // The longest text expected here, "9999M+9999Y", takes 12 bytes with its terminator.
    char text[26];
    RGBGainsToCCString(gains, text);
    return text;
}

// The tolerance is absolute, so gains far below 1e-12 need a tighter comparison of their own.
void ExpectGains(FColorFloat got, double r, double g, double b)
{
    EXPECT_NEAR(got.R, r, 1e-12);
    EXPECT_NEAR(got.G, g, 1e-12);
    EXPECT_NEAR(got.B, b, 1e-12);
}
}  // namespace

TEST(ColorCompensation, NeutralGainsAndZeroText)
{
    EXPECT_EQ(RGBGainsToCMYFilter({1.0, 1.0, 1.0}), (FColorInt{0, 0, 0}));
    EXPECT_EQ(TextOf({1.0, 1.0, 1.0}), "0");
    EXPECT_EQ(TextOf({0.25, 0.25, 0.25}), "0");  // only the ratios matter
    ExpectGains(CCStringToRGBGains("0"), 1.0, 1.0, 1.0);
    ExpectGains(CCStringToRGBGains(""), 1.0, 1.0, 1.0);
    ExpectGains(CCStringToRGBGains(nullptr), 1.0, 1.0, 1.0);
}

TEST(ColorCompensation, GainsToFilterAndBack)
{
    // 0.8 is 9.69 hundredths below 1.0, and 9.69 + 0.3 = 9.99 is cut to 9; 0.9 gives 4.58 + 0.3 =
    // 4.88, cut to 4.
    EXPECT_EQ(RGBGainsToCMYFilter({0.8, 1.0, 0.9}), (FColorInt{9, 0, 4}));
    EXPECT_EQ(TextOf({0.8, 1.0, 0.9}), "9C+4Y");
    ExpectGains(CCStringToRGBGains("9C+4Y"), std::pow(10.0, -0.09), 1.0, std::pow(10.0, -0.04));
    ExpectGains(CMYFilterToRGBGains({100, 0, 200}), 0.1, 1.0, 0.01);
    // The +0.3 rounds a density just below a whole hundredth up: 10^-0.097 is 9.7 hundredths.
    EXPECT_EQ(RGBGainsToCMYFilter({std::pow(10.0, -0.097), 1.0, 1.0}).R, 10);
    EXPECT_EQ(RGBGainsToCMYFilter({std::pow(10.0, -0.096), 1.0, 1.0}).R, 9);
}

TEST(ColorCompensation, TextForEachCombination)
{
    const double k = std::pow(10.0, -0.12);  // 12 hundredths below the strongest
    const double l = std::pow(10.0, -0.05);
    // A channel of density 0 writes nothing, and the plus stands only between two parts. The
    // strongest channel has density 0, so at most two parts appear.
    struct Case
    {
        FColorFloat gains;
        const char* text;
    } cases[] = {
        {{k, l, 1.0}, "12C+5M"},
        {{k, 1.0, 1.0}, "12C"},
        {{k, 1.0, l}, "12C+5Y"},
        {{1.0, 1.0, l}, "5Y"},
        {{1.0, k, 1.0}, "12M"},
        {{1.0, k, l}, "12M+5Y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextOf(c.gains), c.text) << c.text;
}

TEST(ColorCompensation, OnlyPlusStartsANewNumber)
{
    // Without a plus the 5 extends the 12 to 125, hence magenta 1.25, while cyan keeps the 12 read
    // before its letter.
    const FColorFloat gains = CCStringToRGBGains("12C5M");
    ExpectGains(gains, std::pow(10.0, -0.12), std::pow(10.0, -1.25), 1.0);
    // The value stays after a letter: "7CMY" gives all three 7.
    ExpectGains(CCStringToRGBGains("7CMY"), std::pow(10.0, -0.07), std::pow(10.0, -0.07),
                std::pow(10.0, -0.07));
}

TEST(ColorCompensation, UnusableGainsCountAsOne)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(RGBGainsToCMYFilter({0.0, 1.0, 1.0}), (FColorInt{0, 0, 0}));
    // The -2.0 counts as 1 and so becomes the strongest gain; 0.5 against it is 30.1 hundredths,
    // giving 30.
    EXPECT_EQ(RGBGainsToCMYFilter({-2.0, 0.5, 0.5}), (FColorInt{0, 30, 30}));
    EXPECT_EQ(RGBGainsToCMYFilter({nan, 1.0, 0.1}), (FColorInt{0, 0, 100}));
    EXPECT_EQ(RGBGainsToCMYFilter({inf, 1.0, 1.0}), (FColorInt{0, 0, 0}));
    EXPECT_EQ(TextOf({-1.0, -1.0, -1.0}), "0");
    // Densities beyond the range stop at the largest value, also where the ratio
    // underflows to 0 and the density would be infinite.
    EXPECT_EQ(RGBGainsToCMYFilter({1.0, 1e-50, 1e-200}), (FColorInt{0, 5000, kMaxCCValue}));
    EXPECT_EQ(RGBGainsToCMYFilter({1e308, 4.9e-324, 1.0}).G, kMaxCCValue);
    EXPECT_EQ(TextOf({1e308, 4.9e-324, 4.9e-324}), "9999M+9999Y");
}

TEST(ColorCompensation, HostileTextsGiveFiniteGains)
{
    // The literal with \x80\xff is split before its C because C is a hex digit and would extend
    // the escape.
    const char* texts[] = {
        "",
        "+",
        "++C",
        "12345678901234567890C",
        "99999999999999999999M+99999999999999999999Y",
        "C",
        "abcC",
        "9C 4Y",
        "-5C",
        "\x80\xff" "C",
        "9C+4Y+",
        "4294967296M",
        "ZZZZZZZZZZZZZZZZZZZZZZZZZY",
    };
    for (const char* text : texts)
    {
        const FColorFloat g = CCStringToRGBGains(text);
        for (double v : {g.R, g.G, g.B})
        {
            EXPECT_TRUE(std::isfinite(v)) << text;
            EXPECT_GT(v, 0.0) << text;
            EXPECT_LE(v, 1.0) << text;
        }
    }
    // Overlong numbers stop at the limit.
    ExpectGains(CCStringToRGBGains("12345678901234567890C"), std::pow(10.0, -99.99), 1.0, 1.0);
    // A character below '0' saturates the number as its wrapped digit would.
    EXPECT_NEAR(CCStringToRGBGains("9C 4Y").B, std::pow(10.0, -99.99), 1e-110);
    // Letters other than C, M and Y are digits: 'a' is 49.
    ExpectGains(CCStringToRGBGains("aC"), std::pow(10.0, -0.49), 1.0, 1.0);
}

TEST(ColorCompensation, TextRoundTrip)
{
    for (int c = 0; c <= 300; c += 7)
        for (int y = 0; y <= 300; y += 11)
        {
            const FColorFloat gains = CMYFilterToRGBGains({c, 0, y});
            char text[26];
            RGBGainsToCCString(gains, text);
            // The added 0.3 absorbs small floating-point errors: a density of 7 that returns as
            // 6.9999999 still gives 7.
            EXPECT_EQ(RGBGainsToCMYFilter(CCStringToRGBGains(text)), RGBGainsToCMYFilter(gains)) << text;
        }
}
