// Linearisation and dark subtraction: the checks of a pass, the row with and
// without curves and column offsets, and the dark column offsets.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "FExceptionPixelProc2.h"
#include "Linearize.h"
#include "PixelSimd.h"
#include "Support/FileTestSupport.h"
#include "Support/PixelWhyOf.h"
#include "Support/TestImages.h"

namespace
{
using namespace FPixelProc2;
using lvtest::Image48;
using lvtest::Image48S;
using lvtest::Px;

// Builds a raw pixel from ints. The casts wrap values outside 0 .. 65535, so callers must stay
// within that range.
FPixelClass48RGB U(int r, int g, int b)
{
    return FPixelClass48RGB{uint16_t(r), uint16_t(g), uint16_t(b)};
}

// Each call makes one more argument valid than the checks before it need, so the message shows
// which check comes first. The order is dark, raw and out pointers, then dark against raw, then
// raw against out.
TEST(LinearizeTest, PrepareChecksItsImagesInOrder)
{
    Image48 dark(4, 3), raw(4, 3), wide(5, 3), tall(4, 4);
    Image48S out(4, 3), outSmall(4, 2);
    FCLUT curves(16);
    const std::string prefix = "LinearizeAndDarkSubtractImage: ";
    EXPECT_EQ(PixelWhyOf([&] { PrepareLinearizeAndDarkSubtract(nullptr, nullptr, nullptr, nullptr); }),
              prefix + "dark image pointer is NULL.\n");
    EXPECT_EQ(PixelWhyOf([&] { PrepareLinearizeAndDarkSubtract(dark.Pixmap(), nullptr, nullptr, nullptr); }),
              prefix + "raw image pointer is NULL.\n");
    EXPECT_EQ(PixelWhyOf([&] { PrepareLinearizeAndDarkSubtract(dark.Pixmap(), raw.Pixmap(), nullptr, nullptr); }),
              prefix + "out image pointer is NULL.\n");
    // Width and height are tested separately: the first dark image has one column too many, the
    // next one row too many.
    EXPECT_EQ(PixelWhyOf([&] { PrepareLinearizeAndDarkSubtract(wide.Pixmap(), raw.Pixmap(), nullptr, out.Pixmap()); }),
              prefix + "dark and raw are different sizes.\n");
    EXPECT_EQ(PixelWhyOf([&] { PrepareLinearizeAndDarkSubtract(tall.Pixmap(), raw.Pixmap(), nullptr, out.Pixmap()); }),
              prefix + "dark and raw are different sizes.\n");
    EXPECT_EQ(PixelWhyOf([&] { PrepareLinearizeAndDarkSubtract(dark.Pixmap(), raw.Pixmap(), &curves, outSmall.Pixmap()); }),
              prefix + "raw and output are different sizes.\n");
    // Curves are optional, so a null pointer for them passes.
    EXPECT_NO_THROW(PrepareLinearizeAndDarkSubtract(dark.Pixmap(), raw.Pixmap(), nullptr, out.Pixmap()));
    EXPECT_NO_THROW(PrepareLinearizeAndDarkSubtract(dark.Pixmap(), raw.Pixmap(), &curves, out.Pixmap()));
}

// Without curves the result is raw minus dark, limited to the signed 16-bit range. 60000 - 0
// becomes 32767 and 0 - 60000 becomes -32768, where a plain narrowing would wrap to the opposite
// sign.
TEST(LinearizeTest, RowWithoutCurvesSubtractsAndSaturates)
{
    const std::vector<FPixelClass48RGB> raw = {U(100, 60000, 0), U(65535, 300, 7)};
    const std::vector<FPixelClass48RGB> dark = {U(300, 0, 60000), U(0, 300, 7)};
    const FCLUT empty;  // no entries: treated as no curves
    const std::vector<FPixelClass48SRGB> offsets = {Px(1000, 1000, 1000), Px(-5, -5, -5)};
    for (const FCLUT* curves : {static_cast<const FCLUT*>(nullptr), &empty})
    {
        std::vector<FPixelClass48SRGB> out(2);
        LinearizeAndDarkSubtractRow(dark.data(), raw.data(), 2, curves, out.data());
        EXPECT_TRUE(lvtest::SamePixel(out[0], Px(-200, 32767, -32768)));
        EXPECT_TRUE(lvtest::SamePixel(out[1], Px(32767, 0, 0)));
        // Without curves the column offsets are not used.
        std::vector<FPixelClass48SRGB> withOffsets(2);
        LinearizeAndDarkSubtractRow(dark.data(), raw.data(), 2, curves, withOffsets.data(), offsets.data());
        EXPECT_TRUE(lvtest::SamePixels(withOffsets, out));
    }
}

// With curves the result is the looked-up raw value minus the looked-up dark value. Each channel
// gets a different table, so reading the wrong channel's table changes the numbers.
TEST(LinearizeTest, RowWithCurvesLooksUpEachChannelWithinItsTable)
{
    // 4096 entries: red 2·v, green v + 1000, blue 4095 − v.
    FCLUT curves(4096);
    for (int v = 0; v < 4096; ++v)
    {
        curves.m_pRed[v] = static_cast<short>(2 * v);
        curves.m_pGreen[v] = static_cast<short>(v + 1000);
        curves.m_pBlue[v] = static_cast<short>(4095 - v);
    }
    // For the first pixel red gives 2000 - 200 = 1800, green 2000 - 1100 = 900 and blue 3095 -
    // 3995 = -900. In the second, red 5000 lies beyond the table and reads entry 4095, which is
    // 8190; wrapped to 12 bits it would read entry 904 and give 1808.
    const std::vector<FPixelClass48RGB> raw = {U(1000, 1000, 1000), U(5000, 4095, 0), U(20, 10, 3)};
    const std::vector<FPixelClass48RGB> dark = {U(100, 100, 100), U(0, 0, 4095), U(10, 20, 3)};
    std::vector<FPixelClass48SRGB> out(3);
    LinearizeAndDarkSubtractRow(dark.data(), raw.data(), 3, &curves, out.data());
    EXPECT_TRUE(lvtest::SamePixel(out[0], Px(1800, 900, -900)));
    // A value beyond the table reads its last entry, not a wrapped one.
    EXPECT_TRUE(lvtest::SamePixel(out[1], Px(8190, 4095, 4095)));

    // Column offsets shift both indices; a negative index near black reads
    // the first entry, not the top of the curve.
    const std::vector<FPixelClass48SRGB> offsets = {Px(10, 0, 0), Px(100, 0, 1), Px(-50, -5, -3)};
    // Offsets are added to the raw and the dark index before the limiting. In the first pixel red
    // reads entries 1010 and 110, and 2020 - 220 is again 1800 because the table is linear.
    LinearizeAndDarkSubtractRow(dark.data(), raw.data(), 3, &curves, out.data(), offsets.data());
    EXPECT_TRUE(lvtest::SamePixel(out[0], Px(1800, 900, -900)));
    // Red reads entry 4095 for raw and entry 100 for dark, so 8190 - 200. Blue reads entry 1 for
    // raw, which is 4094, while its dark index 4096 is held at 4095, whose value is 0.
    EXPECT_TRUE(lvtest::SamePixel(out[1], Px(8190 - 200, 4095, 4094)));
    // Red: L(0) − L(0); green: L(5) − L(15); blue: L(0) − L(0).
    EXPECT_TRUE(lvtest::SamePixel(out[2], Px(0, -10, 0)));
}

// With 65536 entries every 16-bit value has its own entry and no limiting takes place. Index 65535
// must be treated as unsigned, as it would be -1 in a signed 16-bit number. Dividing by 4 keeps
// the entries within a short; blue gives 1 - 10000 = -9999.
TEST(LinearizeTest, RowCurvesOfFullRangeKeepEveryValue)
{
    FCLUT curves(65536);
    for (int v = 0; v < 65536; ++v)
        curves.m_pRed[v] = curves.m_pGreen[v] = curves.m_pBlue[v] = static_cast<short>(v / 4);
    const std::vector<FPixelClass48RGB> raw = {U(65535, 40000, 4)};
    const std::vector<FPixelClass48RGB> dark = {U(0, 0, 40000)};
    std::vector<FPixelClass48SRGB> out(1);
    LinearizeAndDarkSubtractRow(dark.data(), raw.data(), 1, &curves, out.data());
    EXPECT_TRUE(lvtest::SamePixel(out[0], Px(16383, 10000, -9999)));
}

// A dark frame whose rows all hold `values` (one value per column, all
// channels alike).
Image48 DarkFrame(int rows, const std::vector<int>& values)
{
    Image48 dark(static_cast<int>(values.size()), rows);
    for (int y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < values.size(); ++x)
            dark.At(static_cast<int>(x), y) = U(values[x], values[x], values[x]);
    return dark;
}

TEST(LinearizeTest, DarkColumnOffsetsOfAUniformFrameAreZero)
{
    Image48 dark = DarkFrame(12, std::vector<int>(30, 260));
    // In column 4 the outlier is the largest red and the smallest green value, and blue is
    // unchanged. Dropping both extremes leaves 10 * 260 = 2600 in every column and channel, so
    // smoothing changes nothing.
    dark.At(4, 3) = U(5000, 0, 260);  // one largest and one smallest per column are dropped
    // The start value of 9 differs from the expected 0, so an entry that is not written is
    // noticed.
    std::vector<FPixelClass48SRGB> offsets(30, Px(9, 9, 9));
    PrepareDarkColumnOffsets(dark.Pixmap(), offsets.data(), 0, 11, 1, 3);
    for (const auto& o : offsets)
        EXPECT_TRUE(lvtest::SamePixel(o, Px(0, 0, 0)));
}

TEST(LinearizeTest, DarkColumnOffsetsFollowTheSmoothedTrimmedSums)
{
    // Five rows of 100, 110, 100: trimmed sums 300, 330, 300; with shift 1
    // the forward pass gives 300, 315, 307 and the backward pass 305, 311,
    // 307; offsets (smoothed − trimmed)/3 truncated: 1, −6, 2.
    Image48 dark = DarkFrame(7, {100, 110, 100});
    std::vector<FPixelClass48SRGB> offsets(3);
    // Rows 1 to 5 are read, both ends included. The smoothing step rounds down while the final
    // division truncates: from 315 towards 300, half of -15 counts as -8 and gives 307, but (311 -
    // 330) / 3 = -6.33 gives -6.
    PrepareDarkColumnOffsets(dark.Pixmap(), offsets.data(), 1, 5, 1, 1);
    EXPECT_TRUE(lvtest::SamePixel(offsets[0], Px(1, 1, 1)));
    EXPECT_TRUE(lvtest::SamePixel(offsets[1], Px(-6, -6, -6)));
    EXPECT_TRUE(lvtest::SamePixel(offsets[2], Px(2, 2, 2)));
    // Every other row (1, 3, 5): trimmed sums 100, 110, 100, smoothed 101,
    // 103, 102, n − 2 = 1.
    PrepareDarkColumnOffsets(dark.Pixmap(), offsets.data(), 1, 5, 2, 1);
    // With one row left after trimming the divisor is 1, so the middle column gives 103 - 110 =
    // -7.
    EXPECT_TRUE(lvtest::SamePixel(offsets[1], Px(-7, -7, -7)));
}

// Dropping the largest and the smallest value leaves nothing to average from two rows, so at least
// three rows must be read. Invalid ranges and steps must fill the offsets with zeros and not leave
// them as they were.
TEST(LinearizeTest, DarkColumnOffsetsAreZeroWithoutThreeRowsInsideTheFrame)
{
    // The columns differ strongly, so smoothing them would give offsets other than zero; the zeros
    // below therefore come from the refusal.
    Image48 dark = DarkFrame(6, {100, 400, 100, 900});
    struct Case
    {
        const char* name;
        int first, last, step, shift;
    };
    // The frame has rows 0 to 5, so a last row of 6 is just outside it. A step of 9 from row 0
    // reads that row alone, although the range itself is valid.
    const Case cases[] = {
        {"two rows read", 0, 1, 1, 1},      {"first after last", 4, 2, 1, 1},
        {"step 0", 0, 5, 0, 1},             {"negative step", 5, 0, -1, 1},
        {"last row outside", 0, 6, 1, 1},   {"first row negative", -2, 4, 1, 1},
        {"one row of a wide step", 0, 5, 9, 1},
    };
    for (const Case& c : cases)
    {
        std::vector<FPixelClass48SRGB> offsets(4, Px(9, 9, 9));
        PrepareDarkColumnOffsets(dark.Pixmap(), offsets.data(), c.first, c.last, c.step, c.shift);
        for (const auto& o : offsets)
            EXPECT_TRUE(lvtest::SamePixel(o, Px(0, 0, 0))) << c.name;
    }
    // Shifts outside 0 .. 62 are limited (a shift of 0 follows the sums).
    for (const int shift : {-5, 0, 63, 1000})
    {
        std::vector<FPixelClass48SRGB> offsets(4, Px(9, 9, 9));
        PrepareDarkColumnOffsets(dark.Pixmap(), offsets.data(), 0, 5, 1, shift);
        // With a shift of 0 the smoothed sums equal the trimmed sums, so every difference is 0; -5
        // is raised to 0 and behaves alike. For 63 and 1000 the loop only makes the call and
        // expects no particular values.
        if (shift <= 0)
        {
            for (const auto& o : offsets)
                EXPECT_TRUE(lvtest::SamePixel(o, Px(0, 0, 0))) << shift;
        }
    }
}
// Runs the same row with the AVX2 kernels allowed and then disallowed, and expects identical
// pixels for each table size, both kinds of table, and with or without offsets.
TEST(LinearizeTest, VectorAndScalarFormsAgreeOnLongRows)
{
    std::mt19937 rng(17);
    // Table entries span the whole short range, so their differences can reach 65535 and the
    // limiting of the result is tested as well.
    std::uniform_int_distribution<int> value(0, 65535), small(0, 300), offset(-400, 400), entry(-32768, 32767);
    // 1003 is 62 * 16 + 11, so groups of 8 or 16 pixels leave a remainder at the end of the row.
    const int cols = 1003;
    std::vector<FPixelClass48RGB> raw(cols), dark(cols);
    std::vector<FPixelClass48SRGB> offsets(cols);
    for (int x = 0; x < cols; ++x)
    {
        // Some pixels near black, so that offsets reach below 0.
        const bool nearBlack = x % 7 == 0;
        raw[x] = nearBlack ? U(small(rng), small(rng), small(rng)) : U(value(rng), value(rng), value(rng));
        dark[x] = U(small(rng), value(rng) / 16, small(rng));
        offsets[x] = Px(offset(rng), offset(rng), offset(rng));
    }
    // The sizes run from a table where nearly every index is limited to one where all 16-bit
    // values fit.
    for (const unsigned size : {2u, 16u, 4096u, 65536u})
    {
        // An owned table, and one over three separate arrays.
        FCLUT owned(size);
        std::vector<short> r(size), g(size), b(size);
        for (unsigned i = 0; i < size; ++i)
        {
            // Both tables receive the same random entries, so only their memory layout differs.
            owned.m_pRed[i] = r[i] = static_cast<short>(entry(rng));
            owned.m_pGreen[i] = g[i] = static_cast<short>(entry(rng));
            owned.m_pBlue[i] = b[i] = static_cast<short>(entry(rng));
        }
        const FCLUT borrowed(r.data(), g.data(), b.data(), size);
        for (const FCLUT* curves : {static_cast<const FCLUT*>(&owned), &borrowed})
            for (const FPixelClass48SRGB* off : {static_cast<const FPixelClass48SRGB*>(nullptr), static_cast<const FPixelClass48SRGB*>(offsets.data())})
            {
                std::vector<FPixelClass48SRGB> vector(cols), scalar(cols);
                // The switch outlasts the call, so the earlier setting is kept and put back after
                // the scalar run; otherwise later tests would run with the kernels disallowed.
                const bool before = SetAvx2KernelsAllowed(true);
                LinearizeAndDarkSubtractRow(dark.data(), raw.data(), cols, curves, vector.data(), off);
                SetAvx2KernelsAllowed(false);
                LinearizeAndDarkSubtractRow(dark.data(), raw.data(), cols, curves, scalar.data(), off);
                SetAvx2KernelsAllowed(before);
                EXPECT_TRUE(lvtest::SamePixels(vector, scalar)) << size << (off ? " with offsets" : "");
                // Leaving out the last argument must mean the same as passing null offsets.
                if (off == nullptr)
                {
                    std::vector<FPixelClass48SRGB> plain(cols);
                    LinearizeAndDarkSubtractRow(dark.data(), raw.data(), cols, curves, plain.data());
                    EXPECT_TRUE(lvtest::SamePixels(plain, scalar)) << size;
                }
            }
    }
}
} // namespace
