// Black-offset estimates of the integer and the float image.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cmath>
#include <limits>
#include <vector>

#include "BlackOffset.h"
#include "PixelSimd.h"
#include "Support/TestImages.h"

namespace
{
using namespace FPixelProc2;
using lvtest::Image48S;
using lvtest::Px;
using lvtest::SamePixels;

// 200 x 200: the samples are rows and columns 10, 14, ..., 186 (45 x 45),
// and 0.5 % of the central region sampled one in 16 is 10.
// The first `dark` samples hold black + (10, 10, 10); every other pixel is
// bright (far outside the histogram).
Image48S Scene(int dark, FColorInt black)
{
    Image48S image(200, 200, Px(20000, 20000, 20000));
    int placed = 0;
    for (int y = 10; y < 190 && placed < dark; y += 4)
        for (int x = 10; x < 190 && placed < dark; x += 4, ++placed)
            image.At(x, y) = Px(black.R + 10, black.G + 10, black.B + 10);
    return image;
}

TEST(BlackOffsetTest, SamplesBeyondTwoHundredAreAveragedWithAPriorOfTwoHundred)
{
    const FColorFloat noise{4, 4, 4};  // k = 50
    EXPECT_EQ(EstimateBlackOffset(Scene(200, {}).Pixmap(), noise, FColorInt{}), FColorInt{});
    EXPECT_EQ(EstimateBlackOffset(Scene(300, {}).Pixmap(), noise, FColorInt{}), (FColorInt{6, 6, 6}));
    EXPECT_EQ(EstimateBlackOffsetF(Scene(300, {}).Pixmap(), noise, FColorInt{}), (FColorFloat{6, 6, 6}));
    // Measured above the given black.
    const FColorInt black{-50, 100, 7};
    EXPECT_EQ(EstimateBlackOffset(Scene(300, black).Pixmap(), noise, black), (FColorInt{6, 6, 6}));
    // 450 samples: 4500/650 = 6.92, truncated toward zero.
    EXPECT_EQ(EstimateBlackOffset(Scene(450, {}).Pixmap(), noise, FColorInt{}), (FColorInt{6, 6, 6}));
    EXPECT_NEAR(EstimateBlackOffsetF(Scene(450, {}).Pixmap(), noise, FColorInt{}).G, 4500.0 / 650.0, 1e-12);
}

TEST(BlackOffsetTest, OnlySamplesUpToTheHistogramLimitCount)
{
    // 300 samples at v = 25 and 300 at v = 45 (black + (18, 18, 18)): the
    // limit sits at 34, so only the first group counts.
    Image48S image = Scene(300, {});
    int placed = 0;
    for (int y = 150; y < 190; y += 4)
        for (int x = 10; x < 190 && placed < 300; x += 4, ++placed)
            image.At(x, y) = Px(18, 18, 18);
    EXPECT_EQ(EstimateBlackOffsetF(image.Pixmap(), FColorFloat{4, 4, 4}, FColorInt{}), (FColorFloat{6, 6, 6}));
}

TEST(BlackOffsetTest, NoEstimateWithoutNoiseOrSamples)
{
    const Image48S scene = Scene(300, {});
    for (const FColorFloat& noise : {FColorFloat{0, 0, 0}, FColorFloat{0.05, 0.05, 0.05}, FColorFloat{-4, -4, -4},
                                     FColorFloat{std::numeric_limits<double>::quiet_NaN(), 1, 1}})
        EXPECT_EQ(EstimateBlackOffsetF(scene.Pixmap(), noise, FColorInt{}), FColorFloat{}) << noise.R;
    // A region too small for 10 dark samples.
    Image48S small(100, 100, Px(10, 10, 10));
    EXPECT_EQ(EstimateBlackOffsetF(small.Pixmap(), FColorFloat{4, 4, 4}, FColorInt{}), FColorFloat{});
    EXPECT_EQ(EstimateBlackOffsetF(static_cast<const FPixmapTemplate<FPixelClass48SRGB>*>(nullptr),
                                   FColorFloat{4, 4, 4}, FColorInt{}),
              FColorFloat{});
}

TEST(BlackOffsetTest, FloatFormUsesOnePercentAndAPriorOfFourHundred)
{
    std::vector<FPixelClassFlt32RGB> pixels(200 * 200, FPixelClassFlt32RGB{20000, 20000, 20000});
    FPixmapTemplate<FPixelClassFlt32RGB> image(pixels.data(), 200, 200, 0);
    int placed = 0;
    for (int y = 10; y < 190 && placed < 300; y += 4)
        for (int x = 10; x < 190 && placed < 300; x += 4, ++placed)
            pixels[static_cast<std::size_t>(y) * 200 + x] = FPixelClassFlt32RGB{10.5f, 10, 10};
    // Samples that are not finite are not counted.
    pixels[186 * 200 + 186] = FPixelClassFlt32RGB{std::numeric_limits<float>::quiet_NaN(), 0, 0};
    pixels[186 * 200 + 182] = FPixelClassFlt32RGB{-std::numeric_limits<float>::infinity(), 0, 0};
    const FColorFloat o = EstimateBlackOffsetF(&image, FColorFloat{4, 4, 4}, FColorInt{});
    EXPECT_DOUBLE_EQ(o.R, 3150.0 / 700.0);
    EXPECT_DOUBLE_EQ(o.G, 3000.0 / 700.0);

    // 150 x 150: 1 % of the region sampled one in 16 is 11, enough for the
    // float form; 0.5 % is 5, too few for the integer form. 34 x 34 samples.
    std::vector<FPixelClassFlt32RGB> small(150 * 150, FPixelClassFlt32RGB{4, 4, 4});
    FPixmapTemplate<FPixelClassFlt32RGB> smallImage(small.data(), 150, 150, 0);
    EXPECT_NEAR(EstimateBlackOffsetF(&smallImage, FColorFloat{4, 4, 4}, FColorInt{}).B, 4.0 * 1156 / 1556, 1e-12);
    Image48S smallInt(150, 150, Px(4, 4, 4));
    EXPECT_EQ(EstimateBlackOffsetF(smallInt.Pixmap(), FColorFloat{4, 4, 4}, FColorInt{}), FColorFloat{});
}

TEST(BlackOffsetTest, ExtremeArgumentsStayDefined)
{
    Image48S image(64, 64);
    lvtest::FillRandom(image, -32768, 32767, 5);
    const double inf = std::numeric_limits<double>::infinity();
    for (const FColorFloat& noise : {FColorFloat{1e300, 0, 0}, FColorFloat{inf, inf, inf}, FColorFloat{40, 40, 40}})
        for (const FColorInt& black : {FColorInt{INT_MIN, INT_MAX, INT_MIN}, FColorInt{}})
        {
            const FColorInt o = EstimateBlackOffset(image.Pixmap(), noise, black);
            (void)o;
        }
    SUCCEED();
}
TEST(BlackOffsetTest, SubtractBlackRowSaturatesAndRescales)
{
    struct Case
    {
        bool write, rescale;
        int64_t q;
        FPixelClass48SRGB expect;
    };
    // (32767, −32768, 100) less black (−10, 10, 40): d = (32777, −32778, 60).
    for (const Case& c : {Case{true, false, 0, Px(32767, -32768, 60)},
                          Case{true, true, 8192, Px(16388, -16389, 30)},
                          Case{true, true, -16384, Px(-32768, 32767, -60)},
                          Case{false, false, 0, Px(32767, -32768, 100)}})
    {
        std::vector<FPixelClass48SRGB> row(1, Px(32767, -32768, 100));
        int64_t sums[3] = {1, 2, 3};
        SubtractBlackRow(row.data(), 1, {-10, 10, 40}, c.write, c.rescale, c.q, sums);
        EXPECT_TRUE(lvtest::SamePixel(row[0], c.expect)) << c.write << c.rescale << c.q;
        EXPECT_EQ(sums[0], 1 + 32777);
        EXPECT_EQ(sums[1], 2 - 32778);
        EXPECT_EQ(sums[2], 3 + 60);
    }
}

// The vector form against the pixel-by-pixel one: rows shorter than sixteen
// pixels, with a tail, and long enough for the lanes' sums to be flushed
// many times; black levels and factors inside and outside what the lanes
// hold.
TEST(BlackOffsetTest, SubtractBlackRowLanesMatchPixelForm)
{
    struct Case
    {
        int64_t black[3];
        bool write, rescale;
        int64_t q;
    };
    const Case cases[] = {
        {{512, 498, 530}, true, false, 0},
        {{512, 498, 530}, true, true, 16384},
        {{-700, 0, 700}, true, true, 23000},
        {{-700, 0, 700}, true, true, -23000},
        {{1 << 20, -(1 << 20), 3}, true, false, 0},
        {{(1 << 20) + 1, 0, 0}, true, false, 0},
        {{100, 100, 100}, true, true, 1 << 16},
        {{100, 100, 100}, true, true, int64_t(1) << 40},
        {{int64_t(1) << 40, 0, 0}, false, false, 0},
        {{512, 498, 530}, false, true, 16384},
    };
    unsigned seed = 1;
    for (const Case& c : cases)
        for (const int cols : {1, 15, 16, 17, 100, 9000})
        {
            SCOPED_TRACE(testing::Message() << "black " << c.black[0] << ' ' << c.black[1] << ' ' << c.black[2]
                                            << ", write " << c.write << ", rescale " << c.rescale << ", q " << c.q
                                            << ", " << cols << " columns");
            const std::vector<FPixelClass48SRGB> start = lvtest::RandomPixels(std::size_t(cols), -32768, 32767, ++seed);
            std::vector<FPixelClass48SRGB> vector(start), scalar(start);
            int64_t vectorSums[3] = {}, scalarSums[3] = {};
            const bool before = SetAvx2KernelsAllowed(true);
            SubtractBlackRow(vector.data(), cols, c.black, c.write, c.rescale, c.q, vectorSums);
            SetAvx2KernelsAllowed(false);
            SubtractBlackRow(scalar.data(), cols, c.black, c.write, c.rescale, c.q, scalarSums);
            SetAvx2KernelsAllowed(before);
            EXPECT_TRUE(SamePixels(vector, scalar));
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(vectorSums[k], scalarSums[k]);
        }
}
} // namespace
