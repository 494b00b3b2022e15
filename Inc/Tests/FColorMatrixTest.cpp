/*
 * Checks the layout and product order of FColorMatrix, and the numeric codes of the color space
 * and white point types.
 */
#include "FColorMatrix.h"
#include "FColorSpace.h"

#include <gtest/gtest.h>

TEST(FColorMatrix, ProductsAreRowMajor)
{
    FColorMatrix a;
    double v = 1.0;
    for (auto& row : a.m)
        for (double& x : row)
            x = v++;
    // Row-major: a maps (1, 0, 0) to its first column.
    EXPECT_EQ((a * FColorFloat{1.0, 0.0, 0.0}), (FColorFloat{1.0, 4.0, 7.0}));
    EXPECT_EQ(a * FColorMatrix::Identity(), a);
    EXPECT_EQ(FColorMatrix::Identity() * a, a);
    const FColorMatrix d = FColorMatrix::Diagonal(2.0, 3.0, 4.0);
    const FColorMatrix ad = a * d;  // scales the columns
    // Row 0 of a is 1, 2, 3 and row 2 ends in 9, so the results are 1 * 2 = 2, 2 * 3 = 6 and 9 * 4
    // = 36.
    EXPECT_EQ(ad[0][0], 2.0);
    EXPECT_EQ(ad[0][1], 6.0);
    EXPECT_EQ(ad[2][2], 36.0);
    EXPECT_EQ((ad * FColorFloat{1.0, 1.0, 1.0}), (a * (d * FColorFloat{1.0, 1.0, 1.0})));
}

TEST(FColorMatrix, CodesAre32Bit)
{
    static_assert(sizeof(FColorSpace) == 4 && sizeof(FWhitePoint) == 4);
    EXPECT_EQ(kColorSpaceAppleRGB, 4);
    EXPECT_EQ(kColorSpaceXYZ, 13);
    EXPECT_EQ(kWhitePointD65, 1);
}
