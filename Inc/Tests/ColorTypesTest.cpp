/*
 * Checks the arithmetic of the color types channel by channel, and the member order of the plain
 * value types. The integer cases fix the results where C++ leaves division undefined: a zero
 * divisor gives 0, and INT_MIN / -1 gives INT_MAX.
 */
#include "ColorTypes.h"

#include <gtest/gtest.h>

#include <climits>

TEST(ColorTypes, FloatDivision)
{
    FColorFloat c{3.0, 6.0, -9.0};
    EXPECT_EQ((c / 3.0), (FColorFloat{1.0, 2.0, -3.0}));
    EXPECT_EQ(c, (FColorFloat{3.0, 6.0, -9.0})) << "operator/ must not change its operand";
    c /= 2.0;
    EXPECT_EQ(c, (FColorFloat{1.5, 3.0, -4.5}));
}

TEST(ColorTypes, IntDivisionTruncatesTowardZero)
{
    struct Case
    {
        FColorInt n;
        FColorInt d;
        FColorInt expected;
    };
    // Each row holds numerator, divisor and expected result. In the first, -7 / 2 gives -3, not
    // the -4 of rounding down.
    const Case cases[] = {
        {{7, -7, 9}, {2, 2, 3}, {3, -3, 3}},
        {{-7, 7, 0}, {2, -2, 5}, {-3, -3, 0}},
        // Zero divisors and INT_MIN / -1 must not trap.
        {{5, -5, 0}, {0, 0, 0}, {0, 0, 0}},
        {{INT_MIN, INT_MIN, INT_MAX}, {-1, 1, -1}, {INT_MAX, INT_MIN, -INT_MAX}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.n / c.d, c.expected) << c.n.R << "," << c.n.G << "," << c.n.B;

    EXPECT_EQ((FColorInt{10, -10, 11} / 3), (FColorInt{3, -3, 3}));
    EXPECT_EQ((FColorInt{10, INT_MIN, 11} / 0), (FColorInt{0, 0, 0}));
    EXPECT_EQ((FColorInt{INT_MIN, 4, 0} / -1), (FColorInt{INT_MAX, -4, 0}));
}

TEST(ColorTypes, ValueTypesHoldTheirMembersInOrder)
{
    FRect r{1, 2, 3, 4};
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 4);
    FSize s{640, 480};
    EXPECT_EQ(s.m_h, 640);
    EXPECT_EQ(s.m_v, 480);
    FPoint p{-5, 7};
    EXPECT_EQ(p.m_x, -5);
    EXPECT_EQ(p.m_y, 7);
    EXPECT_EQ(FRect{}, (FRect{0, 0, 0, 0}));

    EXPECT_DOUBLE_EQ(cfWHITE_XYZ_D65.R, 0.3127);
    EXPECT_DOUBLE_EQ(cfWHITE_XYZ_D65.G, 0.3290);
    EXPECT_DOUBLE_EQ(cfWHITE_XYZ_D65.B, 0.3583);
    // The three values are chromaticity coordinates, which sum to 1: 1 - 0.3127 - 0.3290 = 0.3583.
    // The tolerance allows for rounding in the sum.
    EXPECT_NEAR(cfWHITE_XYZ_D65.R + cfWHITE_XYZ_D65.G + cfWHITE_XYZ_D65.B, 1.0, 1e-12);
}
