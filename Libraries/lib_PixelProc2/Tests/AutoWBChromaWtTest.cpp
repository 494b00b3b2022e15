// The chroma-weighted automatic white balance: its Lab conversion, the choice
// of the first white point, the chroma weights, the regions and the
// warming, the reduction of large inputs, and whole estimates.
#include "ComputeAutoWB.h"

#include "AutoWBConstraint.h"
#include "EAutoWB_ChromaWt.h"
#include "FColorMatrixUtils.h"
#include "FPolygon.h"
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
using FPixelProc2::EAutoWB_ChromaWt;
using FPixelProc2::Vertex2d;

// A camera that sees linear sRGB.
const FColorMatrix kChromaSRGB =
    FColorMatrixUtils::CalculateInverse(FColorMatrixUtils::CreateColorSpaceWhitePoint(kColorSpaceSRGB, kWhitePointD65));
const FColorInt kChromaSaturation{4000, 4000, 4000};

// Greys from 300 to 3000 along the diagonal with a seeded texture.
Image48S ChromaGreyRamp(int cols, int rows)
{
    Image48S image(cols, rows);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> texture(-40, 40);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
        {
            const int v = 300 + 2700 * (x + y) / (cols + rows) + texture(random);
            image.At(x, y) = Px(v, v, v);
        }
    return image;
}

FColorFloat ChromaEstimate(const Image48S& image, double bv = 2.0, bool flash = false, bool constrain = true)
{
    return FPixelProc2::ComputeAutoWB2(image.Pixmap(), kChromaSaturation, FPixelProc2::FPostPolyMatrix{}, bv, flash,
                                       kChromaSRGB, 1.0, FColorFloat{}, constrain);
}

void ExpectNearGrey(const FColorFloat& n, double tolerance, const std::string& what)
{
    EXPECT_NEAR(n.R, 1.0, tolerance) << what;
    EXPECT_NEAR(n.G, 1.0, tolerance) << what;
    EXPECT_NEAR(n.B, 1.0, tolerance) << what;
    EXPECT_DOUBLE_EQ(std::max({n.R, n.G, n.B}), 1.0) << what;
}
}  // namespace

TEST(AutoWBChromaWt, LabConversion)
{
    const FColorFloat white = EAutoWB_ChromaWt::CandidateWhite(2);
    double l = 0.0, a = 0.0, b = 0.0;
    EAutoWB_ChromaWt::XYZToLab(white, white, &l, &a, &b);
    EXPECT_NEAR(l, 100.0, 1e-9);
    EXPECT_NEAR(a, 0.0, 1e-9);
    EXPECT_NEAR(b, 0.0, 1e-9);
    // The linear toe below 0.008856 of white.
    EAutoWB_ChromaWt::XYZToLab(FColorFloat{white.R * 0.005, white.G * 0.005, white.B * 0.005}, white, &l, &a, &b);
    EXPECT_NEAR(l, 116.0 * (7.787 * 0.005 + 16.0 / 116.0) - 16.0, 1e-12);
    // Beyond 15 times white the exact cube root.
    EAutoWB_ChromaWt::XYZToLab(FColorFloat{white.R * 20.0, white.G * 20.0, white.B * 20.0}, white, &l, &a, &b);
    EXPECT_NEAR(l, 116.0 * std::cbrt(20.0) - 16.0, 1e-9);
    // Inside, the table's step of 0.0016 below the ratio.
    EAutoWB_ChromaWt::XYZToLab(FColorFloat{white.R, white.G * 0.5, white.B}, white, &l, &a, &b);
    EXPECT_NEAR(l, 116.0 * std::cbrt(0.5) - 16.0, 116.0 * 0.0016);
    EXPECT_GT(a, 0.0);
    EXPECT_LT(b, 0.0);
    // Just below 15 the last entry.
    EAutoWB_ChromaWt::XYZToLab(FColorFloat{white.R, std::nextafter(15.0, 0.0) * white.G, white.B}, white, &l, &a, &b);
    EXPECT_NEAR(l, 116.0 * std::cbrt(15.0) - 16.0, 0.05);
    // The six candidates, bluest first, all with Y = 100.
    for (int i = 0; i < EAutoWB_ChromaWt::kCandidates; ++i)
        EXPECT_EQ(EAutoWB_ChromaWt::CandidateWhite(i).G, 100.0) << i;
    EXPECT_EQ(EAutoWB_ChromaWt::CandidateWhite(0).B, 138.4398);
    EXPECT_EQ(EAutoWB_ChromaWt::CandidateWhite(5).R, 108.854);
}

TEST(AutoWBChromaWt, FirstWhitePointFromTheScores)
{
    struct Case
    {
        double scores[EAutoWB_ChromaWt::kCandidates];
        int choice;
        const char* why;
    };
    const Case cases[] = {
        {{5, 5, 5, 5, 1, 2}, 4, "a best of 4 is taken directly"},
        {{5, 5, 5, 5, 2, 1}, 5, "a best of 5 is taken directly"},
        {{1.0, 1.1, 1.2, 1.3, 1.2, 1.2}, 2, "all six close: 2"},
        {{1.0, 1.1, 1.2, 1.3, 1.4, 1.1}, 5, "all six close, 4 over 5 above 1.25: 5"},
        {{1.0, 1.1, 1.2, 1.3, 1.21, 1.1}, 4, "all six close, 4 over 5 above 1.075: 4"},
        {{1.0, 1.1, 1.2, 1.3, 1.4, 3.0}, 2, "five close: 2"},
        {{3.0, 1.0, 1.2, 1.4, 3.0, 3.0}, 2, "three close: the second of them"},
        {{3.0, 3.0, 1.0, 1.2, 3.0, 3.0}, 2, "two close: the first of them"},
        {{1.0, 2.0, 2.0, 2.0, 2.0, 2.0}, 0, "one close"},
        {{0.0, 1.0, 1.0, 1.0, 2.0, 1.0}, 0, "a smallest score of 0 is taken directly"},
        {{1.0, 1.0, 2.0, 2.0, 2.0, 2.0}, 0, "equal scores: the first"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EAutoWB_ChromaWt::ChooseCandidate(c.scores), c.choice) << c.why;
    const double nan = std::nan("");
    const double none[EAutoWB_ChromaWt::kCandidates] = {nan, nan, nan, nan, nan, nan};
    EXPECT_EQ(EAutoWB_ChromaWt::ChooseCandidate(none), 0);
}

TEST(AutoWBChromaWt, TheLeastColourfulQuarter)
{
    // Against the whole selection by std::nth_element: random values, many
    // equal ones, and an order whose sample misleads the bracket.
    auto reference = [](std::vector<float> v) {
        const std::size_t quarter = v.size() / 4;
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(quarter - 1), v.end());
        double sum = 0.0;
        for (std::size_t k = 0; k < quarter; ++k)
            sum += std::sqrt(double(v[k]));
        return sum / double(quarter);
    };
    std::mt19937 random(21);
    std::uniform_real_distribution<float> spread(0.0f, 900.0f);
    std::vector<std::vector<float>> cases;
    cases.emplace_back(100003);
    for (float& v : cases.back())
        v = spread(random) * spread(random) / 900.0f;
    cases.emplace_back(100000, 36.0f);  // all equal
    for (std::size_t k = 0; k < cases.back().size(); k += 3)
        cases.back()[k] = spread(random);
    cases.emplace_back(50000);  // small values only where the sample does not look
    for (std::size_t k = 0; k < cases.back().size(); ++k)
        cases.back()[k] = k % 12 == 0 ? 500.0f + float(k % 7) : float(k % 5);
    cases.emplace_back(std::vector<float>{4.0f, 1.0f, 9.0f, 16.0f});
    cases.emplace_back(std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1e30f});
    for (std::vector<float>& values : cases)
    {
        const double expected = reference(values);
        EXPECT_NEAR(EAutoWB_ChromaWt::MeanRootOfSmallestQuarter(values.data(), values.size()), expected,
                    1e-9 * (1.0 + expected))
            << values.size();
    }
}

TEST(AutoWBChromaWt, ChromaWeights)
{
    EXPECT_EQ(EAutoWB_ChromaWt::ChromaWeight(0.0f, 30), 1.0);
    EXPECT_EQ(EAutoWB_ChromaWt::ChromaWeight(15.0f * 15.0f, 30), 0.875 * 0.875 * 0.875);
    // 29.6 rounds to 30, the radius: no weight.
    EXPECT_EQ(EAutoWB_ChromaWt::ChromaWeight(29.6f * 29.6f, 30), 0.0);
    EXPECT_GT(EAutoWB_ChromaWt::ChromaWeight(29.4f * 29.4f, 30), 0.0);
    EXPECT_GT(EAutoWB_ChromaWt::ChromaWeight(29.6f * 29.6f, 45), 0.0);
}

TEST(AutoWBChromaWt, RegionsFlashAndBlends)
{
    const Vertex2d p{30000, 2000};
    const Vertex2d in1 = EAutoWB_ChromaWt::ForceInsidePoly(1, p, false);
    const Vertex2d in2 = EAutoWB_ChromaWt::ForceInsidePoly(2, p, false);
    const Vertex2d in3 = EAutoWB_ChromaWt::ForceInsidePoly(3, p, false);
    const Vertex2d in4 = EAutoWB_ChromaWt::ForceInsidePoly(4, p, false);
    ASSERT_NE(in1, in4);
    // Flash takes region 4 at any brightness.
    for (const double bv : {0.0, 5.0, 9.0})
        EXPECT_EQ(EAutoWB_ChromaWt::ConstrainedPoint(p, bv, true), in4) << bv;
    EXPECT_EQ(EAutoWB_ChromaWt::ConstrainedPoint(p, 4.9, false), in1);
    EXPECT_EQ(EAutoWB_ChromaWt::ConstrainedPoint(p, 5.8, false), in2);
    EXPECT_EQ(EAutoWB_ChromaWt::ConstrainedPoint(p, 9.0, false), in3);

    // Forced, a point inside goes to the boundary; the flag tells where it
    // was.
    bool inside = false;
    const Vertex2d grey{10000, 12000};
    EXPECT_NE(EAutoWB_ChromaWt::ForceInsidePoly(2, grey, true, &inside), grey);
    EXPECT_TRUE(inside);
    EXPECT_EQ(EAutoWB_ChromaWt::ForceInsidePoly(2, p, true, &inside), in2);
    EXPECT_FALSE(inside);

    // In a blend a point inside the narrower region stays; one far outside
    // both moves to the blend of the two boundary points.
    EXPECT_EQ(EAutoWB_ChromaWt::ConstrainedPoint(grey, 5.3, false), grey);
    EXPECT_EQ(EAutoWB_ChromaWt::ConstrainedPoint(p, 5.3, false),
              FPixelProc2::AutoWBConstraint::BlendPoints(in1, in2, (5.3 - 4.9) / 0.8));

    DebugCapture capture;
    EXPECT_EQ(EAutoWB_ChromaWt::ForceInsidePoly(5, p, true), p);
    EXPECT_EQ(capture.LinesStartingWith("Returning without constraining due to illegal poly number 5").size(), 1u);
}

TEST(AutoWBChromaWt, WarmingOfBrightScenes)
{
    const FColorFloat n{0.8, 1.0, 0.6};
    const FColorMatrix i = FColorMatrix::Identity();
    EXPECT_EQ(EAutoWB_ChromaWt::Warm(n, i, 3.2), n);
    EXPECT_EQ(EAutoWB_ChromaWt::Warm(n, i, -1.0), n);
    for (const double bv : {5.7, 9.0})
    {
        const FColorFloat w = EAutoWB_ChromaWt::Warm(n, i, bv);
        EXPECT_NEAR(w.R, 0.8 * 0.98, 1e-7) << bv;
        EXPECT_EQ(w.G, 1.0) << bv;
        EXPECT_NEAR(w.B, 0.6 * 1.08, 1e-7) << bv;
    }
    const FColorFloat half = EAutoWB_ChromaWt::Warm(n, i, 4.45);
    EXPECT_NEAR(half.R, 0.8 * 0.99, 1e-7);
    EXPECT_NEAR(half.B, 0.6 * 1.04, 1e-7);
}

TEST(AutoWBChromaWt, WorkingSize)
{
    const Image48S narrow(500, 40);
    const EAutoWB_ChromaWt full(narrow.Pixmap(), FColorFloat{4000, 4000, 4000}, FPixelProc2::FPostPolyMatrix{}, 2.0,
                                false, kChromaSRGB, 1.0, FColorFloat{}, true);
    EXPECT_FALSE(full.Reduces());
    EXPECT_EQ(full.WorkingCols(), 500u);
    EXPECT_EQ(full.WorkingRows(), 40u);
    // 501 columns: margins of 5 (columns) and 1 (rows) raised to 8 and 4.
    const Image48S wide(501, 100);
    const EAutoWB_ChromaWt reduced(wide.Pixmap(), FColorFloat{4000, 4000, 4000}, FPixelProc2::FPostPolyMatrix{}, 2.0,
                                   false, kChromaSRGB, 1.0, FColorFloat{}, true);
    EXPECT_TRUE(reduced.Reduces());
    EXPECT_EQ(reduced.WorkingCols(), (501u - 16u) / 4u);
    EXPECT_EQ(reduced.WorkingRows(), (100u - 8u) / 8u);
}

TEST(AutoWBChromaWt, ReductionMatchesTheFloatForm)
{
    // A wide input is reduced by 4 x 8 inside its margins, less black and
    // through the polynomial; the float form on that reduction by hand gives
    // the same answer. An input of 500 columns is taken as it is, without
    // black or polynomial.
    FPixelProc2::FPostPolyMatrix poly{};
    poly.m_fCoef[0][FPixelProc2::FPostPolyMatrix::kRG] = 0.05f;
    const FColorFloat black{10, 20, 30};
    const FColorInt saturation{5000, 5000, 5000};
    for (const int cols : {600, 500})
    {
        Image48S image(cols, 80);
        std::mt19937 random(5);
        std::uniform_int_distribution<int> level(200, 3500);
        for (FPixelClass48SRGB& p : image.Pixels())
        {
            const int v = level(random);
            p = Px(v + level(random) / 20, v, v - level(random) / 25);
        }
        const bool reduce = cols > 500;
        const int margin = reduce ? 8 : 0;
        const int wc = reduce ? (cols - 2 * margin) / 4 : cols;
        const int wr = reduce ? 80 / 8 : 80;
        TestImage<FPixelClassFlt32RGB> camera(wc, wr);
        for (int y = 0; y < wr; ++y)
            for (int x = 0; x < wc; ++x)
            {
                if (!reduce)
                {
                    const FPixelClass48SRGB p = image.At(x, y);
                    camera.At(x, y) = FPixelClassFlt32RGB{float(p.R), float(p.G), float(p.B)};
                    continue;
                }
                int sums[3] = {0, 0, 0};
                for (int j = 0; j < 8; ++j)
                    for (int i = 0; i < 4; ++i)
                    {
                        const FPixelClass48SRGB p = image.At(margin + 4 * x + i, 8 * y + j);
                        sums[0] += p.R;
                        sums[1] += p.G;
                        sums[2] += p.B;
                    }
                const FColorFloat c = poly.Transform(FColorFloat{float(sums[0]) * 0.03125f - float(black.R),
                                                                 float(sums[1]) * 0.03125f - float(black.G),
                                                                 float(sums[2]) * 0.03125f - float(black.B)});
                camera.At(x, y) = FPixelClassFlt32RGB{float(c.R), float(c.G), float(c.B)};
            }
        for (const double bv : {2.0, 6.0})
        {
            const FColorFloat a = FPixelProc2::ComputeAutoWB2(image.Pixmap(), saturation, poly, bv, false,
                                                              kChromaSRGB, 1.0, black, true);
            const FColorFloat b = FPixelProc2::ComputeAutoWB2(camera.Pixmap(), bv, false, kChromaSRGB, 1.0, true);
            EXPECT_EQ(a, b) << cols << " " << bv;
            EXPECT_DOUBLE_EQ(std::max({a.R, a.G, a.B}), 1.0) << cols;
        }
    }
}

TEST(AutoWBChromaWt, GreyScenes)
{
    const Image48S grey = ChromaGreyRamp(160, 120);
    ExpectNearGrey(ChromaEstimate(grey), 3e-4, "grey");
    ExpectNearGrey(ChromaEstimate(grey, 2.0, false, false), 0.05, "grey, unconstrained");

    // Clipped pixels never count: a third of the picture with red at its
    // maximum leaves the estimate grey.
    Image48S clipped = ChromaGreyRamp(160, 120);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 160; ++x)
            clipped.At(x, y) = Px(4000, 1500, 1500);
    ExpectNearGrey(ChromaEstimate(clipped), 3e-4, "clipped red");

    // Neither do pixels of a lightness of 15 or less: a dark bluish grey
    // over half the picture leaves it grey.
    Image48S dark = ChromaGreyRamp(160, 120);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 160; ++x)
            dark.At(x, y) = Px(90 + (x & 3), 90, 110);
    ExpectNearGrey(ChromaEstimate(dark), 3e-4, "dark blue");
    // The same bluish grey in the light does count.
    Image48S light = ChromaGreyRamp(160, 120);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 160; ++x)
            light.At(x, y) = Px(900 + (x & 3) * 20, 900, 1100);
    EXPECT_LT(ChromaEstimate(light).R, 0.99);
}

TEST(AutoWBChromaWt, FlashStartsFromItsCandidate)
{
    const Image48S grey = ChromaGreyRamp(160, 120);
    EAutoWB_ChromaWt flash(grey.Pixmap(), FColorFloat{4000, 4000, 4000}, FPixelProc2::FPostPolyMatrix{}, 2.0, true,
                           kChromaSRGB, 1.0, FColorFloat{}, true);
    flash.ProcessData();
    EXPECT_EQ(flash.Choice(), EAutoWB_ChromaWt::kFlashCandidate);
    ExpectNearGrey(flash.Neutral(), 3e-4, "flash");
    EXPECT_GE(flash.RefineRounds(), 1);
    EXPECT_LE(flash.RefineRounds(), EAutoWB_ChromaWt::kRefineRounds);

    // A warm scene starts from a warmer candidate than a cool one.
    auto choiceOf = [](const Image48S& image) {
        EAutoWB_ChromaWt e(image.Pixmap(), FColorFloat{4000, 4000, 4000}, FPixelProc2::FPostPolyMatrix{}, 2.0, false,
                           kChromaSRGB, 1.0, FColorFloat{}, true);
        e.ProcessData();
        return e.Choice();
    };
    Image48S warm = ChromaGreyRamp(160, 120);
    Image48S cool = ChromaGreyRamp(160, 120);
    for (FPixelClass48SRGB& p : warm.Pixels())
        p = Px(p.R, p.G * 3 / 4, p.B / 2);
    for (FPixelClass48SRGB& p : cool.Pixels())
        p = Px(p.R * 3 / 4, p.G * 7 / 8, p.B);
    EXPECT_GT(choiceOf(warm), choiceOf(cool));
}

TEST(AutoWBChromaWt, ResultsAreNormalised)
{
    // Coloured scenes under each brightness, constrained or not: the
    // largest component is 1, all are finite and above 0.
    Image48S scene(240, 180);
    std::mt19937 random(9);
    std::uniform_int_distribution<int> level(0, 3800);
    for (FPixelClass48SRGB& p : scene.Pixels())
        p = Px(level(random), level(random), level(random) / 2);
    for (const double bv : {0.0, 5.0, 5.75, 7.0, 10.0})
        for (const bool flash : {false, true})
            for (const bool constrain : {false, true})
            {
                const FColorFloat n = ChromaEstimate(scene, bv, flash, constrain);
                EXPECT_TRUE(FPixelProc2::IsUsableNeutral(n)) << bv;
                EXPECT_DOUBLE_EQ(std::max({n.R, n.G, n.B}), 1.0) << bv << flash << constrain;
            }
}

TEST(AutoWBChromaWt, NothingToEstimateGivesOne)
{
    const FColorFloat one{1.0, 1.0, 1.0};
    DebugCapture capture;
    EXPECT_EQ(ChromaEstimate(Image48S(1, 3, Px(900, 900, 900))), one);
    FColorMatrix singular = kChromaSRGB;
    singular.m[2][0] = singular.m[2][1] = singular.m[2][2] = 0.0;
    const Image48S grey = ChromaGreyRamp(40, 30);
    EXPECT_EQ(FPixelProc2::ComputeAutoWB2(grey.Pixmap(), kChromaSaturation, FPixelProc2::FPostPolyMatrix{}, 2.0, false,
                                          singular, 1.0, FColorFloat{}, true),
              one);
    EXPECT_EQ(capture.LinesStartingWith("ComputeAutoWB2: ").size(), 2u);
    EXPECT_EQ(FPixelProc2::ComputeAutoWB2(static_cast<const FPixmapTemplate<FPixelClassFlt32RGB>*>(nullptr), 2.0,
                                          false, kChromaSRGB, 1.0, true),
              one);
    // A flat image has no pixel below its maximum: nothing counts, and the
    // neutral of (1, 1, 1) is only constrained.
    ExpectNearGrey(ChromaEstimate(Image48S(40, 30, Px(1000, 1000, 1000))), 3e-4, "flat");
}
}  // namespace lvtest
