// The regions of plausible illuminants (point test, nearest boundary
// points) and the grey-world automatic white balance.
#include "ComputeAutoWB.h"

#include "AutoWBConstraint.h"
#include "EAutoWB.h"
#include "FPolygon.h"
#include "FPolygon2.h"
#include "Support/FileTestSupport.h"
#include "Support/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace lvtest
{
namespace
{
using FPixelProc2::EAutoWB;
using FPixelProc2::FPolygon;
using FPixelProc2::FPolygon2;
using FPixelProc2::Vertex2d;

std::vector<Vertex2d> RegionVertices(int polygon)
{
    std::vector<Vertex2d> vertices(FPixelProc2::kMaxPolygonVertices);
    vertices.resize(static_cast<std::size_t>(FPixelProc2::PrimeVertices(vertices.data(), polygon)));
    return vertices;
}

// An image of the size with every pixel of the colour.
Image48S AwbFlat(int cols, int rows, int r, int g, int b)
{
    return Image48S(cols, rows, Px(r, g, b));
}

// The same colour with a mild seeded texture, so that blocks fill several
// bins.
Image48S AwbTextured(int cols, int rows, int r, int g, int b, unsigned seed = 7)
{
    Image48S image(cols, rows);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> shade(0.6, 1.0);
    for (FPixelClass48SRGB& p : image.Pixels())
    {
        const double s = shade(random);
        p = Px(int(r * s), int(g * s), int(b * s));
    }
    return image;
}

constexpr FPixelProc2::FDriftCorrection<FColorFloat> kNoDrift{};
const FPixelProc2::FPostPolyMatrix kNoPoly{};
const FColorInt kAwbSaturation{4000, 4000, 4000};

// ComputeAutoWB at f/5.6, 1/100 s, ISO 100 (Bv about 6.6) with the
// identity as the camera-to-RIMM matrix.
FColorFloat AwbOf(const Image48S& image, double fNumber = 5.6, double seconds = 0.01, bool constrain = true,
                  const FColorMatrix& cam2rimm = FColorMatrix::Identity())
{
    return FPixelProc2::ComputeAutoWB(image.Pixmap(), kNoPoly, kAwbSaturation, fNumber, seconds, 0.0, cam2rimm, 1.0,
                                      kNoDrift, constrain);
}

void ExpectLargestIsOne(const FColorFloat& c, const std::string& what)
{
    EXPECT_DOUBLE_EQ(std::max({c.R, c.G, c.B}), 1.0) << what;
    EXPECT_GT(std::min({c.R, c.G, c.B}), 0.0) << what;
}
}  // namespace

TEST(AutoWBRegions, TheFourRegionsAreClosedAndOthersAreEmpty)
{
    const int counts[] = {12, 10, 10, 12};
    for (int n = 1; n <= 4; ++n)
    {
        const std::vector<Vertex2d> v = RegionVertices(n);
        ASSERT_EQ(int(v.size()), counts[n - 1]) << n;
        EXPECT_EQ(v.front(), v.back()) << n;
        // Each region holds the grey of equal ratios.
        EXPECT_EQ(FPolygon::VertexLocation(Vertex2d{10000, 10500}, v.data(), int(v.size())), 'i') << n;
    }
    EXPECT_EQ(RegionVertices(0).size(), 0u);
    EXPECT_EQ(RegionVertices(5).size(), 0u);
}

TEST(AutoWBRegions, PointTest)
{
    const std::vector<Vertex2d> v = RegionVertices(3);
    const FPolygon region(v.data(), int(v.size()));
    struct Case
    {
        Vertex2d p;
        char where;
    };
    const Case cases[] = {
        {{10000, 10000}, 'i'}, {{10200, 8200}, 'v'}, {{10600, 8150}, 'e'},  // halfway along an edge
        {{9700, 9700}, 'v'},   {{20000, 10000}, 'o'}, {{10000, 8000}, 'o'}, {{-2000000000, 2000000000}, 'o'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(region.VertexLocation(c.p), c.where) << c.p.x << "," << c.p.y;
    EXPECT_EQ(FPolygon::VertexLocation(Vertex2d{0, 0}, v.data(), 0), 'o');
}

TEST(AutoWBRegions, NearestBoundaryPoints)
{
    // An L shape whose outside point (0, 0) lies 5 from two edges: the edge
    // listed first wins, in both forms.
    const Vertex2d shape[] = {{-5, 5}, {5, 5}, {5, -5}, {15, -5}, {15, 15}, {-5, 15}, {-5, 5}};
    const FPolygon first(shape, 7);
    const FPolygon2 second(shape, 7);
    EXPECT_EQ(first.MapToSurface(Vertex2d{0, 0}), (Vertex2d{0, 5}));
    EXPECT_EQ(second.MapToSurface(Vertex2d{0, 0}), (Vertex2d{0, 5}));
    // Beyond a corner both reach the vertex.
    EXPECT_EQ(first.MapToSurface(Vertex2d{20, 20}), (Vertex2d{15, 15}));
    EXPECT_EQ(second.MapToSurface(Vertex2d{20, 20}), (Vertex2d{15, 15}));

    // A foot between grid points is rounded half up per coordinate.
    double distance = 0.0;
    Vertex2d closest;
    FPolygon::distance_point2segment(Vertex2d{1, 2}, Vertex2d{0, 0}, Vertex2d{3, 0}, distance, closest);
    EXPECT_EQ(closest, (Vertex2d{1, 0}));
    EXPECT_DOUBLE_EQ(distance, 2.0);
    FPolygon::distance_point2segment(Vertex2d{2, 7}, Vertex2d{0, 0}, Vertex2d{3, 1}, distance, closest);
    EXPECT_EQ(closest, (Vertex2d{3, 1}));  // beyond the end
    FPolygon::distance_point2segment(Vertex2d{-4, 7}, Vertex2d{0, 0}, Vertex2d{3, 1}, distance, closest);
    EXPECT_EQ(closest, (Vertex2d{0, 0}));  // before the start

    // A single vertex: the first form answers (0, 0), the second the point.
    const Vertex2d one[] = {{7, 7}};
    EXPECT_EQ(FPolygon(one, 1).MapToSurface(Vertex2d{3, 4}), (Vertex2d{0, 0}));
    EXPECT_EQ(FPolygon2(one, 1).MapToSurface(Vertex2d{3, 4}), (Vertex2d{3, 4}));
}

TEST(AutoWBRegions, BlendsRoundEachTermAndLimitPoints)
{
    using FPixelProc2::AutoWBConstraint::BlendPoints;
    using FPixelProc2::AutoWBConstraint::RatioPoint;
    EXPECT_EQ(BlendPoints(Vertex2d{10001, 10001}, Vertex2d{10001, 10001}, 0.5), (Vertex2d{10002, 10002}));
    EXPECT_EQ(BlendPoints(Vertex2d{9000, 10000}, Vertex2d{11000, 12000}, 1.0), (Vertex2d{11000, 12000}));
    EXPECT_EQ(BlendPoints(Vertex2d{9000, 10000}, Vertex2d{11000, 12000}, 0.0), (Vertex2d{9000, 10000}));
    EXPECT_EQ(RatioPoint(0.5, 0.5, 1.0), (Vertex2d{10000, 20000}));
    EXPECT_EQ(RatioPoint(1.0, 1e-9, -1.0), (Vertex2d{1000000, -1000000}));
}

TEST(AutoWB, BinWeights)
{
    EXPECT_EQ(EAutoWB::BinWeight(0), 1.0);
    EXPECT_EQ(EAutoWB::BinWeight(21), 1.0);
    EXPECT_EQ(EAutoWB::BinWeight(22), 0.99609375);
    EXPECT_EQ(EAutoWB::BinWeight(31), 0.1787109375);
}

TEST(AutoWB, RegionsByBrightness)
{
    // Far outside every region each region gives its own boundary point.
    const Vertex2d p{30000, 2000};
    const Vertex2d in1 = EAutoWB::ForceInsidePoly(1, p);
    const Vertex2d in2 = EAutoWB::ForceInsidePoly(2, p);
    const Vertex2d in3 = EAutoWB::ForceInsidePoly(3, p);
    ASSERT_NE(in1, in2);
    ASSERT_NE(in2, in3);
    EXPECT_EQ(EAutoWB::ConstrainedPoint(p, 1.0), in1);
    EXPECT_EQ(EAutoWB::ConstrainedPoint(p, 3.2), in1);
    EXPECT_EQ(EAutoWB::ConstrainedPoint(p, 5.7), in2);
    EXPECT_EQ(EAutoWB::ConstrainedPoint(p, 5.75), in2);
    EXPECT_EQ(EAutoWB::ConstrainedPoint(p, 8.3), in3);
    EXPECT_EQ(EAutoWB::ConstrainedPoint(p, 12.0), in3);
    EXPECT_EQ(EAutoWB::ConstrainedPoint(p, 4.45), FPixelProc2::AutoWBConstraint::BlendPoints(in1, in2, 0.5));
    // Inside both regions of a blend the terms still round apart.
    EXPECT_EQ(EAutoWB::ConstrainedPoint(Vertex2d{10001, 10001}, 4.45), (Vertex2d{10002, 10002}));
    // A point on or inside a region stays.
    EXPECT_EQ(EAutoWB::ForceInsidePoly(3, Vertex2d{10200, 8200}), (Vertex2d{10200, 8200}));

    // This estimator knows regions 1 to 3 only.
    DebugCapture capture;
    EXPECT_EQ(EAutoWB::ForceInsidePoly(4, p), p);
    EXPECT_EQ(capture.LinesStartingWith("Returning without constraining due to illegal poly number 4").size(), 1u);
}

TEST(AutoWB, GreyImageGivesTheDaylightNeutral)
{
    DebugCapture capture;
    const FColorFloat n = AwbOf(AwbTextured(120, 96, 1200, 1200, 1200));
    // RIMM grey stays in every region: only the final factors 0.98 and 1.08.
    EXPECT_NEAR(n.R, 0.98 / 1.08, 2e-4);
    EXPECT_NEAR(n.G, 1.0 / 1.08, 2e-4);
    EXPECT_EQ(n.B, 1.0);
    for (const char* line : {"mean RGB = ", "max RGB = ", "GrayWorld1 RGBNeutral is:        (",
                             "GrayWorld2 RGBNeutral is:        (", "Squashed  RGBNeutral is:         (",
                             "Final constrained RGBNeutral is: ("})
        EXPECT_EQ(capture.LinesStartingWith(line).size(), 1u) << line;
}

TEST(AutoWB, UnknownExposureTakesTheClamps)
{
    // Without an f-number the red and blue of RIMM are raised to 0.6 and 0.5
    // (before green goes to 1 and the factors 0.98 and 1.08).
    struct Case
    {
        int r, g, b;
        double fNumber, seconds;
        bool constrain;
    };
    const Case cases[] = {
        {300, 1000, 3000, 0.0, 0.01, true},   // blue light: red clamped
        {3000, 1000, 300, 0.0, 0.01, true},   // red light: blue clamped
        {300, 1000, 3000, 5.6, 0.0, true},    // no exposure time
        {300, 1000, 3000, 5.6, 0.01, false},  // not asked to constrain
    };
    for (const Case& c : cases)
    {
        DebugCapture capture;
        const FColorFloat n = AwbOf(AwbTextured(120, 96, c.r, c.g, c.b), c.fNumber, c.seconds, c.constrain);
        ExpectLargestIsOne(n, std::to_string(c.r));
        if (c.r < c.b)
            EXPECT_NEAR(n.R / n.G, 0.6 / 0.9 * 0.98, 1e-9) << c.fNumber;
        else
            EXPECT_NEAR(n.B / n.G, 0.5 / 0.9 * 1.08, 1e-9) << c.fNumber;
        EXPECT_EQ(capture.LinesStartingWith("Defaulting to unconstrained AWB due to missing info").size(),
                  c.constrain ? 1u : 0u);
    }
}

TEST(AutoWB, SaturatedBlocksAreNotCounted)
{
    // A 4 x 4 block at the clip level in one channel, on the block grid
    // inside the margins (blocks start at column 12 and row 9).
    Image48S clean = AwbTextured(120, 96, 1000, 1000, 1000);
    Image48S clipped(clean);
    for (int y = 41; y < 45; ++y)
        for (int x = 40; x < 44; ++x)
            clipped.At(x, y).R = 4000;
    auto entries = [](const Image48S& image) {
        EAutoWB estimate(image.Pixmap(), FColorFloat{4000, 4000, 4000}, 5.6, 0.01, 0.0, FColorMatrix::Identity(), 1.0,
                         FPixelProc2::FPostPolyMatrix{}, FPixelProc2::FDriftCorrection<FColorFloat>{}, true);
        estimate.ProcessData();
        return estimate.HistogramEntries();
    };
    // 96 columns and 76 rows inside the margins: 24 x 19 blocks.
    EXPECT_EQ(entries(clean), 24u * 19u);
    EXPECT_EQ(entries(clipped), 24u * 19u - 1u);
    // One below the clip level it counts.
    for (int y = 41; y < 45; ++y)
        for (int x = 40; x < 44; ++x)
            clipped.At(x, y).R = 3999;
    EXPECT_EQ(entries(clipped), 24u * 19u);
}

TEST(AutoWB, NothingToEstimateGivesOne)
{
    const FColorFloat one{1.0, 1.0, 1.0};
    FColorMatrix singular = FColorMatrix::Identity();
    singular.m[2][2] = 0.0;
    struct Case
    {
        std::string what;
        Image48S image;
        FColorMatrix cam2rimm;
    };
    const Case cases[] = {
        {"black", AwbFlat(120, 96, 0, 0, 0), FColorMatrix::Identity()},
        {"green only", AwbTextured(120, 96, 0, 900, 0), FColorMatrix::Identity()},
        {"below the margins", AwbTextured(3, 3, 900, 900, 900), FColorMatrix::Identity()},
        {"singular matrix", AwbTextured(120, 96, 900, 900, 900), singular},
    };
    for (const Case& c : cases)
    {
        DebugCapture capture;
        EXPECT_EQ(AwbOf(c.image, 5.6, 0.01, true, c.cam2rimm), one) << c.what;
        EXPECT_EQ(capture.LinesStartingWith("ComputeAutoWB: ").size(), 1u) << c.what;
    }
    EXPECT_EQ(FPixelProc2::ComputeAutoWB(nullptr, kNoPoly, kAwbSaturation, 5.6, 0.01, 0.0, FColorMatrix::Identity(),
                                         1.0, kNoDrift, true),
              one);
}

TEST(AutoWB, ResultsOfLargerImagesAreNormalisedAndStable)
{
    // Large enough for the scans to run on bands; the same image twice gives
    // the same answer.
    Image48S image(400, 300);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> level(0, 3000);
    for (FPixelClass48SRGB& p : image.Pixels())
        p = Px(level(random), level(random) / 2 + 800, level(random) / 3 + 400);
    const FColorFloat a = AwbOf(image);
    ExpectLargestIsOne(a, "random");
    EXPECT_EQ(AwbOf(image), a);
    // The drift's dark level and the polynomial take part: each changes the
    // answer, and the answer stays normalised.
    FPixelProc2::FDriftCorrection<FColorFloat> drift{};
    drift.m_Top.m_Offset = FColorFloat{100, 0, 0};
    drift.m_Bottom.m_Offset = FColorFloat{100, 0, 0};
    FPixelProc2::FPostPolyMatrix poly{};
    poly.m_fCoef[2][FPixelProc2::FPostPolyMatrix::kBB] = 0.2f;
    const FColorFloat dark = FPixelProc2::ComputeAutoWB(image.Pixmap(), kNoPoly, kAwbSaturation, 5.6, 0.01, 0.0,
                                                        FColorMatrix::Identity(), 1.0, drift, true);
    const FColorFloat corrected = FPixelProc2::ComputeAutoWB(image.Pixmap(), poly, kAwbSaturation, 5.6, 0.01, 0.0,
                                                             FColorMatrix::Identity(), 1.0, kNoDrift, true);
    ExpectLargestIsOne(dark, "dark");
    ExpectLargestIsOne(corrected, "poly");
    EXPECT_NE(dark, a);
    EXPECT_NE(corrected, a);
}
}  // namespace lvtest
