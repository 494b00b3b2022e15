// Highlight neutralisation: the parameters, both neighbour forms and the
// streaming pass with its rings.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "NeutralizeHighlights.h"
#include "PixelSimd.h"
#include "Support/TestImages.h"

namespace
{
using namespace FPixelProc2;
using lvtest::Image48S;
using lvtest::Px;

TEST(NeutralizeHighlightsTest, NeutralizationValuesOfAGreyNeutral)
{
    FColorInt threshold, level, weights;
    CalculateNeutralizationValues(FColorFloat{1, 1, 1}, FColorInt{16000, 16000, 16000}, threshold, level, weights);
    EXPECT_EQ(level, (FColorInt{18000, 18000, 18000}));
    EXPECT_EQ(weights, (FColorInt{1365, 1365, 1365}));
    EXPECT_EQ(threshold, (FColorInt{9000, 9000, 9000}));

    // The smallest k_c sets the levels: (18000/2, 18000, 18000) → k = 9000.
    CalculateNeutralizationValues(FColorFloat{2, 1, 1}, FColorInt{16000, 16000, 16000}, threshold, level, weights);
    EXPECT_EQ(level, (FColorInt{18000, 9000, 9000}));
    EXPECT_EQ(weights, (FColorInt{2048, 1024, 1024}));
    EXPECT_EQ(threshold, (FColorInt{13500, 4500, 4500}));
}

TEST(NeutralizeHighlightsTest, ThresholdFactorsOfShutterAndGain)
{
    struct Case
    {
        float f1, f2;
        int threshold;
    };
    const Case cases[] = {
        {1.0f, 0.5f, 14400},   // 9000 · 1.6
        {1.0f, 1.0f, 16200},   // · 1.8
        {3.0f, 0.5f, 7200},    // · 1.6 · 0.5
        {1.5f, 0.5f, 10800},   // · 1.6 · 0.75
        {2.0f, 2.0f, 8100},    // · 1.8 · 0.5
        {0.1f, 0.99f, 14400},
    };
    for (const Case& c : cases)
    {
        FColorInt threshold, level, weights;
        CalculateNeutralizationValues(FColorFloat{1, 1, 1}, FColorInt{16000, 16000, 16000}, threshold, level,
                                      weights, c.f1, c.f2);
        EXPECT_EQ(threshold, (FColorInt{c.threshold, c.threshold, c.threshold})) << c.f1 << " " << c.f2;
        EXPECT_EQ(level.G, 18000);
    }
}

TEST(NeutralizeHighlightsTest, NeutralizationValuesOfDegenerateNeutralsStayDefined)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const FColorFloat& n : {FColorFloat{0, 0, 0}, FColorFloat{0, 1, 1}, FColorFloat{-1, 1, 1},
                                 FColorFloat{nan, 1, 1}, FColorFloat{1e-300, 1, 1}})
    {
        FColorInt threshold, level, weights;
        CalculateNeutralizationValues(n, FColorInt{INT32_MAX, 0, -5}, threshold, level, weights, 1e30f, nan);
        SUCCEED();
    }
}

// Levels 10000, thresholds 5000, weights 1365 (unless given).
struct Params
{
    FColorInt threshold{5000, 5000, 5000};
    FColorInt level{10000, 10000, 10000};
    FColorInt weights{1365, 1365, 1365};
};

// Three rows of 9 columns of `fill`.
struct ThreeRows
{
    std::array<std::vector<FPixelClass48SRGB>, 3> rows;
    explicit ThreeRows(FPixelClass48SRGB fill)
    {
        for (auto& r : rows)
            r.assign(9, fill);
    }
    FPixelClass48SRGB& At(int x, int dy) { return rows[static_cast<std::size_t>(dy + 1)][static_cast<std::size_t>(x)]; }
    void Run1(const Params& p) { NeutralizeNeighborsRow1(rows[1].data(), rows[0].data(), rows[2].data(), 9, p.threshold, p.level, p.weights); }
    void Run2(const Params& p) { NeutralizeNeighborsRow2(rows[1].data(), rows[0].data(), rows[2].data(), 9, p.threshold, p.level, p.weights); }
};

const FPixelClass48SRGB kHighlight = Px(12000, 11000, 11000);  // R > 10625, G + B > 21250
const FPixelClass48SRGB kRedCast = Px(8000, 1000, 1000);

TEST(NeutralizeHighlightsTest, NeighboursOfAHighlightTurnGrey)
{
    ThreeRows rows(kRedCast);
    rows.At(4, 0) = kHighlight;
    rows.At(7, 1) = Px(1000, 1000, 1000);  // not a neighbour
    rows.Run1(Params{});
    // sum 10000 · 1365 >> 12 = 3332.
    for (int dy = -1; dy <= 1; ++dy)
        for (int x = 3; x <= 5; ++x)
            if (dy != 0 || x != 4)
            {
                EXPECT_TRUE(lvtest::SamePixel(rows.At(x, dy), Px(3332, 3332, 3332))) << x << "," << dy;
            }
    EXPECT_TRUE(lvtest::SamePixel(rows.At(4, 0), kHighlight));
    EXPECT_TRUE(lvtest::SamePixel(rows.At(2, 0), kRedCast));
    EXPECT_TRUE(lvtest::SamePixel(rows.At(6, -1), kRedCast));

    // A neighbour without a red cast stays.
    ThreeRows cool(Px(1000, 3000, 3000));
    cool.At(4, 0) = kHighlight;
    cool.Run1(Params{});
    EXPECT_TRUE(lvtest::SamePixel(cool.At(3, 0), Px(1000, 3000, 3000)));
}

TEST(NeutralizeHighlightsTest, NeighbourFormsDoNothingForANarrowSpanOrRow)
{
    for (const int span : {99, 0, -50})
    {
        Params p;
        p.threshold.G = p.level.G - span;
        ThreeRows rows(kRedCast);
        rows.At(4, 0) = kHighlight;
        rows.Run1(p);
        EXPECT_TRUE(lvtest::SamePixel(rows.At(3, 0), kRedCast)) << span;
        rows.At(4, -1) = kHighlight;
        rows.Run2(p);
        EXPECT_TRUE(lvtest::SamePixel(rows.At(3, 0), kRedCast)) << span;
    }
    Params p;
    p.threshold.G = p.level.G - 100;
    ThreeRows rows(kRedCast);
    rows.At(4, 0) = kHighlight;
    rows.Run1(p);
    EXPECT_FALSE(lvtest::SamePixel(rows.At(3, 0), kRedCast));

    // A level of 0 in red defines no highlight: nothing divides by it.
    Params zero;
    zero.level.R = 0;
    ThreeRows z(kRedCast);
    z.At(4, 0) = kHighlight;
    z.Run1(zero);
    EXPECT_TRUE(lvtest::SamePixel(z.At(3, 0), kRedCast));
}

TEST(NeutralizeHighlightsTest, SecondFormTestsTheRowBelowOnItsValuesBeforeTheColumn)
{
    // Weights that leave a treated highlight below the red bound.
    Params p;
    p.weights = FColorInt{1000, 1365, 1365};
    ThreeRows rows(Px(3000, 3000, 3000));
    rows.At(4, -1) = kHighlight;  // above
    rows.At(4, 1) = kHighlight;   // below; step 1 turns it into (8300, 11330, 11330)
    rows.Run2(p);
    EXPECT_TRUE(lvtest::SamePixel(rows.At(4, 1), Px(8300, 11330, 11330)));
    // Step 2 still ran, so the highlight above was treated as well.
    EXPECT_TRUE(lvtest::SamePixel(rows.At(4, -1), Px(8300, 11330, 11330)));
}

TEST(NeutralizeHighlightsTest, NeighbourStoresSaturateWithSkewedWeights)
{
    Params p;
    p.weights = FColorInt{20000, 20000, 20000};
    ThreeRows rows(kRedCast);
    rows.At(4, 0) = kHighlight;
    rows.Run1(p);
    EXPECT_TRUE(lvtest::SamePixel(rows.At(3, 0), Px(32767, 32767, 32767)));
}

// The rings of the streaming pass, over images `cols` wide.
struct Rings
{
    std::vector<std::vector<FPixelClass48SRGB>> outBuffers;
    std::vector<std::vector<uint8_t>> flagBuffers;
    FPixelClass48SRGB* out[3];
    uint8_t* flags3[3];
    uint8_t* flags5[5];

    explicit Rings(int cols)
        : outBuffers(3, std::vector<FPixelClass48SRGB>(static_cast<std::size_t>(cols))),
          flagBuffers(8, std::vector<uint8_t>(static_cast<std::size_t>(cols), 0))
    {
        for (int k = 0; k < 3; ++k)
        {
            out[k] = outBuffers[static_cast<std::size_t>(k)].data();
            flags3[k] = flagBuffers[static_cast<std::size_t>(k)].data();
        }
        for (int k = 0; k < 5; ++k)
            flags5[k] = flagBuffers[static_cast<std::size_t>(3 + k)].data();
    }

    // The call for the first image row (no rows above it).
    void FirstRow(std::vector<FPixelClass48SRGB>& row, const Params& p)
    {
        NeutralizeHighlightsRow(row.data(), nullptr, nullptr, nullptr, nullptr, out, flags3, flags5, false,
                                static_cast<int>(row.size()), p.threshold, p.level, p.weights);
    }
};

// The whole pass over an image: one call per row, then the results that
// the last two calls left in the ring. With `tonedFirst` every row is
// pulled toward grey before the calls, the last row first; with `keepRows`
// the calls leave rows without flags in place (their ring of flags);
// returns the pixels that pull fully neutralised.
std::size_t NeutralizeImage(Image48S& image, const Params& p, bool full, bool tonedFirst = false,
                            bool keepRows = false)
{
    Rings rings(image.Cols());
    bool kept[3] = {false, false, false};
    const int rows = image.Rows();
    std::vector<std::vector<int>> toned(static_cast<std::size_t>(rows));
    std::size_t fullyNeutralised = 0;
    for (int y = rows - 1; tonedFirst && y >= 0; --y)
    {
        std::vector<int>& columns = toned[static_cast<std::size_t>(y)];
        NeutralizeHighlightsTone(image.Row(y), image.Cols(), p.threshold, p.level, p.weights, columns);
        fullyNeutralised += columns.size();
    }
    for (int y = 0; y < rows; ++y)
    {
        const auto row = [&](int k) { return y - k >= 0 ? image.Row(y - k) : nullptr; };
        NeutralizeHighlightsRow(row(0), row(1), row(2), row(3), row(4), rings.out, rings.flags3, rings.flags5, full,
                                image.Cols(), p.threshold, p.level, p.weights,
                                tonedFirst ? &toned[static_cast<std::size_t>(y)] : nullptr, keepRows ? kept : nullptr);
    }
    for (int x = 2; x <= image.Cols() - 3; ++x)
    {
        if (!kept[1])
            image.At(x, rows - 4) = rings.out[1][x];
        if (!kept[0])
            image.At(x, rows - 3) = rings.out[0][x];
    }
    return fullyNeutralised;
}

TEST(NeutralizeHighlightsTest, RowPullsNearHighlightsTowardGrey)
{
    // d = (3000, 1000, 1000), m = 2000 < D = 5000; grey 6665; deltas
    // (−1335, 665, 665) made non-negative: (0, 2000, 2000); a = 6711:
    // + 819 in green and blue.
    Rings rings(7);
    std::vector<FPixelClass48SRGB> row(7, Px(100, 100, 100));
    row[3] = Px(8000, 6000, 6000);
    rings.FirstRow(row, Params{});
    EXPECT_TRUE(lvtest::SamePixel(row[3], Px(8000, 6819, 6819)));
    EXPECT_TRUE(lvtest::SamePixel(row[2], Px(100, 100, 100)));
    // No flags for a partial pull; the newest output holds zeros (no row y − 2).
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(rings.flags3[k][x], 0);
    EXPECT_TRUE(lvtest::SamePixel(rings.out[0][3], Px(0, 0, 0)));
}

TEST(NeutralizeHighlightsTest, FullHighlightBecomesGreyAndFlagsItsNeighbourhood)
{
    // d = (7000, 5000, 5000), m = 6000 ≥ D: deltas (0, 2000, 2000).
    Rings rings(9);
    std::vector<FPixelClass48SRGB> row(9, Px(100, 100, 100));
    row[4] = Px(12000, 10000, 10000);
    rings.FirstRow(row, Params{});
    EXPECT_TRUE(lvtest::SamePixel(row[4], Px(12000, 12000, 12000)));
    const auto flagged = [](const uint8_t* f) {
        std::vector<int> columns;
        for (int x = 0; x < 9; ++x)
            if (f[x] != 0)
                columns.push_back(x);
        return columns;
    };
    const std::vector<int> three = {3, 4, 5}, five = {2, 3, 4, 5, 6};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(flagged(rings.flags3[k]), three) << k;
    EXPECT_EQ(flagged(rings.flags5[0]), three);
    EXPECT_EQ(flagged(rings.flags5[1]), five);
    EXPECT_EQ(flagged(rings.flags5[2]), five);
    EXPECT_EQ(flagged(rings.flags5[3]), five);
    EXPECT_EQ(flagged(rings.flags5[4]), three);

    // Skewed weights: the store saturates instead of wrapping to black.
    Params skewed;
    skewed.weights = FColorInt{8192, 8192, 8192};
    Rings rings2(9);
    row[4] = Px(12000, 10000, 10000);
    rings2.FirstRow(row, skewed);
    EXPECT_TRUE(lvtest::SamePixel(row[4], Px(32767, 32767, 32767)));
}

TEST(NeutralizeHighlightsTest, RingsRotateAndANarrowSpanChangesNothing)
{
    Rings rings(8);
    FPixelClass48SRGB* out0[3] = {rings.out[0], rings.out[1], rings.out[2]};
    uint8_t* f3[3] = {rings.flags3[0], rings.flags3[1], rings.flags3[2]};
    uint8_t* f5[5] = {rings.flags5[0], rings.flags5[1], rings.flags5[2], rings.flags5[3], rings.flags5[4]};
    Params narrow;
    narrow.threshold.G = narrow.level.G - 19;
    std::vector<FPixelClass48SRGB> row(8, Px(20000, 20000, 20000));
    NeutralizeHighlightsRow(row.data(), row.data(), row.data(), row.data(), row.data(), rings.out, rings.flags3,
                            rings.flags5, true, 8, narrow.threshold, narrow.level, narrow.weights);
    EXPECT_EQ(rings.out[0], out0[2]);
    EXPECT_EQ(rings.out[1], out0[0]);
    EXPECT_EQ(rings.out[2], out0[1]);
    EXPECT_EQ(rings.flags3[0], f3[2]);
    EXPECT_EQ(rings.flags3[1], f3[0]);
    EXPECT_EQ(rings.flags5[0], f5[4]);
    EXPECT_EQ(rings.flags5[4], f5[3]);
    EXPECT_TRUE(lvtest::SamePixel(row[3], Px(20000, 20000, 20000)));

    // Fewer than 5 columns: not even the rings turn.
    NeutralizeHighlightsRow(row.data(), nullptr, nullptr, nullptr, nullptr, rings.out, rings.flags3, rings.flags5,
                            true, 4, Params{}.threshold, Params{}.level, Params{}.weights);
    EXPECT_EQ(rings.out[0], out0[2]);
}

TEST(NeutralizeHighlightsTest, RowsPulledTowardGreyFirstInAnyOrderGiveTheSamePass)
{
    // Pixels below, across and above the thresholds, so that rows are
    // pulled partly and fully and whole neighbourhoods are flagged; a span
    // too narrow to pull anything; a row too narrow for the pass.
    Params narrow;
    narrow.threshold.G = narrow.level.G - 19;
    struct Case
    {
        int cols, rows;
        int lo, hi;
        const Params* params;
        bool fulls;  // whether any pixel is fully neutralised
    };
    const Params plain;
    const Case cases[] = {{23, 37, 0, 20000, &plain, true},
                          {9, 64, 8000, 32000, &plain, true},
                          {16, 12, 0, 20000, &narrow, false},
                          {4, 9, 0, 30000, &plain, false}};
    for (const Case& c : cases)
        for (const bool full : {false, true})
        {
            Image48S source(c.cols, c.rows);
            lvtest::FillRandom(source, c.lo, c.hi, unsigned(c.cols * 1000 + c.rows));
            Image48S rowByRow = source, tonedFirst = source;
            NeutralizeImage(rowByRow, *c.params, full);
            const std::size_t fulls = NeutralizeImage(tonedFirst, *c.params, full, true);
            EXPECT_EQ(fulls > 0, c.fulls) << c.cols << " x " << c.rows;
            EXPECT_TRUE(lvtest::SamePixels(tonedFirst.Pixels(), rowByRow.Pixels()))
                << c.cols << " x " << c.rows << ", full " << full;
        }
}

TEST(NeutralizeHighlightsTest, RowsLeftInPlaceGiveTheSamePassAsTheRing)
{
    // Dark noise with clipped spots on chosen rows: rows far from any spot
    // have no flags, and stay in place instead of going through the ring;
    // the rows near a spot, and near the first and the last rows, take
    // their buffers as before. A field that is all clipped flags every row.
    struct Case
    {
        int cols, rows;
        std::vector<int> spotRows;
        bool clipped;
    };
    const Case cases[] = {{19, 30, {}, false},          {19, 30, {12}, false},        {19, 30, {0, 1}, false},
                          {19, 30, {28, 29}, false},    {19, 30, {27}, false},        {19, 30, {5, 9, 22}, false},
                          {12, 6, {3}, false},          {16, 12, {}, true}};
    for (const Case& c : cases)
        for (const bool full : {false, true})
        {
            Image48S source(c.cols, c.rows);
            lvtest::FillRandom(source, 0, c.clipped ? 0 : 3000, unsigned(c.cols * 100 + c.rows));
            for (FPixelClass48SRGB& p : source.Pixels())
                if (c.clipped)
                    p = Px(14000, 9000, 14000);
            for (const int y : c.spotRows)
            {
                source.At(7, y) = Px(14000, 9000, 14000);
                source.At(8, y) = Px(12000, 9500, 13000);
            }
            Image48S ring = source, inPlace = source;
            NeutralizeImage(ring, Params{}, full);
            NeutralizeImage(inPlace, Params{}, full, false, true);
            EXPECT_FALSE(lvtest::SamePixels(ring.Pixels(), source.Pixels()) && !c.spotRows.empty());
            EXPECT_TRUE(lvtest::SamePixels(inPlace.Pixels(), ring.Pixels()))
                << c.cols << " x " << c.rows << ", " << c.spotRows.size() << " spots, full " << full;
        }
}

TEST(NeutralizeHighlightsTest, WholePassLeavesDarkImagesAloneAndSmoothsAroundAClippedSpot)
{
    Image48S dark(16, 12);
    lvtest::FillRandom(dark, 0, 4000, 21);
    const Image48S darkBefore = dark;
    NeutralizeImage(dark, Params{}, false);
    EXPECT_TRUE(lvtest::SamePixels(dark.Pixels(), darkBefore.Pixels()));

    // A clipped magenta spot in a grey field: the spot turns grey and its
    // neighbourhood is replaced by window means; far pixels stay.
    for (const bool full : {false, true})
    {
        Image48S spot(16, 12, Px(3000, 3000, 3000));
        spot.At(7, 5) = Px(14000, 9000, 14000);
        NeutralizeImage(spot, Params{}, full);
        const FPixelClass48SRGB centre = spot.At(7, 5);
        EXPECT_LE(std::abs(centre.R - centre.G), 1) << full;
        EXPECT_LE(std::abs(centre.B - centre.G), 1) << full;
        EXPECT_TRUE(lvtest::SamePixel(spot.At(1, 1), Px(3000, 3000, 3000)));
        EXPECT_TRUE(lvtest::SamePixel(spot.At(13, 10), Px(3000, 3000, 3000)));
        EXPECT_FALSE(lvtest::SamePixel(spot.At(6, 5), Px(3000, 3000, 3000))) << full;
    }
}
// The vector form, which passes over eight pixels at a time while all lie
// below their thresholds, against the pixel-by-pixel one: rows of dark
// noise with pixels above the thresholds scattered at random, at a group's
// first and last place and in the columns the pull leaves alone, of every
// length up to a few groups; thresholds beyond what the lanes hold run the
// pixel form.
TEST(NeutralizeHighlightsTest, ToneLanesMatchPixelForm)
{
    const FColorInt weights{1365, 1365, 1366};
    const FColorInt level{9000, 9000, 9000};
    // Thresholds at and beyond the ends of 16 bits (the runs of sixteen
    // compare their samples in 16 bits) and beyond the lanes' range; rows
    // of one and several runs of sixteen with their tails, spots at any
    // column, samples at the ends of 16 bits.
    const FColorInt thresholds[] = {{4000, 4000, 4000},        {-100, 3000, 32767},          {1 << 29, 4000, 4000},
                                    {(1 << 29) + 1, 4000, 4000}, {-32768, 4000, 32768},        {-32769, 4000, 4000},
                                    {4000, -40000, 4000},        {4000, 4000, -32768}};
    unsigned seed = 7;
    for (const FColorInt& threshold : thresholds)
        for (int cols = 5; cols <= 75; ++cols)
            for (int spots : {0, 1, 3})
            {
                SCOPED_TRACE(testing::Message() << "threshold " << threshold.R << ", " << threshold.G << ", "
                                                << threshold.B << ", " << cols << " columns, " << spots << " spots");
                std::vector<FPixelClass48SRGB> start = lvtest::RandomPixels(std::size_t(cols), -500, 4100, ++seed);
                std::mt19937 rng(seed);
                for (int k = 0; k < spots; ++k)
                    start[rng() % unsigned(cols)] = Px(12000 + int(rng() % 8000), 8000, 6000);
                // A pixel at the lowest and one at the highest sample.
                start[rng() % unsigned(cols)] = Px(-32768, -32768, -32768);
                if (spots > 0)
                    start[rng() % unsigned(cols)] = Px(32767, 32767, 32767);
                // The two pixels at each end are never pulled.
                start[0] = start[1] = start[cols - 2] = start[cols - 1] = Px(20000, 20000, 20000);
                std::vector<FPixelClass48SRGB> vector(start), scalar(start);
                std::vector<int> vectorFull, scalarFull;
                const bool before = SetAvx2KernelsAllowed(true);
                NeutralizeHighlightsTone(vector.data(), cols, threshold, level, weights, vectorFull);
                SetAvx2KernelsAllowed(false);
                NeutralizeHighlightsTone(scalar.data(), cols, threshold, level, weights, scalarFull);
                SetAvx2KernelsAllowed(before);
                EXPECT_TRUE(lvtest::SamePixels(vector, scalar));
                EXPECT_EQ(vectorFull, scalarFull);
            }

    // Rows whose pixels lie above a threshold below 16 bits only through a
    // sample of −32768, which no 16-bit comparison finds above anything.
    for (const FColorInt& threshold : {FColorInt{-32769, 4000, 4000}, FColorInt{4000, -40000, 4000}})
    {
        const FPixelClass48SRGB pixel = threshold.R < -32768 ? Px(-32768, 4100, 4100) : Px(4100, -32768, 4100);
        std::vector<FPixelClass48SRGB> vector(40, pixel), scalar(40, pixel);
        std::vector<int> vectorFull, scalarFull;
        const bool before = SetAvx2KernelsAllowed(true);
        NeutralizeHighlightsTone(vector.data(), 40, threshold, level, weights, vectorFull);
        SetAvx2KernelsAllowed(false);
        NeutralizeHighlightsTone(scalar.data(), 40, threshold, level, weights, scalarFull);
        SetAvx2KernelsAllowed(before);
        EXPECT_FALSE(lvtest::SamePixels(scalar, std::vector<FPixelClass48SRGB>(40, pixel)));
        EXPECT_TRUE(lvtest::SamePixels(vector, scalar));
        EXPECT_EQ(vectorFull, scalarFull);
    }
}
} // namespace
