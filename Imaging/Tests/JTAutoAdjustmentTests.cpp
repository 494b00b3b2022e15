/*
 * Checks how automatic slider values and colour gains are derived from a rendered picture, both
 * step by step and through the full calculation. The intermediate steps are sampling the picture,
 * turning a luminance distribution into percentile bins, and turning that distribution into
 * sliders. The full calculation takes a source that points at the caller's pixels and writes its
 * results into a settings object. The tests use synthetic pictures and hand-built distributions so
 * that the expected numbers can be followed by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "AutoAdjustParts.h"
#include "ColorCompensation.h"
#include "FIPSettings.h"
#include "GlobalLUTs.h"
#include "JTAutoAdjustment.h"

namespace
{
using Format = FFilterContext::Format;

// A w × h rendering whose every byte is `value`.
std::vector<std::uint8_t> Uniform(int w, int h, std::uint8_t value)
{
    // The cast widens the product before it is multiplied out. Alpha gets the same value as the
    // colours, so the bytes read alike in either channel order.
    return std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, value);
}

std::string CCText(const FColorFloat& gains)
{
    char text[32] = {};
    RGBGainsToCCString(gains, text);
    return text;
}

TEST(JTAutoAdjustment, AUniformMidGrayGetsTheKnownValues)
{
    const auto pixels = Uniform(200, 200, 128);
    const JTAutoAdjustment::Source source{pixels.data(), 200, 200, Format::kARGB8};

    FColorInt maxRGB;
    auto sub = JTAutoAdjustment::getSubImage(source, maxRGB);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->pixmap.GetCols(), 43);
    EXPECT_EQ(sub->pixmap.GetRows(), 41);
    // Indices start at 0, so row 40 and column 42 are the last sample of the 43 × 41 grid. A byte
    // of 128 comes out as 768, six times its value.
    EXPECT_EQ(sub->pixmap.GetPixelRow(40)[42].G, 768);
    EXPECT_EQ(maxRGB.R, 768);

    const auto* root = FPixelProc2::GetCubeRootLUT();
    // Bins are table values divided by 16. The entry at 61439 falls in bin 631, so counting from 0
    // takes 632 bins.
    EXPECT_EQ((*root)[61439] / 16 + 1, 632) << "luminance bins";
    const int bin = (*root)[768] / 16;
    EXPECT_EQ(bin, 148);
    // With one luminance in the whole picture the cumulative share steps from 0 to 1 at bin 148,
    // so every percentile must land there.
    std::vector<double> cdf(632, 0.0);
    for (int k = bin; k < 632; ++k)
        cdf[static_cast<std::size_t>(k)] = 1.0;
    std::size_t idx[FPixelProc2::kAutoPercentiles];
    FPixelProc2::AutoAdjustPercentiles(cdf.data(), cdf.size(), idx);
    for (std::size_t i : idx)
        EXPECT_EQ(i, 148u);
    double exposure = 0, contrast = 0, shadow = 0, highlight = 0;
    // These are the sliders at full strength. The settings checked further down hold half of each:
    // -0.2 becomes -0.1 and 1.4 becomes 0.7, with shadow stored as blackness.
    JTAutoAdjustment::autoAdjustSliders(cdf.data(), cdf.size(), *root, *FPixelProc2::GetCubeExpLUT(), 0.0, exposure,
                                        contrast, shadow, highlight);
    EXPECT_DOUBLE_EQ(exposure, -0.2);
    EXPECT_DOUBLE_EQ(contrast, 1.4);
    EXPECT_DOUBLE_EQ(shadow, -0.9);
    EXPECT_DOUBLE_EQ(highlight, 1.2);

    FIPSettings settings;
    // Set beforehand to values the calculation must leave alone, as checked at the end.
    settings.m_fSharpness = 0.7;
    settings.m_fRetinex = 0.3;
    settings.m_ColorSpace = kColorSpaceSRGB;
    JTAutoAdjustment::calcAutoAdjustSettingsForJT(source, settings);
    EXPECT_DOUBLE_EQ(settings.m_fExposure, -0.1);
    EXPECT_DOUBLE_EQ(settings.m_fContrast, 0.7);
    EXPECT_DOUBLE_EQ(settings.m_fBlackness, -0.45);
    EXPECT_DOUBLE_EQ(settings.m_fHighlight, 0.6);
    EXPECT_DOUBLE_EQ(settings.m_fSaturation, 0.35) << "one filled cell: spread 0, 0.7 before halving";
    EXPECT_EQ(CCText(settings.m_cfColorAdjust), "1M+2Y");
    EXPECT_EQ(settings.m_fSharpness, 0.7);
    EXPECT_EQ(settings.m_fRetinex, 0.3);
    EXPECT_EQ(settings.m_ColorSpace, kColorSpaceSRGB);

    // The same picture as 0xAARRGGBB words gives the same.
    FIPSettings words;
    JTAutoAdjustment::calcAutoAdjustSettingsForJT({pixels.data(), 200, 200, Format::kBGRA8}, words);
    EXPECT_EQ(words.m_fExposure, settings.m_fExposure);
    EXPECT_EQ(CCText(words.m_cfColorAdjust), "1M+2Y");
}

TEST(JTAutoAdjustment, ChannelsAreReadFromTheirBytesAndTheCastIsCorrected)
{
    // A reddish picture, alpha first: the gains lower red.
    const int w = 120, h = 100;
    std::vector<std::uint8_t> argb(static_cast<std::size_t>(w) * h * 4);
    std::vector<std::uint8_t> bgra(argb.size());
    for (int i = 0; i < w * h; ++i)
    {
        // The three periods differ, so the colours vary while red stays highest: pixel 100 is 190,
        // 110, 80. The largest value is 209, so the casts lose nothing.
        const std::uint8_t r = static_cast<std::uint8_t>(150 + i % 60);
        const std::uint8_t g = static_cast<std::uint8_t>(90 + i % 40);
        const std::uint8_t b = static_cast<std::uint8_t>(70 + i % 30);
        const std::uint8_t a[4] = {255, r, g, b};
        // A 0xAARRGGBB word lies in little-endian memory as blue, green, red, alpha.
        const std::uint8_t q[4] = {b, g, r, 255};
        std::memcpy(&argb[static_cast<std::size_t>(i) * 4], a, 4);
        std::memcpy(&bgra[static_cast<std::size_t>(i) * 4], q, 4);
    }
    FIPSettings fromARGB;
    FIPSettings fromWords;
    JTAutoAdjustment::calcAutoAdjustSettingsForJT({argb.data(), w, h, Format::kARGB8}, fromARGB);
    JTAutoAdjustment::calcAutoAdjustSettingsForJT({bgra.data(), w, h, Format::kBGRA8}, fromWords);
    EXPECT_LT(fromARGB.m_cfColorAdjust.R, fromARGB.m_cfColorAdjust.B);
    EXPECT_EQ(fromARGB.m_cfColorAdjust.R, fromWords.m_cfColorAdjust.R);
    EXPECT_EQ(fromARGB.m_cfColorAdjust.B, fromWords.m_cfColorAdjust.B);
    EXPECT_EQ(fromARGB.m_fExposure, fromWords.m_fExposure);
    for (double v : {fromARGB.m_fExposure, fromARGB.m_fContrast, fromARGB.m_fBlackness, fromARGB.m_fHighlight})
        EXPECT_LE(std::fabs(v), 0.75) << "held at ±1.5 before halving";
}

TEST(JTAutoAdjustment, ImagesTooSmallForASampleAreNeutral)
{
    // A width of 31 or a height of 39 is enough to leave no sample, even when the other side is
    // large.
    for (const auto& [w, h] : {std::pair{31, 39}, std::pair{31, 100}, std::pair{100, 39}, std::pair{0, 0}})
    {
        // At least one pixel is allocated, so the 0 × 0 case still passes a valid pointer.
        const auto pixels = Uniform(std::max(w, 1), std::max(h, 1), 90);
        FIPSettings settings;
        // Starting away from neutral proves that the results are written: 0 for sliders, 1 for
        // gains.
        settings.m_fExposure = 1.0;
        settings.m_fSaturation = 1.0;
        settings.m_cfColorAdjust = FColorFloat{0.5, 0.6, 0.7};
        JTAutoAdjustment::calcAutoAdjustSettingsForJT({pixels.data(), w, h, Format::kARGB8}, settings);
        EXPECT_EQ(settings.m_fExposure, 0.0) << w << "x" << h;
        EXPECT_EQ(settings.m_fContrast, 0.0);
        EXPECT_EQ(settings.m_fBlackness, 0.0);
        EXPECT_EQ(settings.m_fHighlight, 0.0);
        EXPECT_EQ(settings.m_fSaturation, 0.0);
        EXPECT_EQ(settings.m_cfColorAdjust.R, 1.0);
        EXPECT_EQ(settings.m_cfColorAdjust.B, 1.0);
    }
    // 32 × 40 gives a single sample: its colour cell weighs nothing, so
    // everything stays neutral rather than divided by a weight of 0.
    const auto pixels = Uniform(32, 40, 200);
    FColorInt maxRGB;
    auto sub = JTAutoAdjustment::getSubImage({pixels.data(), 32, 40, Format::kARGB8}, maxRGB);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->pixmap.GetCols(), 1);
    EXPECT_EQ(sub->pixmap.GetRows(), 1);
    FIPSettings settings;
    settings.m_fExposure = 1.0;
    JTAutoAdjustment::calcAutoAdjustSettingsForJT({pixels.data(), 32, 40, Format::kARGB8}, settings);
    EXPECT_EQ(settings.m_fExposure, 0.0);
    EXPECT_EQ(settings.m_cfColorAdjust.G, 1.0);
}

TEST(JTAutoAdjustment, SmallHelpersFollowTheirRules)
{
    struct Case
    {
        double in;
        double out;
    };
    // Values are clamped to the limits and rounded to tenths, with halves going upward: -0.25
    // gives -0.2 and 0.05 gives 0.1. NaN becomes 0.
    for (const Case& c : {Case{2.0, 1.5}, Case{-1.74, -1.5}, Case{0.26, 0.3}, Case{0.24, 0.2}, Case{-0.25, -0.2},
                          Case{0.05, 0.1}, Case{NAN, 0.0}})
        EXPECT_DOUBLE_EQ(JTAutoAdjustment::clampSliderValue(c.in, -1.5, 1.5), c.out) << c.in;
    // The terms are 0.3 of red, 0.5 of green and 0.2 of blue.
    EXPECT_DOUBLE_EQ(JTAutoAdjustment::computeLuminance(FColorFloat{10, 20, 30}), 3 + 10 + 6);

    const auto* cube = FPixelProc2::GetCubeExpLUT();
    // Indices are rounded, then wrapped to 16 bits: -2.5 becomes -3 and reads entry 65533, while
    // 65539 reads entry 3.
    const double values[] = {2.5, -2.5, 65536.0 + 3.0, 1000.4};
    auto looked = JTAutoAdjustment::arrayLookup(*cube, values, 4);
    EXPECT_EQ(looked[0], (*cube)[3]) << "half away from zero";
    EXPECT_EQ(looked[1], (*cube)[-3 & 65535]);
    EXPECT_EQ(looked[2], (*cube)[3]) << "masked";
    EXPECT_EQ(looked[3], (*cube)[1000]);
}

TEST(JTAutoAdjustment, PercentileBinsNeverDecrease)
{
    // A lumpy distribution with empty stretches and a jump past several
    // criteria at once.
    std::vector<double> counts(632, 0.0);
    // The 542 counts accumulate to 1, 31, 531, 533 and 542, or shares of about 0.002, 0.057,
    // 0.980, 0.983 and 1.
    counts[3] = 1;
    counts[40] = 30;
    counts[41] = 500;
    counts[300] = 2;
    counts[631] = 9;
    std::vector<double> cdf(counts.size());
    double sum = 0;
    for (std::size_t i = 0; i < counts.size(); ++i)
        cdf[i] = (sum += counts[i]);
    // Dividing by the total makes the last entry exactly 1, so every criterion up to 1 is reached.
    for (double& v : cdf)
        v /= sum;
    std::size_t idx[FPixelProc2::kAutoPercentiles];
    FPixelProc2::AutoAdjustPercentiles(cdf.data(), cdf.size(), idx);
    for (int j = 1; j < FPixelProc2::kAutoPercentiles; ++j)
        EXPECT_LE(idx[j - 1], idx[j]) << j;
    // The single count in bin 3 is too small a share for the lowest criterion, which is met at bin
    // 40. The highest one lies beyond the 0.983 reached at bin 300, so it goes to the last bin.
    EXPECT_EQ(idx[0], 40u);
    EXPECT_EQ(idx[6], 631u);
}
} // namespace
