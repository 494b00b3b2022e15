// The process-wide tables: cube-exp and cube-root values at their bends, and
// the tanh tables' sizes, values, sharing and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FExceptionPixelProc2.h"
#include "GlobalLUTs.h"

namespace
{
using namespace FPixelProc2;

TEST(GlobalLUTsTest, CubeExpTableAtItsBends)
{
    const FLUTTemplate<short>* exp = GetCubeExpLUT();
    ASSERT_NE(exp, nullptr);
    EXPECT_EQ(exp->GetSize(), 65536u);
    EXPECT_EQ(exp->GetMask(), 65535u);
    EXPECT_FALSE(exp->m_bOwnsData);
    struct
    {
        int index;
        short value;
    } const cases[] = {{0, -98}, {818, 0}, {819, 0}, {4096, 4063}, {40960, 32767}, {61439, 32767}, {61440, 0}, {65535, 0}};
    for (const auto& c : cases)
        EXPECT_EQ((*exp)[c.index], c.value) << c.index;
    EXPECT_EQ((*exp)[-1], 0);  // a negative input reads the upper half
    // The line below 0.2 rises to 0.
    for (int i = 1; i <= 818; ++i)
        EXPECT_GE((*exp)[i], (*exp)[i - 1]);
}

TEST(GlobalLUTsTest, CubeRootTableAtItsBends)
{
    const FLUTTemplate<short>* root = GetCubeRootLUT();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetSize(), 65536u);
    EXPECT_EQ((*root)[0], 819);
    EXPECT_EQ((*root)[4096], 4107);
    EXPECT_EQ((*root)[65535], 811);
    EXPECT_EQ((*root)[-191], 1);  // 65345: the most negative input with a value
    for (int i = 61440; i <= 65344; ++i)
        ASSERT_EQ((*root)[i], 0) << i;
    // Large unsigned inputs keep the cube root.
    EXPECT_EQ((*root)[32768], static_cast<short>(std::trunc(std::pow(8.008, 1.0 / 3.0) * 4096.0 + 0.5)));
}

TEST(GlobalLUTsTest, CubeTablesInvertEachOtherAboveTheToe)
{
    const FLUTTemplate<short>& root = *GetCubeRootLUT();
    const FLUTTemplate<short>& exp = *GetCubeExpLUT();
    // One code of cube-exp rounding moves the cube root by its slope,
    // 1 / (3x²): about 8 codes at 0.2, under 1 from 0.6 on.
    for (int x = 819; x <= 8160; x += 7)
    {
        const double v = x / 4096.0;
        EXPECT_NEAR(root[exp[x]], x, 0.5 / (3 * v * v) + 1) << x;
    }
    EXPECT_EQ(GetCubeRootLUT(), &root);  // built once
}

TEST(GlobalLUTsTest, TanhTableOfLimitFourAndSlopeOne)
{
    const FCLUT* lut = GetTanhLUT(FColorFloat{4, 4, 4}, FColorFloat{1, 1, 1});
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->GetSize(), 512u);
    EXPECT_EQ(lut->GetMask(), 511u);
    EXPECT_FALSE(lut->m_bOwnsData);
    const struct
    {
        int k;
        short value;
    } values[] = {{0, 0}, {1, 1}, {2, 2}, {4, 3}, {8, 4}, {16, 3}, {32, 1}};
    for (const auto& v : values)
    {
        EXPECT_EQ(lut->Red(v.k), v.value) << v.k;
        EXPECT_EQ(lut->Green(-v.k), -v.value) << v.k;
    }
    for (int k = 50; k <= 255; ++k)
    {
        EXPECT_EQ(lut->Blue(k), 0) << k;
        EXPECT_EQ(lut->Blue(-k), 0) << k;
    }
    EXPECT_EQ(lut->m_pRed[504], -4);
    EXPECT_EQ(lut->m_pRed[256], lut->m_pRed[257]);  // entry −256 copies −255
}

TEST(GlobalLUTsTest, TanhTableSizeFollowsTheWidestWindow)
{
    // n = trunc(6.2853 × 4r) with r the largest limit/slope: 512 entries up
    // to n = 512, then the next power of two above n, at most 8192.
    struct
    {
        FColorFloat limit;
        FColorFloat slope;
        unsigned size;
    } const cases[] = {
        {{20, 1, 1}, {1, 1, 1}, 512},       // n 502
        {{21, 1, 1}, {1, 1, 1}, 1024},      // n 527
        {{1, 40.7, 1}, {1, 1, 1}, 1024},    // n 1023
        {{1, 1, 41}, {1, 1, 1}, 2048},      // n 1030
        {{100, 1, 1}, {1, 2, 2}, 4096},     // n 2514
        {{1000, 1, 1}, {1, 1, 1}, 8192},    // n 25141
        {{1e300, 1, 1}, {1e-300, 1, 1}, 8192},
        {{0, 0, 0}, {1, 1, 1}, 512},        // no positive limit
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetTanhLUT(c.limit, c.slope)->GetSize(), c.size) << c.limit.R << " " << c.limit.G << " " << c.limit.B;
}

TEST(GlobalLUTsTest, TanhChannelWithoutPositiveLimitIsZero)
{
    const FCLUT* lut = GetTanhLUT(FColorFloat{0, 4, -3}, FColorFloat{1, 1, 1});
    EXPECT_EQ(lut->GetSize(), 512u);
    for (unsigned k = 0; k < lut->GetSize(); ++k)
    {
        ASSERT_EQ(lut->m_pRed[k], 0) << k;
        ASSERT_EQ(lut->m_pBlue[k], 0) << k;
    }
    EXPECT_EQ(lut->Green(8), 4);
}

TEST(GlobalLUTsTest, TanhEntriesSaturateAtTheirRange)
{
    const FCLUT* lut = GetTanhLUT(FColorFloat{1e6, 1e6, 1e6}, FColorFloat{1e6, 1e6, 1e6});
    EXPECT_EQ(lut->Red(1), 32767);
    EXPECT_EQ(lut->Red(-1), -32767);
}

TEST(GlobalLUTsTest, EqualKeysShareOneTableAndAnyDifferenceMakesAnother)
{
    const FColorFloat limit{6, 7, 8};
    const FColorFloat slope{1, 1.5, 2};
    const FCLUT* first = GetTanhLUT(limit, slope);
    EXPECT_EQ(GetTanhLUT(limit, slope), first);
    const FColorFloat limits[] = {{6.0001, 7, 8}, {6, 7.0001, 8}, {6, 7, 8.0001}};
    for (const FColorFloat& other : limits)
        EXPECT_NE(GetTanhLUT(other, slope), first);
    const FColorFloat slopes[] = {{1.0001, 1.5, 2}, {1, 1.5001, 2}, {1, 1.5, 2.0001}};
    for (const FColorFloat& other : slopes)
        EXPECT_NE(GetTanhLUT(limit, other), first);
}

TEST(GlobalLUTsTest, TanhRefusesSlopesAndValuesItCannotUse)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        FColorFloat limit;
        FColorFloat slope;
    } refused[] = {
        {{4, 4, 4}, {0, 1, 1}},   {{4, 4, 4}, {1, -1, 1}}, {{4, 4, 4}, {1, 1, nan}},
        {{nan, 4, 4}, {1, 1, 1}}, {{4, inf, 4}, {1, 1, 1}}, {{4, 4, 4}, {inf, 1, 1}},
    };
    for (const auto& c : refused)
        EXPECT_THROW(GetTanhLUT(c.limit, c.slope), FExceptionPixelProc2);
    // The registry still answers afterwards.
    EXPECT_NE(GetTanhLUT(FColorFloat{4, 4, 4}, FColorFloat{1, 1, 1}), nullptr);
}
} // namespace
