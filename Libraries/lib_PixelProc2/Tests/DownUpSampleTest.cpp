// Reduction by 2 and 4 into float images and enlargement back: gains of the
// taps, the edge rules, the sample grid and the sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "DownUpSample.h"
#include "FExceptionPixelProc2.h"
#include "Support/TestImages.h"

namespace
{
using namespace FPixelProc2;
using lvtest::Px;
using lvtest::TestImage;
using FloatImage = TestImage<FPixelClassFlt32RGB>;

FPixelClassFlt32RGB Pf(float r, float g, float b)
{
    return FPixelClassFlt32RGB{r, g, b};
}

// With the default tolerance of 0 each channel must match exactly, and a NaN channel fails at any
// tolerance. The exact form suits expected values that a float holds without rounding.
void ExpectPixel(const FPixelClassFlt32RGB& p, float r, float g, float b, float tolerance = 0.0f)
{
    EXPECT_NEAR(p.R, r, tolerance);
    EXPECT_NEAR(p.G, g, tolerance);
    EXPECT_NEAR(p.B, b, tolerance);
}

// The reduction of a line in double precision, straight from the taps and
// the edge rule: indices below 0 read x[0], from f·n on x[f·n − 1].
std::vector<double> ReduceLineReference(const std::vector<double>& x, int f)
{
    // The taps by 2 sum to exactly 1, so a flat line keeps its level. Those by 4 sum to 1.0004, a
    // small gain that the tests expect rather than correct.
    static const double taps2[] = {0.125, 0.375, 0.375, 0.125};
    static const double taps4[] = {0.0313, 0.0938, 0.1563, 0.2188, 0.2188, 0.1563, 0.0938, 0.0313};
    // The division drops the remainder: 11 samples by 2 give n = 5, and sample 10 is never read. A
    // line shorter than f gives n = 0 and an empty result, so the clamp below never sees an upper
    // bound under its lower one.
    const int n = static_cast<int>(x.size()) / f;
    std::vector<double> y(n);
    for (int j = 0; j < n; ++j)
        for (int t = 0; t < 2 * f; ++t)
        {
            // The 2·f taps straddle the block of f samples, reaching f/2 beyond it on each side.
            // For f = 4 and j = 0 the raw indices run from -2 to 5; -2 and -1 become 0, so x[0] is
            // weighted 0.0313 + 0.0938 + 0.1563 = 0.2814.
            const int i = std::clamp(f * j - f / 2 + t, 0, f * n - 1);
            y[j] += (f == 2 ? taps2[t] : taps4[t]) * x[i];
        }
    return y;
}

TEST(DownUpSampleTest, ConstantImageKeepsItsLevelByTwoAndGainsTheTapSumByFour)
{
    TestImage<FPixelClass48SRGB> src(13, 11, Px(1000, -2000, 32000));
    // 13 x 11 halves to 6 x 5. The fill of -1 matches no expected channel, so a pixel left
    // unwritten fails the check.
    FloatImage half(6, 5, Pf(-1, -1, -1));
    DownSample2(half.Pixmap(), src.Pixmap());
    for (const FPixelClassFlt32RGB& p : half.Pixels())
        ExpectPixel(p, 1000.0f, -2000.0f, 32000.0f);

    FloatImage quarter(3, 2, Pf(-1, -1, -1));
    DownSample4(quarter.Pixmap(), src.Pixmap());
    for (const FPixelClassFlt32RGB& p : quarter.Pixels())
    {
        // The gain applies once across and once down: 1.0004 · 1.0004 is about 1.0008. A level of
        // 32000 therefore comes out near 32025.6, above what entered, which is why the ratio is
        // tested and not the level.
        EXPECT_NEAR(p.R / 1000.0, 1.0008, 1e-4);
        EXPECT_NEAR(p.G / -2000.0, 1.0008, 1e-4);
        EXPECT_NEAR(p.B / 32000.0, 1.0008, 1e-4);
    }
}

TEST(DownUpSampleTest, FiveByFiveReducesByTwoToTwoByTwoWithoutReadingTheFifthRowOrColumn)
{
    // A horizontal ramp 0, 100, 200, 300 and a wild fifth column and row.
    TestImage<FPixelClass48SRGB> src(5, 5);
    // The wild values are large enough that even one tap of 0.125 on them would move a result by
    // thousands.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            src.At(x, y) = (x == 4 || y == 4) ? Px(32000, -32000, 12345) : Px(100 * x, 0, 7);
    FloatImage dst(2, 2);
    DownSample2(dst.Pixmap(), src.Pixmap());
    // y[0] = 0.375·(0 + 100) + 0.125·(0 + 200); y[1] = 0.375·(200 + 300) +
    // 0.125·(100 + 300), index 4 reading index 3.
    for (int y = 0; y < 2; ++y)
    {
        // Green and blue are constant over the covered 4 x 4 pixels, so they keep 0 and 7 unless
        // the fifth row or column leaks in.
        ExpectPixel(dst.At(0, y), 62.5f, 0.0f, 7.0f);
        ExpectPixel(dst.At(1, y), 237.5f, 0.0f, 7.0f);
    }
}

TEST(DownUpSampleTest, ReductionsFollowTheTapsAndTheEdgeRuleInBothDirections)
{
    for (const int f : {2, 4})
    {
        // Odd sizes leave uncovered columns and rows; 23 rows give the
        // bands more than one row each.
        const int cols = 4 * f + 3, rows = 23;
        // By 2 the source is 11 x 23 and reduces to 5 x 11; by 4 it is 19 x 23 and reduces to 4 x
        // 5, leaving three columns and three rows uncovered.
        TestImage<FPixelClass48SRGB> src(cols, rows);
        lvtest::FillRandom(src, -3000, 30000, 5);
        FloatImage dst(cols / f, rows / f);
        if (f == 2)
            DownSample2(dst.Pixmap(), src.Pixmap());
        else
            DownSample4(dst.Pixmap(), src.Pixmap());

        for (int c = 0; c < 3; ++c)
        {
            // Rows first, then columns.
            std::vector<std::vector<double>> rowsReduced;
            // All source rows are reduced here, the uncovered ones too; the column step then
            // ignores those, because its own clamp stops at f·(rows / f) - 1.
            for (int y = 0; y < rows; ++y)
            {
                std::vector<double> line;
                for (int x = 0; x < cols; ++x)
                {
                    const FPixelClass48SRGB& p = src.At(x, y);
                    line.push_back(c == 0 ? p.R : c == 1 ? p.G : p.B);
                }
                rowsReduced.push_back(ReduceLineReference(line, f));
            }
            for (int x = 0; x < cols / f; ++x)
            {
                std::vector<double> column;
                for (int y = 0; y < rows; ++y)
                    column.push_back(rowsReduced[y][x]);
                const std::vector<double> expected = ReduceLineReference(column, f);
                for (int y = 0; y < rows / f; ++y)
                {
                    const FPixelClassFlt32RGB& p = dst.At(x, y);
                    const float got = c == 0 ? p.R : c == 1 ? p.G : p.B;
                    // The reference is in double and the result in float, where neighbouring
                    // values near 30000 lie about 0.002 apart; 0.02 leaves room for several such
                    // roundings.
                    ASSERT_NEAR(got, expected[y], 0.02) << "f " << f << " x " << x << " y " << y << " c " << c;
                }
            }
        }
    }
}

TEST(DownUpSampleTest, OnePixelEnlargesToTwoOrFourCopies)
{
    // With a single source pixel there is no second centre to blend with, so the edge rule alone
    // decides every output pixel.
    FloatImage one(1, 1, Pf(5.5f, -6.0f, 7.0f));
    FloatImage two(2, 2);
    UpSample2(two.Pixmap(), one.Pixmap());
    for (const FPixelClassFlt32RGB& p : two.Pixels())
        ExpectPixel(p, 5.5f, -6.0f, 7.0f);
    FloatImage four(4, 4);
    UpSample4(four.Pixmap(), one.Pixmap());
    for (const FPixelClassFlt32RGB& p : four.Pixels())
        ExpectPixel(p, 5.5f, -6.0f, 7.0f);
}

TEST(DownUpSampleTest, EnlargementInterpolatesBetweenTheCentresInBothDirections)
{
    // (0, 8) across, and the same down a column.
    FloatImage across(2, 1);
    across.At(0, 0) = Pf(0, 0, 0);
    across.At(1, 0) = Pf(8, 16, -8);
    FloatImage down(1, 2);
    down.At(0, 0) = Pf(0, 0, 0);
    down.At(0, 1) = Pf(8, 16, -8);

    const struct
    {
        int f;
        // Output position p lies at (p + 0.5) / f - 0.5 in source pixels, clamped to 0 .. 1. For f
        // = 4, p = 2 gives 2.5 / 4 - 0.5 = 0.125, while p = 0 and p = 1 fall before the first
        // centre and give 0.
        std::vector<float> weights;  // of the second pixel, per output position
    } cases[] = {{2, {0.0f, 0.25f, 0.75f, 1.0f}},
                 {4, {0.0f, 0.0f, 0.125f, 0.375f, 0.625f, 0.875f, 1.0f, 1.0f}}};
    for (const auto& c : cases)
    {
        const int size = 2 * c.f;
        FloatImage wide(size, c.f);
        FloatImage tall(c.f, size);
        if (c.f == 2)
        {
            UpSample2(wide.Pixmap(), across.Pixmap());
            UpSample2(tall.Pixmap(), down.Pixmap());
        }
        else
        {
            UpSample4(wide.Pixmap(), across.Pixmap());
            UpSample4(tall.Pixmap(), down.Pixmap());
        }
        for (int p = 0; p < size; ++p)
        {
            const float w = c.weights[p];
            for (int q = 0; q < c.f; ++q)
            {
                // The first pixel is 0, so the blend is just the second pixel times w. The weights
                // are multiples of 1/8, which keeps the products exact and allows the zero
                // tolerance.
                ExpectPixel(wide.At(p, q), 8 * w, 16 * w, -8 * w);
                ExpectPixel(tall.At(q, p), 8 * w, 16 * w, -8 * w);
            }
        }
    }
    // The first row of an enlargement by 2 is the interpolated first row.
    FloatImage wide(4, 2);
    UpSample2(wide.Pixmap(), across.Pixmap());
    EXPECT_EQ(wide.At(0, 0).R, 0.0f);
    EXPECT_EQ(wide.At(1, 0).R, 2.0f);
    EXPECT_EQ(wide.At(2, 0).R, 6.0f);
    EXPECT_EQ(wide.At(3, 0).R, 8.0f);
}

TEST(DownUpSampleTest, ReducedAndEnlargedImageHasItsFullSizeWithTheEdgesRepeated)
{
    for (const int f : {2, 4})
    {
        // By 2 this is 13 x 11 and by 4 it is 27 x 21; both reduce to 6 x 5 and leave a remainder
        // in each direction that the enlargement has to fill.
        const int cols = 6 * f + f - 1, rows = 5 * f + 1;
        TestImage<FPixelClass48SRGB> src(cols, rows);
        lvtest::FillRandom(src, 0, 20000, 9);
        FloatImage reduced(cols / f, rows / f);
        // NaN marks pixels not yet written; a finite fill could pass for a real result.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        FloatImage back(cols, rows, Pf(nan, nan, nan));
        if (f == 2)
        {
            DownSample2(reduced.Pixmap(), src.Pixmap());
            UpSample2(back.Pixmap(), reduced.Pixmap());
        }
        else
        {
            DownSample4(reduced.Pixmap(), src.Pixmap());
            UpSample4(back.Pixmap(), reduced.Pixmap());
        }
        for (const FPixelClassFlt32RGB& p : back.Pixels())
            ASSERT_FALSE(std::isnan(p.R) || std::isnan(p.G) || std::isnan(p.B));
        const int n = cols / f, m = rows / f;
        // Corners and the uncovered columns and rows repeat the corner pixels.
        for (int y : {0, f / 2 - 1})
            for (int x : {0, f / 2 - 1})
                ExpectPixel(back.At(x, y), reduced.At(0, 0).R, reduced.At(0, 0).G, reduced.At(0, 0).B);
        // The range starts after the last source centre and runs through the remainder. For f = 4,
        // n = 6 and m = 5 it covers columns 22 to 26 and rows 18 to 20.
        for (int y = f * m - f / 2; y < rows; ++y)
            for (int x = f * n - f / 2; x < cols; ++x)
                ExpectPixel(back.At(x, y), reduced.At(n - 1, m - 1).R, reduced.At(n - 1, m - 1).G,
                            reduced.At(n - 1, m - 1).B);
    }
}

TEST(DownUpSampleTest, SizesThatDoNotFitAreRefused)
{
    TestImage<FPixelClass48SRGB> src(9, 9);
    // A 9 x 9 source needs 4 x 4 by 2, and 2 x 2 by 4, so the same 4 x 4 image is refused by one
    // reduction and accepted by the other.
    FloatImage wrong(5, 4), right(4, 4), full(9, 9), empty(0, 0);
    EXPECT_THROW(DownSample2(wrong.Pixmap(), src.Pixmap()), FExceptionPixelProc2);
    EXPECT_THROW(DownSample4(right.Pixmap(), src.Pixmap()), FExceptionPixelProc2);
    EXPECT_THROW(CopyImage(right.Pixmap(), src.Pixmap()), FExceptionPixelProc2);
    EXPECT_THROW(DownSample2(nullptr, src.Pixmap()), FExceptionPixelProc2);
    EXPECT_THROW(UpSample2(full.Pixmap(), empty.Pixmap()), FExceptionPixelProc2);
    EXPECT_THROW(UpSample4(full.Pixmap(), nullptr), FExceptionPixelProc2);
    EXPECT_NO_THROW(DownSample2(right.Pixmap(), src.Pixmap()));

    // A source smaller than the factor reduces to nothing.
    TestImage<FPixelClass48SRGB> tiny(3, 3);
    // 3 / 4 is 0 in both directions, so an empty destination is the matching size and not an
    // error.
    FloatImage none(0, 0);
    EXPECT_NO_THROW(DownSample4(none.Pixmap(), tiny.Pixmap()));
}

TEST(DownUpSampleTest, CopyImageConvertsEveryChannel)
{
    TestImage<FPixelClass48SRGB> src(3, 2);
    // A float holds each 16-bit integer exactly, so the copy is compared without tolerance,
    // negative values included, and any scaling or offset would show.
    lvtest::FillRandom(src, -32768, 32767, 4);
    FloatImage dst(3, 2);
    CopyImage(dst.Pixmap(), src.Pixmap());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            ExpectPixel(dst.At(x, y), src.At(x, y).R, src.At(x, y).G, src.At(x, y).B);
}
} // namespace
