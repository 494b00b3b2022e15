// Colour-matrix utilities: determinant and inverse, the refusal of singular
// matrices, and the built-in colour-space matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "FColorMatrixUtils.h"
#include "FExceptionPixelProc2.h"
#include "Support/FileTestSupport.h"

namespace
{
// Takes the elements row by row, as they are read on paper: k = 5, the argument f, goes to row 5 /
// 3 = 1 and column 5 % 3 = 2.
FColorMatrix Make(double a, double b, double c, double d, double e, double f, double g, double h, double i)
{
    FColorMatrix m;
    const double v[9] = {a, b, c, d, e, f, g, h, i};
    for (int k = 0; k < 9; ++k)
        m.m[k / 3][k % 3] = v[k];
    return m;
}

void ExpectNear(const FColorMatrix& a, const FColorMatrix& b, double tolerance)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
}

TEST(FColorMatrixUtilsTest, DeterminantAndInverse)
{
    // Expanded along the first row: 2 * (3*2 - 2*1) - 0 + 1 * (1*1 - 3*1) = 8 - 2 = 6. The matrix
    // is not symmetric, so an inverse left untransposed would show: element [0][1] has to be 1/6
    // and [1][0] has to be 0.
    const FColorMatrix m = Make(2, 0, 1, 1, 3, 2, 1, 1, 2);
    EXPECT_DOUBLE_EQ(FColorMatrixUtils::CalculateDeterminant(m), 6.0);
    const FColorMatrix inverse = FColorMatrixUtils::CalculateInverse(m);
    // The adjugate over the determinant.
    ExpectNear(inverse, Make(4.0 / 6, 1.0 / 6, -3.0 / 6, 0, 3.0 / 6, -3.0 / 6, -2.0 / 6, -2.0 / 6, 6.0 / 6), 1e-15);
    // Multiplied from both sides, with a wider tolerance than the direct comparison because the
    // products add rounding of their own.
    ExpectNear(m * inverse, FColorMatrix::Identity(), 1e-12);
    ExpectNear(inverse * m, FColorMatrix::Identity(), 1e-12);
    EXPECT_DOUBLE_EQ(FColorMatrixUtils::CalculateDeterminant(FColorMatrix::Diagonal(2, 3, 4)), 24.0);
}

TEST(FColorMatrixUtilsTest, SingularMatricesAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The last three cases have no usable determinant although no rows depend on each other: NaN
    // and infinity carry through, and 1e300 cubed overflows a double even though each element is
    // finite.
    const FColorMatrix singular[] = {
        FColorMatrix{},
        Make(1, 2, 3, 2, 4, 6, 0, 1, 5),       // two rows dependent
        FColorMatrix::Diagonal(1e-5, 1e-5, 1e-5),  // determinant 1e−15
        Make(nan, 0, 0, 0, 1, 0, 0, 0, 1),
        Make(inf, 0, 0, 0, 1, 0, 0, 0, 1),
        Make(1e300, 0, 0, 0, 1e300, 0, 0, 0, 1e300),
    };
    for (const FColorMatrix& m : singular)
    {
        // The query and the inversion have to agree: whatever IsInvertible rejects,
        // CalculateInverse must refuse by throwing.
        EXPECT_FALSE(FColorMatrixUtils::IsInvertible(m));
        try
        {
            FColorMatrixUtils::CalculateInverse(m);
            ADD_FAILURE() << "no exception";
        }
        catch (const FExceptionPixelProc2& e)
        {
            EXPECT_STREQ(e.Why(), "CalculateInverse: the matrix is singular");
        }
    }
    // Determinant 1e-12, still accepted. With 1e-15 refused above, the limit lies somewhere
    // between the two.
    EXPECT_TRUE(FColorMatrixUtils::IsInvertible(FColorMatrix::Diagonal(1e-4, 1e-4, 1e-4)));
}

TEST(FColorMatrixUtilsTest, ColorSpaceMatrices)
{
    const FColorMatrix srgb = FColorMatrixUtils::CreateColorSpaceWhitePoint(kColorSpaceSRGB, kWhitePointD65);
    EXPECT_DOUBLE_EQ(srgb.m[0][0], 3.241);
    EXPECT_DOUBLE_EQ(srgb.m[0][1], -1.5374);
    EXPECT_DOUBLE_EQ(srgb.m[0][2], -0.4986);
    // The LCD space shares the sRGB matrix under D65, compared exactly and not within a tolerance.
    EXPECT_EQ(FColorMatrixUtils::CreateColorSpaceWhitePoint(kColorSpaceLCD, kWhitePointD65), srgb);
    EXPECT_EQ(FColorMatrixUtils::CreateColorSpaceWhitePoint(kColorSpaceIdentity, kWhitePointD50),
              FColorMatrix::Identity());
    EXPECT_DOUBLE_EQ(
        FColorMatrixUtils::CreateColorSpaceWhitePoint(kColorSpaceROMMRGB, kWhitePointD50).m[2][2], 1.212);

    // Every matrix maps its white point to RGB (1, 1, 1): its inverse maps
    // (1, 1, 1) back to the white point's XYZ. A mistyped entry breaks this.
    const FColorFloat d50{0.9642, 1.0, 0.8249};
    const FColorFloat d65{0.9505, 1.0, 1.0888};
    // Walks the enumerators by number, so each value from kColorSpaceLCD to kColorSpaceROMMRGB
    // needs a matrix for both white points. One without would throw and end the test.
    for (int space = kColorSpaceLCD; space <= kColorSpaceROMMRGB; ++space)
        for (const FWhitePoint white : {kWhitePointD50, kWhitePointD65})
        {
            const FColorMatrix m = FColorMatrixUtils::CreateColorSpaceWhitePoint(FColorSpace(space), white);
            // Multiplying by (1, 1, 1) sums each row of the inverse. The result is an XYZ value
            // carried in the R, G and B fields.
            const FColorFloat xyz = FColorMatrixUtils::CalculateInverse(m) * FColorFloat{1, 1, 1};
            const FColorFloat& expected = white == kWhitePointD50 ? d50 : d65;
            // The tolerance allows for matrix entries rounded to a few digits, yet is far smaller
            // than the gap between the white points, whose Z values are 0.8249 and 1.0888.
            EXPECT_NEAR(xyz.R, expected.R, 0.006) << space << " " << white;
            EXPECT_NEAR(xyz.G, expected.G, 0.006) << space << " " << white;
            EXPECT_NEAR(xyz.B, expected.B, 0.006) << space << " " << white;
        }
}

TEST(FColorMatrixUtilsTest, UnknownColorSpacesAndWhitePointsThrowTheirTexts)
{
    // Returns the text of the exception the call throws, so each line below checks the refusal and
    // its wording together.
    const auto why = [](FColorSpace space, FWhitePoint white) {
        return lvtest::WhyOf<FException>([&] { FColorMatrixUtils::CreateColorSpaceWhitePoint(space, white); });
    };
    // RIMM linear and XYZ are named colour spaces without a matrix here, and they get the same
    // answer as the number -1, which names none.
    EXPECT_EQ(why(kColorSpaceRIMMLinear, kWhitePointD50), "CreateColorSpaceWhitePoint(): Unknown Color Space");
    EXPECT_EQ(why(kColorSpaceXYZ, kWhitePointD65), "CreateColorSpaceWhitePoint(): Unknown Color Space");
    EXPECT_EQ(why(FColorSpace(-1), kWhitePointD65), "CreateColorSpaceWhitePoint(): Unknown Color Space");
    // The space is a known one in these two calls, so the refusal can only come from the white
    // point, which lies above the valid values in one and below them in the other.
    EXPECT_EQ(why(kColorSpaceSRGB, FWhitePoint(2)), "CreateColorSpaceWhitePoint(): Unknown PCS white point");
    EXPECT_EQ(why(kColorSpaceSRGB, FWhitePoint(-1)), "CreateColorSpaceWhitePoint(): Unknown PCS white point");
}
} // namespace
