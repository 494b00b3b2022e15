#include "FMatrixShaper8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "LCMSTransform.h"

namespace
{
using FPixelProc2::FMatrixShaper8;

// Every 8-bit colour through both roads, 256 greens at a time.
void ExpectSameAsLittleCMS(FColorSpace in, FColorSpace out, int step, bool mayRefuse = false)
{
    const FMatrixShaper8* shaper = FMatrixShaper8::Get(in, out);
    if (mayRefuse && shaper == nullptr)
        return;
    ASSERT_NE(shaper, nullptr) << in << " to " << out;
    ASSERT_GT(step, 0);
    const cmsHTRANSFORM transform = FPixelProc2::GetLCMSTransform(in, TYPE_ARGB_8, out, TYPE_ARGB_8);
    ASSERT_NE(transform, nullptr);
    std::vector<std::uint8_t> row(256 * 4), expected(256 * 4);
    std::vector<std::uint32_t> words(256);
    int differences = 0;
    for (int r = 0; r < 256; r += step)
        for (int b = 0; b < 256; b += step)
        {
            for (int g = 0; g < 256; ++g)
            {
                // Alpha varies too: it is carried over as it is.
                row[g * 4] = static_cast<std::uint8_t>(r ^ b ^ g);
                row[g * 4 + 1] = static_cast<std::uint8_t>(r);
                row[g * 4 + 2] = static_cast<std::uint8_t>(g);
                row[g * 4 + 3] = static_cast<std::uint8_t>(b);
            }
            cmsDoTransform(transform, row.data(), expected.data(), 256);
            shaper->ARGBRowToWords(row.data(), 256, words.data());
            for (int g = 0; g < 256; ++g)
            {
                const std::uint32_t want = (std::uint32_t{row[g * 4]} << 24) |
                                           (std::uint32_t{expected[g * 4 + 1]} << 16) |
                                           (std::uint32_t{expected[g * 4 + 2]} << 8) | expected[g * 4 + 3];
                if (words[g] != want && ++differences <= 5)
                    ADD_FAILURE() << in << " to " << out << ": (" << r << ", " << g << ", " << b << ") gives "
                                  << std::hex << words[g] << " instead of " << want;
            }
        }
    EXPECT_EQ(differences, 0);
}

TEST(FMatrixShaper8, EveryColourAsLittleCMSConvertsIt)
{
    // The screen's conversion every colour; its way back (sRGB's curve is a
    // table) and other pairs on a grid of reds and blues.
    ExpectSameAsLittleCMS(kColorSpaceAppleRGB, kColorSpaceSRGB, 1);
    ExpectSameAsLittleCMS(kColorSpaceSRGB, kColorSpaceAppleRGB, 5);
    ExpectSameAsLittleCMS(kColorSpaceAdobeRGB, kColorSpaceSRGB, 5);
    ExpectSameAsLittleCMS(kColorSpaceSRGB, kColorSpaceColorMatchRGB, 5);
    // Wide gamuts to sRGB may need coefficients beyond the fixed point's
    // range: refused then, the same when served.
    ExpectSameAsLittleCMS(kColorSpaceROMMRGB, kColorSpaceSRGB, 5, true);
    ExpectSameAsLittleCMS(kColorSpaceRIMMLinear, kColorSpaceSRGB, 5, true);
}

TEST(FMatrixShaper8, PairsItCannotServeAreRefused)
{
    // XYZ has no profile: the caller keeps Little CMS's answer (none).
    EXPECT_EQ(FMatrixShaper8::Get(kColorSpaceXYZ, kColorSpaceSRGB), nullptr);
    EXPECT_EQ(FMatrixShaper8::Get(kColorSpaceSRGB, kColorSpaceXYZ), nullptr);
    // The same pair twice is the same conversion.
    EXPECT_EQ(FMatrixShaper8::Get(kColorSpaceAppleRGB, kColorSpaceSRGB),
              FMatrixShaper8::Get(kColorSpaceAppleRGB, kColorSpaceSRGB));
}
} // namespace
