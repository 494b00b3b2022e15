// The filters of the reduced colour image: the bilateral filter and its
// table, both edge maps, dark neutralisation, and the steered local mean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <mutex>
#include <vector>

#include "BilateralTable.h"
#include "ChromaFilters.h"
#include "DoThreadedPix.h"
#include "FDebug.h"
#include "FExceptionPixelProc2.h"
#include "PixelSimd.h"
#include "Support/TestImages.h"

namespace
{
using namespace FPixelProc2;
using lvtest::TestImage;
using FloatImage = TestImage<FPixelClassFlt32RGB>;
using FloatMonoImage = TestImage<FPixelClassFlt32Mono>;

FPixelClassFlt32RGB Pf(float r, float g, float b)
{
    return FPixelClassFlt32RGB{r, g, b};
}

bool SameFloats(const FPixelClassFlt32RGB& a, const FPixelClassFlt32RGB& b)
{
    return a.R == b.R && a.G == b.G && a.B == b.B;
}

// A noise model of offsets o and slopes s for all channels.
struct Model
{
    FColorFloat32 m[3];
    Model(float o, float s) : m{{o, o, o}, {s, s, s}, {0, 0, 0}} {}
};

// Holds the table's mutex for a test that sets the table or reads it.
class BilateralTableLock
{
public:
    explicit BilateralTableLock(float scaling) : m_Lock(GetDenoiseMutex()) { SetBilateralTable(scaling); }

private:
    std::lock_guard<std::mutex> m_Lock;
};

TEST(ChromaFiltersTest, FlatSourcePassesTheBilateralFilterWithEdgeMapsOfOneInsideAndZeroOnTheBorder)
{
    const FPixelClassFlt32RGB flat = Pf(100.0f, 80.0f, 60.0f);
    FloatImage src(9, 7, flat);
    for (const bool subSample : {false, true})
    {
        BilateralTableLock lock(0.5f);
        NoiseParams params;
        params.m_iBilateralDiameter = 5;
        params.m_bSubSampleKernel = subSample;
        params.m_fEdgeMapScale = 0.5f;
        params.m_cfColorNoiseModel[0] = {6.0f, 5.0f, 5.0f};
        params.m_cfColorNoiseModel[1] = {0.004f, 0.004f, 0.004f};
        NoiseBandArgs args{&params};

        // Every column, the border ones included, keeps the flat value.
        FloatImage filtered(9, 7, Pf(-1, -1, -1));
        DoThreadedPix(&DoBilateralFilter, filtered.Pixmap(), src.Pixmap(), 7, &args, kThreadedPixBands);
        for (const FPixelClassFlt32RGB& p : filtered.Pixels())
            ASSERT_TRUE(SameFloats(p, flat));

        FloatMonoImage chroma(9, 7, {-1.0f}), luma(9, 7, {-1.0f});
        DoThreadedPix(&DoComputeEdgeMap, chroma.Pixmap(), filtered.Pixmap(), 7, &args, kThreadedPixBands);
        ComputeEdgeMap2(luma.Pixmap(), filtered.Pixmap(), 0.01f, 0.01f, 0.01f);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
            {
                const bool border = x == 0 || y == 0 || x == 8 || y == 6;
                EXPECT_EQ(chroma.At(x, y).V, border ? 0.0f : 1.0f) << x << "," << y;
                EXPECT_EQ(luma.At(x, y).V, border ? 0.0f : 1.0f) << x << "," << y;
            }
    }
}

TEST(ChromaFiltersTest, SampleAtDistanceSixteenIsIgnoredAndJustBelowTakesTheLastEntry)
{
    // One row: v, v (the centre), q. With offsets 1 and slopes 0 the
    // distance is Σ (q − v)². The window of 3 rows repeats the one row.
    BilateralTableLock lock(0.0f);  // every entry 1 ...
    ExpLUT[kExpLUTEntries - 1] = 0.25f;  // ... but the last
    const Model model(1.0f, 0.0f);
    const struct
    {
        float step;
        float expected;
    } cases[] = {
        {4.0f, 100.0f},  // D = 16: ignored
        // D = 15.999: weight 0.25 for 3 of 9 samples.
        {3.999875f, (6.0f * 100.0f + 0.75f * (100.0f + 3.999875f)) / 6.75f},
    };
    for (const auto& c : cases)
    {
        FloatImage src(3, 1);
        src.At(0, 0) = src.At(1, 0) = Pf(100.0f, 50.0f, 50.0f);
        src.At(2, 0) = Pf(100.0f + c.step, 50.0f, 50.0f);
        FloatImage dst(3, 1);
        BilateralFilterRGB(dst.Pixmap(), src.Pixmap(), 3, model.m, false, 0, 0);
        EXPECT_NEAR(dst.At(1, 0).R, c.expected, 1e-3) << c.step;
        EXPECT_EQ(dst.At(1, 0).G, 50.0f);
    }
}

// The bilateral filter of one pixel, sample by sample in reading order.
FPixelClassFlt32RGB BilateralReference(const FloatImage& src, int cx, int cy, int d, const Model& model,
                                       bool subSample)
{
    const int h = d / 2;
    const FPixelClassFlt32RGB v = src.At(cx, cy);
    const float vc[3] = {v.R, v.G, v.B};
    float inv[3];
    for (int c = 0; c < 3; ++c)
        inv[c] = 1.0f / std::max(std::fabs(std::trunc(vc[c])) * (&model.m[1].R)[c] + (&model.m[0].R)[c], 1e-6f);
    float sumW = 0, sumR = 0, sumG = 0, sumB = 0;
    for (int k = 0; k < d; ++k)
    {
        const int y = std::clamp(cy - h + k, 0, src.Rows() - 1);
        const int half = subSample && k % 2 == 1 ? h - 1 : h;
        for (int dx = -half; dx <= half; dx += subSample ? 2 : 1)
        {
            const FPixelClassFlt32RGB& q = src.At(std::clamp(cx + dx, 0, src.Cols() - 1), y);
            const float dR = q.R - v.R, dG = q.G - v.G, dB = q.B - v.B;
            const float dist = dR * dR * inv[0] + dG * dG * inv[1] + dB * dB * inv[2];
            if (!(dist < 16.0f))
                continue;
            const float w = ExpLUT[std::min(int(dist * 100.0f), 1599)];
            sumW += w;
            sumR += w * q.R;
            sumG += w * q.G;
            sumB += w * q.B;
        }
    }
    return Pf(sumR / sumW, sumG / sumW, sumB / sumW);
}

TEST(ChromaFiltersTest, BilateralFilterWeighsEveryWindowSampleByItsRangeDistance)
{
    // Noise of the order of the model's level: some samples weighed, some
    // beyond the table. Odd widths mix centres done four at a time with
    // centres done alone.
    FloatImage src(23, 9);
    std::mt19937 rng(17);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    for (FPixelClassFlt32RGB& p : src.Pixels())
        p = Pf(500.0f + noise(rng), 300.0f + noise(rng), -20.0f + noise(rng));
    BilateralTableLock lock(0.5f);
    const Model model(4.0f, 0.01f);
    // With and without the processor's vector forms.
    for (const bool vectors : {true, false})
    {
        const bool before = SetAvx2KernelsAllowed(vectors);
        for (const int d : {1, 3, 5, 7})
            for (const bool subSample : {false, true})
            {
                FloatImage dst(23, 9);
                BilateralFilterRGB(dst.Pixmap(), src.Pixmap(), d, model.m, subSample, 0, 8);
                for (int y = 0; y < 9; ++y)
                    for (int x = 0; x < 23; ++x)
                        ASSERT_TRUE(SameFloats(dst.At(x, y), BilateralReference(src, x, y, d, model, subSample)))
                            << vectors << " " << d << " " << subSample << " " << x << "," << y;
            }
        SetAvx2KernelsAllowed(before);
    }
}

TEST(ChromaFiltersTest, CheckerboardKernelReadsOnlyTheCentresHalfOfTheWindow)
{
    // 100 where x + y is even, 101 where it is odd: all close enough to
    // count. The checkerboard window of an even pixel holds only 100s.
    FloatImage src(7, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            src.At(x, y) = (x + y) % 2 == 0 ? Pf(100, 100, 100) : Pf(101, 101, 101);
    BilateralTableLock lock(0.5f);
    const Model model(10.0f, 0.0f);
    for (const int d : {3, 5})
    {
        FloatImage sub(7, 7), full(7, 7);
        BilateralFilterRGB(sub.Pixmap(), src.Pixmap(), d, model.m, true, 0, 6);
        BilateralFilterRGB(full.Pixmap(), src.Pixmap(), d, model.m, false, 0, 6);
        for (int y = 2; y < 5; ++y)
            for (int x = 2; x < 5; ++x)
            {
                EXPECT_EQ(sub.At(x, y).R, src.At(x, y).R) << d << " " << x << "," << y;
                EXPECT_GT(std::fabs(full.At(x, y).R - src.At(x, y).R), 0.1f);
            }
    }
}

TEST(ChromaFiltersTest, NoiseDenominatorsNearZeroOrNegativeGiveFiniteResults)
{
    // A noisy image and a model whose levels are 0 or negative: the
    // bilateral filter keeps each centre (every neighbour is far away), the
    // chroma edge map is 0 at every step and 1 where flat, never NaN.
    FloatImage src(6, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            src.At(x, y) = x < 3 ? Pf(50, 50, 50) : Pf(50.0f + x + 7 * y, 40, 30);
    BilateralTableLock lock(0.5f);
    for (const Model& model : {Model(0.0f, 0.0f), Model(-5.0f, 0.0f), Model(-5.0f, -1.0f)})
    {
        FloatImage dst(6, 5);
        BilateralFilterRGB(dst.Pixmap(), src.Pixmap(), 3, model.m, false, 0, 4);
        for (int y = 0; y < 5; ++y)
            for (int x = 3; x < 6; ++x)
                EXPECT_TRUE(SameFloats(dst.At(x, y), src.At(x, y))) << x << "," << y;
        FloatMonoImage map(6, 5);
        ComputeEdgeMap(map.Pixmap(), src.Pixmap(), 0.5f, model.m, 0, 4);
        for (const FPixelClassFlt32Mono& p : map.Pixels())
            ASSERT_FALSE(std::isnan(p.V));
    }
    FloatMonoImage map(6, 5);
    const Model zero(0.0f, 0.0f);
    ComputeEdgeMap(map.Pixmap(), src.Pixmap(), 0.5f, zero.m, 0, 4);
    EXPECT_EQ(map.At(1, 2).V, 1.0f);  // flat
    EXPECT_EQ(map.At(4, 2).V, 0.0f);  // a step, divided by 1e−6
}

TEST(ChromaFiltersTest, TheBilateralFilterAndTheEdgeMapsGiveTheSameImageHoweverTheRowsAreCut)
{
    // A noisy image whose bands are 1 to 13 rows long: every band reads
    // rows beyond its own edges.
    constexpr int kCols = 23, kRows = 37;
    FloatImage src(kCols, kRows);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(50.0f, 150.0f);
    for (FPixelClassFlt32RGB& p : src.Pixels())
        p = Pf(level(random), level(random), level(random));
    BilateralTableLock lock(0.5f);
    NoiseParams params;
    params.m_iBilateralDiameter = 7;
    params.m_fEdgeMapScale = 0.5f;
    params.m_cfColorNoiseModel[0] = {6.0f, 5.0f, 5.0f};
    params.m_cfColorNoiseModel[1] = {0.004f, 0.004f, 0.004f};
    NoiseBandArgs args{&params};

    const auto run = [&](unsigned int bands, FloatImage& filtered, FloatMonoImage& chroma) {
        DoThreadedPix(&DoBilateralFilter, filtered.Pixmap(), src.Pixmap(), kRows, &args, bands);
        DoThreadedPix(&DoComputeEdgeMap, chroma.Pixmap(), filtered.Pixmap(), kRows, &args, bands);
    };
    FloatImage whole(kCols, kRows);
    FloatMonoImage wholeMap(kCols, kRows);
    run(1, whole, wholeMap);
    for (const unsigned int bands : {3u, kThreadedPixBands, kFineBands})
    {
        FloatImage filtered(kCols, kRows);
        FloatMonoImage chroma(kCols, kRows);
        run(bands, filtered, chroma);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x)
            {
                ASSERT_TRUE(SameFloats(filtered.At(x, y), whole.At(x, y))) << bands << " bands, " << x << "," << y;
                ASSERT_EQ(chroma.At(x, y).V, wholeMap.At(x, y).V) << bands << " bands, " << x << "," << y;
            }
    }
}

TEST(ChromaFiltersTest, EdgeMapsAtKnownSteps)
{
    // A step of 2 in red between the left and right neighbours, offsets 1,
    // slopes 0: e = 4/3.
    FloatImage src(3, 3, Pf(10, 10, 10));
    for (int y = 0; y < 3; ++y)
        src.At(2, y) = Pf(12, 10, 10);
    const Model model(1.0f, 0.0f);
    FloatMonoImage map(3, 3);
    ComputeEdgeMap(map.Pixmap(), src.Pixmap(), 0.5f, model.m, 0, 2);
    EXPECT_NEAR(map.At(1, 1).V, 1.0 + std::tanh(-0.5 * std::sqrt(4.0 / 3.0)), 1e-6);

    // Luma weights of 1/3: a step of 1 in the luma to the right gives m = 1
    // and 2 / (1 + e).
    FloatImage lumaSrc(3, 3, Pf(10, 10, 10));
    for (int y = 0; y < 3; ++y)
        lumaSrc.At(2, y) = Pf(11, 11, 11);
    FloatMonoImage luma(3, 3);
    ComputeEdgeMap2(luma.Pixmap(), lumaSrc.Pixmap(), 1.0f / 3, 1.0f / 3, 1.0f / 3);
    EXPECT_NEAR(luma.At(1, 1).V, 2.0 / (1.0 + std::exp(1.0)), 1e-5);
    EXPECT_NEAR(luma.At(1, 1).V, 0.5379, 1e-4);
}

TEST(ChromaFiltersTest, DarkNeutralizationFadesBetweenTheLevels)
{
    const struct
    {
        unsigned int high, low;
        FPixelClassFlt32RGB in, out;
    } cases[] = {
        // M = 40: t = 38/48, each channel moves 10/48 of the way to 40.
        {50, 2, Pf(40, 20, 10), Pf(40, 20 + 20 * 10.0f / 48, 10 + 30 * 10.0f / 48)},
        {50, 2, Pf(1, 2, 0), Pf(2, 2, 2)},
        {50, 2, Pf(60, 10, 10), Pf(60, 10, 10)},
        // high ≤ low: a step at low.
        {10, 10, Pf(10, 5, 0), Pf(10, 10, 10)},
        {10, 10, Pf(11, 5, 0), Pf(11, 5, 0)},
        {5, 10, Pf(10, 5, 0), Pf(10, 10, 10)},
        {5, 10, Pf(10.5f, 5, 0), Pf(10.5f, 5, 0)},
    };
    for (const auto& c : cases)
    {
        FloatImage image(1, 1, c.in);
        FloatImage copy(1, 1);
        DarkNeutralize(copy.Pixmap(), image.Pixmap(), c.high, c.low);
        DarkNeutralize(image.Pixmap(), image.Pixmap(), c.high, c.low);
        for (const FloatImage* result : {&image, &copy})
        {
            EXPECT_NEAR(result->At(0, 0).R, c.out.R, 1e-4) << c.high << "/" << c.low << " " << c.in.R;
            EXPECT_NEAR(result->At(0, 0).G, c.out.G, 1e-4) << c.high << "/" << c.low << " " << c.in.R;
            EXPECT_NEAR(result->At(0, 0).B, c.out.B, 1e-4) << c.high << "/" << c.low << " " << c.in.R;
        }
    }
}

// The two-sided exponential average of a line with decay a.
std::vector<double> ExponentialAverage(const std::vector<double>& x, double a)
{
    std::vector<double> y(x.size());
    for (std::size_t j = 0; j < x.size(); ++j)
    {
        double sum = 0.0, weight = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const double w = std::pow(a, std::fabs(double(i) - double(j)));
            sum += w * x[i];
            weight += w;
        }
        y[j] = sum / weight;
    }
    return y;
}

TEST(ChromaFiltersTest, FirReturnsItsInputForAMapOfZeroAndTheExponentialAverageForAMapOfOne)
{
    const int cols = 7, rows = 3;
    FloatImage src(cols, rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            src.At(x, y) = Pf(float(x * x + y), float(10 * y - x), float((x * 37 + y * 11) % 13));

    FloatMonoImage zero(cols, rows, {0.0f}), one(cols, rows, {1.0f});
    FloatImage out(rows, cols);
    FloatMonoImage copy(rows, cols, {-1.0f});
    FIR(out.Pixmap(), src.Pixmap(), copy.Pixmap(), zero.Pixmap(), 0.9f);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
        {
            EXPECT_TRUE(SameFloats(out.At(y, x), src.At(x, y))) << x << "," << y;
            EXPECT_EQ(copy.At(y, x).V, 0.0f);
        }

    FIR(out.Pixmap(), src.Pixmap(), nullptr, one.Pixmap(), 0.6f);
    for (int y = 0; y < rows; ++y)
    {
        std::vector<double> line;
        for (int x = 0; x < cols; ++x)
            line.push_back(src.At(x, y).R);
        const std::vector<double> expected = ExponentialAverage(line, 0.6);
        for (int x = 0; x < cols; ++x)
            EXPECT_NEAR(out.At(y, x).R, expected[x], 1e-4) << x << "," << y;
    }
}

// `smoothed` (red) is the exponential average of the rows of `src`, then
// of its columns.
void ExpectSeparableAverage(const FloatImage& src, const FloatImage& smoothed, double a)
{
    std::vector<std::vector<double>> byRows;
    for (int y = 0; y < src.Rows(); ++y)
    {
        std::vector<double> line;
        for (int x = 0; x < src.Cols(); ++x)
            line.push_back(src.At(x, y).R);
        byRows.push_back(ExponentialAverage(line, a));
    }
    for (int x = 0; x < src.Cols(); ++x)
    {
        std::vector<double> column;
        for (int y = 0; y < src.Rows(); ++y)
            column.push_back(byRows[y][x]);
        const std::vector<double> expected = ExponentialAverage(column, a);
        for (int y = 0; y < src.Rows(); ++y)
            ASSERT_NEAR(smoothed.At(x, y).R, expected[y], 1e-3) << x << "," << y;
    }
}

TEST(ChromaFiltersTest, LocalMeanSmoothsRowsThenColumnsAndZeroPassesChangeNothing)
{
    const int cols = 6, rows = 5;
    FloatImage src(cols, rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            src.At(x, y) = Pf(float((x * 7 + y * 3) % 5), float(x), float(y));
    FloatMonoImage one(cols, rows, {1.0f});

    FloatImage untouched(cols, rows, Pf(9, 9, 9));
    LocalMean(untouched.Pixmap(), src.Pixmap(), one.Pixmap(), 0.8f, 0);
    for (const FPixelClassFlt32RGB& p : untouched.Pixels())
        ASSERT_TRUE(SameFloats(p, Pf(9, 9, 9)));

    FloatImage smoothed(cols, rows);
    LocalMean(smoothed.Pixmap(), src.Pixmap(), one.Pixmap(), 0.8f, 1);
    ExpectSeparableAverage(src, smoothed, 0.8);

    // In place, a second pass smooths the result of the first.
    FloatImage twice(src);
    LocalMean(twice.Pixmap(), twice.Pixmap(), one.Pixmap(), 0.8f, 2);
    FloatImage again(smoothed);
    LocalMean(again.Pixmap(), again.Pixmap(), one.Pixmap(), 0.8f, 1);
    for (std::size_t i = 0; i < twice.Pixels().size(); ++i)
        EXPECT_TRUE(SameFloats(twice.Pixels()[i], again.Pixels()[i])) << i;
}

TEST(ChromaFiltersTest, LocalMeanOfATallImageMeetsTheReferenceInEveryBandAndBlock)
{
    // 150 rows: bands of 18 or more rows, more than one block of rows
    // written together, and rows filtered four at a time and alone.
    const int cols = 37, rows = 150;
    FloatImage src(cols, rows);
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> value(0.0f, 100.0f);
    for (FPixelClassFlt32RGB& p : src.Pixels())
        p = Pf(value(rng), value(rng), value(rng));
    FloatMonoImage one(cols, rows, {1.0f});
    FloatImage smoothed(cols, rows);
    LocalMean(smoothed.Pixmap(), src.Pixmap(), one.Pixmap(), 0.7f, 1);
    ExpectSeparableAverage(src, smoothed, 0.7);
}

TEST(ChromaFiltersTest, ImagesThatDoNotFitAreRefused)
{
    FloatImage a(4, 3), b(3, 4), c(4, 3);
    FloatMonoImage map(4, 3), wrongMap(3, 3);
    const Model model(1.0f, 0.0f);
    EXPECT_THROW(BilateralFilterRGB(b.Pixmap(), a.Pixmap(), 3, model.m, false, 0, 2), FExceptionPixelProc2);
    EXPECT_THROW(BilateralFilterRGB(c.Pixmap(), a.Pixmap(), 3, model.m, false, 0, 3), FExceptionPixelProc2);
    EXPECT_THROW(BilateralFilterRGB(a.Pixmap(), a.Pixmap(), 3, model.m, false, 0, 2), FExceptionPixelProc2);
    EXPECT_THROW(ComputeEdgeMap(wrongMap.Pixmap(), a.Pixmap(), 0.5f, model.m, 0, 2), FExceptionPixelProc2);
    EXPECT_THROW(ComputeEdgeMap2(wrongMap.Pixmap(), a.Pixmap(), 1, 1, 1), FExceptionPixelProc2);
    EXPECT_THROW(DarkNeutralize(b.Pixmap(), a.Pixmap(), 50, 2), FExceptionPixelProc2);
    EXPECT_THROW(FIR(c.Pixmap(), a.Pixmap(), nullptr, map.Pixmap(), 0.9f), FExceptionPixelProc2);
    EXPECT_THROW(FIR(b.Pixmap(), a.Pixmap(), nullptr, wrongMap.Pixmap(), 0.9f), FExceptionPixelProc2);
    EXPECT_THROW(LocalMean(a.Pixmap(), a.Pixmap(), wrongMap.Pixmap(), 0.9f, 1), FExceptionPixelProc2);
    FThreadedPixBand band;
    band.m_pArg1 = c.Pixmap();
    band.m_pArg2 = a.Pixmap();
    EXPECT_THROW(DoBilateralFilter(&band), FExceptionPixelProc2);  // no parameters
}
} // namespace
