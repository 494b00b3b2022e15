// The blits' cubic weight tables: recomputed from their anchor rows the way
// they were made, and checked for the properties the interpolation relies
// on (anchors kept, mirror images, unit sums, smooth curves).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BltCubicTables.h"

namespace
{
using Tables = std::array<std::array<int32_t, kBltCubicPhases>, 4>;

// A natural cubic spline through the knots, evaluated at 0 .. 128.
std::array<double, kBltCubicPhases + 1> NaturalSpline(const std::vector<double>& x, const std::vector<double>& y)
{
    const size_t n = x.size();
    std::vector<double> h(n - 1), alpha(n, 0.0), l(n, 1.0), mu(n, 0.0), z(n, 0.0), c(n, 0.0), b(n - 1), d(n - 1);
    for (size_t i = 0; i + 1 < n; ++i)
        h[i] = x[i + 1] - x[i];
    for (size_t i = 1; i + 1 < n; ++i)
    {
        alpha[i] = 3.0 / h[i] * (y[i + 1] - y[i]) - 3.0 / h[i - 1] * (y[i] - y[i - 1]);
        l[i] = 2.0 * (x[i + 1] - x[i - 1]) - h[i - 1] * mu[i - 1];
        mu[i] = h[i] / l[i];
        z[i] = (alpha[i] - h[i - 1] * z[i - 1]) / l[i];
    }
    for (size_t j = n - 1; j-- > 0;)
    {
        c[j] = z[j] - mu[j] * c[j + 1];
        b[j] = (y[j + 1] - y[j]) / h[j] - h[j] * (c[j + 1] + 2.0 * c[j]) / 3.0;
        d[j] = (c[j + 1] - c[j]) / (3.0 * h[j]);
    }
    std::array<double, kBltCubicPhases + 1> out{};
    for (int p = 0; p <= kBltCubicPhases; ++p)
    {
        size_t i = 0;
        while (i + 2 < n && x[i + 1] <= p)
            ++i;
        const double t = p - x[i];
        out[size_t(p)] = y[i] + b[i] * t + c[i] * t * t + d[i] * t * t * t;
    }
    return out;
}

bool IsAnchorPhase(int p)
{
    for (const BltCubicAnchor& a : kBltCubicAnchors)
        if (a.phase == p)
            return true;
    return false;
}

// The tables as they were made: the taps one and two steps ahead are each a
// curve over the phases 0 .. 128, whose knots are the anchors of their own
// table up to the middle and, mirrored, those of the current tap and the tap
// behind; the other two tables are the mirror images of these curves. The
// rounding residue of each phase that is not an anchor goes to its largest
// weight (the current tap below the middle, which mirrors to the tap one
// ahead above it).
Tables GenerateFromAnchors()
{
    std::vector<double> x, ahead1, ahead2;
    for (const BltCubicAnchor& a : kBltCubicAnchors)
        if (a.phase <= kBltCubicPhases / 2)
        {
            x.push_back(a.phase);
            ahead1.push_back(a.weights[1]);
            ahead2.push_back(a.weights[0]);
        }
    for (size_t i = std::size(kBltCubicAnchors); i-- > 0;)
    {
        const BltCubicAnchor& a = kBltCubicAnchors[i];
        if (a.phase < kBltCubicPhases / 2)
        {
            x.push_back(kBltCubicPhases - a.phase);
            ahead1.push_back(a.weights[2]);
            ahead2.push_back(a.weights[3]);
        }
    }
    const auto curve1 = NaturalSpline(x, ahead1);
    const auto curve2 = NaturalSpline(x, ahead2);
    std::array<int32_t, kBltCubicPhases + 1> one{}, two{};
    for (int p = 0; p <= kBltCubicPhases; ++p)
    {
        one[size_t(p)] = int32_t(std::lround(curve1[size_t(p)]));
        two[size_t(p)] = int32_t(std::lround(curve2[size_t(p)]));
    }
    for (int p = 1; p < kBltCubicPhases / 2; ++p)
    {
        if (IsAnchorPhase(p))
            continue;
        const int32_t sum = two[size_t(p)] + one[size_t(p)] + one[size_t(128 - p)] + two[size_t(128 - p)];
        one[size_t(128 - p)] += 32768 - sum;
    }
    Tables t{};
    for (int p = 0; p < kBltCubicPhases; ++p)
    {
        t[0][size_t(p)] = two[size_t(p)];
        t[1][size_t(p)] = one[size_t(p)];
        t[2][size_t(p)] = one[size_t(128 - p)];
        t[3][size_t(p)] = two[size_t(128 - p)];
    }
    return t;
}

// The tables in the form of their source file, to replace it when the
// anchors or the making change.
std::string AsSource(const Tables& t)
{
    std::string text;
    char line[160];
    for (size_t table = 0; table < 4; ++table)
    {
        text += "    {\n";
        for (size_t p = 0; p < size_t(kBltCubicPhases); p += 8)
        {
            std::snprintf(line, sizeof line, "        %d, %d, %d, %d, %d, %d, %d, %d,\n", t[table][p], t[table][p + 1],
                          t[table][p + 2], t[table][p + 3], t[table][p + 4], t[table][p + 5], t[table][p + 6],
                          t[table][p + 7]);
            text += line;
        }
        text += "    },\n";
    }
    return text;
}

TEST(BltCubicTablesTest, CommittedTablesAreTheOnesMadeFromTheAnchors)
{
    const Tables made = GenerateFromAnchors();
    bool same = true;
    for (size_t table = 0; table < 4; ++table)
        for (size_t p = 0; p < size_t(kBltCubicPhases); ++p)
            same = same && made[table][p] == kBltCubicTables[table][p];
    EXPECT_TRUE(same) << "BltCubicTables.cpp should hold:\n" << AsSource(made);
}

TEST(BltCubicTablesTest, AnchorRowsStandAsGiven)
{
    for (const BltCubicAnchor& a : kBltCubicAnchors)
        for (size_t table = 0; table < 4; ++table)
            EXPECT_EQ(kBltCubicTables[table][a.phase], a.weights[table]) << "phase " << a.phase << " table " << table;
}

TEST(BltCubicTablesTest, TablesAreMirrorImagesAndEveryPhaseSumsToOne)
{
    for (int p = 0; p < kBltCubicPhases; ++p)
    {
        const int32_t sum =
            kBltCubicTables[0][p] + kBltCubicTables[1][p] + kBltCubicTables[2][p] + kBltCubicTables[3][p];
        EXPECT_LE(std::abs(sum - 32768), 1) << "phase " << p;
        if (p >= 1)
        {
            EXPECT_EQ(kBltCubicTables[2][p], kBltCubicTables[1][128 - p]) << "phase " << p;
            EXPECT_EQ(kBltCubicTables[0][p], kBltCubicTables[3][128 - p]) << "phase " << p;
        }
    }
}

// Smooth: no step between neighbouring phases bends by more than a few
// units, and the tap one ahead grows with the phase while the current tap
// shrinks, so that a moving position never jumps back.
TEST(BltCubicTablesTest, TablesRunSmoothlyBetweenTheAnchors)
{
    for (size_t table = 0; table < 4; ++table)
        for (int p = 1; p + 1 < kBltCubicPhases; ++p)
        {
            const int32_t bend = kBltCubicTables[table][p + 1] - 2 * kBltCubicTables[table][p] +
                                 kBltCubicTables[table][p - 1];
            EXPECT_LE(std::abs(bend), 16) << "table " << table << " phase " << p;
        }
    for (int p = 1; p < kBltCubicPhases; ++p)
    {
        EXPECT_GT(kBltCubicTables[1][p], kBltCubicTables[1][p - 1]) << "phase " << p;
        if (p >= 2)
        {
            EXPECT_LT(kBltCubicTables[2][p], kBltCubicTables[2][p - 1]) << "phase " << p;
        }
    }
}
}  // namespace
