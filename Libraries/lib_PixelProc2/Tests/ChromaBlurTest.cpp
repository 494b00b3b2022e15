// Chroma blurs: the row filters and their edge formulas, the local means
// seen through an identity difference table, the brightness rescaling and
// its dark-pixel rule, the difference limit, the block grid, the whole-image
// passes on bands (run under ThreadSanitizer too), the 8-bit display form,
// refusals of narrow rows and full-scale input (run under UBSan too).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "ChromaBlur.h"
#include "DoThreadedPix.h"
#include "FCLUT.h"
#include "FExceptionPixelProc2.h"
#include "GlobalLUTs.h"
#include "PixelSimd.h"
#include "Support/TestImages.h"

namespace ChromaBlurTests
{
using namespace FPixelProc2;
using lvtest::FillRandom;
using lvtest::Image48S;
using lvtest::Px;

// A difference table of n entries whose every channel maps d to f(d) for
// |d| < n/2 (negative d in the upper half).
struct Table
{
    FCLUT lut;
    Table(unsigned int n, const std::function<int(int)>& f) : lut(n)
    {
        for (unsigned int i = 0; i < n; ++i)
        {
            const int d = i < n / 2 ? int(i) : int(i) - int(n);
            lut.m_pRed[i] = lut.m_pGreen[i] = lut.m_pBlue[i] = static_cast<short>(f(d));
        }
    }
};

// With t(d) = d and a shift too wide to leave anything of a non-negative sum,
// a corrected pixel becomes its (rescaled) local mean: P + (M − P) − 0.
const Table& Identity()
{
    static const Table table(65536, [](int d) { return d; });
    return table;
}
constexpr unsigned short kNoSum = 30;

const FCLUT& Tanh()
{
    return *GetTanhLUT(FColorFloat{300.0, 300.0, 300.0}, FColorFloat{0.8, 0.8, 0.8});
}

// The passes as the raw engine drives them.
void PassSmall(Image48S& image, const FCLUT& table, unsigned short shift)
{
    const unsigned int cols = unsigned(image.Cols());
    const int rows = image.Rows();
    std::vector<FPixelClass48SRGB> slots(kChromaBlurSmallRing * cols, Px(0, 0, 0));
    FPixelClass48SRGB* ring[kChromaBlurSmallRing];
    for (unsigned int i = 0; i < kChromaBlurSmallRing; ++i)
        ring[i] = slots.data() + i * cols;
    for (int y = 0; y <= rows; ++y)
    {
        if (y == 1)
            std::memcpy(ring[0], ring[1], cols * sizeof(FPixelClass48SRGB));
        ChromaBlurRowSmall(image.Row(std::min(y, rows - 1)), y >= 1 ? image.Row(y - 1) : nullptr, FColorFloat{}, 0,
                           ring, cols, &table, shift);
    }
}

void PassRow(Image48S& image, unsigned int regulariser, const FCLUT& table, unsigned short shift)
{
    const unsigned int cols = unsigned(image.Cols());
    const int rows = image.Rows();
    std::vector<FPixelClass48SRGB> slots(kChromaBlurRing * cols, Px(0, 0, 0));
    FPixelClass48SRGB* ring[kChromaBlurRing];
    for (unsigned int i = 0; i < kChromaBlurRing; ++i)
        ring[i] = slots.data() + i * cols;
    for (int y = 0; y <= rows + 1; ++y)
    {
        if (y == 2)
        {
            std::memcpy(ring[0], ring[2], cols * sizeof(FPixelClass48SRGB));
            std::memcpy(ring[1], ring[2], cols * sizeof(FPixelClass48SRGB));
        }
        ChromaBlurRow(image.Row(std::min(y, rows - 1)), y >= 2 ? image.Row(y - 2) : nullptr, FColorFloat{},
                      regulariser, ring, cols, &table, shift);
    }
}

void PassBig(Image48S& image, unsigned int regulariser, const FCLUT& table, unsigned short shift,
             FPixelClass48SRGB workFill = Px(0, 0, 0), double verticalRadius = 5.0)
{
    const unsigned int cols = unsigned(image.Cols());
    std::vector<FPixelClass48SRGB> grid(ChromaBlurGridCells(cols) * ChromaBlurGridCells(unsigned(image.Rows())));
    std::vector<FPixelClass48SRGB> work(2 * cols, workFill);
    ChromaBlurInitBuf(image.Pixmap(), verticalRadius, grid.data());
    for (int y = 0; y < image.Rows(); ++y)
        ChromaBlurRowBig(image.Row(y), y, 5.0, verticalRadius, FColorFloat{}, regulariser, grid.data(), work.data(),
                         cols, &table, shift);
}

::testing::AssertionResult Grey(const FPixelClass48SRGB& p, int value, int tolerance)
{
    if (p.R == p.G && p.G == p.B && std::abs(p.R - value) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << p.R << ", " << p.G << ", " << p.B << ") is not grey " << value;
}

TEST(ChromaBlur, UniformImagesStayUniform)
{
    for (int v : {1, 100, 4000, 20000})
    {
        SCOPED_TRACE(v);
        Image48S small(7, 6, Px(v, v - 1, v));
        const std::vector<FPixelClass48SRGB> before = small.Pixels();
        PassSmall(small, Tanh(), 3);
        EXPECT_TRUE(lvtest::SamePixels(small.Pixels(), before)) << "every difference is 0, and so is entry 0";

        // The rescaled 5 x 5 mean equals the grey pixel up to rounding (K
        // is scaled like the 5 x 5 sums). The wide mean starts its filters
        // at the edges as if the edge rows and columns repeated beyond them,
        // so the whole image keeps one grey, the pixel's own up to rounding
        // while the 16-pixel block sums stay below the 16-bit limit.
        for (unsigned int c : {0u, 10u, 1000u})
        {
            Image48S row(9, 7, Px(v, v, v));
            PassRow(row, c, Tanh(), 3);
            Image48S big(9, 7, Px(v, v, v));
            PassBig(big, c, Tanh(), 3);
            for (int i = 0; i < 9 * 7; ++i)
            {
                ASSERT_TRUE(Grey(row.Pixels()[i], v, 2)) << "5 x 5, c " << c << ", pixel " << i;
                ASSERT_TRUE(Grey(big.Pixels()[i], 16 * v <= 32767 ? v : big.Pixels()[0].R, 2))
                    << "wide, c " << c << ", pixel " << i;
                ASSERT_EQ(big.Pixels()[i].R, big.Pixels()[0].R) << "wide, c " << c << ", pixel " << i;
            }
        }
    }
}

TEST(ChromaBlur, SmallMeanIsTheBinomialOfTheFilteredRows)
{
    // A dark centre in a 5 x 5 field: the centre's 1-2-1 row filter gives
    // (v + 0 + v + 2) >> 2 = v / 2, the rows above and below v; the vertical
    // 1-2-1 then gives 3v / 4.
    Image48S image(5, 5, Px(1000, 2000, 3000));
    image.At(2, 2) = Px(0, 0, 0);
    PassSmall(image, Identity().lut, kNoSum);
    const FPixelClass48SRGB centre = image.At(2, 2);
    EXPECT_EQ(centre.R, 750);
    EXPECT_EQ(centre.G, 1500);
    EXPECT_EQ(centre.B, 2250);
}

TEST(ChromaBlur, DifferencesAreLimitedToHalfTheTable)
{
    // 16 entries: t(d) = d for |d| <= 7. A difference of 750 is limited to 7
    // (its low bits alone would read entry 14, which is −2).
    const Table table(16, [](int d) { return d; });
    Image48S bright(5, 5, Px(1000, 1000, 1000));
    bright.At(2, 2) = Px(0, 0, 0);
    PassSmall(bright, table.lut, 3);
    // t = 7 per channel, m = 21 >> 3 = 2.
    EXPECT_TRUE(Grey(bright.At(2, 2), 5, 0));

    Image48S dark(5, 5, Px(0, 0, 0));
    dark.At(2, 2) = Px(2000, 2000, 2000);
    PassSmall(dark, table.lut, 3);
    // d = 500 − 2000, limited to −7; m = −21 >> 3 = −3.
    EXPECT_TRUE(Grey(dark.At(2, 2), 1996, 0));
}

TEST(ChromaBlur, DarkPixelsTakeTheMeanZero)
{
    // R + G + B + c below 0: the rescaled mean is (0, 0, 0), so with the
    // identity table the pixel becomes 0, in the 5 x 5 and the wide mean.
    for (unsigned int c : {0u, 1u, 8999u})
    {
        SCOPED_TRACE(c);
        Image48S row(6, 6, Px(3000, 2000, 1000));
        row.At(3, 3) = Px(-3000, -3000, -3000);
        PassRow(row, c, Identity().lut, kNoSum);
        EXPECT_TRUE(Grey(row.At(3, 3), 0, 0));

        Image48S big(6, 6, Px(3000, 2000, 1000));
        big.At(3, 3) = Px(-3000, -3000, -3000);
        PassBig(big, c, Identity().lut, kNoSum);
        EXPECT_TRUE(Grey(big.At(3, 3), 0, 0));
    }
}

TEST(ChromaBlur, RescaledMeanKeepsAUniformColour)
{
    // The mean is rescaled to the pixel's brightness, so a uniform colour
    // comes back as itself (up to rounding) through the identity table, in
    // the whole image, its edges too: the wide mean's recursive filters
    // start as if the edge rows and columns repeated beyond the picture.
    for (unsigned int c : {1u, 40u})
    {
        Image48S row(8, 8, Px(1000, 2000, 3000));
        PassRow(row, c, Identity().lut, kNoSum);
        for (const FPixelClass48SRGB& p : row.Pixels())
        {
            ASSERT_NEAR(p.R, 1000, 2) << "c " << c;
            ASSERT_NEAR(p.G, 2000, 2) << "c " << c;
            ASSERT_NEAR(p.B, 3000, 2) << "c " << c;
        }
        // The block sums (16 pixels) stay below the 16-bit limit.
        Image48S big(8, 8, Px(500, 1000, 1500));
        PassBig(big, c, Identity().lut, kNoSum);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
            {
                ASSERT_NEAR(big.At(x, y).R, 500, 2) << x << "," << y << " c " << c;
                ASSERT_NEAR(big.At(x, y).G, 1000, 2) << x << "," << y << " c " << c;
                ASSERT_NEAR(big.At(x, y).B, 1500, 2) << x << "," << y << " c " << c;
            }
    }
}

// --- the row filters ---------------------------------------------------------------

struct FilterCase
{
    const char* name;
    bool small;
    std::vector<int> row;      // red values; green and blue are −red and 7
    std::vector<int> filtered; // red of the filtered row
};

class ChromaBlurFilterTest : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(ChromaBlurFilterTest, FiltersTheSourceIntoTheNewestSlot)
{
    const FilterCase& c = GetParam();
    const unsigned int cols = unsigned(c.row.size());
    std::vector<FPixelClass48SRGB> source;
    for (int v : c.row)
        source.push_back(Px(v, -v < -32768 ? -32768 : (v == -32768 ? 32767 : -v), 7));
    const unsigned int slots = c.small ? kChromaBlurSmallRing : kChromaBlurRing;
    std::vector<FPixelClass48SRGB> buffer(slots * cols, Px(0, 0, 0));
    std::vector<FPixelClass48SRGB*> ring(slots);
    for (unsigned int i = 0; i < slots; ++i)
        ring[i] = buffer.data() + i * cols;
    FPixelClass48SRGB* newest = ring[slots - 1];
    if (c.small)
        ChromaBlurRowSmall(source.data(), nullptr, FColorFloat{}, 0, ring.data(), cols, &Tanh(), 3);
    else
        ChromaBlurRow(source.data(), nullptr, FColorFloat{}, 0, ring.data(), cols, &Tanh(), 3);
    // The ring turned: the newest row is in the slot before the last, the
    // oldest slot became the last.
    EXPECT_EQ(ring[slots - 2], newest);
    EXPECT_EQ(ring[slots - 1], buffer.data());
    for (unsigned int x = 0; x < cols; ++x)
        EXPECT_EQ(newest[x].R, c.filtered[x]) << "column " << x;
    // A constant channel stays constant after the gain: 7 × 4/4 or 7 × 5/4.
    EXPECT_EQ(newest[0].B, c.small ? 7 : 9);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChromaBlurFilterTest,
    ::testing::Values(
        // With 4 columns only the four edge formulas apply.
        FilterCase{"FourColumnsEdgeFormulas", false, {100, 200, 400, 800}, {225, 400, 575, 750}},
        FilterCase{"FiveColumnsMiddleTap", false, {100, 200, 400, 800, 1600}, {225, 400, 775, 1150, 1500}},
        FilterCase{"FullScaleSaturates", false, {32767, 32767, 32767, 32767, 32767}, {32767, 32767, 32767, 32767, 32767}},
        FilterCase{"NegativeFullScaleSaturates", false, {-32768, -32768, -32768, -32768}, {-32768, -32768, -32768, -32768}},
        FilterCase{"SmallTwoColumns", true, {100, 500}, {200, 400}},
        FilterCase{"SmallMiddleTap", true, {100, 500, 900}, {200, 500, 800}},
        FilterCase{"SmallFullScale", true, {32767, -32768, 32767}, {16383, 0, 16383}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST(ChromaBlur, NarrowRowsAreRefused)
{
    std::vector<FPixelClass48SRGB> row(8, Px(1, 1, 1));
    std::vector<FPixelClass48SRGB> buffer(5 * 8);
    FPixelClass48SRGB* ring[5];
    for (int i = 0; i < 5; ++i)
        ring[i] = buffer.data() + i * 8;
    EXPECT_THROW(ChromaBlurRow(row.data(), row.data(), {}, 1, ring, 3, &Tanh(), 3), FExceptionPixelProc2);
    EXPECT_NO_THROW(ChromaBlurRow(row.data(), row.data(), {}, 1, ring, 4, &Tanh(), 3));
    EXPECT_THROW(ChromaBlurRowSmall(row.data(), row.data(), {}, 1, ring, 1, &Tanh(), 3), FExceptionPixelProc2);
    EXPECT_NO_THROW(ChromaBlurRowSmall(row.data(), row.data(), {}, 1, ring, 2, &Tanh(), 3));
    EXPECT_THROW(ChromaBlurRow(row.data(), row.data(), {}, 1, ring, 8, nullptr, 3), FExceptionPixelProc2);

    std::vector<FPixelClass32ARGB> pixels(3 * 4);
    FPixmap_Display narrow(pixels.data(), 3, 4, 0);
    EXPECT_THROW(ChromaBlur8b(&narrow, FColorInt{100, 100, 100}, 12), FExceptionPixelProc2);

    Image48S image(4, 4);
    std::vector<FPixelClass48SRGB> grid(1), work(8);
    EXPECT_THROW(ChromaBlurInitBuf(image.Pixmap(), 0.0, grid.data()), FExceptionPixelProc2);
    EXPECT_THROW(ChromaBlurRowBig(image.Row(0), 0, 5.0, NAN, {}, 1, grid.data(), work.data(), 4, &Tanh(), 3),
                 FExceptionPixelProc2);
    EXPECT_THROW(ChromaBlurRowBig(image.Row(0), -4, 5.0, 5.0, {}, 1, grid.data(), work.data(), 4, &Tanh(), 3),
                 FExceptionPixelProc2);
}

TEST(ChromaBlur, RegulariserBelowOneCountsAsOne)
{
    Image48S source(11, 9);
    FillRandom(source, -2000, 30000, 5);
    for (int scale = 0; scale < 2; ++scale)
    {
        Image48S zero(source), one(source);
        if (scale == 0)
        {
            PassRow(zero, 0, Tanh(), 3);
            PassRow(one, 1, Tanh(), 3);
        }
        else
        {
            PassBig(zero, 0, Tanh(), 3);
            PassBig(one, 1, Tanh(), 3);
        }
        EXPECT_TRUE(lvtest::SamePixels(zero.Pixels(), one.Pixels())) << (scale == 0 ? "5 x 5" : "wide");
    }
}

TEST(ChromaBlur, FullScaleRowsRunClean)
{
    // Extreme channels, regularisers and shifts: every store saturates and
    // nothing overflows (UBSan checks the arithmetic).
    const Table steep(8192, [](int d) { return d > 0 ? 32767 : (d < 0 ? -32768 : 0); });
    for (unsigned int c : {0u, 1u, 0xFFFFFFFFu})
        for (unsigned short shift : {0, 3, 31, 65535})
            for (const FCLUT* table : {&Tanh(), &steep.lut, &Identity().lut})
            {
                Image48S image(9, 9);
                FillRandom(image, -32768, 32767, c + shift);
                image.At(4, 4) = Px(32767, 32767, 32767);
                image.At(5, 4) = Px(-32768, -32768, -32768);
                Image48S row(image), small(image), big(image);
                PassRow(row, c, *table, shift);
                PassSmall(small, *table, shift);
                PassBig(big, c, *table, shift);
            }
}

TEST(ChromaBlur, WideMeanVectorFormGivesTheScalarBytes)
{
    // Rows wider than one 256-pixel piece and not a multiple of 8 (nor of 4:
    // the last grid cell is partial), 3 grid rows and 11 (the whole-image
    // pass smooths them eight at a time), full-scale and working-range
    // values (dark pixels take the mean 0), regularisers from below 1 to the
    // largest, and tables of 2 to 65536 entries. The vertical radius 5 gives
    // coefficients a2 + b2 = 256, whose running mean never needs limiting;
    // the other one 47 + 210 = 257, whose mean of full-scale rows does.
    const Table two(2, [](int d) { return d == 0 ? 7 : -9; });
    for (const double vertical : {5.0, 4.98868304486803})
    for (const int rows : {9, 41})
        for (const auto& [lo, hi] : {std::pair{-32768, 32767}, std::pair{-500, 24000}})
            for (unsigned int c : {0u, 1u, 400u, 70000u, 0xFFFFFFFFu})
                for (unsigned short shift : {0, 3, 31})
                    for (const FCLUT* table : {&Tanh(), &two.lut, &Identity().lut})
                    {
                        SCOPED_TRACE(testing::Message() << "radius " << vertical << ", " << rows << " rows, " << lo
                                                        << " .. " << hi << ", c " << c << ", shift " << shift);
                        Image48S image(301, rows);
                        FillRandom(image, lo, hi, c + shift + unsigned(lo));
                        Image48S vector(image), scalar(image), banded(image), whole(image);
                        const bool before = SetAvx2KernelsAllowed(true);
                        PassBig(vector, c, *table, shift, Px(0, 0, 0), vertical);
                        // Six row bands: three column bands, the last with the partial sixteen.
                        ChromaBlurImageBig(banded.Pixmap(), 5.0, vertical, c, table, shift, 6);
                        // One band: its columns span more than one piece.
                        ChromaBlurImageBig(whole.Pixmap(), 5.0, vertical, c, table, shift, 1);
                        SetAvx2KernelsAllowed(false);
                        PassBig(scalar, c, *table, shift, Px(0, 0, 0), vertical);
                        SetAvx2KernelsAllowed(before);
                        EXPECT_TRUE(lvtest::SamePixels(vector.Pixels(), scalar.Pixels()));
                        EXPECT_TRUE(lvtest::SamePixels(banded.Pixels(), scalar.Pixels()));
                        EXPECT_TRUE(lvtest::SamePixels(whole.Pixels(), scalar.Pixels()));
                    }
}

// Expects `row` and `small` to hold what the 5 x 5 and 3 x 3 passes make
// of `image` row by row with the vector forms off.
void ExpectScalarPasses(const Image48S& image, const Image48S& row, const Image48S& small, unsigned int c,
                        const FCLUT& table, unsigned short shift)
{
    Image48S rowScalar(image), smallScalar(image);
    const bool before = SetAvx2KernelsAllowed(false);
    PassRow(rowScalar, c, table, shift);
    PassSmall(smallScalar, table, shift);
    SetAvx2KernelsAllowed(before);
    EXPECT_TRUE(lvtest::SamePixels(row.Pixels(), rowScalar.Pixels()));
    EXPECT_TRUE(lvtest::SamePixels(small.Pixels(), smallScalar.Pixels()));
}

TEST(ChromaBlur, RowBlursVectorFormsGiveTheScalarBytes)
{
    // The 5 x 5 and 3 x 3 blurs correct eight pixels at a time where the
    // processor allows: widths with no, one and several whole eights and a
    // rest, wider than one 256-pixel piece; full-scale values (rescaled means
    // far beyond the table) and working-range ones; regularisers from below
    // 1 to the largest; tables of 2 to 65536 entries.
    const Table two(2, [](int d) { return d == 0 ? 7 : -9; });
    for (int cols : {4, 7, 8, 13, 301})
        for (const auto& [lo, hi] : {std::pair{-32768, 32767}, std::pair{-500, 24000}})
            for (unsigned int c : {0u, 1u, 400u, 0xFFFFFFFFu})
                for (unsigned short shift : {0, 3, 31})
                    for (const FCLUT* table : {&Tanh(), &two.lut, &Identity().lut})
                    {
                        SCOPED_TRACE(testing::Message() << cols << " columns, " << lo << " .. " << hi << ", c " << c
                                                        << ", shift " << shift);
                        Image48S image(cols, 7);
                        FillRandom(image, lo, hi, unsigned(cols) + c + shift + unsigned(lo));
                        Image48S row(image), small(image);
                        const bool before = SetAvx2KernelsAllowed(true);
                        PassRow(row, c, *table, shift);
                        PassSmall(small, *table, shift);
                        SetAvx2KernelsAllowed(before);
                        ExpectScalarPasses(image, row, small, c, *table, shift);
                    }

    // A white pixel in a field whose blue cancels the sum of its means to a
    // few units: the brightness rescaling then makes its red mean some 2^31,
    // beyond 32 bits, and its difference still takes the table's limit.
    for (int blue = 3840; blue <= 3880; ++blue)
    {
        Image48S image(16, 9);
        for (FPixelClass48SRGB& p : image.Pixels())
            p = Px(26000, -26000, -blue);
        image.At(4, 4) = Px(32767, 32767, 32767);
        Image48S vector(image), scalar(image);
        const bool before = SetAvx2KernelsAllowed(true);
        PassRow(vector, 1, Identity().lut, kNoSum);
        SetAvx2KernelsAllowed(false);
        PassRow(scalar, 1, Identity().lut, kNoSum);
        SetAvx2KernelsAllowed(before);
        EXPECT_TRUE(lvtest::SamePixels(vector.Pixels(), scalar.Pixels())) << blue;
    }
}

TEST(ChromaBlur, WideMeanClearsItsRunningMeanAtTheFirstRow)
{
    Image48S source(13, 10);
    FillRandom(source, 0, 20000, 9);
    Image48S clean(source), dirty(source);
    PassBig(clean, 50, Tanh(), 3);
    PassBig(dirty, 50, Tanh(), 3, Px(-7777, 12345, 31000));
    EXPECT_TRUE(lvtest::SamePixels(clean.Pixels(), dirty.Pixels()));

    // One pixel: a grid of one cell, every index clamped.
    Image48S one(1, 1, Px(100, 200, 300));
    PassBig(one, 1, Identity().lut, kNoSum);
}

TEST(ChromaBlur, GridHoldsBlockSumsSmoothedUpwards)
{
    // 6 x 5 pixels: 2 x 2 cells; past the image the last column and row
    // repeat. A radius of 4 / ln 2 gives e = 1/2, a = b = 128. The bottom
    // row starts the recursion as if it repeated below the picture: it holds
    // the state v = (128 s + 128 v) >> 8 that a repeated sum s settles on,
    // which lies within 1 of s.
    Image48S image(6, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            image.At(x, y) = Px(10 * y + x, 2100, -100 - x);
    std::vector<FPixelClass48SRGB> grid(4, Px(1, 1, 1));
    ChromaBlurInitBuf(image.Pixmap(), 4.0 / std::log(2.0), grid.data());

    const auto sum = [&](int bx, int by, int channel) {
        int s = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
            {
                const FPixelClass48SRGB& p = image.At(std::min(4 * bx + j, 5), std::min(4 * by + i, 4));
                s += channel == 0 ? p.R : (channel == 1 ? p.G : p.B);
            }
        return std::min(s, 32767);
    };
    for (int bx = 0; bx < 2; ++bx)
        for (int c = 0; c < 3; ++c)
        {
            const FPixelClass48SRGB& bottom = grid[2 + bx];
            const FPixelClass48SRGB& top = grid[bx];
            const int bottomValue = c == 0 ? bottom.R : (c == 1 ? bottom.G : bottom.B);
            EXPECT_EQ((128 * sum(bx, 1, c) + 128 * bottomValue) >> 8, bottomValue) << bx << " " << c;
            EXPECT_NEAR(bottomValue, sum(bx, 1, c), 1) << bx << " " << c;
            const int topValue = (128 * sum(bx, 0, c) + 128 * bottomValue) >> 8;
            EXPECT_EQ(c == 0 ? top.R : (c == 1 ? top.G : top.B), topValue) << bx << " " << c;
        }
    // 16 × 2100 is limited to 32767 before the filter.
    EXPECT_NEAR(grid[2].G, 32767, 1);
}

// --- whole-image passes on bands ------------------------------------------------------

TEST(ChromaBlurImageConcurrency, BandsGiveTheSequentialPass)
{
    // Each band reads the uncorrected rows next to it from copies and fills
    // its ring from the rows above: whatever the split, the image equals one
    // pass of the row function over the whole image.
    const auto& table = Tanh();
    struct Size
    {
        int cols, rows;
    };
    for (const Size& size : {Size{4, 1}, Size{5, 2}, Size{9, 7}, Size{23, 37}, Size{6, 64}})
        for (unsigned int c : {0u, 300u})
        {
            Image48S source(size.cols, size.rows);
            FillRandom(source, -500, 24000, unsigned(size.cols * 100 + size.rows) + c);
            Image48S small(source), row(source), big(source);
            PassSmall(small, table, 3);
            PassRow(row, c, table, 3);
            PassBig(big, c, table, 3);
            for (unsigned int bands : {1u, 2u, 3u, 8u, 13u, kFineBands})
            {
                SCOPED_TRACE(::testing::Message() << size.cols << " x " << size.rows << ", c " << c << ", "
                                                  << bands << " bands");
                Image48S bandedSmall(source), bandedRow(source), bandedBig(source);
                ChromaBlurImageSmall(bandedSmall.Pixmap(), &table, 3, bands);
                ChromaBlurImage(bandedRow.Pixmap(), c, &table, 3, bands);
                ChromaBlurImageBig(bandedBig.Pixmap(), 5.0, 5.0, c, &table, 3, bands);
                EXPECT_TRUE(lvtest::SamePixels(bandedSmall.Pixels(), small.Pixels()));
                EXPECT_TRUE(lvtest::SamePixels(bandedRow.Pixels(), row.Pixels()));
                EXPECT_TRUE(lvtest::SamePixels(bandedBig.Pixels(), big.Pixels()));
            }
        }
}

TEST(ChromaBlurImage, VectorFormsGiveTheScalarBytes)
{
    // Where the processor allows, the whole-image passes split each row into
    // lanes once and filter and correct it there, piece by piece, in strips
    // of 512 columns that take their left neighbours from the strip before
    // (which has corrected them in the image meanwhile): widths with no,
    // one and several whole eights and a rest (the last lanes hold no
    // pixels), one, two and three 256-pixel pieces, two strips (the second
    // of one pixel or of eight) and three,
    // heights below and above the ring, one band and many, full-scale and
    // working-range values, regularisers from below 1 to the largest, tables
    // of 2 to 65536 entries.
    const Table two(2, [](int d) { return d == 0 ? 7 : -9; });
    struct Size
    {
        int cols, rows;
    };
    for (const Size& size : {Size{4, 1}, Size{5, 3}, Size{8, 6}, Size{13, 9}, Size{301, 7}, Size{513, 5},
                             Size{520, 12}, Size{1100, 10}})
        for (const auto& [lo, hi] : {std::pair{-32768, 32767}, std::pair{-500, 24000}})
            for (unsigned int c : {0u, 400u, 0xFFFFFFFFu})
                for (const FCLUT* table : {&Tanh(), &two.lut, &Identity().lut})
                    for (unsigned int bands : {1u, 3u})
                    {
                        SCOPED_TRACE(testing::Message() << size.cols << " x " << size.rows << ", " << lo << " .. "
                                                        << hi << ", c " << c << ", " << bands << " bands");
                        Image48S image(size.cols, size.rows);
                        FillRandom(image, lo, hi, unsigned(size.cols * 7 + size.rows) + c + unsigned(lo));
                        Image48S row(image), small(image);
                        const unsigned short shift = table == &Identity().lut ? kNoSum : 3;
                        const bool before = SetAvx2KernelsAllowed(true);
                        ChromaBlurImage(row.Pixmap(), c, table, shift, bands);
                        ChromaBlurImageSmall(small.Pixmap(), table, shift, bands);
                        SetAvx2KernelsAllowed(before);
                        ExpectScalarPasses(image, row, small, c, *table, shift);
                    }
}

TEST(ChromaBlurImage, SmallDifferencesGiveTheScalarBytes)
{
    // The vector forms take the entries of differences below 16 from
    // registers where the table allows it (entry 0 is 0, entries 1 .. 15
    // lie within 0 .. 127 and the negative differences' are their
    // negatives), and any others from the table. A smooth field with faint
    // colour noise keeps most differences small; a few bright specks and a
    // hard edge put larger ones into some eights, where every channel of
    // the eight takes the table. The tables: the tanh one, the identity,
    // the largest entries that fit, and ones that each break one condition
    // (so that every difference takes the table). The field also lies near
    // the top and the bottom of the 16-bit range, where the corrections of
    // small differences saturate.
    const Table fits(512, [](int d) { return d > -16 && d < 16 ? 8 * d + (d > 0) - (d < 0) : d / 4; });
    const Table tooLarge(512, [](int d) { return d == 15 ? 128 : (d == -15 ? -128 : d); });
    const Table notOdd(512, [](int d) { return d == -3 ? 2 : d; });
    const Table entryZero(512, [](int d) { return d == 0 ? 5 : d; });
    const Table negative(512, [](int d) { return -d; });
    for (const FCLUT* table : {&Tanh(), &Identity().lut, &fits.lut, &tooLarge.lut, &notOdd.lut, &entryZero.lut,
                               &negative.lut})
        for (const int cols : {13, 530})
            for (unsigned int c : {0u, 400u})
                for (const bool nearFullScale : {false, true})
                {
                    SCOPED_TRACE(testing::Message() << cols << " columns, c " << c
                                                    << (nearFullScale ? ", near full scale" : ""));
                    Image48S image(cols, 11);
                    FillRandom(image, -6, 6, unsigned(cols) + c);
                    for (int y = 0; y < image.Rows(); ++y)
                        for (int x = 0; x < cols; ++x)
                        {
                            FPixelClass48SRGB& p = image.At(x, y);
                            if (nearFullScale)
                            {
                                const int base = y < image.Rows() / 2 ? 32762 : -32763;
                                const auto near = [base](int v) { return std::clamp(base + v, -32768, 32767); };
                                p = Px(near(p.R), near(p.G), near(p.B));
                                continue;
                            }
                            const int base = x < cols / 2 ? 1200 + 3 * x : 3000;
                            p = Px(base + p.R, base + 200 + p.G, base - 300 + p.B);
                        }
                    image.At(5, 4) = Px(5000, 900, 900);
                    image.At(cols - 2, 8) = Px(400, 400, 6000);
                    const unsigned short shift = table == &Identity().lut ? kNoSum : 3;
                    Image48S row(image), small(image), big(image), bigScalar(image);
                    const bool before = SetAvx2KernelsAllowed(true);
                    ChromaBlurImage(row.Pixmap(), c, table, shift, 2);
                    ChromaBlurImageSmall(small.Pixmap(), table, shift, 2);
                    ChromaBlurImageBig(big.Pixmap(), 5.0, 5.0, c, table, shift, 2);
                    SetAvx2KernelsAllowed(false);
                    PassBig(bigScalar, c, *table, shift);
                    SetAvx2KernelsAllowed(before);
                    ExpectScalarPasses(image, row, small, c, *table, shift);
                    EXPECT_TRUE(lvtest::SamePixels(big.Pixels(), bigScalar.Pixels()));
                }
}

TEST(ChromaBlurImage, BrightPixelsOnOneChannelMeansGiveTheScalarBytes)
{
    // A pixel far brighter than its mean scales the mean up: where the mean
    // lies on one channel, that channel's rescaled mean reaches the pixels'
    // sum, beyond 16 bits. A field whose means lie mostly on one channel,
    // with white and one-channel specks of several brightnesses, makes
    // factors below, near and far above 2^19 side by side in one sixteen.
    for (const int channel : {0, 1, 2})
        for (unsigned int c : {0u, 10u, 400u, 5000u})
        {
            SCOPED_TRACE(testing::Message() << "channel " << channel << ", c " << c);
            Image48S image(70, 24);
            FillRandom(image, -20, 20, c + unsigned(channel));
            for (int y = 0; y < image.Rows(); ++y)
                for (int x = 0; x < image.Cols(); ++x)
                {
                    FPixelClass48SRGB& p = image.At(x, y);
                    int16_t* v[3] = {&p.R, &p.G, &p.B};
                    *v[channel] = int16_t(*v[channel] + 1500);
                    if ((x + 3 * y) % 7 == 0)
                    {
                        const int bright = 2000 + 4400 * ((x + y) % 8);
                        for (int ch = 0; ch < 3; ++ch)
                            *v[ch] = int16_t(y % 2 == 0 || ch == channel ? bright : *v[ch]);
                    }
                }
            Image48S vector(image), scalar(image);
            const bool before = SetAvx2KernelsAllowed(true);
            ChromaBlurImageBig(vector.Pixmap(), 5.0, 5.0, c, &Tanh(), 3, 2);
            SetAvx2KernelsAllowed(false);
            PassBig(scalar, c, Tanh(), 3);
            SetAvx2KernelsAllowed(before);
            EXPECT_TRUE(lvtest::SamePixels(vector.Pixels(), scalar.Pixels()));
        }
}

TEST(ChromaBlurImage, ViewsKeepThePixelsAfterTheirRows)
{
    // The raw engine blurs a view of the exposed area, whose rows run on
    // into the sensor's margin: the vector forms, which correct eight or
    // sixteen columns at a time, write nothing past a row's last column.
    // Widths whose last strip (or the wide blur's last column band) ends 1
    // to 15 columns into its last sixteen, one and two strips.
    enum Blur
    {
        kSmall,
        kRow,
        kBig
    };
    for (const int cols : {4, 9, 13, 21, 31, 517, 527})
        for (const Blur blur : {kSmall, kRow, kBig})
        {
            SCOPED_TRACE(testing::Message() << cols << " columns, "
                                            << (blur == kSmall ? "3 x 3" : (blur == kRow ? "5 x 5" : "wide")));
            constexpr int kRows = 9;
            constexpr int kAfter = 16;
            const FPixelClass48SRGB margin = Px(-1234, 4321, -77);
            Image48S image(cols, kRows);
            FillRandom(image, 1000, 1040, unsigned(cols));
            std::vector<FPixelClass48SRGB> wide(std::size_t(cols + kAfter) * kRows, margin);
            for (int y = 0; y < kRows; ++y)
                std::copy(image.Row(y), image.Row(y) + cols, wide.data() + std::size_t(y) * (cols + kAfter));
            FPixmapTemplate<FPixelClass48SRGB> view(wide.data(), cols, kRows,
                                                    int((cols + kAfter) * sizeof(FPixelClass48SRGB)));
            Image48S scalar(image);
            const bool before = SetAvx2KernelsAllowed(true);
            if (blur == kSmall)
                ChromaBlurImageSmall(&view, &Tanh(), 3, 2);
            else if (blur == kRow)
                ChromaBlurImage(&view, 400, &Tanh(), 3, 2);
            else
                ChromaBlurImageBig(&view, 5.0, 5.0, 400, &Tanh(), 3, 2);
            SetAvx2KernelsAllowed(false);
            if (blur == kSmall)
                PassSmall(scalar, Tanh(), 3);
            else if (blur == kRow)
                PassRow(scalar, 400, Tanh(), 3);
            else
                PassBig(scalar, 400, Tanh(), 3);
            SetAvx2KernelsAllowed(before);
            for (int y = 0; y < kRows; ++y)
            {
                const FPixelClass48SRGB* row = wide.data() + std::size_t(y) * (cols + kAfter);
                EXPECT_TRUE(lvtest::SamePixels({row, row + cols}, {scalar.Row(y), scalar.Row(y) + cols})) << y;
                EXPECT_TRUE(lvtest::SamePixels({row + cols, row + cols + kAfter},
                                               std::vector<FPixelClass48SRGB>(kAfter, margin)))
                    << y;
            }
        }
}

TEST(ChromaBlurImage, RefusesWhatTheRowFunctionsRefuse)
{
    Image48S narrow(3, 5), thin(1, 5);
    EXPECT_THROW(ChromaBlurImage(narrow.Pixmap(), 1, &Tanh(), 3, 8), FExceptionPixelProc2);
    EXPECT_NO_THROW(ChromaBlurImageSmall(narrow.Pixmap(), &Tanh(), 3, 8));
    EXPECT_THROW(ChromaBlurImageSmall(thin.Pixmap(), &Tanh(), 3, 8), FExceptionPixelProc2);
    EXPECT_NO_THROW(ChromaBlurImageBig(thin.Pixmap(), 5.0, 5.0, 1, &Tanh(), 3, 8));
    EXPECT_THROW(ChromaBlurImageBig(thin.Pixmap(), -5.0, 5.0, 1, &Tanh(), 3, 8), FExceptionPixelProc2);
    EXPECT_THROW(ChromaBlurImage(nullptr, 1, &Tanh(), 3, 8), FExceptionPixelProc2);
    Image48S image(8, 8);
    EXPECT_THROW(ChromaBlurImage(image.Pixmap(), 1, nullptr, 3, 8), FExceptionPixelProc2);
}

// --- the 8-bit display form ---------------------------------------------------------------

struct Display
{
    std::vector<FPixelClass32ARGB> pixels;
    FPixmap_Display pixmap;
    Display(int cols, int rows, FPixelClass32ARGB fill)
        : pixels(std::size_t(cols) * rows, fill), pixmap(pixels.data(), cols, rows, 0)
    {
    }
    FPixelClass32ARGB& At(int x, int y) { return pixels[std::size_t(y) * pixmap.GetCols() + x]; }
};

TEST(ChromaBlur8b, KeepsAlphaOpaqueAndSaturates)
{
    // A black pixel in a red field gains red, and the colour part of the
    // correction would take green and blue below 0: they stay 0.
    Display red(9, 7, FPixelClass32ARGB{0, 255, 0, 0});
    red.At(4, 3) = FPixelClass32ARGB{0, 0, 0, 0};
    ChromaBlur8b(&red.pixmap, FColorInt{4000, 4000, 4000}, 12);
    for (const FPixelClass32ARGB& p : red.pixels)
        ASSERT_EQ(p.A, 255);
    EXPECT_GT(red.At(4, 3).R, 0);
    EXPECT_EQ(red.At(4, 3).G, 0);
    EXPECT_EQ(red.At(4, 3).B, 0);

    // A light pink pixel in a deep red field: the field's colour pushes its
    // red beyond full scale, and it stays at 255.
    Display pink(9, 7, FPixelClass32ARGB{17, 255, 100, 100});
    pink.At(4, 3) = FPixelClass32ARGB{17, 250, 200, 200};
    ChromaBlur8b(&pink.pixmap, FColorInt{4000, 4000, 4000}, 12);
    for (const FPixelClass32ARGB& p : pink.pixels)
        ASSERT_EQ(p.A, 255);
    EXPECT_EQ(pink.At(4, 3).R, 255);
    EXPECT_LT(pink.At(4, 3).G, 200);

    // Uniform greys stay grey. The source rows are scaled by 1/4 against the
    // centre row, so the regulariser darkens the rescaled mean a little.
    for (uint8_t v : {uint8_t(0), uint8_t(128), uint8_t(255)})
    {
        Display flat(6, 5, FPixelClass32ARGB{0, v, v, v});
        ChromaBlur8b(&flat.pixmap, FColorInt{300, 300, 300}, 12);
        for (const FPixelClass32ARGB& p : flat.pixels)
        {
            ASSERT_EQ(p.A, 255);
            ASSERT_NEAR(p.R, v, 3);
            ASSERT_EQ(p.R, p.G);
            ASSERT_EQ(p.G, p.B);
        }
    }
}

TEST(ChromaBlur8b, SoftensColourNoiseOnly)
{
    // Small colour deviations on a grey field shrink; a one-row and a
    // four-column pixmap run too.
    Display noisy(12, 10, FPixelClass32ARGB{255, 128, 128, 128});
    noisy.At(5, 5) = FPixelClass32ARGB{255, 140, 120, 128};
    ChromaBlur8b(&noisy.pixmap, FColorInt{300, 300, 300}, 12);
    EXPECT_LT(std::abs(noisy.At(5, 5).R - noisy.At(5, 5).G), 20);

    Display thin(4, 1, FPixelClass32ARGB{0, 10, 20, 30});
    ChromaBlur8b(&thin.pixmap, FColorInt{300, 300, 300}, 0);
    for (const FPixelClass32ARGB& p : thin.pixels)
        EXPECT_EQ(p.A, 255);
}
} // namespace ChromaBlurTests
