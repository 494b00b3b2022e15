#include "FMatrixShaper16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "FGlobalTransformClass.h"
#include "FMatrixShaper16Eights.h"
#include "PixelSimd.h"

#if LV_PIXEL_AVX2
#include <immintrin.h>
#endif

namespace
{
using FPixelProc2::FMatrixShaper16;

// Codes from every part of the range, dark ones most: each channel runs
// through a square law, and the three channels through different steps.
std::vector<std::uint16_t> Codes()
{
    std::vector<std::uint16_t> codes;
    for (int r = 0; r <= 40; ++r)
        for (int g = 0; g <= 40; ++g)
            for (int b = 0; b <= 40; b += 3)
                for (int v : {r, g, b})
                    codes.push_back(static_cast<std::uint16_t>(std::min(65535, v * v * 41)));
    return codes;
}

// The largest difference, in levels of 255, between the shaper's 16-bit,
// 8-bit and ARGB rows and Little CMS's unoptimised floating-point
// conversion of the same codes.
TEST(FMatrixShaper16, WithinHalfALevelOfLittleCMSUnoptimisedConversion)
{
    const std::vector<std::uint16_t> codes = Codes();
    const int count = static_cast<int>(codes.size() / 3);
    FGlobalTransformClass& registry = FGlobalTransformClass::Instance();
    const FColorSpace spaces[] = {kColorSpaceROMMRGB, kColorSpaceSRGB, kColorSpaceAdobeRGB, kColorSpaceAppleRGB,
                                  kColorSpaceColorMatchRGB, kColorSpaceRIMMLinear};
    for (FColorSpace in : spaces)
        for (FColorSpace out : {kColorSpaceSRGB, kColorSpaceAdobeRGB, kColorSpaceROMMRGB})
        {
            SCOPED_TRACE(testing::Message() << in << " to " << out);
            const FMatrixShaper16* shaper = FMatrixShaper16::Get(in, out);
            ASSERT_NE(shaper, nullptr);
            cmsHTRANSFORM exact = cmsCreateTransform(registry.GetProfile(in), TYPE_RGB_16, registry.GetProfile(out),
                                                     TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
            ASSERT_NE(exact, nullptr);
            std::vector<double> expected(codes.size());
            cmsDoTransform(exact, codes.data(), expected.data(), static_cast<cmsUInt32Number>(count));
            cmsDeleteTransform(exact);

            std::vector<std::uint16_t> rgb16(codes.size());
            std::vector<std::uint8_t> rgb8(codes.size()), argb(std::size_t(count) * 4);
            shaper->RowTo16(codes.data(), count, rgb16.data());
            shaper->RowTo8(codes.data(), count, rgb8.data());
            shaper->RowToARGB(codes.data(), count, argb.data());
            double worst16 = 0.0, worst8 = 0.0;
            for (int i = 0; i < count; ++i)
            {
                ASSERT_EQ(argb[4 * i], 255) << i;
                for (int c = 0; c < 3; ++c)
                {
                    const double want = std::clamp(expected[3 * i + c], 0.0, 1.0) * 255.0;
                    worst16 = std::max(worst16, std::abs(rgb16[3 * i + c] / 257.0 - want));
                    worst8 = std::max(worst8, std::abs(rgb8[3 * i + c] - want));
                    ASSERT_EQ(argb[4 * i + 1 + c], rgb8[3 * i + c]) << i;
                }
            }
            EXPECT_LE(worst16, 0.1);
            EXPECT_LE(worst8, 0.55);
        }
}

TEST(FMatrixShaper16, VectorFormGivesTheScalarBytes)
{
    // The 8-bit rows run eight pixels at a time where the processor has
    // AVX2: the same bytes as pixel by pixel, for rows that leave no pixel,
    // a few or seven after the last eight, starting anywhere in the codes
    // (dark ones, which read the darkest steps' table, and the brightest).
    std::vector<std::uint16_t> codes = Codes();
    for (std::uint16_t v : {0, 1, 2, 255, 256, 32767, 32768, 65534, 65535})
        codes.insert(codes.end(), {v, std::uint16_t(65535 - v), v});
    const int count = static_cast<int>(codes.size() / 3);
    for (FColorSpace in : {kColorSpaceROMMRGB, kColorSpaceRIMMLinear, kColorSpaceAppleRGB})
        for (FColorSpace out : {kColorSpaceSRGB, kColorSpaceAdobeRGB})
        {
            const FMatrixShaper16* shaper = FMatrixShaper16::Get(in, out);
            ASSERT_NE(shaper, nullptr);
            for (int columns : {1, 7, 8, 9, 23, count})
                for (int first : {0, 5, count - columns})
                {
                    SCOPED_TRACE(testing::Message() << in << " to " << out << ", " << columns << " from " << first);
                    const std::uint16_t* row = codes.data() + 3 * first;
                    std::vector<std::uint8_t> scalar(std::size_t(columns) * 3), vector(scalar.size());
                    const bool allowed = FPixelProc2::SetAvx2KernelsAllowed(false);
                    shaper->RowTo8(row, columns, scalar.data());
                    FPixelProc2::SetAvx2KernelsAllowed(true);
                    shaper->RowTo8(row, columns, vector.data());
                    FPixelProc2::SetAvx2KernelsAllowed(allowed);
                    ASSERT_EQ(vector, scalar);
                }
        }
}

#if LV_PIXEL_AVX2
// The bytes of the matrix's products eight at a time, which read one byte a
// step of the output curve's tables where the step gives one byte, against
// ByteOf: products at both ends of every step of the whole table and of the
// darkest values' table, just inside them and at random between, and
// values the curves limit (below 0, above 1, NaN, infinities).
LV_TARGET_AVX2 void EightTo8(const FMatrixShaper16& shaper, const float (&lanes)[3][8], std::uint8_t* out)
{
    const __m256 mixed[3] = {_mm256_loadu_ps(lanes[0]), _mm256_loadu_ps(lanes[1]), _mm256_loadu_ps(lanes[2])};
    shaper.MixedEightTo8(mixed, out);
}

TEST(FMatrixShaper16, EightProductsGiveTheBytesOfEachProduct)
{
    if (!FPixelProc2::UseAvx2Kernels())
        GTEST_SKIP() << "no AVX2";
    std::vector<float> values = {-1.0f, -0.0f, 0.0f, 1.0f, 1.5f, std::nanf(""), INFINITY, -INFINITY};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> within(0.0f, 1.0f);
    for (const float scale : {65536.0f, 16777216.0f})
        for (int step = 0; step < 65536; ++step)
        {
            const float first = float(step) / scale, next = float(step + 1) / scale;
            values.insert(values.end(), {first, std::nextafter(first, 1.0f), std::nextafter(next, 0.0f),
                                         first + within(random) * (next - first)});
        }
    while (values.size() % 8 != 0)
        values.push_back(0.5f);
    for (FColorSpace in : {kColorSpaceROMMRGB, kColorSpaceRIMMLinear})
        for (FColorSpace out : {kColorSpaceSRGB, kColorSpaceAdobeRGB, kColorSpaceROMMRGB})
        {
            SCOPED_TRACE(testing::Message() << in << " to " << out);
            const FMatrixShaper16* shaper = FMatrixShaper16::Get(in, out);
            ASSERT_NE(shaper, nullptr);
            int wrong = 0;
            for (std::size_t i = 0; i < values.size(); i += 8)
            {
                // Each channel takes the values in another order.
                float lanes[3][8];
                for (int c = 0; c < 3; ++c)
                    for (int k = 0; k < 8; ++k)
                        lanes[c][k] = values[i + std::size_t((k + 3 * c) % 8)];
                std::uint8_t bytes[24];
                EightTo8(*shaper, lanes, bytes);
                for (int k = 0; k < 8; ++k)
                    for (int c = 0; c < 3; ++c)
                        if (bytes[3 * k + c] != shaper->ByteOf(c, lanes[c][k]) && ++wrong <= 5)
                            ADD_FAILURE() << "channel " << c << ", product " << lanes[c][k] << ": "
                                          << int(bytes[3 * k + c]) << " against " << int(shaper->ByteOf(c, lanes[c][k]));
            }
            EXPECT_EQ(wrong, 0);
        }
}
#endif

TEST(FMatrixShaper16, PairsItCannotServeAreRefused)
{
    // XYZ has no profile: the caller keeps Little CMS's answer (none).
    EXPECT_EQ(FMatrixShaper16::Get(kColorSpaceXYZ, kColorSpaceSRGB), nullptr);
    EXPECT_EQ(FMatrixShaper16::Get(kColorSpaceSRGB, kColorSpaceXYZ), nullptr);
    EXPECT_EQ(FMatrixShaper16::Get(kColorSpaceROMMRGB, kColorSpaceSRGB),
              FMatrixShaper16::Get(kColorSpaceROMMRGB, kColorSpaceSRGB));
}
} // namespace
