// Sensor corrections: dark drift lines, the subsampled average and flare,
// row offsets from the dark shields, spatial-gain rows, the per-row
// correction with its polynomial, and FPostPolyMatrix::Transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "FExceptionPixelProc2.h"
#include "FPixelClassFlt32.h"
#include "PixelSimd.h"
#include "SensorCorrection.h"
#include "Support/FileTestSupport.h"
#include "Support/PixelWhyOf.h"
#include "Support/TestImages.h"

namespace
{
using namespace FPixelProc2;
using lvtest::Image48S;
using lvtest::Px;

// The infinity is one of the coefficients in the extreme-value test. The NaN is used there too,
// and also as an unusable scale for the row offsets.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ----- dark drift -------------------------------------------------------------

TEST(SensorCorrectionTest, DarkDriftLineMeasuresMeanAndSlopeOfItsRectangle)
{
    // Columns 10..20 (middle 15), green rising by 2 per column around 100.
    Image48S image(40, 6, Px(0, 0, 0));
    // The right and bottom edges of an FRect are exclusive, so FRect{10, 1, 21, 4} covers columns
    // 10 to 20 and rows 1 to 3, which is 33 pixels. The green ramp is symmetric about column 15,
    // so its mean is exactly 100 and the offset can be compared without a tolerance.
    for (int y = 1; y < 4; ++y)
        for (int x = 10; x < 21; ++x)
            image.At(x, y) = Px(50, 100 + 2 * (x - 15), 7);
    const FDriftLine line = CalculateDarkDriftLine(image.Pixmap(), FRect{10, 1, 21, 4});
    EXPECT_DOUBLE_EQ(line.m_Offset.R, 50.0);
    EXPECT_DOUBLE_EQ(line.m_Offset.G, 100.0);
    EXPECT_DOUBLE_EQ(line.m_Offset.B, 7.0);
    // 12·Σ((v − m)·x)/(n·W) = 12·(3 rows · 2·110)/(33·40).
    EXPECT_DOUBLE_EQ(line.m_Slope.R, 0.0);
    // The 110 above is Σ(x − 15)² over the 11 columns, 2·(1 + 4 + 9 + 16 + 25). The ramp of 2
    // doubles it to 220 per row, so 12·660/1320 = 6. W is the image width of 40, not the width of
    // the rectangle.
    EXPECT_DOUBLE_EQ(line.m_Slope.G, 6.0);
    EXPECT_DOUBLE_EQ(line.m_Slope.B, 0.0);

    // The first rectangle feeds m_Top and the second m_Bottom. Rows 4 and 5 were never written and
    // stay black, so a bottom offset of 0 shows that the two rectangles are not mixed up.
    const FDarkDrift drift = CalculateDarkDrift(image.Pixmap(), FRect{10, 1, 21, 4}, FRect{0, 4, 40, 6});
    EXPECT_DOUBLE_EQ(drift.m_Top.m_Slope.G, 6.0);
    EXPECT_DOUBLE_EQ(drift.m_Bottom.m_Offset.G, 0.0);
}

TEST(SensorCorrectionTest, DarkDriftLineOfAnEmptyRectangleIsZero)
{
    Image48S image(8, 8, Px(30, 30, 30));
    // The rectangles have no height, a bottom above the top, and no width. All three lie within
    // the image, so they count as empty rather than out of range. The image is filled with 30, so
    // reading even one pixel would give a nonzero offset.
    for (const FRect& empty : {FRect{2, 5, 6, 5}, FRect{2, 6, 6, 3}, FRect{4, 1, 4, 5}})
    {
        const FDriftLine line = CalculateDarkDriftLine(image.Pixmap(), empty);
        EXPECT_EQ(line.m_Offset, FColorFloat{});
        EXPECT_EQ(line.m_Slope, FColorFloat{});
    }
}

TEST(SensorCorrectionTest, DarkDriftLineRefusesMissingImagesAndRectanglesOutside)
{
    Image48S image(8, 8);
    // The dimensions are plausible and only the buffer is null, so the requested rectangle would
    // be in range. This separates the buffer check from both the null image check and the range
    // check.
    FPixmapTemplate<FPixelClass48SRGB> noBuffer(nullptr, 8, 8, 0);
    EXPECT_EQ(PixelWhyOf([] { CalculateDarkDriftLine(nullptr, FRect{0, 0, 1, 1}); }), "CalculateDrift: input image is NULL");
    EXPECT_EQ(PixelWhyOf([&] { CalculateDarkDriftLine(&noBuffer, FRect{0, 0, 1, 1}); }),
              "CalculateDrift: Input image has NULL buffer");
    // Being empty does not excuse a rectangle from the range check: {0, 8, 4, 8} has no rows but
    // starts at row 8 of an 8-row image and is refused. The others cross the bottom, left, right
    // and top edges by one.
    for (const FRect& outside : {FRect{0, 8, 4, 8}, FRect{0, 2, 4, 9}, FRect{-1, 0, 4, 2}, FRect{0, 0, 9, 2},
                                 FRect{0, -1, 4, 2}})
        EXPECT_EQ(PixelWhyOf([&] { CalculateDarkDriftLine(image.Pixmap(), outside); }),
                  "Calculate drift: DarkShield out of range");
}

TEST(SensorCorrectionTest, DriftLineOfARowInterpolatesTopToBottom)
{
    FDarkDrift drift;
    // FDriftLine takes the slope first and the offset second, so the top line has slope (1, 2, 3)
    // and offset (10, 20, 30).
    drift.m_Top = FDriftLine{FColorFloat{1, 2, 3}, FColorFloat{10, 20, 30}};
    drift.m_Bottom = FDriftLine{FColorFloat{5, 2, -1}, FColorFloat{30, 20, 10}};
    EXPECT_EQ(GetInterpolatedDriftLine(drift, 0, 5).m_Offset, (FColorFloat{10, 20, 30}));
    EXPECT_EQ(GetInterpolatedDriftLine(drift, 4, 5).m_Slope, (FColorFloat{5, 2, -1}));
    // The weight is row/(rows − 1), so row 2 of 5 lies halfway at 2/4. Red slope becomes (1 + 5)/2
    // = 3 and red offset (10 + 30)/2 = 20. Rows 0 and 4 return the two lines exactly.
    const FDriftLine middle = GetInterpolatedDriftLine(drift, 2, 5);
    EXPECT_EQ(middle.m_Slope, (FColorFloat{3, 2, 1}));
    EXPECT_EQ(middle.m_Offset, (FColorFloat{20, 20, 20}));
    // A single row takes the top line.
    EXPECT_EQ(GetInterpolatedDriftLine(drift, 0, 1).m_Offset, (FColorFloat{10, 20, 30}));
}

// ----- subsampled average and flare -------------------------------------------

template <class C>
FColorFloat AverageOf(std::vector<C> pixels, int cols, int step)
{
    // The vector is taken by value so that it owns writable pixels for as long as the pixmap
    // refers to them. The row count follows from the length: the calls below pass two pixels with
    // two columns, giving one row.
    FPixmapTemplate<C> pixmap(pixels.data(), cols, static_cast<int>(pixels.size()) / cols, 0);
    return SubsampledColorAverage(&pixmap, step);
}

TEST(SensorCorrectionTest, SubsampledAverageDecodesEachPixelType)
{
    // Two pixels: (r, g, b) = (100, 200, 300) and (300, 400, 500), 11-bit
    // for the packed types (their blue is a 10-bit value times 2).
    EXPECT_EQ(AverageOf<FPixelClass24RGB>({{10, 20, 30}, {30, 40, 50}}, 2, 1), (FColorFloat{20, 30, 40}));
    EXPECT_EQ(AverageOf<FPixelClass48RGB>({{100, 200, 300}, {300, 400, 500}}, 2, 1), (FColorFloat{200, 300, 400}));
    EXPECT_EQ(AverageOf<FPixelClass48SRGB>({Px(-100, 200, 300), Px(300, -400, 500)}, 2, 1),
              (FColorFloat{100, -100, 400}));
    // The initialisers list blue first, so {300, 200, 100} is the pixel with red 100. The expected
    // average is therefore the same as for the RGB type above.
    EXPECT_EQ(AverageOf<FPixelClass48BGR>({{300, 200, 100}, {500, 400, 300}}, 2, 1), (FColorFloat{200, 300, 400}));

    // The high eight bits of red, green and blue fill the top three bytes, and the lowest byte
    // packs the remaining 3, 3 and 2 bits. For (1029, 2047, 513) the high parts are 128, 255 and
    // 128 and the low parts 5, 7 and 1, giving the word 0x80FF80BD.
    const auto rgbl = [](uint32_t r, uint32_t g, uint32_t b10) {
        return FPixelClass30RGBL{((r >> 3) << 24) | ((g >> 3) << 16) | ((b10 >> 2) << 8) | ((r & 7) << 5) |
                                 ((g & 7) << 2) | (b10 & 3)};
    };
    // Red averages (1029 + 3)/2 = 516 and green (2047 + 1)/2 = 1024. Blue is doubled to the 11-bit
    // scale first, so 513 and 2 count as 1026 and 4 and average 515. The values need both the high
    // and the low bits, so losing either part changes the result.
    EXPECT_EQ(AverageOf<FPixelClass30RGBL>({rgbl(1029, 2047, 513), rgbl(3, 1, 2)}, 2, 1),
              (FColorFloat{516, 1024, 515}));

    // Big-endian word: red bits 0-10, green 11-21, blue 22-31.
    const auto rgb30 = [](uint32_t r, uint32_t g, uint32_t b10) {
        const uint32_t w = r | (g << 11) | (b10 << 22);
        // The word is split into bytes by shifting, most significant first, so the stored layout
        // does not depend on the byte order of the machine running the test.
        return FPixelClass30RGB{{uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)}};
    };
    EXPECT_EQ(AverageOf<FPixelClass30RGB>({rgb30(1029, 2047, 513), rgb30(3, 1, 2)}, 2, 1),
              (FColorFloat{516, 1024, 515}));
}

TEST(SensorCorrectionTest, SubsampledAverageSamplesItsGrid)
{
    // Value = column + 100·row; step 4 samples rows and columns 2, 6.
    Image48S image(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            image.At(x, y) = Px(x + 100 * y, 1, 0);
    // The sampled columns 2 and 6 average 4, and so do the rows, giving 4 + 100·4 = 404. Averaging
    // all 64 pixels would give 353.5, so the two expectations tell the grids apart.
    EXPECT_EQ(SubsampledColorAverage(image.Pixmap(), 4), (FColorFloat{404, 1, 0}));
    // A step below 1 samples every pixel from 0.
    EXPECT_EQ(SubsampledColorAverage(image.Pixmap(), 0), (FColorFloat{353.5, 1, 0}));
    EXPECT_EQ(SubsampledColorAverage(image.Pixmap(), -3), (FColorFloat{353.5, 1, 0}));
    // Nothing sampled: zeros.
    EXPECT_EQ(SubsampledColorAverage(image.Pixmap(), 100), FColorFloat{});
    // An image without pixels has a sample count of 0, so the average must come back as zero
    // instead of dividing by that count.
    Image48S empty(0, 0);
    EXPECT_EQ(SubsampledColorAverage(empty.Pixmap(), 1), FColorFloat{});
}

// A pixmap that claims the type of 48-bit signed RGB without being one.
class ImpostorPixmap : public FPixmap
{
public:
    ImpostorPixmap(void* buffer) : FPixmap(buffer, 1, 1, 6) {}
    // The type number and the C++ class disagree on purpose. Code that trusted the number alone
    // would treat this object as a pixmap class it is not.
    Type GetPixelType() const override { return 16; }
};

TEST(SensorCorrectionTest, SubsampledAverageRefusesOtherTypes)
{
    uint16_t buffer[6] = {};
    FPixmapTemplate<FPixelClass16Mono> mono(buffer, 2, 1, 0);
    FPixmapTemplate<FPixelClassFlt32Mono> floats(buffer, 1, 1, 0);
    ImpostorPixmap impostor(buffer);
    EXPECT_EQ(PixelWhyOf([&] { SubsampledColorAverage(&mono, 1); }), "SubsampledColorAverage: Unknown pixel type");
    EXPECT_EQ(PixelWhyOf([&] { SubsampledColorAverage(&floats, 1); }), "SubsampledColorAverage: Unknown pixel type");
    // The type number is known, so the refusal comes with the message about the pointer's class
    // instead of the one for an unknown type. A null pointer gets the same message.
    EXPECT_EQ(PixelWhyOf([&] { SubsampledColorAverage(&impostor, 1); }),
              "SubsampledAverage: input pixmap ptr is not specified type");
    EXPECT_EQ(PixelWhyOf([] { SubsampledColorAverage(nullptr, 1); }),
              "SubsampledAverage: input pixmap ptr is not specified type");
}

TEST(SensorCorrectionTest, FlareIsTheAverageTimesItsFactors)
{
    Image48S image(16, 16, Px(100, 200, 300));
    // With step 4 the samples stand at 2, 6, 10 and 14 in both directions, so this bright pixel is
    // skipped. If it were read, the averages would no longer be exactly 100, 200 and 300 and the
    // products below would change.
    image.At(0, 0) = Px(30000, 30000, 30000);  // off the step-4 grid
    EXPECT_EQ(CalculateFlare(image.Pixmap(), FColorFloat{0.5, 0.25, 0.0}), (FColorFloat{50, 50, 0}));
}

// ----- row offsets --------------------------------------------------------------

// An image whose shields hold the given values in every row: left shield
// columns 2..7, right shield 30..35 of 40.
struct ShieldImage
{
    // The last columns are inclusive, so each shield is six columns wide. Everything outside the
    // shields and their left neighbours is 5000, which makes a column read by mistake stand out.
    static constexpr int kLeftFirst = 2, kLeftLast = 7, kRightFirst = 30, kRightLast = 35;
    Image48S image;

    ShieldImage(int rows, FPixelClass48SRGB left, FPixelClass48SRGB right) : image(40, rows, Px(5000, 5000, 5000))
    {
        for (int y = 0; y < rows; ++y)
            SetRow(y, left, right);
    }
    // Each loop starts one column early because the column filter subtracts the pixel to the left.
    // Otherwise the first shield column would be compared with the 5000 of the background and not
    // with its own value.
    void SetRow(int y, FPixelClass48SRGB left, FPixelClass48SRGB right)
    {
        // The column left of each shield is its first column's neighbour.
        for (int x = kLeftFirst - 1; x <= kLeftLast; ++x)
            image.At(x, y) = left;
        for (int x = kRightFirst - 1; x <= kRightLast; ++x)
            image.At(x, y) = right;
    }
    FColorFloat Estimate(std::vector<FColorFloat>& offsets, FRect valid = FRect{0, 0, 40, 1000}, double scale = 1.0,
                         double tau = 2.0, bool common = false, FColorFloat filter = FColorFloat{})
    {
        // The offsets start at 7, so an entry the function fails to write remains visible. The
        // default valid rectangle reaches down to row 1000, past these images, and relies on being
        // clamped to the image height.
        offsets.assign(static_cast<std::size_t>(image.Rows()), FColorFloat{7, 7, 7});
        return EstimateRowOffsets(offsets.data(), image.Pixmap(), image.Rows(), kLeftFirst, kLeftLast, kRightFirst,
                                  kRightLast, filter, FDarkDrift{}, scale, tau, valid, common);
    }
};

TEST(SensorCorrectionTest, RowOffsetsWeighBothShieldsAndDropAnInvalidOne)
{
    std::vector<FColorFloat> offsets;
    // Both valid: (left + 3·right)/4.
    ShieldImage both(20, Px(8, 12, 4), Px(4, 99, 0));
    // Red is (8 + 3·4)/4 = 5, green (12 + 3·99)/4 = 77.25 and blue (4 + 0)/4 = 1. Green 99 stays
    // just under the limit of 100, so the right shield still counts.
    const FColorFloat mean = both.Estimate(offsets);
    EXPECT_DOUBLE_EQ(mean.R, 5.0);
    EXPECT_DOUBLE_EQ(mean.G, 77.25);
    EXPECT_DOUBLE_EQ(mean.B, 1.0);

    // A right shield whose green mean is exactly 100.0 is invalid: the left
    // mean alone.
    ShieldImage rightAt100(20, Px(5, 6, 7), Px(50, 100, 50));
    // One channel at the limit drops the whole right shield, though its red and blue of 50 would
    // pass. Had red been weighed in, it would be (5 + 3·50)/4 = 38.75 instead of 5.
    const FColorFloat left = rightAt100.Estimate(offsets);
    EXPECT_DOUBLE_EQ(left.R, 5.0);
    EXPECT_DOUBLE_EQ(left.G, 6.0);
    EXPECT_DOUBLE_EQ(left.B, 7.0);

    // Neither valid: zero.
    ShieldImage neither(20, Px(100, 0, 0), Px(0, 0, 200));
    EXPECT_EQ(neither.Estimate(offsets), FColorFloat{});
    // The returned mean is scaled by s.
    EXPECT_DOUBLE_EQ(rightAt100.Estimate(offsets, FRect{0, 0, 40, 1000}, 0.5).G, 3.0);
}

TEST(SensorCorrectionTest, RowOffsetsTrimTheLargestAndSmallestColumnAndFilterAgainstTheLeftNeighbour)
{
    std::vector<FColorFloat> offsets;
    // The right shield is at 500 and therefore invalid, which leaves the result to the left shield
    // alone and keeps the expected means simple.
    ShieldImage image(12, Px(10, 10, 10), Px(500, 500, 500));
    for (int y = 0; y < 12; ++y)
    {
        // The six red values are 10, 1000, 10, −1000, 10, 10. Dropping the largest and the
        // smallest leaves four tens. A plain mean would also give 10 here, so the filtered case
        // below is the one that proves the trimming.
        image.image.At(3, y) = Px(1000, 10, 10);   // one high column
        image.image.At(5, y) = Px(-1000, 10, 10);  // one low column
    }
    // Without the column filter the outliers are dropped; mean (10, 10, 10).
    // (The left neighbour of column 2 is column 1.)
    EXPECT_DOUBLE_EQ(image.Estimate(offsets).R, 10.0);

    // With A = 1 each value is 2v − p: the columns 2..7 give R values
    // 10, 1990, −980, −2010, 1020, 10; trimmed mean 60/4 = 15.
    EXPECT_DOUBLE_EQ(image.Estimate(offsets, FRect{0, 0, 40, 12}, 1.0, 2.0, false, FColorFloat{1, 0, 0}).R, 15.0);
}

TEST(SensorCorrectionTest, RowOffsetsTakeTheEarlyExitForUnusableArguments)
{
    // The shields hold usable nonzero values, so a zero mean can come only from the early exit and
    // not from the pixels.
    ShieldImage image(20, Px(5, 6, 7), Px(5, 6, 7));
    struct Case
    {
        const char* name;
        // The four column numbers are the first and last column of the left shield and then of the
        // right one, both ends included. A last column of 40 is therefore already outside a
        // 40-column image.
        int rows, lf, ll, rf, rl;
        FRect valid;
        double scale, tau;
    };
    // This rectangle covers the 20 rows of the image. Two cases replace it: rows 5 to 13 make 9
    // rows, one short of the 10 accepted in the next test, and 15 to 99 leave 5 rows once cut to
    // the image.
    const FRect all{0, 0, 40, 20};
    const Case cases[] = {
        {"left shield of 3 columns", 20, 2, 4, 30, 35, all, 1, 2},
        {"right shield of 3 columns", 20, 2, 7, 30, 32, all, 1, 2},
        {"left shield from column 0", 20, 0, 7, 30, 35, all, 1, 2},
        {"right shield past the width", 20, 2, 7, 30, 40, all, 1, 2},
        {"reversed shield", 20, 7, 2, 30, 35, all, 1, 2},
        {"9 valid rows", 20, 2, 7, 30, 35, FRect{0, 5, 40, 14}, 1, 2},
        {"valid rows beyond the image", 20, 2, 7, 30, 35, FRect{0, 15, 40, 100}, 1, 2},
        {"s = 0", 20, 2, 7, 30, 35, all, 0, 2},
        {"s not a number", 20, 2, 7, 30, 35, all, kNaN, 2},
        {"tau < 0", 20, 2, 7, 30, 35, all, 1, -1},
        {"3 rows", 3, 2, 7, 30, 35, all, 1, 2},
        {"more rows than the image", 21, 2, 7, 30, 35, all, 1, 2},
    };
    for (const Case& c : cases)
    {
        // The vector is sized by the requested row count, not by the image. The early exit clears
        // that many entries, 21 in the last case, so the caller's array must hold them even when
        // the image has fewer rows.
        std::vector<FColorFloat> offsets(static_cast<std::size_t>(c.rows), FColorFloat{7, 7, 7});
        const FColorFloat mean = EstimateRowOffsets(offsets.data(), image.image.Pixmap(), c.rows, c.lf, c.ll, c.rf,
                                                    c.rl, FColorFloat{}, FDarkDrift{}, c.scale, c.tau, c.valid, false);
        EXPECT_EQ(mean, FColorFloat{}) << c.name;
        for (const FColorFloat& o : offsets)
            EXPECT_EQ(o, FColorFloat{}) << c.name;
    }
}

TEST(SensorCorrectionTest, RowOffsetsFillRowsOutsideTheValidRectangleFromInsideIt)
{
    // Rows outside the valid rectangle have shields of 60; inside 6. The
    // fill rows copy rows inside, also when the rectangle is too short or
    // too far down to supply every fill row (the copies are clamped into it).
    for (const FRect valid : {FRect{0, 15, 40, 26}, FRect{0, 0, 40, 10}, FRect{0, 20, 40, 30}, FRect{0, 8, 40, 22}})
    {
        // The value 60 is below the shield limit of 100, so rows outside the rectangle would not
        // be rejected as invalid. If they leaked into the profile they would pull the mean from 6
        // towards 60.
        ShieldImage image(30, Px(60, 60, 60), Px(60, 60, 60));
        for (int y = valid.top; y < valid.bottom; ++y)
            image.SetRow(y, Px(6, 6, 6), Px(6, 6, 6));
        std::vector<FColorFloat> offsets;
        const FColorFloat mean = image.Estimate(offsets, valid);
        EXPECT_NEAR(mean.R, 6.0, 1e-9) << valid.top << ".." << valid.bottom;
        // A constant profile less its mean, away from the start of the
        // backward pass at the bottom.
        for (int y = 0; y < 10; ++y)
            EXPECT_NEAR(offsets[y].G, 0.0, 1e-3) << y;
    }
}

TEST(SensorCorrectionTest, RowOffsetsSmoothARowStepAroundTheMean)
{
    // Rows 0..19 at 2, rows 20..39 at 10: the smoothed profile rises through
    // the step, stays around the mean 6, and keeps its order.
    ShieldImage image(40, Px(2, 2, 2), Px(2, 2, 2));
    for (int y = 20; y < 40; ++y)
        image.SetRow(y, Px(10, 10, 10), Px(10, 10, 10));
    std::vector<FColorFloat> offsets;
    const FColorFloat mean = image.Estimate(offsets, FRect{0, 0, 40, 40}, 1.0, 1.5);
    // The plain mean of the rows is (20·2 + 20·10)/40 = 6. The tolerance is wide because the mean
    // is taken from the smoothed profile, which need not be symmetric about the step.
    EXPECT_NEAR(mean.R, 6.0, 1.0);
    EXPECT_LT(offsets[5].R, 0.0);
    EXPECT_GT(offsets[35].R, 0.0);
    // Smoothing a rising step must not overshoot and fall back, so no row may lie below the one
    // before it. The 1e-9 allows for floating-point rounding.
    for (int y = 1; y < 40; ++y)
        EXPECT_GE(offsets[y].R, offsets[y - 1].R - 1e-9) << y;
}

TEST(SensorCorrectionTest, RowOffsetsCommonProfileScalesOneProfilePerChannel)
{
    // Both halves keep the ratio 1 : 2 : 3, (2, 4, 6) above and (6, 12, 18) below. One profile can
    // therefore describe the three channels exactly, and the ratios can be checked tightly.
    ShieldImage image(30, Px(2, 4, 6), Px(2, 4, 6));
    for (int y = 15; y < 30; ++y)
        image.SetRow(y, Px(6, 12, 18), Px(6, 12, 18));
    std::vector<FColorFloat> offsets;
    image.Estimate(offsets, FRect{0, 0, 40, 30}, 1.0, 2.0, true);
    // Every row carries the same profile m, scaled by Σc·m/Σm² per channel:
    // here exactly the channels' ratios 1 : 2 : 3.
    for (int y = 0; y < 30; ++y)
    {
        EXPECT_NEAR(offsets[y].G, 2.0 * offsets[y].R, 1e-9) << y;
        EXPECT_NEAR(offsets[y].B, 3.0 * offsets[y].R, 1e-9) << y;
    }
    // The ratio checks would also pass if every offset were zero. Different first and last rows
    // show that the profile still carries the step.
    EXPECT_NE(offsets[0].R, offsets[29].R);

    // A flat image has Σm² = 0: the scaling is skipped, nothing divides by 0.
    ShieldImage flat(30, Px(0, 0, 0), Px(0, 0, 0));
    flat.Estimate(offsets, FRect{0, 0, 40, 30}, 1.0, 2.0, true);
    for (const FColorFloat& o : offsets)
        EXPECT_TRUE(std::isfinite(o.R) && std::isfinite(o.G) && std::isfinite(o.B));
}

// ----- spatial-gain rows -----------------------------------------------------------

TEST(SensorCorrectionTest, SpatialGainRowInterpolatesBetweenTableRows)
{
    const FColorFloat32 entries[] = {{1, 2, 3}, {5, 6, 7}, {2, 2, 2}, {4, 4, 4}, {0, 0, 0}, {8, 8, 8}};
    // The table is 2 columns by 3 rows, stored row by row: {1, 2, 3} and {5, 6, 7} form the first
    // row, the twos and fours the second, the zeros and eights the last.
    const F2DTable<FColorFloat32> table{entries, 2, 3};
    FColorFloat32 out[2];
    // The table position is row·(table rows − 1)/(image rows − 1), here 1·2/4 = 0.5. The first
    // entry is halfway between (1, 2, 3) and (2, 2, 2), which is (1.5, 2, 2.5).
    GetInterpolatedSpatialGainRow(table, 1, 5, out);  // x = 0.5
    EXPECT_EQ(out[0], (FColorFloat32{1.5f, 2.0f, 2.5f}));
    EXPECT_EQ(out[1], (FColorFloat32{4.5f, 5.0f, 5.5f}));
    // The last image row falls exactly on the last table row. There is no table row below it to
    // blend with, so the result must be that row unchanged.
    GetInterpolatedSpatialGainRow(table, 4, 5, out);
    EXPECT_EQ(out[1], (FColorFloat32{8, 8, 8}));
    GetInterpolatedSpatialGainRow(table, 2, 5, out);  // x = 1
    EXPECT_EQ(out[0], (FColorFloat32{2, 2, 2}));
    // A single image row uses t = 0.
    GetInterpolatedSpatialGainRow(table, 0, 1, out);
    EXPECT_EQ(out[0], (FColorFloat32{1, 2, 3}));
}

// ----- row correction -------------------------------------------------------------

// The corrections of one row; the defaults are neutral.
struct RowCorrection
{
    // With v a pixel and p its left neighbour, a scales v − p and b scales (v − p)²/16384. At
    // segment columns c·p + d is added. Drift and k are then subtracted, the polynomial is
    // applied, and the result is multiplied by the table gain and by g.
    FColorFloat a, b, c, d;
    int interval = 0;
    FDriftLine drift;
    FColorFloat k;
    FPostPolyMatrix poly;
    // A single entry applies to the whole row, so this default is a gain of 1 at every column. An
    // empty table has the same effect.
    std::vector<FColorFloat32> gains{FColorFloat32{1, 1, 1}};
    FColorFloat g{1, 1, 1};

    void Run(std::vector<FPixelClass48SRGB>& row) const
    {
        CorrectionProcessRowWithPostPoly(row.data(), static_cast<int>(row.size()), a, b, c, d, interval, drift, k,
                                         poly, gains.data(), static_cast<unsigned>(gains.size()), g);
    }
    // The pass works in place. Taking the row by value leaves the caller's pixels untouched, so a
    // test can run several corrections on the same input and compare them.
    std::vector<FPixelClass48SRGB> Of(std::vector<FPixelClass48SRGB> row) const
    {
        Run(row);
        return row;
    }
};

std::vector<FPixelClass48SRGB> Flat(int cols, int v)
{
    return std::vector<FPixelClass48SRGB>(static_cast<std::size_t>(cols), Px(v, v, v));
}

TEST(SensorCorrectionTest, NeutralRowCorrectionKeepsValuesAndClampsWhite)
{
    RowCorrection neutral;
    EXPECT_EQ(neutral.Of(Flat(6, 20000))[3].G, 20000);
    EXPECT_EQ(neutral.Of(Flat(6, -20000))[3].G, -20000);
    RowCorrection doubled;
    doubled.g = FColorFloat{2, 2, 2};
    // Twice 20000 is 40000, which is cut to the white level of 32000 and not to the 16-bit maximum
    // of 32767.
    EXPECT_EQ(doubled.Of(Flat(6, 20000))[3].R, 32000);
    // Below, the store saturates at −32768 instead of wrapping.
    EXPECT_EQ(doubled.Of(Flat(6, -20000))[3].B, -32768);
    EXPECT_EQ(doubled.Of(Flat(6, -1000))[3].B, -2000);
}

TEST(SensorCorrectionTest, SegmentTermsApplyOnlyAtMultiplesOfAnIntervalAboveOne)
{
    for (const int interval : {-3, 0, 1, 4})
    {
        RowCorrection seg;
        seg.interval = interval;
        seg.c = FColorFloat{0.5, 0.5, 0.5};  // + p/2
        seg.d = FColorFloat{1, 1, 1};        // + 1
        const std::vector<FPixelClass48SRGB> out = seg.Of(Flat(12, 1000));
        for (int x = 0; x < 12; ++x)
        {
            // With interval 4 the terms act at columns 0, 4 and 8, where 1000 becomes 1000 +
            // 0.5·1000 + 1 = 1501. The intervals −3, 0 and 1 switch them off, which also keeps
            // zero out of the modulo here.
            const bool applied = interval > 1 && x % interval == 0;
            EXPECT_EQ(out[x].R, applied ? 1501 : 1000) << "interval " << interval << " column " << x;
        }
    }
}

TEST(SensorCorrectionTest, ColumnFilterReadsTheLeftNeighboursFromBeforeThePass)
{
    const std::vector<FPixelClass48SRGB> row = lvtest::RandomPixels(64, -3000, 30000, 7);
    RowCorrection filter;
    filter.a = FColorFloat{0.25, -0.125, 0.5};
    filter.b = FColorFloat{0.0, 0.0, 0.001};
    const std::vector<FPixelClass48SRGB> once = filter.Of(row);
    // Each pixel equals the pass over two pixels: its left neighbour and itself.
    for (std::size_t x = 1; x < row.size(); ++x)
    {
        // The second pixel of a pair sees the original left value. Equality with the long row
        // shows that the in-place pass uses each neighbour as it was before being overwritten;
        // reading corrected values would carry errors along the row.
        const std::vector<FPixelClass48SRGB> pair = filter.Of({row[x - 1], row[x]});
        EXPECT_TRUE(lvtest::SamePixel(pair[1], once[x])) << x;
    }
    // Column 0 is its own neighbour: no filter term.
    EXPECT_EQ(once[0].R, row[0].R);
    // Two passes over the same data agree.
    EXPECT_TRUE(lvtest::SamePixels(filter.Of(row), once));
    // The square term: d = 1000 adds (10^6 >> 14) = 61 with B = 1.
    RowCorrection square;
    square.b = FColorFloat{1, 1, 1};
    EXPECT_EQ(square.Of({Px(0, 0, 0), Px(1000, 0, 0)})[1].R, 1061);
}

TEST(SensorCorrectionTest, DriftRunsAlongTheRowAndBlackOffsetIsSubtracted)
{
    RowCorrection drift;
    // The slope is spread over the row width, so 10 over 10 columns is 1 per column. The offset is
    // the level at column cols/2 = 5, so red runs from 1005 at column 0 to 996 at column 9.
    drift.drift = FDriftLine{FColorFloat{10, 0, 0}, FColorFloat{0, 100, 0}};  // 1 per column in red
    drift.k = FColorFloat{0, 0, 50};
    const std::vector<FPixelClass48SRGB> out = drift.Of(Flat(10, 1000));
    for (int x = 0; x < 10; ++x)
    {
        EXPECT_EQ(out[x].R, 1000 - (x - 5)) << x;  // level 0 at the middle column
        EXPECT_EQ(out[x].G, 900);
        EXPECT_EQ(out[x].B, 950);
    }
}

TEST(SensorCorrectionTest, GainEntriesStandAtEvenlySpacedColumns)
{
    // 5 entries over 1000 columns stand at 0, 250, 500, 750 and 1000.
    RowCorrection ramp;
    ramp.gains = {{1, 1, 1}, {2, 2, 2}, {1, 1, 1}, {2, 2, 2}, {1, 3, 1}};
    const std::vector<FPixelClass48SRGB> out = ramp.Of(Flat(1000, 4096));
    EXPECT_EQ(out[0].R, 4096);
    EXPECT_EQ(out[250].R, 8192);
    EXPECT_EQ(out[500].R, 4096);
    EXPECT_EQ(out[750].R, 8192);
    // Just before an entry the gain is nearly there but not equal: at column 249 it is 1 + 249/250
    // = 1.996, and 4096 times that is about 8176. This pins the entry to column 250 rather than
    // one earlier.
    EXPECT_LT(out[249].R, 8192);
    EXPECT_GT(out[249].R, 8150);
    EXPECT_NEAR(out[125].R, 6144, 2);
    // Green climbs from 1 at column 750 to 3 at column 1000, which lies beyond the row. Column 999
    // reaches 1 + 2·249/250 = 2.992, about 12255, within 40 of 12288.
    EXPECT_NEAR(out[999].G, 4096 * 3, 40);  // just before the last entry

    // One entry: its gain everywhere, times the channel gains.
    RowCorrection single;
    single.gains = {{1.5f, 1, 0.5f}};
    single.g = FColorFloat{2, 1, 1};
    const std::vector<FPixelClass48SRGB> flat = single.Of(Flat(7, 1000));
    for (const auto& p : flat)
        EXPECT_TRUE(lvtest::SamePixel(p, Px(3000, 1000, 500)));
    // No table: unit gain.
    RowCorrection none;
    none.gains.clear();
    EXPECT_EQ(none.Of(Flat(3, 1234))[2].G, 1234);
}

// The full polynomial in Q14, written out for the tests.
std::vector<FPixelClass48SRGB> PolyReference(const FPostPolyMatrix& m, std::vector<FPixelClass48SRGB> row)
{
    for (auto& p : row)
    {
        const int64_t r = p.R, g = p.G, b = p.B;
        // Each product is shifted back to the pixel scale at once, and the cubes below reuse the
        // already shortened squares. The fractions lost at each step are part of the expected
        // result, so regrouping these products would break bit equality.
        const int64_t rr = r * r >> 14, gg = g * g >> 14, bb = b * b >> 14;
        const int64_t t[9] = {rr, gg, bb, r * g >> 14, r * b >> 14, g * b >> 14, r * rr >> 14, g * gg >> 14,
                              b * bb >> 14};
        int64_t out[3] = {r, g, b};
        for (int c = 0; c < 3; ++c)
        {
            // The nine terms are summed in 64 bits and shifted once at the end. Shifting each term
            // separately would round up to nine times and could differ by several units.
            // Coefficients are cut towards zero, while the shift of a negative sum rounds down.
            int64_t sum = 0;
            for (int i = 0; i < 9; ++i)
                sum += static_cast<int64_t>(std::trunc(m.m_fCoef[c][i] * 16384.0f)) * t[i];
            out[c] += sum >> 14;
        }
        p = Px(static_cast<int>(std::clamp<int64_t>(out[0], -32768, 32000)),
               static_cast<int>(std::clamp<int64_t>(out[1], -32768, 32000)),
               static_cast<int>(std::clamp<int64_t>(out[2], -32768, 32000)));
    }
    return row;
}

TEST(SensorCorrectionTest, PolynomialFormsGiveTheFullFormsResult)
{
    std::mt19937 rng(11);
    const std::vector<FPixelClass48SRGB> row = lvtest::RandomPixels(200, -4000, 30000, 11);

    struct Case
    {
        const char* name;
        FPostPolyMatrix poly;
    };
    // The cases go from one own-channel square to all 27 coefficients, so a pass that picks a
    // shorter calculation for sparse matrices is checked against the same full reference in each
    // case.
    std::vector<Case> cases;
    cases.push_back({"only R² of R", {}});
    cases.back().poly.m_fCoef[0][FPostPolyMatrix::kRR] = 0.01f;
    cases.push_back({"own squares and cubes", {}});
    cases.back().poly.m_fCoef[0][FPostPolyMatrix::kRR] = -0.02f;
    cases.back().poly.m_fCoef[1][FPostPolyMatrix::kGGG] = 0.003f;
    cases.back().poly.m_fCoef[2][FPostPolyMatrix::kBB] = 0.015f;
    cases.push_back({"one R·G term", {}});
    cases.back().poly.m_fCoef[2][FPostPolyMatrix::kRG] = 0.02f;
    cases.push_back({"a squared term of another channel", {}});
    cases.back().poly.m_fCoef[0][FPostPolyMatrix::kGG] = -0.01f;
    cases.push_back({"all 27", {}});
    std::uniform_real_distribution<float> coef(-0.004f, 0.004f);
    for (auto& r : cases.back().poly.m_fCoef)
        for (float& c : r)
            c = coef(rng);

    for (const Case& c : cases)
    {
        RowCorrection pass;
        pass.poly = c.poly;
        EXPECT_TRUE(lvtest::SamePixels(pass.Of(row), PolyReference(c.poly, row))) << c.name;
    }

    // The R·G term takes part.
    RowCorrection cross;
    cross.poly.m_fCoef[0][FPostPolyMatrix::kRG] = 1.0f;
    EXPECT_EQ(cross.Of({Px(8192, 8192, 0)})[0].R, 8192 + 4096);
    // A short form and the full form agree where the extra term vanishes:
    // a B³ coefficient on rows without blue.
    std::vector<FPixelClass48SRGB> noBlue = row;
    for (auto& p : noBlue)
        p.B = 0;
    RowCorrection shortForm;
    // This relies on the first case being the single R² coefficient. If the cases are reordered,
    // the short form tested here changes with them.
    shortForm.poly = cases[0].poly;
    RowCorrection fullForm = shortForm;
    fullForm.poly.m_fCoef[0][FPostPolyMatrix::kBBB] = 0.5f;
    EXPECT_TRUE(lvtest::SamePixels(shortForm.Of(noBlue), fullForm.Of(noBlue)));
}

// The row correction written out from its definition, column by column.
std::vector<FPixelClass48SRGB> CorrectionReference(const RowCorrection& rc, const std::vector<FPixelClass48SRGB>& in)
{
    const int cols = static_cast<int>(in.size());
    // Coefficients become fixed-point numbers with 14 fraction bits and are cut towards zero: 0.25
    // becomes 4096 and −0.125 becomes −2048. Rounding instead would shift some results by one
    // unit.
    const auto q14 = [](double v) { return static_cast<int64_t>(std::trunc(v * 16384.0)); };
    const auto ch = [](const auto& c, int i) { return i == 0 ? c.R : (i == 1 ? c.G : c.B); };
    const unsigned count = static_cast<unsigned>(rc.gains.size());
    // This is the distance between gain entries in columns, for example 1000/4 = 250 for five
    // entries. With one entry it stays 0 and is not used, since the code below divides by it only
    // when there is more than one.
    const float w = count > 1 ? static_cast<float>(cols) / static_cast<float>(count - 1) : 0.0f;
    std::vector<FPixelClass48SRGB> out(in.size());
    for (int i = 0; i < cols; ++i)
    {
        // The gain segment of the column and the column where it starts.
        unsigned k = 0;
        // The segment stops at count − 2, so entry k + 1 exists for the interpolation. With more
        // entries than columns several are passed at once: 1500 entries over 100 columns stand
        // about 0.067 apart, and column 1 already lies in segment 14.
        while (count > 1 && k + 2 < count && static_cast<float>(i) >= static_cast<float>(k + 1) * w)
            ++k;
        int start = 0;
        // The start is the first whole column at or after the entry's position. Five entries over
        // 7 columns stand 1.75 apart, so segment 1 starts at column 2, and that column gets the
        // entry's gain without any interpolation.
        while (k > 0 && static_cast<float>(start) < static_cast<float>(k) * w)
            ++start;
        int64_t y[3] = {};
        int64_t gain[3] = {};
        for (int c = 0; c < 3; ++c)
        {
            const int64_t v = ch(in[i], c);
            // Column 0 uses itself as neighbour, which makes its difference 0. Neighbours are read
            // from the input and not from the output, so corrected pixels do not influence later
            // ones.
            const int64_t p = ch(in[i > 0 ? i - 1 : 0], c);
            const int64_t d = v - p;
            int64_t x = v * 16384 + q14(ch(rc.a, c)) * d + q14(ch(rc.b, c)) * ((d * d) >> 14);
            if (rc.interval > 1 && i % rc.interval == 0)
                x += q14(ch(rc.c, c)) * p + q14(ch(rc.d, c));
            // The per-column step is cut to fixed point before it is multiplied by the column. The
            // lost fraction therefore grows along the row, and computing slope·i/cols directly
            // would not match.
            const int64_t step = q14(ch(rc.drift.m_Slope, c) / cols);
            const int64_t drift = q14(ch(rc.drift.m_Offset, c)) - (cols >> 1) * step + i * step;
            y[c] = (x - drift - q14(ch(rc.k, c))) >> 14;
            // The factor 4194304 is 2^22, giving the gain eight more fraction bits than it finally
            // keeps. A gain of 1.5 is 6291456 here and 24576 after the shift by 8 below. The extra
            // bits keep the repeated column step accurate across a wide segment.
            const float gq = static_cast<float>(ch(rc.g, c) * 4194304.0);
            const float t0 = ch(rc.gains[k], c);
            int64_t value = static_cast<int64_t>(std::trunc(t0 * gq));
            if (count > 1)
                value += (i - start) * static_cast<int64_t>(std::trunc((ch(rc.gains[k + 1], c) - t0) / w * gq));
            gain[c] = value >> 8;
        }
        const int64_t r = y[0], g = y[1], b = y[2];
        const int64_t rr = r * r >> 14, gg = g * g >> 14, bb = b * b >> 14;
        const int64_t t[9] = {rr, gg, bb, r * g >> 14, r * b >> 14, g * b >> 14, r * rr >> 14, g * gg >> 14,
                              b * bb >> 14};
        int64_t z[3];
        for (int c = 0; c < 3; ++c)
        {
            int64_t sum = 0;
            for (int j = 0; j < 9; ++j)
                sum += static_cast<int64_t>(std::trunc(rc.poly.m_fCoef[c][j] * 16384.0f)) * t[j];
            // The polynomial correction is added before the gain, and the limits apply last.
            // Clamping earlier would change pixels that exceed white before a gain below 1 brings
            // them back.
            z[c] = std::clamp<int64_t>(((y[c] + (sum >> 14)) * gain[c]) >> 14, -32768, 32000);
        }
        out[i] = Px(static_cast<int>(z[0]), static_cast<int>(z[1]), static_cast<int>(z[2]));
    }
    return out;
}

// Runs a test body with the vector forms of the passes on and then off, so
// that both forms are checked on processors that have them.
void WithBothForms(const std::function<void()>& body)
{
    for (const bool vector : {true, false})
    {
        SCOPED_TRACE(vector ? "vector form" : "scalar form");
        // The value returned here is passed back after the body, so the setting does not leak into
        // later tests. On a processor without the vector instructions both rounds can run the
        // scalar form and still must pass.
        const bool before = SetAvx2KernelsAllowed(vector);
        body();
        SetAvx2KernelsAllowed(before);
    }
}

TEST(SensorCorrectionTest, RowCorrectionFollowsItsDefinitionOnRandomRows)
{
    WithBothForms([] {
    // The generator is created and seeded inside the body, so the vector round and the scalar
    // round see identical rows and coefficients.
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> value(-2000, 32767);
    std::uniform_real_distribution<double> small(-0.05, 0.05), level(0.0, 600.0), unit(0.5, 2.5);
    std::uniform_real_distribution<float> poly(-0.0005f, 0.0005f), gainEntry(0.8f, 1.3f);
    // The narrow rows cover a lone pixel and rows too short to fill a vector, the wide ones long
    // runs with a remainder. The 1500 gain entries outnumber the columns of every width, so some
    // entries are skipped.
    const int widths[] = {1, 2, 5, 7, 100, 333, 1000};
    const unsigned gainCounts[] = {1, 2, 5, 33, 1500};
    // The counter runs over all 7·5·4 = 140 combinations. Its remainders by 3 and 5 choose the
    // polynomial and the large gain, so these vary independently of the four variants.
    int run = 0;
    for (const int cols : widths)
        for (const unsigned gainCount : gainCounts)
            for (int variant = 0; variant < 4; ++variant, ++run)
            {
                std::vector<FPixelClass48SRGB> row(static_cast<std::size_t>(cols));
                for (auto& p : row)
                    p = Px(value(rng), value(rng), value(rng));
                RowCorrection rc;
                rc.a = FColorFloat{small(rng), small(rng), small(rng)};
                if (variant & 1)
                    rc.b = FColorFloat{small(rng) * 0.1, 0.0, small(rng) * 0.1};
                // Bit 1 of the variant turns the segment terms on, with intervals from 3 to 16.
                // The values c and d are filled in either way, so an interval of 0 also checks
                // that they are then ignored.
                rc.interval = variant & 2 ? 3 + run % 14 : 0;
                rc.c = FColorFloat{small(rng), small(rng), small(rng)};
                rc.d = FColorFloat{level(rng), level(rng), level(rng)};
                rc.drift = FDriftLine{FColorFloat{small(rng) * 100, small(rng) * 100, small(rng) * 100},
                                      FColorFloat{level(rng), level(rng), level(rng)}};
                rc.k = FColorFloat{small(rng) * 100, small(rng) * 100, small(rng) * 100};
                // One run in three keeps the zero polynomial, one has a single green square, and
                // one fills all 27 coefficients, so short and full calculations both meet the
                // other corrections.
                if (run % 3 == 1)
                    rc.poly.m_fCoef[1][FPostPolyMatrix::kGG] = poly(rng) * 10;
                if (run % 3 == 2)
                    for (auto& r : rc.poly.m_fCoef)
                        for (float& f : r)
                            f = poly(rng);
                rc.gains.resize(gainCount);
                for (auto& g : rc.gains)
                    g = FColorFloat32{gainEntry(rng), gainEntry(rng), gainEntry(rng)};
                rc.g = FColorFloat{unit(rng), unit(rng), unit(rng)};
                // In the 22-bit fixed-point form even the smallest table entry of 0.8 gives
                // 0.8·700·4194304, about 2.35 billion, which is more than a signed 32-bit number
                // holds. The result must still equal the 64-bit reference.
                if (run % 5 == 4)
                    rc.g.G = 700.0;  // a gain beyond the 32-bit lanes
                EXPECT_TRUE(lvtest::SamePixels(rc.Of(row), CorrectionReference(rc, row)))
                    << "cols " << cols << " gains " << gainCount << " variant " << variant;
            }
    });
}

TEST(SensorCorrectionTest, PolynomialTransformRoundsItsInputAndMatchesTheRowCorrection)
{
    FPostPolyMatrix zero;
    // The rounding matches adding 0.5 and cutting towards zero: 100.6 becomes 101, while −0.7
    // becomes −0.2 and then 0, not −1.
    EXPECT_EQ(zero.Transform(FColorFloat{100.4, 100.6, -0.7}), (FColorFloat{100, 101, 0}));
    FPostPolyMatrix square;
    square.m_fCoef[0][FPostPolyMatrix::kRR] = 1.0f;
    // The square term is 16384²/16384 = 16384, so red doubles to 32768. Unlike the row pass,
    // Transform does not limit its result to the white level of 32000.
    EXPECT_EQ(square.Transform(FColorFloat{16384, 5, 5}), (FColorFloat{32768, 5, 5}));

    FPostPolyMatrix m;
    m.m_fCoef[0][FPostPolyMatrix::kRG] = 0.02f;
    m.m_fCoef[1][FPostPolyMatrix::kGGG] = -0.01f;
    m.m_fCoef[2][FPostPolyMatrix::kRB] = 0.03f;
    RowCorrection pass;
    pass.poly = m;
    // These colours are whole numbers whose results stay below 32000. Neither the input rounding
    // nor the clamp of the row pass comes into play, so the two paths must agree exactly.
    for (const FColorFloat& c : {FColorFloat{1000, 2000, 3000}, FColorFloat{20000, 15000, 12000}, FColorFloat{500, 80, 9}})
    {
        const FColorFloat t = m.Transform(c);
        const auto row = pass.Of({Px(int(c.R), int(c.G), int(c.B))});
        EXPECT_EQ(t, (FColorFloat{double(row[0].R), double(row[0].G), double(row[0].B)}));
    }
}

TEST(SensorCorrectionTest, ExtremeCorrectionsStayDefined)
{
    // Huge, infinite and NaN coefficients and gains never reach an integer
    // conversion or an overflowing product (checked under UBSan).
    const double extremes[] = {1e30, -1e30, kInf, -kInf, kNaN, 65535.0};
    // The pixels hold both ends of the 16-bit range next to each other, which makes the neighbour
    // differences as large as 65535 before any coefficient is applied.
    std::vector<FPixelClass48SRGB> row = {Px(32767, -32768, 0), Px(-32768, 32767, 32767), Px(0, 0, -32768),
                                          Px(32000, 1, -1)};
    for (const double v : extremes)
    {
        const FColorFloat c{v, v, v};
        RowCorrection all;
        all.a = all.b = all.c = all.d = all.k = c;
        // An interval of 2 brings the segment terms into play at columns 0 and 2. With 0 the
        // extreme c and d would never be used.
        all.interval = 2;
        all.drift = FDriftLine{c, c};
        for (auto& r : all.poly.m_fCoef)
            for (float& f : r)
                f = static_cast<float>(v);
        // Three entries over four columns stand 2 apart, so the gain steps go from the extreme
        // value to 1 and back, and interpolation between such entries is exercised as well.
        all.gains = {{float(v), float(v), float(v)}, {1, 1, 1}, {float(v), 0, 0}};
        all.g = c;
        const auto out = all.Of(row);
        for (const auto& p : out)
            EXPECT_LE(p.R, 32000);
        FPostPolyMatrix m = all.poly;
        // The colour is as extreme as the coefficients, so the conversion of the input is tested
        // together with the polynomial. Even a NaN input must give a finite red.
        const FColorFloat t = m.Transform(c);
        EXPECT_TRUE(std::isfinite(t.R));
        std::vector<FColorFloat32> gainRow(3);
        const FColorFloat32 bad{float(v), float(v), float(v)};
        const FColorFloat32 entries[] = {bad, bad, bad, bad};
        // The output is not compared. The call itself is the test, since a sanitizer build reports
        // an undefined operation while it runs.
        GetInterpolatedSpatialGainRow(F2DTable<FColorFloat32>{entries, 2, 2}, 1, 2, gainRow.data());
    }
}
} // namespace
