// Edge-preserving noise removal: the clamps and the value scale, the gains
// and the output range, refusals, the scratch area, independence from bands
// and iteration counts, the blend at the probability limits, the no-edge
// probability maps of flat and ramped images, small images, the filter's
// effect on noise and the image memory it holds at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "FExceptionPixelProc2.h"
#include "FIMemoryAllocator.h"
#include "PixelSimd.h"
#include "RemoveNoiseFIR.h"
#include "RemoveNoiseFIRStages.h"
#include "Support/NoiseScenes.h"
#include "Support/TestImages.h"

namespace RemoveNoiseFIRTests
{
using namespace FPixelProc2::NoiseFIR;
using lvtest::FIRCall;
using lvtest::Image48S;
using lvtest::MakeNoiseScene;
using lvtest::Px;
using lvtest::SamePixels;

// The probabilities of a zero gradient and of a strong edge for steepness 5
// and offset 0.55.
const double kFlat = 1.0 / (1.0 + std::exp(-5.0 * 0.45));
const double kEdge = 1.0 / (1.0 + std::exp(5.0 * 0.55));

struct Scene
{
    Image48S reference;
    Image48S working;
    Scene(int cols, int rows, unsigned seed) : reference(cols, rows), working(cols, rows)
    {
        MakeNoiseScene(reference, working, seed);
    }
};

double StdDev(const std::vector<double>& v)
{
    double s = 0.0, q = 0.0;
    for (double x : v)
    {
        s += x;
        q += x * x;
    }
    const double n = double(v.size());
    return std::sqrt(std::max(0.0, (q - s * s / n) / (n - 1.0)));
}

TEST(RemoveNoiseFIR, ValueScaleFollowsTheSecondGain)
{
    struct Case
    {
        float g2;
        int scale;
    };
    for (const Case& c : {Case{1.0f, 24000}, Case{2.0f, 18000}, Case{4.0f, 9000}, Case{0.5f, 24000},
                          Case{1.6f, 22500}, Case{18000.0f, 2}, Case{0.0f, 0}, Case{-1.0f, 0}})
        EXPECT_EQ(ImgScale(c.g2), c.scale) << c.g2;

    // Seen from outside: the reference is clamped to S − 1 in place.
    for (const Case& c : {Case{1.0f, 24000}, Case{2.0f, 18000}, Case{4.0f, 9000}})
    {
        Scene scene(12, 9, 1);
        scene.reference.At(3, 4) = Px(32000, 32767, 24000);
        FIRCall call;
        call.g2 = c.g2;
        call.Run(scene.working, scene.reference);
        EXPECT_EQ(scene.reference.At(3, 4).R, c.scale - 1) << c.g2;
        EXPECT_EQ(scene.reference.At(3, 4).G, c.scale - 1) << c.g2;
    }
}

TEST(RemoveNoiseFIR, ClampsBothImagesBeforeFiltering)
{
    // g2 = 2: S = 18000.
    Scene scene(14, 10, 2);
    scene.reference.At(0, 0) = Px(0, -5, -32768);
    scene.reference.At(5, 5) = Px(18000, 17999, 30000);
    scene.working.At(2, 7) = Px(-400, 0, 20000);
    scene.working.At(9, 3) = Px(18000, 32767, -1);
    Image48S clampedWorking(scene.working), clampedReference(scene.reference);
    for (Image48S* image : {&clampedWorking, &clampedReference})
        for (FPixelClass48SRGB& p : image->Pixels())
            p = Px(std::clamp<int>(p.R, 1, 17999), std::clamp<int>(p.G, 1, 17999), std::clamp<int>(p.B, 1, 17999));

    FIRCall call;
    call.g2 = 2.0f;
    call.Run(scene.working, scene.reference);
    // The reference keeps its clamped values.
    EXPECT_TRUE(SamePixels(scene.reference.Pixels(), clampedReference.Pixels()));
    // And the working image is filtered as if it had been given clamped.
    call.Run(clampedWorking, clampedReference);
    EXPECT_TRUE(SamePixels(scene.working.Pixels(), clampedWorking.Pixels()));
}

TEST(RemoveNoiseFIR, ResultDoesNotDependOnBandsOrIterations)
{
    const Scene scene(37, 29, 3);
    Image48S expected(scene.working), reference(scene.reference);
    FIRCall call;
    call.Run(expected, reference);
    for (unsigned int bands : {1u, 3u, 8u, 29u})
        for (unsigned int iterations : {0u, 1u, 5u})
        {
            Image48S working(scene.working), ref(scene.reference);
            call.bands = bands;
            call.iterations = iterations;
            call.Run(working, ref);
            EXPECT_TRUE(SamePixels(working.Pixels(), expected.Pixels()))
                << bands << " bands, " << iterations << " iterations";
        }
}

TEST(RemoveNoiseFIR, HoldsNoMoreThanItsTwoEdgeMapsAtOnce)
{
    // The filter's own images at their most: the two float maps of the
    // image while the steering map is made beside the local mean's. The
    // sections of the passes along the rows, held beside the steering map
    // later, take no more than the second map did (two sections of float
    // RGB and a probability would take half as much again, three a sixth).
    // 2048 x 1536: a map is 12 MiB, whole huge pages; the tables, the
    // scratch rows, the two bands' blocks and the sections' buffers
    // rounded to huge pages take up to 8 MiB besides.
    constexpr int kCols = 2048, kRows = 1536;
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const std::size_t map = std::size_t{kCols} * kRows * sizeof(float);
    const Scene scene(kCols, kRows, 5);
    Image48S working(scene.working), reference(scene.reference);
    FIRCall call;
    call.bands = 2;
    FIMemoryAllocator::ResetLargeBlockMostInUse();
    const std::size_t before = FIMemoryAllocator::GetLargeBlockMostInUseBytes();
    call.Run(working, reference);
    const std::size_t most = FIMemoryAllocator::GetLargeBlockMostInUseBytes() - before;
    EXPECT_GE(most, 2 * map);
    EXPECT_LE(most, 2 * map + 8 * kMiB) << most / kMiB << " MiB";
}

// FNV-1a of the pixels' channels.
uint64_t PixelHash(const Image48S& image)
{
    uint64_t hash = 14695981039346656037ull;
    for (const FPixelClass48SRGB& p : image.Pixels())
        for (const int16_t v : {p.R, p.G, p.B})
            for (int shift = 0; shift < 16; shift += 8)
            {
                hash ^= static_cast<uint64_t>((static_cast<uint16_t>(v) >> shift) & 0xFF);
                hash *= 1099511628211ull;
            }
    return hash;
}

TEST(RemoveNoiseFIR, ResultsArePinnedBitForBit)
{
    // Seeded scenes of several shapes (wider, taller, thin) with strong and
    // negligible decays: the buffers and the order of the passes may change,
    // the arithmetic never. The hashes are those of the filter as first
    // built, which wrote its passes transposed.
    struct Case
    {
        int cols;
        int rows;
        float p;
        uint64_t hash;
    };
    const Case cases[] = {
        {37, 29, 0.2f, 0x6522f75ae87cd034},
        {64, 16, 0.05f, 0x7bf5191290310602},
        {7, 90, 0.2f, 0x6a3f3d2547a5a670},
        {90, 7, 0.2f, 0x5ec3a22ef0096f26},
        {33, 33, 1e-12f, 0x70c50c4ff2f1ccbd},
    };
    for (const Case& c : cases)
    {
        const Scene scene(c.cols, c.rows, 17);
        Image48S working(scene.working), reference(scene.reference);
        FIRCall call;
        call.p1 = call.p2 = call.p3 = c.p;
        call.Run(working, reference);
        EXPECT_EQ(PixelHash(working), c.hash) << c.cols << " x " << c.rows << " p " << c.p << std::hex << " 0x"
                                              << PixelHash(working);
    }
}

TEST(RemoveNoiseFIR, VectorFormGivesTheScalarResult)
{
    // The filters' lane loops have an AVX2 form where the processor has it.
    const Scene scene(45, 33, 13);
    Image48S vector(scene.working), vectorRef(scene.reference);
    Image48S scalar(scene.working), scalarRef(scene.reference);
    FIRCall().Run(vector, vectorRef);
    const bool allowed = FPixelProc2::SetAvx2KernelsAllowed(false);
    FIRCall().Run(scalar, scalarRef);
    FPixelProc2::SetAvx2KernelsAllowed(allowed);
    EXPECT_TRUE(SamePixels(vector.Pixels(), scalar.Pixels()));
}

TEST(RemoveNoiseFIR, FirstGainAboveSevenActsAsSeven)
{
    const Scene scene(16, 12, 4);
    Image48S seven(scene.working), sevenRef(scene.reference);
    Image48S ten(scene.working), tenRef(scene.reference);
    FIRCall call;
    call.g1 = 7.0f;
    call.g2 = 0.5f;
    call.Run(seven, sevenRef);
    call.g1 = 10.0f;
    call.Run(ten, tenRef);
    EXPECT_TRUE(SamePixels(seven.Pixels(), ten.Pixels()));
}

TEST(RemoveNoiseFIR, OutputsAreLimitedToTheirRange)
{
    struct Case
    {
        float g1;
        float g2;
        int expected;
    };
    // Bright results stop at 24000, negative ones (a negative gain) at −500;
    // the largest gains that leave a value scale of 2 or more form their
    // products in 64 bits and saturate instead of wrapping.
    for (const Case& c : {Case{7.0f, 1.5f, 24000}, Case{-1.0f, 1.0f, -500}, Case{7.0f, 9000.0f, 24000},
                          Case{7.0f, 18000.0f, 24000}, Case{-7.0f, 18000.0f, -500}})
    {
        Image48S working(11, 8), reference(11, 8);
        lvtest::FillRandom(working, 4000, 8000, 5);
        lvtest::FillRandom(reference, 4000, 8000, 6);
        FIRCall call;
        call.g1 = c.g1;
        call.g2 = c.g2;
        call.Run(working, reference);
        for (const FPixelClass48SRGB& p : working.Pixels())
        {
            ASSERT_EQ(p.R, c.expected) << c.g1 << " " << c.g2;
            ASSERT_EQ(p.G, c.expected) << c.g1 << " " << c.g2;
            ASSERT_EQ(p.B, c.expected) << c.g1 << " " << c.g2;
        }
    }
}

TEST(RemoveNoiseFIR, RefusesImagesAndParametersItCannotFilter)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        FIRCall call;
    };
    std::vector<Case> cases;
    const auto add = [&](const char* what, auto change) {
        FIRCall call;
        change(call);
        cases.push_back({what, call});
    };
    add("p1 0", [](FIRCall& c) { c.p1 = 0.0f; });
    add("p2 negative", [](FIRCall& c) { c.p2 = -0.1f; });
    add("p3 NaN", [&](FIRCall& c) { c.p3 = nan; });
    add("p1 infinite", [&](FIRCall& c) { c.p1 = inf; });
    add("locality 0", [](FIRCall& c) { c.locality = 0.0f; });
    add("locality infinite", [&](FIRCall& c) { c.locality = inf; });
    add("g2 0", [](FIRCall& c) { c.g2 = 0.0f; });
    add("g2 negative", [](FIRCall& c) { c.g2 = -2.0f; });
    add("value scale below 2", [](FIRCall& c) { c.g2 = 20000.0f; });
    add("g1 NaN", [&](FIRCall& c) { c.g1 = nan; });
    add("offset NaN", [&](FIRCall& c) { c.offset = nan; });
    add("steepness infinite", [&](FIRCall& c) { c.steepnessMean = -inf; });
    add("exponent NaN", [&](FIRCall& c) { c.exponent = nan; });
    for (const Case& c : cases)
    {
        Scene scene(8, 6, 6);
        const Image48S working(scene.working), reference(scene.reference);
        EXPECT_THROW(c.call.Run(scene.working, scene.reference), FExceptionPixelProc2) << c.what;
        EXPECT_TRUE(SamePixels(scene.working.Pixels(), working.Pixels())) << c.what;
        EXPECT_TRUE(SamePixels(scene.reference.Pixels(), reference.Pixels())) << c.what;
    }

    // Images: smaller than 3 x 3, or of different sizes.
    const FIRCall call;
    for (auto [cols, rows] : {std::pair{2, 5}, std::pair{5, 2}, std::pair{1, 1}})
    {
        Image48S working(cols, rows, Px(100, 100, 100)), reference(cols, rows, Px(100, 100, 100));
        EXPECT_THROW(call.Run(working, reference), FExceptionPixelProc2) << cols << " x " << rows;
    }
    Image48S working(6, 5, Px(100, 100, 100)), reference(5, 6, Px(100, 100, 100));
    EXPECT_THROW(call.Run(working, reference), FExceptionPixelProc2);
    EXPECT_THROW(FPixelProc2::RemoveNoiseFIREdgeC1(nullptr, reference.Pixmap(), 0.1f, 0.1f, 0.1f, 1.0f, 0.55f, 5.0f,
                                                   7.0f, 0.7f, 1, 1.0f, 1.0f, nullptr, 0),
                 FExceptionPixelProc2);
}

TEST(RemoveNoiseFIR, TooSmallScratchAreasAreReplaced)
{
    // 320 x 100: the caller's area is a 16-bit image of the same size, 64000
    // bytes, below 432 × 320; the filter uses its own (AddressSanitizer
    // would see an overrun). The result is the same with any scratch area.
    const Scene scene(320, 100, 7);
    const FIRCall call;
    std::vector<Image48S> results;
    std::vector<uint16_t> small(320 * 100);
    std::vector<float> ample(432 * 320 / sizeof(float));
    std::vector<unsigned char> misaligned(432 * 320 + 1);
    struct Area
    {
        void* scratch;
        unsigned int bytes;
    };
    for (const Area& area : {Area{small.data(), unsigned(small.size() * 2)}, Area{nullptr, 0},
                             Area{ample.data(), unsigned(ample.size() * sizeof(float))},
                             Area{misaligned.data() + 1, unsigned(misaligned.size() - 1)}})
    {
        Image48S working(scene.working), reference(scene.reference);
        call.Run(working, reference, area.scratch, area.bytes);
        results.push_back(working);
    }
    for (std::size_t i = 1; i < results.size(); ++i)
        EXPECT_TRUE(SamePixels(results[i].Pixels(), results[0].Pixels())) << "area " << i;
}

TEST(RemoveNoiseFIR, ReducesAmplifiedNoiseInFlatAreas)
{
    // A grey reference with mild noise, a flat half and a bright half; the
    // working image amplifies the noise through a colour transform. Gradients
    // are judged against their spread over the image, so the noise of the
    // flat half is no edge next to the step, and there the estimate takes
    // over and the amplified part goes.
    Image48S reference(48, 40), working(48, 40);
    std::mt19937 rng(8);
    std::normal_distribution<double> noise(0.0, 40.0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x)
        {
            const double level = x < 24 ? 5000.0 : 15000.0;
            const double r = level + noise(rng), g = level + noise(rng), b = level + noise(rng);
            reference.At(x, y) = Px(int(r), int(g), int(b));
            working.At(x, y) = Px(int(2.0 * r - 0.6 * g - 0.4 * b), int(-0.5 * r + 2.0 * g - 0.5 * b),
                                  int(-0.3 * r - 0.7 * g + 2.0 * b));
        }
    const auto flatHalf = [](const Image48S& image) {
        std::vector<double> values;
        for (int y = 2; y < 38; ++y)
            for (int x = 2; x < 18; ++x)
                values.push_back(image.At(x, y).R);
        return values;
    };
    const std::vector<double> before = flatHalf(working);
    FIRCall call;
    call.Run(working, reference);
    const std::vector<double> after = flatHalf(working);
    EXPECT_LT(StdDev(after), 0.75 * StdDev(before));
    // The level stays, and so does the step.
    double mean = 0.0;
    for (double v : after)
        mean += v;
    EXPECT_NEAR(mean / double(after.size()), 5000.0, 100.0);
    EXPECT_NEAR(working.At(30, 20).R, 15000, 500);
}

TEST(RemoveNoiseFIR, NegligibleDecaysKeepThePicture)
{
    // The raw engine's proportions are made for whole images: on a small
    // one the decays vanish (a 3 x 3 image has L = 1 and a decay below the
    // float range), the filters pass their rows through, and the estimate
    // is the working pixel itself.
    for (auto [cols, rows] : {std::pair{3, 3}, std::pair{16, 12}})
    {
        Scene scene(cols, rows, 9);
        const Image48S before(scene.working);
        FIRCall call;
        call.p1 = 0.00093f;
        call.p2 = 0.000846f;
        call.p3 = 0.012682f;
        call.locality = 1.5f;
        if (cols == 3)
            call.p3 = 0.00093f;
        EXPECT_EQ(Decay(call.p1, unsigned(cols), unsigned(rows)), 0.0f);
        call.Run(scene.working, scene.reference);
        for (std::size_t i = 0; i < before.Pixels().size(); ++i)
        {
            const FPixelClass48SRGB& b = before.Pixels()[i];
            const FPixelClass48SRGB& a = scene.working.Pixels()[i];
            if (b.R < 1 || b.G < 1 || b.B < 1)
                continue;
            ASSERT_NEAR(a.R, b.R, 2 + b.R / 500) << cols << " x " << rows << " pixel " << i;
            ASSERT_NEAR(a.G, b.G, 2 + b.G / 500) << cols << " x " << rows << " pixel " << i;
            ASSERT_NEAR(a.B, b.B, 2 + b.B / 500) << cols << " x " << rows << " pixel " << i;
        }
    }
}

TEST(RemoveNoiseFIR, NegativeOffsetAndExponentAreUsedAsGiven)
{
    const Scene scene(20, 15, 10);
    Image48S working(scene.working), reference(scene.reference);
    FIRCall call;
    call.offset = -0.3f;
    call.exponent = -0.7f;
    call.Run(working, reference);
    Image48S plain(scene.working), plainRef(scene.reference);
    FIRCall().Run(plain, plainRef);
    EXPECT_FALSE(SamePixels(working.Pixels(), plain.Pixels()));
}

// --- the stages ---------------------------------------------------------------------------

struct Maps
{
    std::vector<FPixelClassFlt32RGB> rgb;
    std::vector<FPixelClassFlt32Mono> mono;
    RGBMap source;
    MonoMap out;
    std::vector<ExpTblEntry> table;
    Maps(int cols, int rows)
        : rgb(std::size_t(cols) * rows), mono(std::size_t(cols) * rows), source(rgb.data(), cols, rows, 0),
          out(mono.data(), cols, rows, 0), table(uiNumExpTblEntries)
    {
    }
    FPixelClassFlt32RGB& At(int x, int y) { return rgb[std::size_t(y) * source.GetCols() + x]; }
    float Out(int x, int y) const { return mono[std::size_t(y) * source.GetCols() + x].V; }
};

TEST(RemoveNoiseFIRStages, BindRangeClampsEveryValueOfARow)
{
    // Values out of range at every place of rows longer than the runs the
    // clamp checks at a time, and in the rows' last values after them.
    for (const int cols : {1, 10, 11, 23, 64})
    {
        SCOPED_TRACE(cols);
        Image48S image(cols, 5);
        std::mt19937 random{unsigned(cols)};
        std::uniform_int_distribution<int> value(-32768, 32767), inRange(1, 17999);
        for (FPixelClass48SRGB& p : image.Pixels())
            p = Px(inRange(random), inRange(random), inRange(random));
        // Row 1 is all in range already; the others have values out of
        // range, row 4 only in its last pixel.
        for (int c = 0; c < cols; ++c)
        {
            image.At(c, 0) = Px(value(random), value(random), value(random));
            image.At(c, 2) = Px(0, 18000, inRange(random));
            if (c % 7 == 3)
                image.At(c, 3) = Px(inRange(random), -1, 32767);
        }
        image.At(cols - 1, 4) = Px(inRange(random), inRange(random), 18000);
        std::vector<FPixelClass48SRGB> expected = image.Pixels();
        for (FPixelClass48SRGB& p : expected)
            p = Px(std::clamp<int>(p.R, 1, 17999), std::clamp<int>(p.G, 1, 17999), std::clamp<int>(p.B, 1, 17999));
        BindRange(image.Pixmap(), 18000, 2);
        EXPECT_TRUE(SamePixels(image.Pixels(), expected));
    }
}

TEST(RemoveNoiseFIRStages, ConstantImageIsFlatEverywhere)
{
    // σ = 0: the table's entry 0 would be 0 / 0; it holds the zero-gradient
    // value instead.
    Maps maps(9, 7);
    for (FPixelClassFlt32RGB& p : maps.rgb)
        p = FPixelClassFlt32RGB{0.3f, 0.5f, 0.7f};
    MakeEdgeMap(&maps.out, &maps.source, 1.0f, 5.0f, 0.55f, maps.table.data(), 8);
    for (const FPixelClassFlt32Mono& p : maps.mono)
        ASSERT_NEAR(p.V, kFlat, 1e-6);
    EXPECT_NEAR(kFlat, 0.905, 0.0005);
}

TEST(RemoveNoiseFIRStages, RampIsAStrongEdgeEverywhere)
{
    // A ramp has the same gradient everywhere, σ is 0 or a rounding
    // residue, and every pixel takes the strong-edge limit.
    Maps maps(10, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            maps.At(x, y) = FPixelClassFlt32RGB{0.01f * x, 0.02f * y, 0.005f * (x + y)};
    MakeEdgeMap(&maps.out, &maps.source, 1.0f, 5.0f, 0.55f, maps.table.data(), 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_NEAR(maps.Out(x, y), kEdge, 1e-4) << x << "," << y;
    EXPECT_NEAR(kEdge, 0.060, 0.0005);
}

TEST(RemoveNoiseFIRStages, EdgeMapMarksEdgesAndCopiesItsBorders)
{
    // A vertical step: the gradient is large at the step and 0 elsewhere.
    Maps maps(12, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            maps.At(x, y) = x < 6 ? FPixelClassFlt32RGB{0.2f, 0.2f, 0.2f} : FPixelClassFlt32RGB{0.6f, 0.3f, 0.2f};
    MakeEdgeMap(&maps.out, &maps.source, 1.0f, 5.0f, 0.55f, maps.table.data(), 8);
    for (int y = 0; y < 9; ++y)
    {
        EXPECT_NEAR(maps.Out(2, y), kFlat, 1e-6);
        EXPECT_LT(maps.Out(5, y), 0.2f);
        EXPECT_LT(maps.Out(6, y), 0.2f);
        // Border columns copy their neighbours.
        EXPECT_EQ(maps.Out(0, y), maps.Out(1, y));
        EXPECT_EQ(maps.Out(11, y), maps.Out(10, y));
    }
    // Border rows copy theirs.
    for (int x = 0; x < 12; ++x)
    {
        EXPECT_EQ(maps.Out(x, 0), maps.Out(x, 1));
        EXPECT_EQ(maps.Out(x, 8), maps.Out(x, 7));
    }
}

TEST(RemoveNoiseFIRStages, ProbabilitiesStayFiniteForAnyInput)
{
    // Infinite and NaN sources (a reference powered by a large negative
    // exponent) and negative offsets still give probabilities in 0 .. 1.
    Maps maps(7, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x)
            maps.At(x, y) = FPixelClassFlt32RGB{x == 3 ? std::numeric_limits<float>::infinity() : 0.5f,
                                                y == 2 ? std::numeric_limits<float>::quiet_NaN() : 0.1f, 0.3f};
    for (float offset : {0.55f, -0.3f, -40.0f})
    {
        MakeEdgeMap(&maps.out, &maps.source, 1.0f, 5.0f, offset, maps.table.data(), 8);
        for (const FPixelClassFlt32Mono& p : maps.mono)
        {
            ASSERT_TRUE(std::isfinite(p.V)) << offset;
            ASSERT_GE(p.V, 0.0f);
            ASSERT_LE(p.V, 1.0f);
        }
    }

    // The table itself: σ = 0, NaN and infinite all count as 0.
    std::vector<ExpTblEntry> table(uiNumExpTblEntries);
    for (float sigma : {0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e-40f})
    {
        MakeProbabilityTable(table.data(), sigma, 1.0f, 5.0f, 0.55f, 8);
        EXPECT_NEAR(table[0].fProbability, kFlat, 1e-6) << sigma;
        EXPECT_NEAR(table[1].fProbability, kEdge, 1e-6) << sigma;
        EXPECT_NEAR(table[uiNumExpTblEntries - 1].fProbability, kEdge, 1e-6) << sigma;
    }
    // A σ > 0 keeps the formula: entry 0 the zero-gradient value, then
    // falling towards the strong-edge limit.
    MakeProbabilityTable(table.data(), 0.01f, 1.0f, 5.0f, 0.55f, 8);
    EXPECT_NEAR(table[0].fProbability, kFlat, 1e-6);
    EXPECT_LT(table[100].fProbability, table[0].fProbability);
    EXPECT_NEAR(table[uiNumExpTblEntries - 1].fProbability, kEdge, 1e-6);
}

struct FinalFixture
{
    static constexpr int kScale = 24000;
    Image48S working{4, 3};
    Image48S reference{4, 3};
    std::vector<FPixelClassFlt32RGB> ratio = std::vector<FPixelClassFlt32RGB>(12, FPixelClassFlt32RGB{0, 0, 0});
    std::vector<FPixelClassFlt32Mono> probability = std::vector<FPixelClassFlt32Mono>(12);
    RGBMap ratioMap{ratio.data(), 4, 3, 0};
    MonoMap probabilityMap{probability.data(), 4, 3, 0};
    std::vector<float> logTbl = std::vector<float>(kScale);
    std::vector<float> powTbl = std::vector<float>(uiNumPowTblEntries);
    std::vector<uint16_t> expTbl = std::vector<uint16_t>(uiNumExpTblEntries);

    FinalFixture()
    {
        FillLogTable(logTbl.data(), kScale);
        FillFinalTables(powTbl.data(), expTbl.data(), kScale);
        for (int i = 0; i < 12; ++i)
            reference.Pixels()[std::size_t(i)] = Px(1000 + 500 * i, 2000 + 300 * i, 800 + 100 * i);
    }

    Image48S Run(float prob, const Image48S& input, float g1, float g2)
    {
        for (FPixelClassFlt32Mono& p : probability)
            p.V = prob;
        Image48S out(input);
        FinalStage(out.Pixmap(), reference.Pixmap(), &ratioMap, &probabilityMap,
                   FinalTables{logTbl.data(), powTbl.data(), expTbl.data()}, g1, g2, 0, 2);
        return out;
    }
};

TEST(RemoveNoiseFIRStages, ProbabilityOneLeavesOnlyTheEstimate)
{
    // With a smoothed log ratio of 0 the estimate is the reference. A
    // probability of exactly 1 gives k = 0 and out = Gq × E >> 13, whatever
    // the working pixel; one slightly above 1 gives weight 0 as well, never a
    // negative weight.
    FinalFixture f;
    Image48S dark(4, 3, Px(10, 10, 10)), bright(4, 3, Px(20000, 15000, 9000));
    const float above = std::nextafter(1.0f, 2.0f);
    const Image48S expected = f.Run(1.0f, dark, 1.5f, 2.0f);
    EXPECT_TRUE(SamePixels(f.Run(1.0f, bright, 1.5f, 2.0f).Pixels(), expected.Pixels()));
    EXPECT_TRUE(SamePixels(f.Run(above, dark, 1.5f, 2.0f).Pixels(), expected.Pixels()));
    EXPECT_TRUE(SamePixels(f.Run(above, bright, 1.5f, 2.0f).Pixels(), expected.Pixels()));
    EXPECT_TRUE(SamePixels(f.Run(1.5f, bright, 1.5f, 2.0f).Pixels(), expected.Pixels()));
    // Exactly: Gq = trunc(1.5 × 2 × 4096), E from the exponential table at
    // trunc(log(reference / S) × −K).
    const int64_t gq = 12288;
    for (int i = 0; i < 12; ++i)
    {
        const int16_t ref = f.reference.Pixels()[std::size_t(i)].R;
        const float e = static_cast<float>(static_cast<double>(f.logTbl[std::size_t(ref)]) *
                                           -static_cast<double>(TableScale()));
        const int64_t estimate = f.expTbl[static_cast<std::size_t>(e)];
        EXPECT_EQ(expected.Pixels()[std::size_t(i)].R, std::min<int64_t>((gq * estimate) >> 13, 24000)) << i;
    }
    for (int i = 0; i < 12; ++i)
    {
        // Gq × 2 × reference >> 13 = g1 × g2 × reference, up to the table step.
        const FPixelClass48SRGB& ref = f.reference.Pixels()[std::size_t(i)];
        const FPixelClass48SRGB& out = expected.Pixels()[std::size_t(i)];
        EXPECT_NEAR(out.R, std::min(3.0 * ref.R, 24000.0), 3.0 * ref.R * 1e-3 + 1);
        EXPECT_NEAR(out.G, std::min(3.0 * ref.G, 24000.0), 3.0 * ref.G * 1e-3 + 1);
    }

    // A probability of 0 keeps a part of the working pixel: the brighter the
    // reference, the larger the part.
    const Image48S kept = f.Run(0.0f, bright, 1.0f, 1.0f);
    const Image48S estimate = f.Run(1.0f, bright, 1.0f, 1.0f);
    for (int i = 0; i < 12; ++i)
    {
        const FPixelClass48SRGB& k = kept.Pixels()[std::size_t(i)];
        const FPixelClass48SRGB& e = estimate.Pixels()[std::size_t(i)];
        EXPECT_GT(k.R, e.R);
        EXPECT_LT(k.R, 20000);
    }
}

// The log table and the final stage's tables of value scale `scale`.
struct FinalTableSet
{
    std::vector<float> logTbl, powTbl;
    std::vector<uint16_t> expTbl;
    FinalTables tables;
    explicit FinalTableSet(int scale)
        : logTbl(std::size_t(scale)), powTbl(uiNumPowTblEntries), expTbl(uiNumExpTblEntries)
    {
        FillLogTable(logTbl.data(), scale);
        FillFinalTables(powTbl.data(), expTbl.data(), scale);
        tables = FinalTables{logTbl.data(), powTbl.data(), expTbl.data()};
    }
};

TEST(RemoveNoiseFIRStages, SmoothingAndBlendingAtOnceEqualsBothInTurn)
{
    // The second steered pass blends each smoothed block straight into the
    // working image, with the probability smoothed down the same columns:
    // the pixels are those of smoothing both into images and running the
    // final stage over them, for widths that leave a short last block of
    // rows and for any band count.
    constexpr int kScale = 24000;
    const FinalTableSet tableSet(kScale);
    const FinalTables& tables = tableSet.tables;
    struct Case
    {
        int cols;
        int rows;
        unsigned int bands;
    };
    for (const Case& c : {Case{37, 29, 8}, Case{16, 5, 3}, Case{5, 40, 1}, Case{50, 18, 29}})
    {
        std::mt19937 random(unsigned(c.cols * 100 + c.rows));
        std::uniform_real_distribution<float> ratio(-0.3f, 0.3f), probability(0.0f, 1.1f);
        // The log ratio, the steering map and the probability smoothed
        // along the rows as the first steered pass and the probability's
        // first pass leave them: transposed. The second pass reads the
        // steering map in the working image's orientation.
        std::vector<FPixelClassFlt32RGB> source(std::size_t(c.cols) * c.rows);
        for (FPixelClassFlt32RGB& p : source)
            p = FPixelClassFlt32RGB{ratio(random), ratio(random), ratio(random)};
        std::vector<FPixelClassFlt32Mono> steering(source.size()), steeringImage(source.size()),
            probabilityRows(source.size()), blend(source.size());
        for (FPixelClassFlt32Mono& p : steering)
            p.V = probability(random);
        for (FPixelClassFlt32Mono& p : probabilityRows)
            p.V = probability(random);
        for (int x = 0; x < c.cols; ++x)
            for (int y = 0; y < c.rows; ++y)
                steeringImage[std::size_t(y) * c.cols + x] = steering[std::size_t(x) * c.rows + y];
        const RGBMap sourceMap(source.data(), c.rows, c.cols, 0);
        const MonoMap steeringMap(steering.data(), c.rows, c.cols, 0);
        const MonoMap steeringImageMap(steeringImage.data(), c.cols, c.rows, 0);
        const MonoMap probabilityRowsMap(probabilityRows.data(), c.rows, c.cols, 0);
        MonoMap blendMap(blend.data(), c.cols, c.rows, 0);
        const Scene scene(c.cols, c.rows, 5);
        Image48S reference(scene.reference);
        BindRange(reference.Pixmap(), kScale, 1);
        const float a = Decay(0.2f, unsigned(c.cols), unsigned(c.rows));
        const float a2 = Decay(0.1f, unsigned(c.cols), unsigned(c.rows));
        std::vector<float> weights(std::size_t(c.rows)), forward(weights.size()), backward(weights.size());
        MakeBook(weights.data(), unsigned(c.rows), a2, forward.data(), backward.data());

        Image48S inTurn(scene.working);
        BindRange(inTurn.Pixmap(), kScale, 1);
        std::vector<FPixelClassFlt32RGB> smoothed(source.size());
        RGBMap smoothedMap(smoothed.data(), c.cols, c.rows, 0);
        FIR_RGB(&sourceMap, &smoothedMap, &steeringMap, nullptr, a, c.bands);
        FIR_Mono_Prob1_PreComputedBookKeeping(&probabilityRowsMap, &blendMap, weights.data(), a2, c.bands);
        FinalStage(inTurn.Pixmap(), reference.Pixmap(), &smoothedMap, &blendMap, tables, 1.5f, 2.0f, 0,
                   unsigned(c.rows - 1));

        Image48S atOnce(scene.working);
        BindRange(atOnce.Pixmap(), kScale, 1);
        FIR_RGB_Final(&sourceMap, &steeringImageMap, a, atOnce.Pixmap(), reference.Pixmap(), &probabilityRowsMap,
                      weights.data(), a2, tables, 1.5f, 2.0f, c.bands);
        EXPECT_TRUE(SamePixels(atOnce.Pixels(), inTurn.Pixels())) << c.cols << " x " << c.rows;
        EXPECT_FALSE(SamePixels(atOnce.Pixels(), scene.working.Pixels())) << c.cols << " x " << c.rows;
    }
}

TEST(RemoveNoiseFIRStages, BookNormalisesThePlainFilter)
{
    // The weights make the two-sided filter an exact weighted mean: a
    // constant row stays constant, ends included.
    for (unsigned int n : {3u, 4u, 17u})
        for (float a : {0.0f, 0.3f, 0.9f, 1.0f})
        {
            std::vector<float> weights(n), f(n), b(n);
            MakeBook(weights.data(), n, a, f.data(), b.data());
            std::vector<FPixelClassFlt32RGB> row(n * 2, FPixelClassFlt32RGB{0.25f, -3.0f, 7.0f});
            std::vector<FPixelClassFlt32RGB> out(n * 2);
            RGBMap source(row.data(), int(n), 2, 0);
            RGBMap transposed(out.data(), 2, int(n), 0);
            FIR_RGB_Prob1(&source, &transposed, weights.data(), a, 2);
            for (const FPixelClassFlt32RGB& p : out)
            {
                ASSERT_NEAR(p.R, 0.25f, 1e-5) << n << " " << a;
                ASSERT_NEAR(p.G, -3.0f, 1e-4) << n << " " << a;
                ASSERT_NEAR(p.B, 7.0f, 1e-4) << n << " " << a;
            }
        }
}
// Runs `stage` with the AVX2 forms switched off and on (where the processor
// has them) and tells whether both left the same bytes in `out`.
template <class T, class Stage>
bool VectorFormAgrees(std::vector<T>& out, const Stage& stage)
{
    const bool before = FPixelProc2::SetAvx2KernelsAllowed(false);
    stage();
    const std::vector<T> scalar = out;
    FPixelProc2::SetAvx2KernelsAllowed(true);
    stage();
    FPixelProc2::SetAvx2KernelsAllowed(before);
    return std::memcmp(scalar.data(), out.data(), out.size() * sizeof(T)) == 0;
}

TEST(RemoveNoiseFIRStages, LocalMeansEdgeMapEqualsTheMapOfItsImage)
{
    // The local mean of the powered reference made section by section of
    // columns, each section's second pass and gradients taken from buffers
    // of the section alone: the map of the local mean's image, in both
    // forms, for one section and for several (a section narrower than
    // asked, a short last one, more sections asked than there are blocks of
    // 16 columns), on one band and on many. The reference and a working
    // image given to clamp, with values beyond both ends of the range, are
    // clamped as BindRange clamps them before the map reads them, with or
    // without the sweep ahead of the sections that clamps them row by row.
    constexpr int kScale = 24000;
    const FinalTableSet tableSet(kScale);
    struct Case
    {
        int cols;
        int rows;
    };
    for (const Case& c : {Case{3, 3}, Case{17, 5}, Case{45, 33}, Case{150, 21}, Case{19, 140}})
        for (unsigned int bands : {1u, 3u, 8u})
            for (unsigned int sections : {1u, 2u, 3u, 7u})
            {
                SCOPED_TRACE(testing::Message()
                             << c.cols << " x " << c.rows << ", " << bands << " bands, " << sections << " sections");
                const std::size_t count = std::size_t(c.cols) * c.rows;
                const Scene scene(c.cols, c.rows, unsigned(c.cols * 1000 + c.rows));
                Image48S reference(scene.reference);
                BindRange(reference.Pixmap(), kScale, 1);
                const PowerSource power{reference.Pixmap(), tableSet.tables.powTbl};
                const float a = Decay(0.02f, unsigned(c.cols), unsigned(c.rows));
                std::vector<float> rowWeights(std::size_t(c.cols)), columnWeights(std::size_t(c.rows)),
                    forward(std::size_t(std::max(c.cols, c.rows))), backward(forward.size());
                MakeBook(rowWeights.data(), unsigned(c.cols), a, forward.data(), backward.data());
                MakeBook(columnWeights.data(), unsigned(c.rows), a, forward.data(), backward.data());
                std::vector<FPixelClassFlt32RGB> halfDone(count), image(count);
                RGBMap halfDoneMap(halfDone.data(), c.rows, c.cols, 0);
                RGBMap imageMap(image.data(), c.cols, c.rows, 0);
                std::vector<ExpTblEntry> table(uiNumExpTblEntries);
                std::vector<FPixelClassFlt32Mono> expected(count), sectioned(count);
                MonoMap expectedMap(expected.data(), c.cols, c.rows, 0), sectionedMap(sectioned.data(), c.cols, c.rows, 0);
                FIR_RGB_Prob1(power, &halfDoneMap, rowWeights.data(), a, bands);
                FIR_RGB_Prob1(&halfDoneMap, &imageMap, columnWeights.data(), a, bands);
                MakeEdgeMap(&expectedMap, &imageMap, 1.0f, 5.0f, 0.55f, table.data(), bands);
                Image48S raw(scene.reference), rawWorking(scene.working);
                for (std::size_t i = 0; i < count; i += 7)
                {
                    raw.Pixels()[i] = Px(int16_t(-5 + int(i % 3)), 0, i % 2 == 0 ? 32767 : kScale);
                    rawWorking.Pixels()[i] = Px(kScale - 1 + int16_t(i % 3), -600, 1);
                }
                Image48S workingClamped(rawWorking);
                BindRange(workingClamped.Pixmap(), kScale, 1);
                Image48S referenceClamped(raw);
                BindRange(referenceClamped.Pixmap(), kScale, 1);
                const Image48S rawStart(raw), rawWorkingStart(rawWorking);
                const PowerSource rawPower{raw.Pixmap(), tableSet.tables.powTbl};
                FIR_RGB_Prob1(PowerSource{referenceClamped.Pixmap(), tableSet.tables.powTbl}, &halfDoneMap,
                              rowWeights.data(), a, bands);
                FIR_RGB_Prob1(&halfDoneMap, &imageMap, columnWeights.data(), a, bands);
                std::vector<FPixelClassFlt32Mono> expectedRaw(count);
                MonoMap expectedRawMap(expectedRaw.data(), c.cols, c.rows, 0);
                MakeEdgeMap(&expectedRawMap, &imageMap, 1.0f, 5.0f, 0.55f, table.data(), bands);
                EXPECT_TRUE(VectorFormAgrees(sectioned, [&] {
                    MakeLocalMeanEdgeMap(&sectionedMap, power, rowWeights.data(), columnWeights.data(), a, 1.0f, 5.0f,
                                         0.55f, table.data(), bands, sections);
                }));
                EXPECT_EQ(std::memcmp(sectioned.data(), expected.data(), count * sizeof(FPixelClassFlt32Mono)), 0);
                for (const float decay : {a, 0.0f})
                {
                    raw.Pixels() = rawStart.Pixels();
                    rawWorking.Pixels() = rawWorkingStart.Pixels();
                    MakeLocalMeanEdgeMap(&sectionedMap, rawPower, rowWeights.data(), columnWeights.data(), decay, 1.0f,
                                         5.0f, 0.55f, table.data(), bands, sections,
                                         BindImages{{rawWorking.Pixmap(), raw.Pixmap()}, kScale});
                    EXPECT_TRUE(SamePixels(raw.Pixels(), referenceClamped.Pixels())) << "decay " << decay;
                    EXPECT_TRUE(SamePixels(rawWorking.Pixels(), workingClamped.Pixels())) << "decay " << decay;
                    if (decay != 0.0f)
                    {
                        EXPECT_EQ(
                            std::memcmp(sectioned.data(), expectedRaw.data(), count * sizeof(FPixelClassFlt32Mono)), 0);
                    }
                }
            }
}

TEST(RemoveNoiseFIRStages, LocalMeanGradientsLookedUpAsTheLargerMapGiveTheSteeringMap)
{
    // The local mean's map left as gradients with their probability table,
    // looked up as the powered reference's map takes the larger of both:
    // the steering map that the local mean's probability map gives, in both
    // forms, for rows shorter and longer than eight pixels and a short last
    // eight. Gradients that are NaN, infinite, negative or beyond the table
    // are looked up as the probability map looks them up.
    constexpr int kScale = 24000;
    const FinalTableSet tableSet(kScale);
    struct Case
    {
        int cols;
        int rows;
    };
    for (const Case& c : {Case{5, 4}, Case{45, 33}, Case{150, 21}})
    {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
        const std::size_t count = std::size_t(c.cols) * c.rows;
        const Scene scene(c.cols, c.rows, unsigned(c.cols * 31 + c.rows));
        Image48S reference(scene.reference);
        BindRange(reference.Pixmap(), kScale, 1);
        const PowerSource power{reference.Pixmap(), tableSet.tables.powTbl};
        const float a = Decay(0.02f, unsigned(c.cols), unsigned(c.rows));
        std::vector<float> rowWeights(std::size_t(c.cols)), columnWeights(std::size_t(c.rows)),
            forward(std::size_t(std::max(c.cols, c.rows))), backward(forward.size());
        MakeBook(rowWeights.data(), unsigned(c.cols), a, forward.data(), backward.data());
        MakeBook(columnWeights.data(), unsigned(c.rows), a, forward.data(), backward.data());
        std::vector<ExpTblEntry> meanTable(uiNumExpTblEntries), gradientTable(uiNumExpTblEntries),
            table(uiNumExpTblEntries);
        std::vector<FPixelClassFlt32Mono> probabilities(count), gradients(count), expected(count), steering(count);
        MonoMap probabilitiesMap(probabilities.data(), c.cols, c.rows, 0);
        MonoMap gradientsMap(gradients.data(), c.cols, c.rows, 0);
        MonoMap expectedMap(expected.data(), c.cols, c.rows, 0), steeringMap(steering.data(), c.cols, c.rows, 0);
        MakeLocalMeanEdgeMap(&probabilitiesMap, power, rowWeights.data(), columnWeights.data(), a, 1.0f, 7.0f, 0.55f,
                             meanTable.data(), 3, 2);
        MakeLocalMeanEdgeMap(&gradientsMap, power, rowWeights.data(), columnWeights.data(), a, 1.0f, 7.0f, 0.55f,
                             gradientTable.data(), 3, 2, BindImages{}, true);
        EXPECT_NE(std::memcmp(gradients.data(), probabilities.data(), count * sizeof(FPixelClassFlt32Mono)), 0);
        EXPECT_EQ(std::memcmp(gradientTable.data(), meanTable.data(), meanTable.size() * sizeof(ExpTblEntry)), 0);
        MakeEdgeMap(&expectedMap, power, 1.0f, 5.0f, 0.55f, table.data(), 3, &probabilitiesMap);
        EXPECT_TRUE(VectorFormAgrees(steering, [&] {
            MakeEdgeMap(&steeringMap, power, 1.0f, 5.0f, 0.55f, table.data(), 3, &gradientsMap, gradientTable.data());
        }));
        EXPECT_EQ(std::memcmp(steering.data(), expected.data(), count * sizeof(FPixelClassFlt32Mono)), 0);

        const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0f,
                             1e30f, 0.0f};
        for (std::size_t i = 0; i < count; i += 3)
            gradients[i].V = odd[(i / 3) % std::size(odd)];
        EXPECT_TRUE(VectorFormAgrees(steering, [&] {
            MakeEdgeMap(&steeringMap, power, 1.0f, 5.0f, 0.55f, table.data(), 3, &gradientsMap, gradientTable.data());
        })) << "odd gradients";
    }
}

TEST(RemoveNoiseFIRStages, SectionsOfTheSteeredPassesEqualWholeRows)
{
    // Both steered passes of the log ratio, the probability's passes and
    // the blend made section by section of columns, each section starting
    // from the sums its rows carry in from both sides: the pixels of the
    // first passes over whole rows into transposed images and the second
    // pass and blend over them, in both forms, for decays of both filters
    // from negligible to strong and section counts from one to more than
    // the image has blocks of 16 columns.
    constexpr int kScale = 24000;
    const FinalTableSet tableSet(kScale);
    const FinalTables& tables = tableSet.tables;
    struct Case
    {
        int cols;
        int rows;
        unsigned int bands;
    };
    for (const Case& c : {Case{3, 4, 1}, Case{37, 29, 8}, Case{64, 9, 3}, Case{150, 21, 29}})
        for (const float p : {1e-12f, 0.05f, 0.5f})
            for (const float p2 : {1e-12f, 0.1f})
                for (unsigned int sections : {1u, 2u, 3u, 4u, 11u})
                {
                    SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows << ", p " << p << ", p2 " << p2
                                                    << ", " << sections << " sections");
                    const std::size_t count = std::size_t(c.cols) * c.rows;
                    std::mt19937 random(unsigned(c.cols * 100 + c.rows));
                    std::uniform_real_distribution<float> probability(0.0f, 1.1f);
                    std::vector<FPixelClassFlt32Mono> steering(count), probabilityRows(count);
                    for (FPixelClassFlt32Mono& v : steering)
                        v.V = probability(random);
                    const MonoMap steeringMap(steering.data(), c.cols, c.rows, 0);
                    MonoMap probabilityRowsMap(probabilityRows.data(), c.rows, c.cols, 0);
                    const Scene scene(c.cols, c.rows, 21);
                    Image48S reference(scene.reference);
                    BindRange(reference.Pixmap(), kScale, 1);
                    const float a = Decay(p, unsigned(c.cols), unsigned(c.rows));
                    const float a2 = Decay(p2, unsigned(c.cols), unsigned(c.rows));
                    std::vector<float> rowWeights(std::size_t(c.cols)), weights(std::size_t(c.rows)),
                        forward(std::size_t(std::max(c.cols, c.rows))), backward(forward.size());
                    MakeBook(rowWeights.data(), unsigned(c.cols), a2, forward.data(), backward.data());
                    MakeBook(weights.data(), unsigned(c.rows), a2, forward.data(), backward.data());
                    FIR_Mono_Prob1_PreComputedBookKeeping(&steeringMap, &probabilityRowsMap, rowWeights.data(), a2,
                                                          c.bands);

                    Image48S whole(scene.working);
                    BindRange(whole.Pixmap(), kScale, 1);
                    std::vector<FPixelClassFlt32RGB> smoothed(count);
                    RGBMap smoothedMap(smoothed.data(), c.rows, c.cols, 0);
                    FIR_RGB(LogRatioSource{whole.Pixmap(), reference.Pixmap(), tables.logTbl}, &smoothedMap,
                            &steeringMap, nullptr, a, c.bands);
                    FIR_RGB_Final(&smoothedMap, &steeringMap, a, whole.Pixmap(), reference.Pixmap(),
                                  &probabilityRowsMap, weights.data(), a2, tables, 1.5f, 2.0f, c.bands);

                    Image48S start(scene.working);
                    BindRange(start.Pixmap(), kScale, 1);
                    Image48S sectioned(start);
                    EXPECT_TRUE(VectorFormAgrees(sectioned.Pixels(), [&] {
                        sectioned.Pixels() = start.Pixels();
                        FIR_RGB_Final(sectioned.Pixmap(), reference.Pixmap(), &steeringMap, a, a2, rowWeights.data(),
                                      weights.data(), tables, 1.5f, 2.0f, c.bands, sections);
                    }));
                    EXPECT_TRUE(SamePixels(sectioned.Pixels(), whole.Pixels()));
                    EXPECT_FALSE(SamePixels(sectioned.Pixels(), start.Pixels()));
                }
}

TEST(RemoveNoiseFIRStages, VectorFormsGiveTheScalarResultStageByStage)
{
    // Each pass on its own, bit for bit, over shapes that leave a short last
    // block of rows, rows longer than a gather tile, and the smallest image.
    constexpr int kScale = 24000;
    const FinalTableSet tableSet(kScale);
    const FinalTables& tables = tableSet.tables;
    struct Case
    {
        int cols;
        int rows;
    };
    for (const Case& c : {Case{3, 3}, Case{45, 33}, Case{150, 21}, Case{19, 140}})
    {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
        const std::size_t count = std::size_t(c.cols) * c.rows;
        std::mt19937 random(unsigned(c.cols * 1000 + c.rows));
        std::uniform_real_distribution<float> value(-0.4f, 1.3f), probability(0.0f, 1.1f);
        std::vector<FPixelClassFlt32RGB> rgb(count);
        for (FPixelClassFlt32RGB& p : rgb)
            p = FPixelClassFlt32RGB{value(random), value(random), value(random)};
        std::vector<FPixelClassFlt32Mono> mono(count), steering(count), blend(count);
        for (auto* map : {&mono, &steering, &blend})
            for (FPixelClassFlt32Mono& p : *map)
                p.V = probability(random);
        const RGBMap rgbMap(rgb.data(), c.cols, c.rows, 0);
        std::vector<FPixelClassFlt32RGB> odd(rgb);
        odd[count / 2].G = std::numeric_limits<float>::quiet_NaN();
        odd[count / 3].B = std::numeric_limits<float>::infinity();
        const RGBMap oddMap(odd.data(), c.cols, c.rows, 0);
        const MonoMap monoMap(mono.data(), c.cols, c.rows, 0);
        const MonoMap steeringMap(steering.data(), c.cols, c.rows, 0);
        const MonoMap blendMap(blend.data(), c.cols, c.rows, 0);
        const Scene scene(c.cols, c.rows, 9);
        Image48S working(scene.working), reference(scene.reference);
        BindRange(working.Pixmap(), kScale, 1);
        BindRange(reference.Pixmap(), kScale, 1);
        const float a = Decay(0.05f, unsigned(c.cols), unsigned(c.rows));
        std::vector<float> weights(std::size_t(c.cols)), forward(weights.size()), backward(weights.size());
        MakeBook(weights.data(), unsigned(c.cols), a, forward.data(), backward.data());

        // The edge maps: gradients, their sums and the probability look-up,
        // with and without a map whose larger values win; a NaN and an
        // infinity among the values give look-ups beyond the table.
        std::vector<ExpTblEntry> table(uiNumExpTblEntries);
        std::vector<FPixelClassFlt32Mono> edges(count);
        MonoMap edgesMap(edges.data(), c.cols, c.rows, 0);
        for (const RGBMap* source : {&rgbMap, &oddMap})
            for (const MonoMap* larger : {static_cast<const MonoMap*>(nullptr), &monoMap})
                EXPECT_TRUE(VectorFormAgrees(edges, [&] {
                    MakeEdgeMap(&edgesMap, source, 1.0f, 5.0f, 0.55f, table.data(), 3, larger);
                })) << "edge map" << (source == &oddMap ? " of odd values" : "") << (larger ? ", larger" : "");

        // The powered reference's map, its rows powered as the gradient
        // reads them: the map of the powered image, and the same in both
        // forms.
        const PowerSource power{reference.Pixmap(), tables.powTbl};
        {
            std::vector<FPixelClassFlt32RGB> powered(count);
            for (std::size_t i = 0; i < count; ++i)
            {
                const FPixelClass48SRGB& p = reference.Pixels()[i];
                powered[i] = FPixelClassFlt32RGB{tables.powTbl[p.R], tables.powTbl[p.G], tables.powTbl[p.B]};
            }
            const RGBMap poweredMap(powered.data(), c.cols, c.rows, 0);
            std::vector<FPixelClassFlt32Mono> ofImage(count);
            MonoMap ofImageMap(ofImage.data(), c.cols, c.rows, 0);
            MakeEdgeMap(&ofImageMap, &poweredMap, 1.0f, 5.0f, 0.55f, table.data(), 3, &monoMap);
            EXPECT_TRUE(VectorFormAgrees(edges, [&] {
                MakeEdgeMap(&edgesMap, power, 1.0f, 5.0f, 0.55f, table.data(), 3, &monoMap);
            })) << "edge map of the powered reference";
            EXPECT_EQ(std::memcmp(edges.data(), ofImage.data(), count * sizeof(FPixelClassFlt32Mono)), 0)
                << "edge map of the powered reference against its image";
        }

        std::vector<FPixelClassFlt32RGB> rgbOut(count);
        RGBMap rgbOutMap(rgbOut.data(), c.rows, c.cols, 0);
        EXPECT_TRUE(VectorFormAgrees(rgbOut, [&] { FIR_RGB_Prob1(&rgbMap, &rgbOutMap, weights.data(), a, 3); }))
            << "plain RGB";
        EXPECT_TRUE(VectorFormAgrees(rgbOut, [&] { FIR_RGB_Prob1(power, &rgbOutMap, weights.data(), a, 3); }))
            << "plain powered reference";
        std::vector<FPixelClassFlt32Mono> monoOut(count);
        MonoMap monoOutMap(monoOut.data(), c.rows, c.cols, 0);
        EXPECT_TRUE(VectorFormAgrees(monoOut, [&] {
            FIR_Mono_Prob1_PreComputedBookKeeping(&monoMap, &monoOutMap, weights.data(), a, 3);
        })) << "plain mono";
        EXPECT_TRUE(VectorFormAgrees(rgbOut, [&] { FIR_RGB(&rgbMap, &rgbOutMap, &steeringMap, &monoOutMap, a, 3); }))
            << "steered";
        const LogRatioSource ratio{working.Pixmap(), reference.Pixmap(), tables.logTbl};
        EXPECT_TRUE(VectorFormAgrees(rgbOut, [&] { FIR_RGB(ratio, &rgbOutMap, &steeringMap, nullptr, a, 3); }))
            << "steered log ratio";
        // The blend reads the transposed log ratio and probability and the
        // steering map as it stands. It blends eight pixels of a row at once
        // where their values fit its 32-bit lanes and pixel by pixel where
        // they do not: a weight beyond 2^31 (a probability far below 0, or a
        // second gain that leaves Gq beyond 32 bits), a NaN; and at the
        // probability limits. With a decay of 0 the probability's plain pass
        // leaves them as they are.
        const MonoMap transposedBlend(blend.data(), c.rows, c.cols, 0);
        const float specials[] = {std::numeric_limits<float>::quiet_NaN(), -1e6f, 1.0f,
                                  std::nextafter(1.0f, 2.0f), -1e-3f, 0.0f};
        for (std::size_t i = 0; i < count; i += 37)
            blend[i].V = specials[(i / 37) % std::size(specials)];
        std::vector<float> columnWeights(std::size_t(c.rows)), columnForward(columnWeights.size()),
            columnBackward(columnWeights.size());
        std::vector<FPixelClass48SRGB>& blended = working.Pixels();
        // Pixels at the ends of their 16-bit range, which the filter's
        // clamp never leaves, take the largest sums the lanes see.
        for (std::size_t i = 5; i < count; i += 29)
            blended[i] = Px(-32768, 32767, i % 2 == 0 ? 32767 : -32768);
        const std::vector<FPixelClass48SRGB> start = blended;
        struct Gains
        {
            float g1, g2;
        };
        for (const float a2 : {0.0f, Decay(0.05f, unsigned(c.cols), unsigned(c.rows))})
        {
            MakeBook(columnWeights.data(), unsigned(c.rows), a2, columnForward.data(), columnBackward.data());
            for (const Gains g : {Gains{1.5f, 2.0f}, Gains{7.0f, 0.6f}, Gains{-2.0f, 1.0f}, Gains{3.0f, 2e5f}})
                EXPECT_TRUE(VectorFormAgrees(blended, [&] {
                    blended = start;
                    FIR_RGB_Final(&rgbOutMap, &steeringMap, a, working.Pixmap(), reference.Pixmap(), &transposedBlend,
                                  columnWeights.data(), a2, tables, g.g1, g.g2, 3);
                })) << "steered and blended, gains " << g.g1 << ", " << g.g2 << ", probability decay " << a2;
        }
    }
}
} // namespace RemoveNoiseFIRTests
