// The automatic adjustment: slider steps and ranges over many images and
// fill lights, the neutral grey's balance, exposure for dark and bright
// images, the direction of the colour balance and the saturation, the
// images too small to judge, and its parts' corner cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "AutoAdjustParts.h"
#include "CalculateAutoAdjustSettings.h"
#include "ColorCompensation.h"
#include "FException.h"
#include "FExceptionPixelProc2.h"
#include "GlobalLUTs.h"
#include "Support/FileTestSupport.h"
#include "Support/TestImages.h"

namespace
{
using namespace FPixelProc2;
using lvtest::Image48S;
using lvtest::Px;

// The outputs start at -9, outside every range tested here, so a value the calculation leaves
// unwritten fails the checks.
struct Settings
{
    double exposure = -9;
    double contrast = -9;
    double shadow = -9;
    double highlight = -9;
    double saturation = -9;
    FColorFloat colour{-9, -9, -9};
};

Settings Adjust(const Image48S& image, double fillLight = 0.0)
{
    Settings s;
    CalculateAutoAdjustSettings(image.Pixmap(), *GetCubeRootLUT(), *GetCubeExpLUT(), fillLight, s.exposure,
                                s.contrast, s.shadow, s.highlight, s.saturation, s.colour);
    return s;
}

// Tenths have no exact binary form, hence the tolerance: 0.25 fails because 2.5 is 0.5 away from a
// whole number. NaN and infinity fail too, since the difference is then NaN and the comparison
// false.
bool MultipleOfTenth(double x)
{
    return std::fabs(10.0 * x - std::round(10.0 * x)) < 1e-9;
}

// Compares exactly: the neutral proposal consists of the constants 0 and 1, with no rounding to
// allow for.
void ExpectNeutral(const Settings& s, const std::string& what)
{
    EXPECT_EQ(s.exposure, 0.0) << what;
    EXPECT_EQ(s.contrast, 0.0) << what;
    EXPECT_EQ(s.shadow, 0.0) << what;
    EXPECT_EQ(s.highlight, 0.0) << what;
    EXPECT_EQ(s.saturation, 0.0) << what;
    EXPECT_EQ(s.colour, (FColorFloat{1.0, 1.0, 1.0})) << what;
}

// 64 x 80 samples every row and column of the sub-image, so no unwritten
// (black) sub-pixel enters the statistics.
constexpr int kCols = 64;
constexpr int kRows = 80;

// Runs seven images against six fill lights, 42 settings in all, and checks only step and range,
// so the test does not depend on the exact curve behind a slider.
TEST(AutoAdjustTest, SlidersAreTenthsWithinTheirRanges)
{
    std::vector<std::pair<std::string, Image48S>> images;
    const auto add = [&](const std::string& name, auto fill) {
        Image48S image(kCols, kRows);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x)
                image.At(x, y) = fill(x, y);
        images.emplace_back(name, image);
    };
    add("black", [](int, int) { return Px(0, 0, 0); });
    // Blue sits at the lowest value a signed 16-bit channel can hold, to exercise lookups far
    // below black.
    add("negative", [](int, int) { return Px(-300, -500, -32768); });
    add("white", [](int, int) { return Px(32767, 32767, 32767); });
    // The channels climb at different rates, up to 6300, 4740 and 5680, so that brightness and
    // colour both vary across the image.
    add("gradient", [](int x, int y) { return Px(x * 100, y * 60, (x + y) * 40); });
    // The light covers rows 31 to 79 of one column, 49 of 5120 pixels: a few very bright samples
    // against an almost black rest.
    add("dark with a light", [](int x, int y) { return x == 32 && y > 30 ? Px(30000, 30000, 30000) : Px(20, 25, 15); });
    // Diagonal stripes in which each pixel has just one channel above zero, so the other two are 0
    // everywhere in the pixel.
    add("saturated", [](int x, int y) {
        return (x + y) % 3 == 0 ? Px(8000, 0, 0) : ((x + y) % 3 == 1 ? Px(0, 8000, 0) : Px(0, 0, 8000));
    });
    Image48S random(kCols, kRows);
    lvtest::FillRandom(random, -32768, 32767, 4);
    images.emplace_back("random", random);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The fill lights include a negative one, one far above the slider limit, NaN and infinity;
    // the proposal has to stay in range for all of them.
    for (const auto& [name, image] : images)
        for (const double fill : {0.0, 0.7, -2.0, 5.0, nan, inf})
        {
            const Settings s = Adjust(image, fill);
            const std::string what = name + " fill " + std::to_string(fill);
            for (const double slider : {s.exposure, s.contrast, s.shadow, s.highlight})
            {
                EXPECT_TRUE(MultipleOfTenth(slider)) << what << ": " << slider;
                // Comparisons with NaN are false, so these bounds also reject a slider that came
                // out as NaN.
                EXPECT_GE(slider, -1.5) << what;
                EXPECT_LE(slider, 1.5) << what;
            }
            EXPECT_TRUE(MultipleOfTenth(s.saturation)) << what << ": " << s.saturation;
            EXPECT_GE(s.saturation, -1.0) << what;
            EXPECT_LE(s.saturation, 1.0) << what;
            for (const double gain : {s.colour.R, s.colour.G, s.colour.B})
            {
                // A gain of 0 would remove its channel altogether, so the lower bound is strict; 1
                // is allowed because the balance only lowers channels.
                EXPECT_GT(gain, 0.0) << what;
                EXPECT_LE(gain, 1.0) << what;
            }
        }
}

TEST(AutoAdjustTest, NeutralGreyGetsTheWarmingFilters)
{
    const Image48S grey(kCols, kRows, Px(2000, 2000, 2000));
    const Settings s = Adjust(grey);
    // C 0, M 1, Y 2.
    EXPECT_EQ(RGBGainsToCMYFilter(s.colour), (FColorInt{0, 1, 2}));
    // The conversion is checked in both directions, and the two lines below compare the gains with
    // the formula itself: a filter step of 1 is a factor of 10^-0.01, about 0.977, and a step of 2
    // about 0.955.
    EXPECT_EQ(s.colour, CMYFilterToRGBGains({0, 1, 2}));
    EXPECT_NEAR(s.colour.G, std::pow(10.0, -0.01), 1e-12);
    EXPECT_NEAR(s.colour.B, std::pow(10.0, -0.02), 1e-12);
    // One colour alone has no spread: the most saturation the curve gives.
    EXPECT_DOUBLE_EQ(s.saturation, 0.7);
}

TEST(AutoAdjustTest, ExposureFollowsBrightness)
{
    // Black and below: the gain ratio's denominator is 0 or negative, which
    // takes the largest gain (2 stops, limited to 1.5).
    EXPECT_EQ(Adjust(Image48S(kCols, kRows, Px(0, 0, 0))).exposure, 1.5);
    EXPECT_EQ(Adjust(Image48S(kCols, kRows, Px(-300, -300, -300))).exposure, 1.5);
    // Only the sign is checked for these two greys: the dim one has to be brightened and the
    // bright one darkened, by whatever amount.
    const double dim = Adjust(Image48S(kCols, kRows, Px(300, 300, 300))).exposure;
    const double bright = Adjust(Image48S(kCols, kRows, Px(14000, 14000, 14000))).exposure;
    EXPECT_GT(dim, 0.0);
    EXPECT_LT(bright, 0.0);
}

// The grey ramp runs from 600 to 3120, and both runs differ in the fill light alone, so each
// difference in the settings comes from it.
TEST(AutoAdjustTest, FillLightRaisesContrastByHalfItsStep)
{
    Image48S image(kCols, kRows);
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kCols; ++x)
            image.At(x, y) = Px(600 + 40 * x, 600 + 40 * x, 600 + 40 * x);
    const Settings none = Adjust(image, 0.0);
    const Settings some = Adjust(image, 1.0);
    // The slider limit is 1.5, so a starting contrast above 1.0 would have its rise of 0.5 cut
    // short and the next check would fail for the wrong reason.
    ASSERT_LE(none.contrast, 1.0);
    EXPECT_NEAR(some.contrast - none.contrast, 0.5, 1e-9);
    EXPECT_GE(some.highlight - none.highlight, 0.6 - 1e-9);
    // Exposure and shadow are compared exactly, because the fill light must not reach them at all.
    EXPECT_EQ(some.exposure, none.exposure);
    EXPECT_EQ(some.shadow, none.shadow);
}

TEST(AutoAdjustTest, ColourBalanceCountersACastAndSaturationItsSpread)
{
    // Warm: the red gain is lowered most and blue keeps 1.
    const Settings warm = Adjust(Image48S(kCols, kRows, Px(6000, 4000, 2500)));
    // The gains run opposite to the channels: red 6000 gets the smallest, blue 2500 the largest,
    // and the largest is 1.
    EXPECT_LT(warm.colour.R, warm.colour.G);
    EXPECT_LT(warm.colour.G, warm.colour.B);
    EXPECT_EQ(warm.colour.B, 1.0);
    // Cool: the other way round.
    const Settings cool = Adjust(Image48S(kCols, kRows, Px(2500, 4000, 6000)));
    EXPECT_EQ(cool.colour.R, 1.0);
    EXPECT_LT(cool.colour.B, cool.colour.G);

    // Many colours far apart: less saturation than one grey.
    Image48S colourful(kCols, kRows);
    lvtest::FillRandom(colourful, 0, 16000, 11);
    EXPECT_LT(Adjust(colourful).saturation, Adjust(Image48S(kCols, kRows, Px(2000, 2000, 2000))).saturation);
}

TEST(AutoAdjustTest, ImagesTooSmallToJudgeGetTheNeutralProposal)
{
    // The sizes 31 x 100 and 100 x 39 each miss the smallest judged size of 32 x 40 by one column
    // or one row; 0 x 0 has no pixels at all.
    for (const auto& [cols, rows] : {std::pair{20, 20}, std::pair{31, 100}, std::pair{100, 39}, std::pair{0, 0}})
    {
        Image48S image(cols, rows);
        lvtest::FillRandom(image, 0, 8000, 2);
        // A fill light of 0.5 is passed on purpose: the neutral proposal must ignore it as well.
        ExpectNeutral(Adjust(image, 0.5), std::to_string(cols) + " x " + std::to_string(rows));
    }
    // The smallest judged image has one sub-pixel: its colour histogram
    // carries no weight, the balance stays neutral.
    const Settings one = Adjust(Image48S(32, 40, Px(3000, 2000, 1000)));
    EXPECT_EQ(one.colour, (FColorFloat{1.0, 1.0, 1.0}));
    EXPECT_EQ(one.saturation, 0.0);
    // The sliders may take any value here, but statistics over a single sub-pixel must not end in
    // NaN or infinity.
    EXPECT_TRUE(std::isfinite(one.exposure) && std::isfinite(one.highlight));
}

// Each call has one bad argument and is otherwise valid, so the exception can be put down to that
// argument. The five sliders share one variable because their values are not looked at.
TEST(AutoAdjustTest, Refusals)
{
    const Image48S image(kCols, kRows);
    double d = 0;
    FColorFloat c;
    const std::string why = lvtest::WhyOf<FException>(
        [&] { CalculateAutoAdjustSettings(nullptr, *GetCubeRootLUT(), *GetCubeExpLUT(), 0, d, d, d, d, d, c); });
    EXPECT_NE(why.find("pImage != NULL"), std::string::npos) << why;
    const FLUTTemplate<short> small(4096);
    EXPECT_THROW(CalculateAutoAdjustSettings(image.Pixmap(), small, *GetCubeExpLUT(), 0, d, d, d, d, d, c),
                 FExceptionPixelProc2);
    const FLUTTemplate<short> none;
    EXPECT_THROW(CalculateAutoAdjustSettings(image.Pixmap(), *GetCubeRootLUT(), none, 0, d, d, d, d, d, c),
                 FExceptionPixelProc2);
}

TEST(AutoAdjustPartsTest, CheckMemArrayLookupAndAWeightlessHistogram)
{
    try
    {
        CheckMem(nullptr);
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const FExceptionPixelProc2& e)
    {
        EXPECT_STREQ(e.Why(), "CalculateAutoAdjustSettings: error mallocing memory");
    }
    // Any non-null pointer will do; the address of a constant saves an allocation.
    EXPECT_NO_THROW(CheckMem(&kAutoColorBins));

    // Rounded half away from zero, then masked.
    FLUTTemplate<short> table(16);
    for (int i = 0; i < 16; ++i)
        table.m_pData[i] = static_cast<short>(100 + i);
    // With 16 entries the mask is 15: 2.5 rounds to 3, -0.5 to -1 and so to 15, 17.4 to 17 and so
    // to 1, -1.6 to -2 and so to 14. The expected values are 100 plus that index; NaN ends at
    // index 0.
    const double values[] = {2.5, -0.5, 17.4, -1.6, 1e300, std::numeric_limits<double>::quiet_NaN()};
    const auto looked = ArrayLookup(table, values, 6);
    EXPECT_EQ(looked[0], 103);
    EXPECT_EQ(looked[1], 115);
    EXPECT_EQ(looked[2], 101);
    EXPECT_EQ(looked[3], 114);
    EXPECT_EQ(looked[4], 115);  // 2^31 − 1
    EXPECT_EQ(looked[5], 100);

    // Single counts weigh 1^(1/8) − 1 = 0.
    std::vector<unsigned int> histogram(kAutoColorHistogram, 0);
    // The index works out as 1023 * 32 + 31 = 32767, the top bin when each channel has 32 steps.
    // It is a strongly placed colour, so a neutral result can only come from its zero weight.
    histogram[(31 * 32 + 31) * 32 + 31] = 1;
    // Starting values that differ from the expected ones show that the neutral result is written,
    // not merely left in place.
    FColorFloat gains{-1, -1, -1};
    double saturation = -9;
    AutoAdjustColor(histogram.data(), FColorInt{100, 100, 100}, gains, saturation);
    EXPECT_EQ(gains, (FColorFloat{1.0, 1.0, 1.0}));
    EXPECT_EQ(saturation, 0.0);
}
} // namespace
