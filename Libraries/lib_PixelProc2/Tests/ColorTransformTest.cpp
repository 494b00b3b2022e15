// The camera-to-RIMM matrix and the fixed-point colour transform of a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "ColorTransform.h"
#include "FColorMatrixUtils.h"
#include "GlobalLUTs.h"
#include "PixelSimd.h"
#include "Support/TestImages.h"

namespace
{
using namespace FPixelProc2;
using lvtest::Px;

// A camera-to-XYZ matrix whose product with the ROMM D65 matrix is `p`.
FColorMatrix CameraFor(const FColorMatrix& p)
{
    return FColorMatrixUtils::CalculateInverse(
               FColorMatrixUtils::CreateColorSpaceWhitePoint(kColorSpaceROMMRGB, kWhitePointD65)) *
           p;
}

TEST(ColorTransformTest, Cam2RimmMapsTheNeutralToEqualChannelsForAnyMixing)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> entry(0.05, 1.0), tint(0.3, 1.0);
    for (int i = 0; i < 50; ++i)
    {
        // Diagonally dominant: P·n stays above a quarter of its weighted sum.
        FColorMatrix p;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                p.m[r][c] = r == c ? 2.0 + entry(rng) : 0.2 * entry(rng);
        const FColorFloat n{tint(rng), tint(rng), tint(rng)};
        for (const double b : {-0.2, 0.0, 0.15, 0.5})
        {
            const FColorFloat out = CalculateCAM2RIMMMatrix(CameraFor(p), n, 1.7, b) * n;
            EXPECT_NEAR(out.R, out.G, 1e-9 * std::fabs(out.G));
            EXPECT_NEAR(out.B, out.G, 1e-9 * std::fabs(out.G));
            // The common value is a·L, L the weighted sum of P·n.
            const FColorFloat pn = p * n;
            EXPECT_NEAR(out.G, 1.7 * (0.3 * pn.R + 0.55 * pn.G + 0.15 * pn.B), 1e-9);
        }
    }
}

TEST(ColorTransformTest, Cam2RimmRaisesAWeakChannelToAQuarterOfTheLevel)
{
    // P = identity, n = (1, 1, 0.01): L0 = 0.8515, blue raised to L0/4.
    const FColorFloat n{1, 1, 0.01};
    const FColorFloat out = CalculateCAM2RIMMMatrix(CameraFor(FColorMatrix::Identity()), n, 1.0, 0.0) * n;
    const double l0 = 0.3 + 0.55 + 0.15 * 0.01;
    const double l = 0.3 + 0.55 + 0.15 * (l0 / 4);
    EXPECT_NEAR(out.R, l, 1e-12);
    EXPECT_NEAR(out.G, l, 1e-12);
    EXPECT_NEAR(out.B, l * 0.01 / (l0 / 4), 1e-12);
}

TEST(ColorTransformTest, Cam2RimmSkipsTheBalanceForNegativeOrZeroNeutrals)
{
    FColorMatrix p = FColorMatrix::Diagonal(2, 3, 4);
    p.m[0][1] = 0.5;
    const FColorMatrix camera = CameraFor(p);
    // S·P scaled by a, with S for b = 0.1.
    FColorMatrix s;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s.m[i][j] = i == j ? 0.8 : 0.1;
    const FColorMatrix expected = s * p;
    for (const FColorFloat& n : {FColorFloat{-1, -1, -1}, FColorFloat{1, -0.01, 1}, FColorFloat{0, 0, 0}})
    {
        const FColorMatrix m = CalculateCAM2RIMMMatrix(camera, n, 2.0, 0.1);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(m.m[i][j], 2.0 * expected.m[i][j], 1e-12) << n.R << " " << n.G;
    }
    // Not-finite inputs give a matrix, never a trap.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CalculateCAM2RIMMMatrix(camera, FColorFloat{nan, 1, 1}, 1.0, 0.0);
    CalculateCAM2RIMMMatrix(FColorMatrix{}, FColorFloat{1, 1, 1}, 1.0, 0.0);
}

FColorMatrixFix Diagonal(int32_t v, int32_t shift)
{
    FColorMatrixFix m;
    m.m_iCoef[0] = m.m_iCoef[4] = m.m_iCoef[8] = v;
    m.m_iShift = shift;
    return m;
}

TEST(ColorTransformTest, IdentityTransformKeepsTheRangeAndClampsOutside)
{
    const FCLUT zeros(512);
    const FColorMatrixFix identity = Diagonal(8192, 13);
    const int values[] = {-600, -500, -1, 0, 777, 24000, 24001, 30000, 32767, -32768};
    for (const int v : values)
    {
        std::vector<FPixelClass48SRGB> row = {Px(v, v, v)};
        ColorMatrixTransformRow(row.data(), 1, identity, zeros, FColorInt{});
        const int expected = std::clamp(v, -500, 24000);
        EXPECT_TRUE(lvtest::SamePixel(row[0], Px(expected, expected, expected))) << v;
    }
    // The wide-range product accumulates in 64 bits: 2^30 · 24000 overflows
    // 32 bits.
    std::vector<FPixelClass48SRGB> row = {Px(24000, 12345, -400)};
    ColorMatrixTransformRow(row.data(), 1, Diagonal(1 << 30, 30), zeros, FColorInt{});
    EXPECT_TRUE(lvtest::SamePixel(row[0], Px(24000, 12345, -400)));
}

TEST(ColorTransformTest, BlackAndCurvesCorrectBeforeTheMatrix)
{
    // Table entries i for 0 ≤ i ≤ 255 and i − 512 above: L(d) = d within
    // ±255. Lookups are limited to ±255 (512 entries: lim 255).
    FCLUT curves(512);
    for (int i = 0; i < 512; ++i)
        curves.m_pRed[i] = curves.m_pGreen[i] = curves.m_pBlue[i] = static_cast<short>(i < 256 ? i : i - 512);
    const FColorMatrixFix identity = Diagonal(1, 0);
    std::vector<FPixelClass48SRGB> row = {Px(1100, 1000, 1000), Px(100, 50, 10)};
    ColorMatrixTransformRow(row.data(), 2, identity, curves, FColorInt{100, 0, 0});
    // Pixel 0: c = (1000, 1000, 1000); L(c) reads entry 255 (a masked 1000
    // would read entry 488, −24): c1 = 745 each; m = 745, c3 = 745.
    EXPECT_TRUE(lvtest::SamePixel(row[0], Px(745, 745, 745)));
    // Pixel 1: c = (0, 50, 10) within the table: c1 = 0; c3 = 0.
    EXPECT_TRUE(lvtest::SamePixel(row[1], Px(0, 0, 0)));

    // A constant table subtracts its entry twice.
    FCLUT ten(1024);
    for (int i = 0; i < 1024; ++i)
        ten.m_pRed[i] = ten.m_pGreen[i] = ten.m_pBlue[i] = 10;
    std::vector<FPixelClass48SRGB> flat = {Px(5000, 6000, -300)};
    ColorMatrixTransformRow(flat.data(), 1, identity, ten, FColorInt{});
    EXPECT_TRUE(lvtest::SamePixel(flat[0], Px(4980, 5980, -320)));
}

TEST(ColorTransformTest, MatrixRowsRoundHalfUpAndMixChannels)
{
    FColorMatrixFix m;
    m.m_iCoef[0] = 1;   // R' = (R + 1) >> 1
    m.m_iCoef[3] = -1;  // G' = (−R + 1) >> 1
    m.m_iCoef[6] = 1;   // B' = (R + G + B + 1) >> 1
    m.m_iCoef[7] = 1;
    m.m_iCoef[8] = 1;
    m.m_iShift = 1;
    const FCLUT zeros(2);
    std::vector<FPixelClass48SRGB> row = {Px(3, 4, 5)};
    ColorMatrixTransformRow(row.data(), 1, m, zeros, FColorInt{});
    EXPECT_TRUE(lvtest::SamePixel(row[0], Px(2, -1, 6)));
}

TEST(ColorTransformTest, CopyFormKeepsTheCorrectedCameraValuesAndItsOwnLimits)
{
    FCLUT ten(1024);
    for (int i = 0; i < 1024; ++i)
        ten.m_pRed[i] = ten.m_pGreen[i] = ten.m_pBlue[i] = 10;
    std::vector<FPixelClass48SRGB> row = {Px(5000, 30000, -300), Px(32767, 0, 0)};
    std::vector<FPixelClass48SRGB> copy(2);
    ColorMatrixTransformRowWithK7Copy(row.data(), copy.data(), 2, Diagonal(8192, 13), ten, FColorInt{-32768, 0, 0},
                                      -100, 20000);
    // c3 = pixel − black − 20; the copy saturates at 32767.
    EXPECT_TRUE(lvtest::SamePixel(copy[0], Px(32767, 29980, -320)));
    EXPECT_TRUE(lvtest::SamePixel(row[0], Px(20000, 20000, -100)));
    EXPECT_TRUE(lvtest::SamePixel(copy[1], Px(32767, -20, -20)));

    // The plain form and the copy form agree within −500 .. 24000.
    std::vector<FPixelClass48SRGB> a = {Px(123, 4567, 23999), Px(-450, 0, 17)};
    std::vector<FPixelClass48SRGB> b = a;
    ColorMatrixTransformRow(a.data(), 2, Diagonal(8192, 13), ten, FColorInt{5, 6, 7});
    ColorMatrixTransformRowWithK7Copy(b.data(), copy.data(), 2, Diagonal(8192, 13), ten, FColorInt{5, 6, 7}, -500,
                                      24000);
    EXPECT_TRUE(lvtest::SamePixels(a, b));
}

TEST(ColorTransformTest, ExtremeArgumentsStayDefined)
{
    const FCLUT empty;
    const FCLUT zeros(65536);
    std::vector<FPixelClass48SRGB> copy(3);
    for (const int shift : {-5, 0, 31, 62, 100})
        for (const FColorInt black : {FColorInt{}, FColorInt{INT_MIN, INT_MAX, 0}})
        {
            FColorMatrixFix m;
            for (int32_t& c : m.m_iCoef)
                c = INT32_MIN;
            m.m_iShift = shift;
            std::vector<FPixelClass48SRGB> row = {Px(32767, -32768, 0), Px(-32768, 32767, 1), Px(1, 2, 3)};
            ColorMatrixTransformRow(row.data(), 3, m, empty, black);
            ColorMatrixTransformRowWithK7Copy(row.data(), copy.data(), 3, m, zeros, black, 30000, -30000);
            for (const auto& p : row)
                EXPECT_TRUE(p.R >= -32768 && p.R <= 32767);
        }
}
TEST(ColorTransformTest, VectorAndScalarFormsAgreeOnLongRows)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> entry(-32768, 32767);
    const int cols = 1300;  // more than one piece of the vector form
    const std::vector<FPixelClass48SRGB> input = lvtest::RandomPixels(cols, -32768, 32767, 98);

    FCLUT random(512);
    for (unsigned i = 0; i < 512; ++i)
    {
        random.m_pRed[i] = static_cast<short>(entry(rng));
        random.m_pGreen[i] = static_cast<short>(entry(rng));
        random.m_pBlue[i] = static_cast<short>(entry(rng));
    }
    FCLUT two(2);
    for (short* t : {two.m_pRed, two.m_pGreen, two.m_pBlue})
    {
        t[0] = 900;
        t[1] = -32768;
    }
    const FCLUT* tables[] = {GetTanhLUT(FColorFloat{120, 80, 140}, FColorFloat{0.6, 0.5, 0.6}), &random, &two};

    // A camera matrix in Q12, one twenty times as strong, one with wide
    // coefficients, and shifts around and beyond the vector forms' ranges.
    FColorMatrixFix camera;
    const int32_t coef[9] = {7000, -2500, -400, -900, 6300, -1300, 100, -1800, 5800};
    std::copy(coef, coef + 9, camera.m_iCoef);
    FColorMatrixFix strong = camera;
    for (int32_t& c : strong.m_iCoef)
        c *= 20;
    FColorMatrixFix wide = camera;
    wide.m_iCoef[1] = 1 << 22;
    wide.m_iCoef[5] = -(1 << 21);
    for (const FCLUT* table : tables)
        for (FColorMatrixFix m : {camera, strong, wide})
            for (const int shift : {0, 6, 7, 12, 13, 30, 31})
                for (const FColorInt& black : {FColorInt{3, -2, 1}, FColorInt{20000, -17000, 0}})
                {
                    m.m_iShift = shift;
                    std::vector<FPixelClass48SRGB> vector = input, scalar = input;
                    std::vector<FPixelClass48SRGB> vectorCopy(cols), scalarCopy(cols);
                    const bool before = SetAvx2KernelsAllowed(true);
                    ColorMatrixTransformRowWithK7Copy(vector.data(), vectorCopy.data(), cols, m, *table, black, -500,
                                                      24000);
                    SetAvx2KernelsAllowed(false);
                    ColorMatrixTransformRowWithK7Copy(scalar.data(), scalarCopy.data(), cols, m, *table, black, -500,
                                                      24000);
                    SetAvx2KernelsAllowed(before);
                    EXPECT_TRUE(lvtest::SamePixels(vector, scalar)) << shift << " " << black.R;
                    EXPECT_TRUE(lvtest::SamePixels(vectorCopy, scalarCopy)) << shift << " " << black.R;
                    // Other output limits, the full 16-bit range among them.
                    for (const auto& [lower, upper] : {std::pair{-32768, 32767}, std::pair{0, 100}})
                    {
                        std::vector<FPixelClass48SRGB> vectorLimited = input, scalarLimited = input;
                        SetAvx2KernelsAllowed(true);
                        ColorMatrixTransformRowWithK7Copy(vectorLimited.data(), vectorCopy.data(), cols, m, *table,
                                                          black, lower, upper);
                        SetAvx2KernelsAllowed(false);
                        ColorMatrixTransformRowWithK7Copy(scalarLimited.data(), scalarCopy.data(), cols, m, *table,
                                                          black, lower, upper);
                        SetAvx2KernelsAllowed(before);
                        EXPECT_TRUE(lvtest::SamePixels(vectorLimited, scalarLimited)) << shift << " " << lower;
                    }
                    std::vector<FPixelClass48SRGB> plain = input;
                    ColorMatrixTransformRow(plain.data(), cols, m, *table, black);
                    EXPECT_TRUE(lvtest::SamePixels(plain, scalar)) << shift << " " << black.R;
                }
}

TEST(ColorTransformTest, VectorFormLeavesOutOnlyTheLookUpsThatGiveZero)
{
    // Tables whose entries are 0 from some distance on, as the tanh tables'
    // are (on one side further than on the other, or not): the vector form
    // leaves out the first look-ups of the groups of eight pixels whose
    // channels all lie that far or farther, and of no other. Channels at
    // the last entries that are not 0, the first that are and far beyond,
    // in groups of only far channels and mixed ones; tables of 2 to 8192
    // entries.
    struct Fading
    {
        unsigned int entries;
        int reach;     // the entries above reach are 0
        int reachDown; // the entries below −reachDown are 0
    };
    for (const Fading& f : {Fading{512, 20, 20}, Fading{512, 20, 40}, Fading{8192, 100, 100}, Fading{8192, 100, 37},
                            Fading{512, 0, 0}, Fading{2, 0, 0}})
    {
        SCOPED_TRACE(testing::Message() << f.entries << " entries, reach " << f.reach << ", " << f.reachDown);
        FCLUT table(f.entries);
        short* const channels[3] = {table.m_pRed, table.m_pGreen, table.m_pBlue};
        for (unsigned int i = 0; i < f.entries; ++i)
        {
            const int d = i < f.entries / 2 ? int(i) : int(i) - int(f.entries);
            for (int c = 0; c < 3; ++c)
                channels[c][i] = static_cast<short>(d <= f.reach && -d <= f.reachDown ? 7 + c + d % 5 : 0);
        }
        const int reach = std::max(f.reach, f.reachDown);
        // Far from 0 on both sides; at the last entries that are not 0
        // among far ones; and any of them.
        const std::vector<std::vector<int>> kinds = {
            {reach + 1, -reach - 1, 5000, -4000},
            {f.reach, -f.reachDown, reach + 1, -reach - 1, 5000},
            {f.reach, -f.reachDown, f.reach + 1, -f.reachDown - 1, reach + 1, 5000, -4000}};
        std::mt19937 rng(f.entries + unsigned(f.reach + f.reachDown));
        constexpr int kCols = 203;
        std::vector<FPixelClass48SRGB> input(kCols);
        for (int x = 0; x < kCols; ++x)
        {
            const std::vector<int>& kind = kinds[std::min(x / 64, 2)];
            const auto pick = [&] { return static_cast<int16_t>(kind[rng() % kind.size()]); };
            input[x] = Px(pick(), pick(), pick());
        }
        FColorMatrixFix m;
        const int32_t coef[9] = {7000, -2500, -400, -900, 6300, -1300, 100, -1800, 5800};
        std::copy(coef, coef + 9, m.m_iCoef);
        m.m_iShift = 12;
        std::vector<FPixelClass48SRGB> vector = input, scalar = input, vectorCopy(kCols), scalarCopy(kCols);
        const bool before = SetAvx2KernelsAllowed(true);
        ColorMatrixTransformRowWithK7Copy(vector.data(), vectorCopy.data(), kCols, m, table, FColorInt{}, -500, 24000);
        SetAvx2KernelsAllowed(false);
        ColorMatrixTransformRowWithK7Copy(scalar.data(), scalarCopy.data(), kCols, m, table, FColorInt{}, -500, 24000);
        SetAvx2KernelsAllowed(before);
        EXPECT_TRUE(lvtest::SamePixels(vector, scalar));
        EXPECT_TRUE(lvtest::SamePixels(vectorCopy, scalarCopy));
    }
}
} // namespace
