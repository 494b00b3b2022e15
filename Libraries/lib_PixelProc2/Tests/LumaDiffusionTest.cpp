// The luma filters: both diffusions, their passes between complete images,
// their thresholds of 0 or less, and the peak clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "DoThreadedPix.h"
#include "FExceptionPixelProc2.h"
#include "LumaDiffusion.h"
#include "Support/TestImages.h"

namespace
{
using namespace FPixelProc2;
using FloatMonoImage = lvtest::TestImage<FPixelClassFlt32Mono>;

void FillRandom(FloatMonoImage& image, float lo, float hi, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(lo, hi);
    for (FPixelClassFlt32Mono& p : image.Pixels())
        p.V = value(rng);
}

// Exact comparison. Writing it as a negated equality makes a NaN count as a difference, even
// against another NaN. Both images must have the same size, as only the first one's pixel count is
// used.
bool SameImage(const FloatMonoImage& a, const FloatMonoImage& b)
{
    for (std::size_t i = 0; i < a.Pixels().size(); ++i)
        if (!(a.Pixels()[i].V == b.Pixels()[i].V))
            return false;
    return true;
}

// Settings shared by the tests. The noise model makes the threshold depend on the luma as R + v *
// G, so a pixel of 123.5 gets 9.2094 + 123.5 * 0.0075, about 10.14.
NoiseParams LumaParams()
{
    NoiseParams p;
    p.m_fAnisoLambda = 0.25f;
    p.m_iResidualAnisoDiffK2 = 2;
    p.m_cfIntensityNoiseModel = {9.2094f, 0.0075f, 0.0f};
    return p;
}

// In a constant image all differences between neighbours are zero, so nothing flows and no pixel
// exceeds its surroundings. The comparison is exact, so even a rounding error would fail.
TEST(LumaDiffusionTest, ConstantImageIsUnchangedByBothDiffusionsAndThePeakClipping)
{
    FloatMonoImage flat(9, 8, {123.5f}), out(9, 8);
    const NoiseParams p = LumaParams();
    AnisotropicDiffusionMonoNM(out.Pixmap(), flat.Pixmap(), p.m_cfIntensityNoiseModel, 0.25f, 0, 7);
    EXPECT_TRUE(SameImage(out, flat));
    AnisotropicDiffusionMono(out.Pixmap(), flat.Pixmap(), 2, 0.25f, 0, 7);
    EXPECT_TRUE(SameImage(out, flat));
    OSFFilter(out.Pixmap(), flat.Pixmap());
    EXPECT_TRUE(SameImage(out, flat));
}

// The expected value is the smaller of the pixel and its highest neighbour. A peak of 10 beside a
// 4 drops to 4, one beside another 10 stays, and a pit of -10 stays because only bright peaks are
// cut.
TEST(LumaDiffusionTest, PeakClippingFlattensSinglePixelPeaksOnly)
{
    const struct
    {
        const char* name;
        float peak;       // at (2, 2)
        float neighbour;  // at (3, 2)
        float expected;   // at (2, 2) afterwards
    } cases[] = {
        {"bright single pixel", 10.0f, 0.0f, 0.0f},
        {"dark pit", -10.0f, 0.0f, -10.0f},
        {"two equal peaks side by side", 10.0f, 10.0f, 10.0f},
        {"peak over a lower neighbour", 10.0f, 4.0f, 4.0f},
    };
    for (const auto& c : cases)
    {
        // The target starts at -1, a value that no case expects, so skipped pixels are noticed.
        FloatMonoImage src(6, 5, {0.0f}), dst(6, 5, {-1.0f});
        src.At(2, 2).V = c.peak;
        src.At(3, 2).V = c.neighbour;
        OSFFilter(dst.Pixmap(), src.Pixmap());
        EXPECT_EQ(dst.At(2, 2).V, c.expected) << c.name;
        if (c.neighbour == c.peak)
        {
            EXPECT_EQ(dst.At(3, 2).V, c.peak) << c.name;
        }
        // In place gives the same.
        FloatMonoImage inPlace(src);
        // Source and target are the same memory here, so pixels already written must not influence
        // those filtered later.
        OSFFilter(inPlace.Pixmap(), inPlace.Pixmap());
        EXPECT_TRUE(SameImage(inPlace, dst)) << c.name;
    }
    // A peak on the border stays.
    FloatMonoImage edge(4, 4, {0.0f}), out(4, 4);
    edge.At(0, 1).V = 10.0f;
    OSFFilter(out.Pixmap(), edge.Pixmap());
    EXPECT_EQ(out.At(0, 1).V, 10.0f);
}

// The differences are at most 10, tiny against a threshold of 1000000, so the flow is practically
// unrestrained. A step of 0.25 then gives v + 0.25 * (sum of neighbours - 4 * v), in which v
// cancels and the mean of the four remains. Border pixels lack a neighbour and keep their source
// value.
TEST(LumaDiffusionTest, QuarterStepWithAHugeThresholdGivesTheMeanOfTheFourNeighbours)
{
    FloatMonoImage src(7, 6), dst(7, 6);
    FillRandom(src, 0.0f, 10.0f, 3);
    AnisotropicDiffusionMono(dst.Pixmap(), src.Pixmap(), 1000000, 0.25f, 0, 5);
    FloatMonoImage nm(7, 6);
    AnisotropicDiffusionMonoNM(nm.Pixmap(), src.Pixmap(), FColorFloat32{1e6f, 0.0f, 0.0f}, 0.25f, 0, 5);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x)
        {
            const bool border = x == 0 || y == 0 || x == 6 || y == 5;
            const float expected = border ? src.At(x, y).V
                                          : (src.At(x - 1, y).V + src.At(x + 1, y).V + src.At(x, y - 1).V +
                                             src.At(x, y + 1).V) /
                                                4;
            EXPECT_NEAR(dst.At(x, y).V, expected, 1e-4) << x << "," << y;
            EXPECT_NEAR(nm.At(x, y).V, expected, 1e-4) << x << "," << y;
        }
}

// Builds the reference by calling the band function directly over all rows, then expects the
// threaded runner to match it exactly. A band that read rows already updated in the same pass
// would differ.
TEST(LumaDiffusionTest, BandedPassesEqualWholeImagePassesAndTwoPassesEqualTwoSinglePasses)
{
    const int cols = 23, rows = 37;
    FloatMonoImage src(cols, rows);
    FillRandom(src, -50.0f, 400.0f, 8);
    const NoiseParams p = LumaParams();
    const NoiseBandArgs args{&p};

    for (const FThreadedPixFunction function : {&DoADNM, &DoADMono})
    {
        // Two single passes on the calling thread, one after the other.
        FloatMonoImage once(cols, rows), twice(cols, rows);
        FThreadedPixBand whole;
        // The last row is inclusive, so a band over the whole image ends at rows - 1.
        whole.m_uiFirstRow = 0;
        whole.m_uiLastRow = rows - 1;
        whole.m_pExtra = const_cast<NoiseBandArgs*>(&args);
        // The first argument is the target and the second the source; the second pass below reads
        // what the first one wrote.
        whole.m_pArg1 = once.Pixmap();
        whole.m_pArg2 = src.Pixmap();
        function(&whole);
        whole.m_pArg1 = twice.Pixmap();
        whole.m_pArg2 = once.Pixmap();
        function(&whole);

        // Two passes in 8 bands each.
        FloatMonoImage a(src), b(cols, rows);
        FPixmapTemplate<FPixelClassFlt32Mono>* result = RunDiffusionPasses(function, a.Pixmap(), b.Pixmap(), 2, &args);
        // The passes swap the two images, so the final result is in the first after an even number
        // of passes and in the second after an odd number. Callers must use the returned pointer,
        // and the first image is overwritten from the second pass on.
        ASSERT_EQ(result, a.Pixmap());
        EXPECT_TRUE(SameImage(a, twice));

        FloatMonoImage c(src), d(cols, rows);
        ASSERT_EQ(RunDiffusionPasses(function, c.Pixmap(), d.Pixmap(), 1, &args), d.Pixmap());
        EXPECT_TRUE(SameImage(d, once));
        // Makes sure that the second pass changes something; otherwise the comparison of two
        // passes would prove little.
        EXPECT_FALSE(SameImage(once, twice));
        // No passes means the input is returned as it is.
        ASSERT_EQ(RunDiffusionPasses(function, c.Pixmap(), d.Pixmap(), 0, &args), c.Pixmap());
    }
}

// A threshold of 0 or less must leave the pixel exactly as it was, and a division by the threshold
// must not produce NaN.
TEST(LumaDiffusionTest, ThresholdsOfZeroOrLessStopTheDiffusionWithoutNaN)
{
    FloatMonoImage src(8, 7), dst(8, 7);
    FillRandom(src, 0.0f, 100.0f, 21);
    const struct
    {
        const char* name;
        FColorFloat32 model;
    } models[] = {
        {"zero threshold", {0.0f, 0.0f, 0.0f}},
        {"negative threshold", {-100.0f, 0.0f, 0.0f}},
        {"threshold falling below 0 with the luma", {50.0f, -1.0f, 0.0f}},
    };
    for (const auto& m : models)
    {
        AnisotropicDiffusionMonoNM(dst.Pixmap(), src.Pixmap(), m.model, 0.25f, 0, 6);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 8; ++x)
            {
                const float v = src.At(x, y).V;
                ASSERT_FALSE(std::isnan(dst.At(x, y).V)) << m.name;
                // Works out the threshold from the source pixel again, since with this last model
                // only some of the pixels must stay unchanged.
                if (m.model.R + v * m.model.G <= 0.0f)
                {
                    EXPECT_EQ(dst.At(x, y).V, v) << m.name << " " << x << "," << y;
                }
            }
    }
    // A threshold so small that k² overflows: flat parts stay, nothing is
    // NaN.
    FloatMonoImage flat(5, 5, {3.0f});
    AnisotropicDiffusionMonoNM(dst.Pixmap(), src.Pixmap(), FColorFloat32{1e-30f, 0.0f, 0.0f}, 0.25f, 0, 6);
    for (const FPixelClassFlt32Mono& p : dst.Pixels())
        ASSERT_FALSE(std::isnan(p.V));
    FloatMonoImage flatOut(5, 5);
    // In a flat image the differences are 0, and 0 multiplied by an infinite reciprocal of k²
    // would be NaN. Exact equality with the source rules that out.
    AnisotropicDiffusionMonoNM(flatOut.Pixmap(), flat.Pixmap(), FColorFloat32{1e-30f, 0.0f, 0.0f}, 0.25f, 0, 4);
    EXPECT_TRUE(SameImage(flatOut, flat));

    for (const int k : {0, -3})
    {
        AnisotropicDiffusionMono(dst.Pixmap(), src.Pixmap(), k, 0.25f, 0, 6);
        EXPECT_TRUE(SameImage(dst, src)) << k;
    }
}

// The refusals in order: the same image as source and target, different heights, a last row of 4
// in an image with rows 0 to 3, and a null source. Unlike the peak clipping, the diffusions cannot
// run in place.
TEST(LumaDiffusionTest, PassesBetweenImagesThatDoNotFitAreRefused)
{
    FloatMonoImage a(4, 4), b(4, 5), c(4, 4);
    EXPECT_THROW(AnisotropicDiffusionMono(a.Pixmap(), a.Pixmap(), 2, 0.25f, 0, 3), FExceptionPixelProc2);
    EXPECT_THROW(AnisotropicDiffusionMono(b.Pixmap(), a.Pixmap(), 2, 0.25f, 0, 3), FExceptionPixelProc2);
    EXPECT_THROW(AnisotropicDiffusionMono(c.Pixmap(), a.Pixmap(), 2, 0.25f, 2, 4), FExceptionPixelProc2);
    EXPECT_THROW(AnisotropicDiffusionMonoNM(c.Pixmap(), nullptr, FColorFloat32{}, 0.25f, 0, 3),
                 FExceptionPixelProc2);
    EXPECT_THROW(OSFFilter(b.Pixmap(), a.Pixmap()), FExceptionPixelProc2);
    EXPECT_THROW(RunDiffusionPasses(&DoADMono, a.Pixmap(), b.Pixmap(), 1, nullptr), FExceptionPixelProc2);
    // These two images fit each other, so the refusal comes from the null arguments.
    EXPECT_THROW(RunDiffusionPasses(&DoADMono, a.Pixmap(), c.Pixmap(), 1, nullptr), FExceptionPixelProc2);
}
} // namespace
