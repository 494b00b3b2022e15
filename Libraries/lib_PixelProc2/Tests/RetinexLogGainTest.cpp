// The local-tone gain: the pyramid's parts (mean, halving, smooth doubling
// and blend) against hand-worked values and a plain reference, the pyramid
// on bands against that reference, flat images whose levels have a mean of
// 0, the direction of the gain, the fill-light suggestion, cancelling and
// the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "FException.h"
#include "FExceptionPixelProc2.h"
#include "FImageMeanParts.h"
#include "PixelSimd.h"
#include "QuotientLanes.h"
#include "PixelSimd.h"
#include "RetinexLogGain.h"
#include "RetinexPyramid.h"
#include "RowHalver.h"
#include "Support/PixelWhyOf.h"
#include "Support/TestImages.h"

namespace
{
using namespace FPixelProc2;
using lvtest::Image48S;
using lvtest::Px;
using Mono = lvtest::ImageMono;
using lvtest::MonoSamples;
using lvtest::WhyOf;

Mono MonoFrom(int cols, int rows, std::initializer_list<int> values)
{
    Mono image(cols, rows);
    auto it = values.begin();
    for (FPixelClass16SMono& p : image.Pixels())
        p.V = static_cast<int16_t>(*it++);
    return image;
}

void FillRandomMono(Mono& image, int lo, int hi, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(lo, hi);
    for (FPixelClass16SMono& p : image.Pixels())
        p.V = static_cast<int16_t>(value(rng));
}


// ---------------------------------------------------------------------------
// A plain reference of the doubling blend: every sample from its formula,
// with clamped indices in place of guards and line buffers.

int Clamp(int v, int lo, int hi)
{
    return std::min(std::max(v, lo), hi);
}

int Sat16(int64_t v)
{
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(v, -32768), 32767));
}

int Smoothed(const Mono& half, int j, int c)
{
    const int rows = half.Rows();
    const int cols = half.Cols();
    j = Clamp(j, 0, rows - 1);
    const auto vertical = [&](int x) {
        x = Clamp(x, 0, cols - 1);
        const int above = half.At(x, Clamp(j - 1, 0, rows - 1)).V;
        const int below = half.At(x, Clamp(j + 1, 0, rows - 1)).V;
        return (above + 2 * half.At(x, j).V + below) >> 2;
    };
    c = Clamp(c, 0, cols - 1);
    return (vertical(c - 1) + 2 * vertical(c) + vertical(c + 1)) >> 2;
}

void ReferenceBlend(const Mono& half, const Mono& full, Mono& out, double halfWeight, double fullWeight)
{
    const int64_t wh = static_cast<int64_t>(std::trunc(256.0 * halfWeight + 0.5));
    const int64_t wf = static_cast<int64_t>(std::trunc(256.0 * fullWeight + 0.5));
    const int hc = half.Cols();
    const int blended = std::min(out.Cols(), 2 * hc);
    for (int y = 0; y < out.Rows(); ++y)
    {
        const int j = y / 2;
        const auto vertical = [&](int c) {
            c = Clamp(c, 0, hc - 1);
            const int v = y % 2 == 0 ? 25 * Smoothed(half, j, c) + 9 * Smoothed(half, j - 1, c) -
                                           Smoothed(half, j - 2, c) - Smoothed(half, j + 1, c)
                                     : 25 * Smoothed(half, j, c) + 9 * Smoothed(half, j + 1, c) -
                                           Smoothed(half, j - 1, c) - Smoothed(half, j + 2, c);
            return Sat16(v >> 5);
        };
        std::vector<int> row(static_cast<std::size_t>(out.Cols()));
        for (int x = 0; x < blended; ++x)
        {
            const int c = x / 2;
            const int side = x % 2 == 0 ? -1 : 1;
            const int up =
                (25 * vertical(c) + 9 * vertical(c + side) - vertical(c - side) - vertical(c + 2 * side)) >> 5;
            row[static_cast<std::size_t>(x)] = Sat16((up * wh + full.At(x, y).V * wf) >> 8);
        }
        for (int x = 0; x < out.Cols(); ++x)
            out.At(x, y).V = static_cast<int16_t>(x < blended ? row[static_cast<std::size_t>(x)]
                                                              : row[static_cast<std::size_t>(blended - 1)]);
    }
}

// The pyramid from the public halving and the reference blend, without
// scratch array or bands.
void ReferencePyramid(const Mono& in, Mono& out)
{
    int lo = 0;
    int hi = 0;
    const int m0 = ImageMean(in.Pixmap(), lo, hi);
    std::vector<Mono> levels;
    std::vector<double> means;
    int cols = in.Cols();
    int rows = in.Rows();
    while (cols > 1 && rows > 1)
    {
        cols = (cols + 1) / 2;
        rows = (rows + 1) / 2;
        levels.emplace_back(cols, rows);
        double mean = 0.0;
        Downscale2x2(levels.size() == 1 ? in.Pixmap() : levels[levels.size() - 2].Pixmap(), levels.back().Pixmap(),
                     &mean);
        means.push_back(mean);
    }
    for (FPixelClass16SMono& p : levels.back().Pixels())
    {
        const double scaled = means.back() != 0.0 ? p.V * double(m0) / means.back() : p.V;
        p.V = static_cast<int16_t>(std::clamp(std::trunc(scaled + 0.5), -32768.0, 32767.0));
    }
    for (std::size_t k = 0; k < levels.size(); ++k)
    {
        const std::size_t i = levels.size() - 1 - k;
        const double a = 0.9 * std::pow(0.65, double(k));
        if (i > 0)
        {
            Mono finer = levels[i - 1];
            ReferenceBlend(levels[i], finer, levels[i - 1], 1.0 - a, means[i - 1] != 0.0 ? a * m0 / means[i - 1] : a);
        }
        else
        {
            ReferenceBlend(levels[0], in, out, 1.0 - a, a);
        }
    }
}

// ---------------------------------------------------------------------------

TEST(RetinexPyramidTest, ImageMeanTruncatesRowMeansAndTheirMean)
{
    struct Case
    {
        int cols, rows;
        std::initializer_list<int> values;
        int mean, min, max;
    };
    const Case cases[] = {
        {2, 2, {1, 2, 4, 4}, 2, 1, 4},          // row means 1 and 4
        {2, 2, {-1, -2, -4, -3}, -2, -4, -1},   // −1 and −3, toward zero
        {3, 1, {32767, 32767, 32767}, 32767, 32767, 32767},
        {1, 3, {-32768, 5, 6}, -10919, -32768, 6},
    };
    for (const Case& c : cases)
    {
        const Mono image = MonoFrom(c.cols, c.rows, c.values);
        int lo = 0;
        int hi = 0;
        EXPECT_EQ(ImageMean(image.Pixmap(), lo, hi), c.mean);
        EXPECT_EQ(lo, c.min);
        EXPECT_EQ(hi, c.max);
    }

    // On bands (a large image) the same as the plain definition.
    Mono large(700, 300);
    FillRandomMono(large, -32768, 32767, 5);
    int64_t sumOfMeans = 0;
    for (int y = 0; y < large.Rows(); ++y)
    {
        int64_t sum = 0;
        for (int x = 0; x < large.Cols(); ++x)
            sum += large.At(x, y).V;
        sumOfMeans += sum / large.Cols();
    }
    int lo = 0;
    int hi = 0;
    EXPECT_EQ(ImageMean(large.Pixmap(), lo, hi), sumOfMeans / large.Rows());
    const std::vector<int> all = MonoSamples(large);
    EXPECT_EQ(lo, *std::min_element(all.begin(), all.end()));
    EXPECT_EQ(hi, *std::max_element(all.begin(), all.end()));

    EXPECT_THROW(ImageMean(nullptr, lo, hi), FException);
    Mono empty(0, 0);
    EXPECT_THROW(ImageMean(empty.Pixmap(), lo, hi), FException);
}

TEST(RetinexPyramidTest, MeanLessAnOffsetIsTheMeanOfTheDifferences)
{
    // Each row mean of the differences truncates toward zero from their own
    // sum: the row 1, 2 less 3 has the mean −1 (of −3 / 2), not 1 − 3. A
    // small image and one of random rows, offsets of either sign.
    const Mono small = MonoFrom(2, 1, {1, 2});
    Mono large(301, 7);
    FillRandomMono(large, -3000, 9000, 17);
    for (const Mono* image : {&small, static_cast<const Mono*>(&large)})
    {
        FImageMeanParts parts(image->Cols(), image->Rows());
        for (int y = 0; y < image->Rows(); ++y)
            parts.AddRow(0, y, &image->At(0, y).V);
        for (const int offset : {0, 3, 5000, -4000})
        {
            Mono differences(*image);
            for (FPixelClass16SMono& p : differences.Pixels())
                p.V = static_cast<int16_t>(p.V - offset);
            int lo = 0;
            int hi = 0;
            EXPECT_EQ(parts.MeanLess(offset), ImageMean(differences.Pixmap(), lo, hi))
                << image->Cols() << " columns, offset " << offset;
        }
    }
}

TEST(RetinexPyramidTest, Downscale2x2AveragesBlocksAndTheLastTwoColumns)
{
    // Three columns: the second output column averages columns 1 and 2.
    const Mono pair = MonoFrom(3, 2, {1, 5, 9, 3, 7, 11});
    Mono half(2, 1);
    double mean = 0.0;
    Downscale2x2(pair.Pixmap(), half.Pixmap(), &mean);
    EXPECT_EQ(MonoSamples(half), (std::vector<int>{(1 + 5 + 3 + 7) >> 2, (5 + 9 + 7 + 11) >> 2}));
    EXPECT_DOUBLE_EQ(mean, (4 + 8) / 2.0);

    // An odd row count repeats the last row; negative sums shift down.
    const Mono column = MonoFrom(2, 3, {-1, -2, -3, -4, 8, 8});
    Mono low(1, 2);
    Downscale2x2(column.Pixmap(), low.Pixmap(), nullptr);
    EXPECT_EQ(MonoSamples(low), (std::vector<int>{(-10) >> 2, 8}));

    // One input column: the extra column reads it twice.
    const Mono single = MonoFrom(1, 2, {4, 8});
    Mono one(1, 1);
    Downscale2x2(single.Pixmap(), one.Pixmap(), &mean);
    EXPECT_EQ(MonoSamples(one), (std::vector<int>{6}));

    Mono tooSmall(1, 1);
    EXPECT_THROW(Downscale2x2(pair.Pixmap(), nullptr, nullptr), FException);
    const Mono four(4, 2);
    EXPECT_THROW(Downscale2x2(four.Pixmap(), tooSmall.Pixmap(), nullptr), FException);
}

TEST(RetinexPyramidTest, SmoothDoubleBlendInterpolatesAtQuarterPositions)
{
    // Half row (0, 320): smoothed (80, 240), doubled at the quarter
    // positions to 75, 120, 200, 245; the fifth column repeats the fourth.
    const Mono half = MonoFrom(2, 1, {0, 320});
    Mono full(5, 2);
    std::vector<FPixelClass16SMono> tmp(SmoothDoubleBlendScratch(half.Cols()));
    SmoothDoubleBlend(half.Pixmap(), full.Pixmap(), full.Pixmap(), 1.0, 0.0, tmp.data());
    EXPECT_EQ(MonoSamples(full), (std::vector<int>{75, 120, 200, 245, 245, 75, 120, 200, 245, 245}));

    // Equal weights of two flat images.
    const Mono flatHalf = MonoFrom(1, 1, {1000});
    Mono flatFull = MonoFrom(2, 2, {200, 200, 200, 200});
    SmoothDoubleBlend(flatHalf.Pixmap(), flatFull.Pixmap(), flatFull.Pixmap(), 0.5, 0.5, tmp.data());
    EXPECT_EQ(MonoSamples(flatFull), (std::vector<int>{600, 600, 600, 600}));

    EXPECT_THROW(SmoothDoubleBlend(nullptr, full.Pixmap(), full.Pixmap(), 1, 0, tmp.data()), FException);
    EXPECT_THROW(SmoothDoubleBlend(half.Pixmap(), full.Pixmap(), full.Pixmap(), 1, 0, nullptr), FException);
}

TEST(RetinexPyramidTest, SmoothDoubleBlendMatchesTheReference)
{
    struct Case
    {
        int halfCols, halfRows, outCols, outRows;
        double halfWeight, fullWeight;
    };
    // Odd and even sizes, an output wider and taller than twice the half
    // image, weights beyond 32 bits' fast range, and full-scale samples
    // that overshoot; rows of eight pairs of output columns and more, which
    // run eight pairs at a time where the processor allows, with and
    // without the vector forms.
    const Case cases[] = {{5, 4, 9, 7, 0.3, 0.7},     {6, 5, 12, 10, 0.9, 0.1},  {1, 1, 3, 3, 0.5, 0.5},
                          {3, 2, 9, 6, 0.25, 1.5},    {4, 3, 7, 5, 0.2, 300.0},  {7, 6, 13, 11, -0.4, 1.2},
                          {29, 4, 58, 8, 0.3, 0.7},   {40, 3, 75, 6, -0.4, 1.2}, {17, 2, 40, 3, 0.25, 1.5},
                          {24, 3, 47, 5, 0.2, 300.0}};
    unsigned seed = 1;
    for (const Case& c : cases)
    {
        Mono half(c.halfCols, c.halfRows);
        Mono start(c.outCols, c.outRows);
        FillRandomMono(half, -32768, 32767, seed++);
        FillRandomMono(start, -32768, 32767, seed++);
        Mono expected(c.outCols, c.outRows);
        ReferenceBlend(half, start, expected, c.halfWeight, c.fullWeight);

        std::vector<FPixelClass16SMono> tmp(SmoothDoubleBlendScratch(c.halfCols));
        for (const bool vectors : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.halfCols << " x " << c.halfRows
                                            << (vectors ? ", vectors" : ", pixel by pixel"));
            const bool before = SetAvx2KernelsAllowed(vectors);
            Mono full(start);
            Mono out(c.outCols, c.outRows);
            SmoothDoubleBlend(half.Pixmap(), full.Pixmap(), out.Pixmap(), c.halfWeight, c.fullWeight, tmp.data());
            EXPECT_EQ(MonoSamples(out), MonoSamples(expected));
            // In place over the full image.
            SmoothDoubleBlend(half.Pixmap(), full.Pixmap(), full.Pixmap(), c.halfWeight, c.fullWeight, tmp.data());
            EXPECT_EQ(MonoSamples(full), MonoSamples(expected)) << "in place";
            SetAvx2KernelsAllowed(before);
        }
    }
}

TEST(RetinexPyramidTest, PyramidMatchesTheReferenceOnBandsAndInPlace)
{
    // Large enough for the passes to run on bands; odd sizes at every level.
    // The reference halves its levels with Downscale2x2's pixel form; the
    // filter runs with and without the vector forms of its passes.
    for (const auto& [cols, rows] : {std::pair{701, 299}, std::pair{37, 23}, std::pair{2, 2}})
    {
        Mono start(cols, rows);
        FillRandomMono(start, -3000, 9000, static_cast<unsigned>(cols));
        Mono expected(cols, rows);
        const bool before = SetAvx2KernelsAllowed(false);
        ReferencePyramid(start, expected);
        for (const bool vectors : {false, true})
        {
            SCOPED_TRACE(testing::Message() << cols << " x " << rows << (vectors ? ", vectors" : ", pixel by pixel"));
            SetAvx2KernelsAllowed(vectors);
            Mono in(start);
            std::vector<FPixelClass16SMono> tmp(PyramidFilterScratch(cols, rows));
            Mono out(cols, rows);
            PyramidFilter(in.Pixmap(), out.Pixmap(), tmp.data(), static_cast<unsigned>(tmp.size()));
            EXPECT_EQ(MonoSamples(out), MonoSamples(expected));
            PyramidFilter(in.Pixmap(), in.Pixmap(), tmp.data(), static_cast<unsigned>(tmp.size()));
            EXPECT_EQ(MonoSamples(in), MonoSamples(expected)) << "in place";
        }
        SetAvx2KernelsAllowed(before);
    }
}

TEST(RetinexPyramidTest, PyramidOfAnOffsetInputIsThePyramidOfTheDifferences)
{
    // The filter takes the offset from every input sample it reads: in the
    // first halving, in the blend into the finest level and, for one row,
    // in the copy. Bands, odd sizes and an output over its input, with and
    // without the vector forms, and offsets of either sign.
    for (const auto& [cols, rows] : {std::pair{701, 299}, std::pair{37, 23}, std::pair{2, 2}, std::pair{9, 1}})
        for (const int offset : {1500, -2500})
        {
            Mono differences(cols, rows);
            FillRandomMono(differences, -3000, 9000, static_cast<unsigned>(cols + rows));
            Mono input(cols, rows);
            for (std::size_t i = 0; i < input.Pixels().size(); ++i)
                input.Pixels()[i].V = static_cast<int16_t>(differences.Pixels()[i].V + offset);
            std::vector<FPixelClass16SMono> tmp(std::max<std::size_t>(PyramidFilterScratch(cols, rows), 1));
            Mono expected(cols, rows);
            PyramidFilter(differences.Pixmap(), expected.Pixmap(), tmp.data(), static_cast<unsigned>(tmp.size()));
            int lo = 0;
            int hi = 0;
            const int m0 = ImageMean(differences.Pixmap(), lo, hi);
            for (const bool vectors : {false, true})
            {
                SCOPED_TRACE(testing::Message() << cols << " x " << rows << ", offset " << offset
                                                << (vectors ? ", vectors" : ", pixel by pixel"));
                const bool before = SetAvx2KernelsAllowed(vectors);
                Mono out(cols, rows);
                PyramidFilterAtMean(input.Pixmap(), out.Pixmap(), tmp.data(), static_cast<unsigned>(tmp.size()), m0,
                                    nullptr, offset, nullptr);
                EXPECT_EQ(MonoSamples(out), MonoSamples(expected));
                Mono in(input);
                PyramidFilterAtMean(in.Pixmap(), in.Pixmap(), tmp.data(), static_cast<unsigned>(tmp.size()), m0,
                                    nullptr, offset, nullptr);
                EXPECT_EQ(MonoSamples(in), MonoSamples(expected)) << "in place";
                SetAvx2KernelsAllowed(before);
            }
        }
}

TEST(RetinexPyramidTest, PyramidFromAFirstLevelHalvedRowByRowIsThePyramid)
{
    // The first level made a row at a time (the last input row alone where
    // the rows are odd, an extra column where the columns are) and handed
    // to the filter: the same levels, the same blend, in place or not, with
    // and without the vector forms.
    for (const auto& [cols, rows] : {std::pair{701, 299}, std::pair{37, 23}, std::pair{2, 2}, std::pair{3, 5}})
    {
        Mono input(cols, rows);
        FillRandomMono(input, -3000, 9000, static_cast<unsigned>(3 * cols + rows));
        std::vector<FPixelClass16SMono> tmp(PyramidFilterScratch(cols, rows));
        Mono expected(cols, rows);
        PyramidFilter(input.Pixmap(), expected.Pixmap(), tmp.data(), static_cast<unsigned>(tmp.size()));
        Mono halfExpected((cols + 1) / 2, (rows + 1) / 2);
        double meanExpected = 0.0;
        Downscale2x2(input.Pixmap(), halfExpected.Pixmap(), &meanExpected);
        int lo = 0;
        int hi = 0;
        const int m0 = ImageMean(input.Pixmap(), lo, hi);
        for (const bool vectors : {false, true})
        {
            SCOPED_TRACE(testing::Message() << cols << " x " << rows << (vectors ? ", vectors" : ", pixel by pixel"));
            const bool before = SetAvx2KernelsAllowed(vectors);
            for (const bool inPlace : {false, true})
            {
                Mono half((cols + 1) / 2, (rows + 1) / 2);
                int64_t sum = 0;
                for (int r = 0; r < half.Rows(); ++r)
                    sum += Downscale2x2Row(&input.At(0, 2 * r).V, &input.At(0, std::min(2 * r + 1, rows - 1)).V, cols,
                                           &half.At(0, r).V, half.Cols());
                EXPECT_EQ(MonoSamples(half), MonoSamples(halfExpected));
                const FPyramidFirstLevel first{half.Pixmap(), Downscale2x2Mean(sum, cols, *half.Pixmap())};
                EXPECT_EQ(first.fMean, meanExpected);
                Mono in(input);
                Mono other(cols, rows);
                Mono& out = inPlace ? in : other;
                PyramidFilterAtMean(in.Pixmap(), out.Pixmap(), tmp.data(), static_cast<unsigned>(tmp.size()), m0,
                                    nullptr, 0, &first);
                EXPECT_EQ(MonoSamples(out), MonoSamples(expected)) << (inPlace ? "in place" : "");
            }
            SetAvx2KernelsAllowed(before);
        }
    }
}

TEST(RetinexPyramidTest, RowHalverGivesTheHalvingOfAnyBandSplit)
{
    // Bands that start at odd rows leave pairs split between two of them;
    // rows made and given by the bands in turn, as threads may (a row holds
    // zeros until its band makes it); an odd last row alone; odd and even
    // widths; both forms of the halving; offsets taken from the half image
    // of either sign, against the halving of the image less the offset.
    struct Case
    {
        int cols, rows;
        std::vector<int> bandFirstRows;
    };
    const Case cases[] = {{37, 23, {0, 5, 6, 11}}, {40, 8, {0, 1, 2, 3, 4, 5, 6, 7}}, {3, 2, {0}}, {5, 3, {0, 1}}};
    for (const Case& c : cases)
        for (const bool vectors : {false, true})
            for (const int offset : {0, 1500, -2500})
            {
                SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows << ", offset " << offset
                                                << (vectors ? ", vectors" : ""));
                const bool before = SetAvx2KernelsAllowed(vectors);
                Mono image(c.cols, c.rows);
                FillRandomMono(image, -20000, 20000, static_cast<unsigned>(c.cols * c.rows));
                Mono differences(image);
                for (FPixelClass16SMono& p : differences.Pixels())
                    p.V = static_cast<int16_t>(p.V - offset);
                Mono expected((c.cols + 1) / 2, (c.rows + 1) / 2);
                double expectedMean = 0.0;
                Downscale2x2(differences.Pixmap(), expected.Pixmap(), &expectedMean);

                Mono made(c.cols, c.rows);
                Mono half((c.cols + 1) / 2, (c.rows + 1) / 2);
                RowHalver halver(*made.Pixmap(), *half.Pixmap());
                std::vector<int> next = c.bandFirstRows;
                for (bool any = true; any;)
                {
                    any = false;
                    for (std::size_t band = 0; band < next.size(); ++band)
                    {
                        const int end = band + 1 < next.size() ? c.bandFirstRows[band + 1] : c.rows;
                        if (next[band] < end)
                        {
                            const int y = next[band]++;
                            for (int x = 0; x < c.cols; ++x)
                                made.At(x, y) = image.At(x, y);
                            halver.RowDone(static_cast<unsigned int>(band), y);
                            any = true;
                        }
                    }
                }
                const FPyramidFirstLevel first = halver.Finish(offset);
                EXPECT_EQ(first.pMap, half.Pixmap());
                EXPECT_EQ(MonoSamples(half), MonoSamples(expected));
                EXPECT_EQ(first.fMean, expectedMean);
                SetAvx2KernelsAllowed(before);
            }
}

TEST(RetinexPyramidTest, Downscale2x2VectorFormMatchesPixelForm)
{
    // Widths leaving no input column over, one, and an extra output column
    // (the output wider than half the input), full-scale samples, and rows
    // of more than 32768 output samples, whose sum is taken in runs.
    struct Case
    {
        int inCols, inRows, outCols;
    };
    for (const Case& c : {Case{48, 6, 24}, Case{51, 5, 25}, Case{51, 5, 26}, Case{70001, 2, 35001}})
    {
        SCOPED_TRACE(testing::Message() << c.inCols << " x " << c.inRows << " to " << c.outCols);
        Mono in(c.inCols, c.inRows);
        FillRandomMono(in, -32768, 32767, static_cast<unsigned>(c.inCols + c.outCols));
        const int outRows = (c.inRows + 1) / 2;
        Mono vector(c.outCols, outRows), scalar(c.outCols, outRows);
        double vectorMean = 0.0, scalarMean = 0.0;
        const bool before = SetAvx2KernelsAllowed(true);
        Downscale2x2(in.Pixmap(), vector.Pixmap(), &vectorMean);
        SetAvx2KernelsAllowed(false);
        Downscale2x2(in.Pixmap(), scalar.Pixmap(), &scalarMean);
        SetAvx2KernelsAllowed(before);
        EXPECT_EQ(MonoSamples(vector), MonoSamples(scalar));
        EXPECT_EQ(vectorMean, scalarMean);
    }
}

TEST(RetinexPyramidTest, PyramidReportsTheFirstLevelAtMost200Wide)
{
    Mono in(400, 8);
    FillRandomMono(in, -500, 4000, 9);
    Mono level(200, 4);
    Downscale2x2(in.Pixmap(), level.Pixmap(), nullptr);
    FPyramidStats expected;
    expected.iMean = ImageMean(level.Pixmap(), expected.iMin, expected.iMax);

    std::vector<FPixelClass16SMono> tmp(PyramidFilterScratch(400, 8));
    Mono out(400, 8);
    const FPyramidStats stats = PyramidFilter(in.Pixmap(), out.Pixmap(), tmp.data(), static_cast<unsigned>(tmp.size()));
    EXPECT_EQ(stats.iMean, expected.iMean);
    EXPECT_EQ(stats.iMin, expected.iMin);
    EXPECT_EQ(stats.iMax, expected.iMax);

    // One row: nothing to halve, the input comes out as it is.
    const Mono row = MonoFrom(3, 1, {5, -6, 7});
    Mono rowOut(3, 1);
    const FPyramidStats none = PyramidFilter(row.Pixmap(), rowOut.Pixmap(), tmp.data(), 1);
    EXPECT_EQ(MonoSamples(rowOut), MonoSamples(row));
    EXPECT_EQ(none.iMean, 0);
    EXPECT_EQ(none.iMax, 0);
}

TEST(RetinexPyramidTest, LevelsWithMeanZeroKeepTheirSamples)
{
    // A checkerboard of ±100 in 2 x 2 blocks: every level is 0 with mean 0,
    // and so is the input's mean. The output is the input at its weight.
    Mono in(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            in.At(x, y).V = static_cast<int16_t>(((x / 2 + y / 2) % 2 == 0) ? 100 : -100);
    std::vector<FPixelClass16SMono> tmp(PyramidFilterScratch(16, 16));
    Mono out(16, 16);
    PyramidFilter(in.Pixmap(), out.Pixmap(), tmp.data(), static_cast<unsigned>(tmp.size()));
    Mono expected(16, 16);
    ReferencePyramid(in, expected);
    EXPECT_EQ(MonoSamples(out), MonoSamples(expected));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            ASSERT_LE(std::abs(out.At(x, y).V), 100);
            ASSERT_GE(out.At(x, y).V * in.At(x, y).V, 0);
        }
}

TEST(RetinexPyramidTest, ShortScratchFailsItsAssertion)
{
    Mono in(64, 64);
    Mono out(64, 64);
    std::vector<FPixelClass16SMono> tmp(PyramidFilterScratch(64, 64) - 1);
    const std::string why = WhyOf<FException>(
        [&] { PyramidFilter(in.Pixmap(), out.Pixmap(), tmp.data(), static_cast<unsigned>(tmp.size())); });
    EXPECT_NE(why.find("uiNeedSize <= uiTmpSize"), std::string::npos) << why;
    Mono other(63, 64);
    EXPECT_THROW(PyramidFilter(in.Pixmap(), other.Pixmap(), tmp.data(), 1u << 20), FException);
}

// ---------------------------------------------------------------------------

std::vector<int> LogGain(const Image48S& image, double shutter = 0.01, double aperture = 5.6, int iso = 100,
                         double* suggestion = nullptr)
{
    Mono gain(image.Cols(), image.Rows());
    const double s = GenerateRetinexLogGain(image.Pixmap(), gain.Pixmap(), shutter, aperture, iso, nullptr);
    if (suggestion != nullptr)
        *suggestion = s;
    return MonoSamples(gain);
}

// The gain step by step from the public pyramid, one whole-image pass per
// step, as a reference for the banded passes that fold steps together.
std::vector<int> ReferenceLogGain(const Image48S& image)
{
    const int cols = image.Cols();
    const int rows = image.Rows();
    Mono L(cols, rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
        {
            const FPixelClass48SRGB& p = image.At(x, y);
            const int lum = (32 * p.R + 83 * p.G + 13 * p.B) >> 7;
            L.At(x, y).V = static_cast<int16_t>(std::trunc(1024.0 * std::log(std::max(lum, 0) + 30.0)));
        }
    int lo = 0;
    int hi = 0;
    const int m = ImageMean(L.Pixmap(), lo, hi);
    const int shift = m + static_cast<int>(std::trunc((1024.0 * std::log(737.28) - m) / 2.0 + 512.0));
    for (FPixelClass16SMono& p : L.Pixels())
        p.V = static_cast<int16_t>(p.V - shift);
    std::vector<FPixelClass16SMono> tmp(std::max<std::size_t>(PyramidFilterScratch(cols, rows), 1024));
    Mono B(cols, rows);
    PyramidFilter(L.Pixmap(), B.Pixmap(), tmp.data(), static_cast<unsigned>(tmp.size()));
    Mono V(cols, rows);
    for (std::size_t i = 0; i < V.Pixels().size(); ++i)
    {
        const int64_t d = L.Pixels()[i].V - B.Pixels()[i].V;
        V.Pixels()[i].V = static_cast<int16_t>(std::min<int64_t>((d * d) >> 10, 32767));
    }
    PyramidFilter(V.Pixmap(), V.Pixmap(), tmp.data(), static_cast<unsigned>(tmp.size()));
    for (FPixelClass16SMono& p : V.Pixels())
        p.V = static_cast<int16_t>(p.V > 0 ? std::trunc(std::sqrt((p.V + 64) * 1024.0)) : 256);
    const int k = static_cast<int>(std::trunc(1024.0 * std::sqrt(ImageMean(V.Pixmap(), lo, hi) / 1024.0)));
    std::vector<int> gain;
    for (std::size_t i = 0; i < V.Pixels().size(); ++i)
    {
        const int l = L.Pixels()[i].V;
        gain.push_back(Sat16((l - B.Pixels()[i].V) * k / V.Pixels()[i].V - l));
    }
    return gain;
}

TEST(RetinexLogGainTest, MatchesTheStepByStepReference)
{
    // Large enough for bands; a scene of smooth areas, edges and noise,
    // with negative and clipped samples, and a wide one whose rows the
    // eight-pixel form takes in runs of 512 pixels (two and a part, and
    // four after the last eight).
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> noise(-400, 400);
    const auto scene = [&](int cols, int rows) {
        Image48S made(cols, rows);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
            {
                const int base = (x / 60 + y / 40) % 2 == 0 ? 300 + 20 * (x % 1500) : 25000 - 30 * y;
                const auto channel = [&](int v) { return std::clamp(v + noise(rng), -32768, 32767); };
                const int r = channel(base);
                const int g = channel(base);
                made.At(x, y) = Px(r, g, channel(base / 2));
            }
        return made;
    };
    const Image48S image = scene(431, 173);
    const Image48S wide = scene(1100, 24);
    // A gentle gradient: no local variance anywhere.
    Image48S gentle(300, 240);
    for (int y = 0; y < gentle.Rows(); ++y)
        for (int x = 0; x < gentle.Cols(); ++x)
            gentle.At(x, y) = Px(2000 + x, 2000 + x, 2000 + y);
    // The pixel forms and, where the processor has them, the eight-pixel
    // forms of the log luminance and of the gain (431 columns leave seven
    // after the last eight).
    for (const bool vectors : {false, true})
    {
        SCOPED_TRACE(vectors ? "vectors" : "pixel by pixel");
        const bool before = SetAvx2KernelsAllowed(vectors);
        EXPECT_EQ(LogGain(image), ReferenceLogGain(image));
        EXPECT_EQ(LogGain(gentle), ReferenceLogGain(gentle));
        EXPECT_EQ(LogGain(wide), ReferenceLogGain(wide));
        SetAvx2KernelsAllowed(before);
    }
}

#if LV_PIXEL_AVX2
// The gain's quotient in eight lanes against the double-precision one that
// the pixel form truncates: at random over every numerator and the
// deviations the table gives, and at and beside the multiples of the
// deviation, where a quotient rounded up to the next integer truncates
// wrong, from 0 to the ends of the 32-bit range, of either sign.
LV_TARGET_AVX2 std::vector<int32_t> Quotients(const std::vector<int32_t>& n, const std::vector<int32_t>& d)
{
    std::vector<int32_t> q(n.size());
    for (std::size_t i = 0; i < n.size(); i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&q[i]),
                            Lanes::TruncatedQuotient(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(&n[i])),
                                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&d[i]))));
    return q;
}

TEST(RetinexLogGainTest, QuotientLanesTruncateAsDoublePrecision)
{
    if (!UseAvx2Kernels())
        GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> anyN(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    std::uniform_int_distribution<int32_t> anyD(256, 32767);
    std::vector<int32_t> n, d;
    const auto add = [&](int64_t numerator, int32_t divisor) {
        if (numerator < std::numeric_limits<int32_t>::min() || numerator > std::numeric_limits<int32_t>::max())
            return;
        n.push_back(static_cast<int32_t>(numerator));
        d.push_back(divisor);
    };
    for (int i = 0; i < 200000; ++i)
        add(anyN(rng), anyD(rng));
    for (const int32_t divisor : {256, 257, 1000, 4099, 5793, 32767})
    {
        const int64_t top = std::numeric_limits<int32_t>::max() / divisor;
        for (int64_t q = 0; q <= top; q += 1 + q / 64)
            for (int e = -1; e <= 1; ++e)
            {
                add(q * divisor + e, divisor);
                add(-(q * divisor + e), divisor);
            }
        for (int64_t q = top - 2; q <= top + 1; ++q)
            for (int e = -1; e <= 1; ++e)
            {
                add(q * divisor + e, divisor);
                add(-(q * divisor + e), divisor);
            }
        add(std::numeric_limits<int32_t>::min(), divisor);
    }
    for (int i = 0; i < 20000; ++i)
    {
        const int32_t divisor = anyD(rng);
        const int64_t q = anyN(rng) / divisor;
        for (int e = -1; e <= 1; ++e)
            add(q * divisor + e, divisor);
    }
    while (n.size() % 8 != 0)
        add(0, 256);
    const std::vector<int32_t> q = Quotients(n, d);
    for (std::size_t i = 0; i < n.size(); ++i)
        ASSERT_EQ(q[i], static_cast<int32_t>(static_cast<double>(n[i]) / d[i])) << n[i] << " / " << d[i];
}
#endif

TEST(RetinexLogGainTest, FlatImagesGiveOneFiniteGain)
{
    // 1975 is the grey whose centred log luminance is 0 everywhere, so every
    // pyramid level has the mean 0: the gain is 0.
    for (const int value : {1975, 0, 4096, 30000, -700})
    {
        Image48S image(64, 64, Px(value, value, value));
        const std::vector<int> gain = LogGain(image);
        for (int g : gain)
        {
            ASSERT_EQ(g, gain.front()) << value;
        }
        EXPECT_LT(std::abs(gain.front()), 4096) << value;
        if (value == 1975)
        {
            EXPECT_EQ(gain.front(), 0);
        }
    }
}

TEST(RetinexLogGainTest, ShadowsGetMoreGainThanHighlights)
{
    // Dark left half, bright right half.
    Image48S image(96, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            image.At(x, y) = x < 48 ? Px(150, 200, 120) : Px(9000, 9500, 8000);
    Mono gain(96, 64);
    GenerateRetinexLogGain(image.Pixmap(), gain.Pixmap(), 0.01, 5.6, 100, nullptr);
    EXPECT_GT(gain.At(10, 32).V, gain.At(85, 32).V + 1024);  // more than a factor e apart
}

TEST(RetinexLogGainTest, SuggestionFollowsIsoAndExposureTime)
{
    // A contrasty scene: a dark frame around a bright centre.
    Image48S image(240, 160);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 240; ++x)
            image.At(x, y) = (x > 60 && x < 180 && y > 40 && y < 120) ? Px(20000, 21000, 18000) : Px(40, 60, 30);

    struct Case
    {
        double shutter, aperture;
        int iso;
        bool positive;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.01, 8.0, 100, true},  {0.01, 8.0, 399, true},  {0.01, 8.0, 400, true}, {0.01, 8.0, 800, false},
        {0.01, 8.0, 3200, false}, {1.0, 8.0, 100, false}, {2.5, 8.0, 100, false}, {0.01, 0.4, 100, false},
        {0.01, 8.0, 0, false},   {nan, 8.0, 100, false},  {0.01, inf, 100, false}, {0.000001, 8.0, 100, false},
    };
    double low = 0.0;
    double high = 0.0;
    for (const Case& c : cases)
    {
        double suggestion = -1.0;
        LogGain(image, c.shutter, c.aperture, c.iso, &suggestion);
        EXPECT_TRUE(std::isfinite(suggestion));
        EXPECT_NEAR(suggestion * 10.0, std::round(suggestion * 10.0), 1e-9);
        if (c.positive)
            EXPECT_GT(suggestion, 0.0) << c.shutter << " " << c.iso;
        else
            EXPECT_EQ(suggestion, 0.0) << c.shutter << " " << c.aperture << " " << c.iso;
        if (c.iso == 100 && c.positive)
            low = suggestion;
        if (c.iso == 400)
            high = suggestion;
    }
    // From ISO 400 the suggestion uses half the slope.
    EXPECT_LT(high, low);
}

TEST(RetinexLogGainTest, SmallAndWideImages)
{
    // 2 x 2 is the smallest image; a wide image of 3 rows needs more
    // scratch for its line buffers than half its samples.
    for (const auto& [cols, rows] : {std::pair{2, 2}, std::pair{400, 3}, std::pair{3, 300}})
    {
        Image48S image(cols, rows);
        lvtest::FillRandom(image, 0, 8000, static_cast<unsigned>(cols * rows));
        Mono gain(cols, rows);
        EXPECT_NO_THROW(GenerateRetinexLogGain(image.Pixmap(), gain.Pixmap(), 0.01, 5.6, 100, nullptr))
            << cols << " x " << rows;
    }
}

TEST(RetinexLogGainTest, CancelReturnsZero)
{
    Image48S image(240, 160);
    lvtest::FillRandom(image, 0, 20000, 3);
    Mono gain(240, 160);
    EXPECT_GT(GenerateRetinexLogGain(image.Pixmap(), gain.Pixmap(), 0.01, 8.0, 100, nullptr), 0.0);
    const std::atomic<bool> cancel{true};
    EXPECT_EQ(GenerateRetinexLogGain(image.Pixmap(), gain.Pixmap(), 0.01, 8.0, 100, &cancel), 0.0);
    const std::atomic<bool> running{false};
    EXPECT_GT(GenerateRetinexLogGain(image.Pixmap(), gain.Pixmap(), 0.01, 8.0, 100, &running), 0.0);
}

TEST(RetinexLogGainTest, Refusals)
{
    Image48S image(8, 8);
    Mono gain(8, 8);
    EXPECT_NE(WhyOf<FException>([&] { GenerateRetinexLogGain(nullptr, gain.Pixmap(), 0.01, 5.6, 100, nullptr); })
                  .find("pImage != NULL"),
              std::string::npos);
    EXPECT_NE(WhyOf<FException>([&] { GenerateRetinexLogGain(image.Pixmap(), nullptr, 0.01, 5.6, 100, nullptr); })
                  .find("pLogGain != NULL"),
              std::string::npos);
    Mono other(8, 7);
    EXPECT_THROW(GenerateRetinexLogGain(image.Pixmap(), other.Pixmap(), 0.01, 5.6, 100, nullptr),
                 FExceptionPixelProc2);
    for (const auto& [cols, rows] : {std::pair{1, 8}, std::pair{8, 1}})
    {
        Image48S thin(cols, rows);
        Mono thinGain(cols, rows);
        EXPECT_EQ(PixelWhyOf([&] {
                      GenerateRetinexLogGain(thin.Pixmap(), thinGain.Pixmap(), 0.01, 5.6, 100, nullptr);
                  }),
                  "GenerateRetinexLogGain: input image too small");
    }
}
} // namespace
