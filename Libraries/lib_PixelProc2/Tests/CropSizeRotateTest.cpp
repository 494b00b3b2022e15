// Crop, resample and right-angle rotation: the kernels' check values, the
// copy paths of every rotation, the sampling positions and edge handling of
// the resampling paths, the table, green boost and luminance of the colour
// pass, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CropSizeRotate.h"
#include "FExceptionPixelProc2.h"
#include "PixelSimd.h"
#include "Support/TestImages.h"

namespace
{
using namespace FPixelProc2;

using RGBImage = lvtest::TestImage<FPixelClass48SRGB>;
using MonoImage = lvtest::TestImage<FPixelClass16SMono>;

// A table that returns its index.
struct IdentityLUT
{
    IdentityLUT() : lut(65536)
    {
        for (int i = 0; i < 65536; ++i)
            lut.m_pData[i] = static_cast<short>(i);
    }
    FLUTTemplate<short> lut;
};

// A source whose every pixel differs from the others.
RGBImage Distinct(int cols, int rows)
{
    RGBImage image(cols, rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            image.At(x, y) = FPixelClass48SRGB{int16_t(100 * y + x), int16_t(2000 + 100 * y + x), int16_t(-x - y)};
    return image;
}

struct Outputs
{
    Outputs(int cols, int rows) : rgb(cols, rows), luma(cols, rows) {}
    RGBImage rgb;
    MonoImage luma;
};

double More(const RGBImage& src, FRect rcSource, FSize szOutput, FRect rcOutput, unsigned int rotation, Outputs& out,
            const FLUTTemplate<short>& lut, double greenWeight = 0.0, FSize reference = {100, 0})
{
    return CropSizeRotateMore(src.Pixmap(), rcSource, reference, szOutput, rcOutput, rotation, &lut, out.rgb.Pixmap(),
                              out.luma.Pixmap(), greenWeight, 200, -120);
}

TEST(InterpKernelTest, CheckValues)
{
    const auto square = MakeInterpKernelSquare(0.5, 0.5);
    const int expected[16] = {4035, 7796, 4394, 101, 7796, 13499, 8356, 819, 4394, 8356, 4773, 149, 101, 819, 149, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(square[i], expected[i], 1) << i;

    const auto nonSquare = MakeInterpKernelNonSquare(0.5, 0.25);
    const int expectedNonSquare[16] = {4232, 8299, 4611, 177,  5093, 9989, 5550, 214,
                                       4328, 8488, 4716, 182, 2359, 4627, 2571, 99};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(nonSquare[i], expectedNonSquare[i], 1) << i;

    const auto sharp = MakeInterpKernelSquare(2.0, 2.0);
    const int expectedSharp[4] = {-4408, 3997, -4381, -6};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(sharp[i], expectedSharp[i], 1) << i;
}

TEST(InterpKernelTest, EveryPhaseSumsToOneAndMirrorsItsOpposite)
{
    for (const auto& kernel : {MakeInterpKernelSquare(0.5, 0.5), MakeInterpKernelSquare(1.7, 1.6),
                               MakeInterpKernelNonSquare(0.3, 1.4), MakeInterpKernelNonSquare(2.0, 0.5)})
    {
        for (int a = 0; a < 16; ++a)
            for (int b = 0; b < 16; ++b)
            {
                const int* w = &kernel[(a * 16 + b) * 16];
                int sum = 0;
                for (int i = 0; i < 16; ++i)
                    sum += w[i];
                ASSERT_NEAR(sum, 65536, 16) << a << " " << b;  // each weight rounded toward zero
                // Phase (15 − a, 15 − b) is the same kernel turned by 180 degrees.
                const int* m = &kernel[((15 - a) * 16 + (15 - b)) * 16];
                for (int i = 0; i < 16; ++i)
                    ASSERT_NEAR(w[i], m[15 - i], 1) << a << " " << b << " " << i;
            }
    }
}

TEST(CropSizeRotateTest, SameSizeCopiesEveryRotation)
{
    const RGBImage src = Distinct(9, 7);
    const FRect rc{2, 1, 7, 5};  // 5 × 4
    const IdentityLUT id;
    // Where output pixel (i, j) comes from, for each rotation.
    const struct
    {
        unsigned int rotation;
        FSize size;
        int (*sx)(int i, int j);
        int (*sy)(int i, int j);
    } cases[] = {
        {0, {5, 4}, [](int i, int) { return 2 + i; }, [](int, int j) { return 1 + j; }},
        {90, {4, 5}, [](int, int j) { return 2 + j; }, [](int i, int) { return 4 - i; }},
        {180, {5, 4}, [](int i, int) { return 6 - i; }, [](int, int j) { return 4 - j; }},
        {270, {4, 5}, [](int, int j) { return 6 - j; }, [](int i, int) { return 1 + i; }},
        {450, {4, 5}, [](int, int j) { return 2 + j; }, [](int i, int) { return 4 - i; }},
    };
    for (const auto& c : cases)
    {
        Outputs out(c.size.m_h, c.size.m_v);
        EXPECT_EQ(More(src, rc, c.size, {0, 0, c.size.m_h, c.size.m_v}, c.rotation, out, id.lut), 1.0);
        MonoImage mono(c.size.m_h, c.size.m_v);
        MonoImage monoSrc(9, 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                monoSrc.At(x, y).V = int16_t(100 * y + x);
        CropSizeRotateMono(monoSrc.Pixmap(), rc, {1, 1}, c.size, {0, 0, c.size.m_h, c.size.m_v}, c.rotation,
                           mono.Pixmap());
        for (int j = 0; j < c.size.m_v; ++j)
            for (int i = 0; i < c.size.m_h; ++i)
            {
                const FPixelClass48SRGB& s = src.Row(c.sy(i, j))[c.sx(i, j)];
                const FPixelClass48SRGB& o = out.rgb.At(i, j);
                ASSERT_EQ(o.R, s.R) << c.rotation << " " << i << " " << j;
                ASSERT_EQ(o.G, s.G);
                ASSERT_EQ(o.B, s.B);
                ASSERT_EQ(mono.At(i, j).V, 100 * c.sy(i, j) + c.sx(i, j)) << c.rotation;
            }
    }
}

TEST(CropSizeRotateTest, OutputRectangleSelectsPartOfTheTurnedWhole)
{
    const RGBImage src = Distinct(6, 5);
    const IdentityLUT id;
    Outputs whole(5, 6), part(2, 3);
    More(src, {0, 0, 6, 5}, {5, 6}, {0, 0, 5, 6}, 90, whole, id.lut);
    More(src, {0, 0, 6, 5}, {5, 6}, {2, 1, 4, 4}, 90, part, id.lut);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(part.rgb.At(i, j).R, whole.rgb.At(i + 2, j + 1).R) << i << " " << j;
}

TEST(CropSizeRotateTest, TableGreenBoostAndLuminance)
{
    RGBImage src(4, 1);
    src.At(0, 0) = {100, 500, 100};   // green above both: boosted
    src.At(1, 0) = {600, 500, 100};   // green below red: not boosted
    src.At(2, 0) = {100, 1500, 200};  // differences beyond the table's end
    src.At(3, 0) = {-50, -20, -90};   // negative values read the table's upper half
    FLUTTemplate<short> half(65536);
    for (int i = 0; i < 65536; ++i)
        half.m_pData[i] = static_cast<short>(static_cast<short>(i) / 2);

    // The boost as its formula gives it, for a limit of 200.
    const auto step = [](int d) -> float {
        if (d < 0)
            return 0.0f;
        return static_cast<float>((std::tanh(std::min(d, 999) / 40.0 - 4.0) + 1.0) * 100);
    };
    for (double weight : {0.0, 0.001, 0.01})
    {
        Outputs out(4, 1);
        More(src, {0, 0, 4, 1}, {4, 1}, {0, 0, 4, 1}, 0, out, half, weight);
        for (int x = 0; x < 4; ++x)
        {
            const FPixelClass48SRGB& s = src.At(x, 0);
            const int r = s.R / 2, g = s.G / 2, b = s.B / 2;
            const int boost = int(std::trunc(step(g - r) * step(g - b))) * int(std::trunc(weight * 16384)) >> 14;
            EXPECT_EQ(out.rgb.At(x, 0).R, r);
            EXPECT_EQ(out.rgb.At(x, 0).G, g + boost) << weight << " " << x;
            EXPECT_EQ(out.rgb.At(x, 0).B, b);
            if (weight == 0.0 || x == 1 || x == 3)
            {
                EXPECT_EQ(out.rgb.At(x, 0).G, g);
            }
            else
            {
                EXPECT_GT(out.rgb.At(x, 0).G, g);
            }
            const int luminance = (5734 * s.R + 9011 * s.G + 1638 * s.B + 8192) >> 14;
            EXPECT_EQ(out.luma.At(x, 0).V, static_cast<short>(luminance) / 2) << x;
        }
    }
    // 0.001 is 16 in Q14; differences of 200 give (tanh(1) + 1) × 100 each,
    // so the first pixel gains trunc(176.159²) × 16 >> 14 = 30.
    Outputs out(4, 1);
    More(src, {0, 0, 4, 1}, {4, 1}, {0, 0, 4, 1}, 0, out, half, 0.001);
    EXPECT_EQ(out.rgb.At(0, 0).G, 250 + 30);
}

TEST(CropSizeRotateTest, VectorFormOfTheColourCopyGivesTheScalarResult)
{
    // An unmirrored copy runs eight pixels at a time where the processor has
    // AVX2: the same pixels as one by one over the whole 16-bit range, for
    // rows with and without a tail, with green weights from none to one
    // whose products leave 32 bits, a green limit whose table products do
    // not fit 32 bits (pixel by pixel), and a mirrored row (pixel by pixel).
    // Through a table that keeps the values, whole eights with no green
    // above both others (which skip the boost) and eights with one, and
    // green above both by 0 to 301, around the least difference that the
    // engine's weight and limit boost, for weights and limits of either
    // sign.
    FLUTTemplate<short> lut(65536), same(65536);
    for (int i = 0; i < 65536; ++i)
    {
        lut.m_pData[i] = static_cast<short>((i * 37) % 65536 - 32768);
        same.m_pData[i] = static_cast<short>(i);
    }
    struct Case
    {
        int cols;
        double weight;
        int greenLimit;
        unsigned int rotation;
        bool keep;
        bool small = false;  // green above both others by 0 to 301
    };
    for (const Case c : {Case{3, 0.5, 200, 0, false}, Case{8, 0.0, 200, 0, false}, Case{21, 0.01, 200, 0, false},
                         Case{37, 1.0, 30000, 0, false}, Case{37, 90000.0, 30000, 0, false},
                         Case{29, 0.3, 40000, 0, false}, Case{29, 0.3, 200, 180, false}, Case{40, 0.3, 200, 0, true},
                         Case{2413, 0.001, 200, 0, true, true}, Case{2413, 0.004, 200, 0, true, true},
                         Case{2413, -0.01, 200, 0, true, true}, Case{2413, 0.001, -200, 0, true, true}})
    {
        SCOPED_TRACE(testing::Message() << c.cols << " columns, weight " << c.weight << ", limit " << c.greenLimit
                                        << ", rotation " << c.rotation << (c.keep ? ", values kept" : "")
                                        << (c.small ? ", small differences" : ""));
        std::mt19937 random(unsigned(c.cols));
        std::uniform_int_distribution<int> any(-32768, 32767);
        RGBImage src(c.cols, 2);
        for (FPixelClass48SRGB& p : src.Pixels())
            p = FPixelClass48SRGB{int16_t(any(random)), int16_t(any(random)), int16_t(any(random))};
        if (c.small)
            for (std::size_t i = 0; i < src.Pixels().size(); ++i)
            {
                // The same difference across each eight.
                const int d = int(i % std::size_t(c.cols)) / 8;
                src.Pixels()[i] = FPixelClass48SRGB{int16_t(1000 + d % 5), int16_t(1300), int16_t(1300 - d)};
            }
        else if (c.keep)
            // Green below red or blue everywhere but at one pixel of the
            // second eight of each row.
            for (std::size_t i = 0; i < src.Pixels().size(); ++i)
            {
                FPixelClass48SRGB& p = src.Pixels()[i];
                p.G = int16_t(std::min<int>(p.R, p.B) / 2 - 16000);
                if (i % std::size_t(c.cols) == 11)
                    p = FPixelClass48SRGB{1000, 1500, 1200};
            }
        else
            // A quarter of the pixels green above both others.
            for (std::size_t i = 0; i < src.Pixels().size(); i += 4)
                src.Pixels()[i].G = int16_t(std::max(src.Pixels()[i].R, src.Pixels()[i].B) / 2 + 16000);
        const auto run = [&](Outputs& out) {
            CropSizeRotateMore(src.Pixmap(), {0, 0, c.cols, 2}, {100, 0}, {c.cols, 2}, {0, 0, c.cols, 2}, c.rotation,
                               c.keep ? &same : &lut, out.rgb.Pixmap(), out.luma.Pixmap(), c.weight, c.greenLimit,
                               -120);
        };
        Outputs scalar(c.cols, 2), vector(c.cols, 2);
        const bool allowed = SetAvx2KernelsAllowed(false);
        run(scalar);
        SetAvx2KernelsAllowed(true);
        run(vector);
        SetAvx2KernelsAllowed(allowed);
        for (std::size_t i = 0; i < scalar.rgb.Pixels().size(); ++i)
        {
            ASSERT_EQ(vector.rgb.Pixels()[i].R, scalar.rgb.Pixels()[i].R) << i;
            ASSERT_EQ(vector.rgb.Pixels()[i].G, scalar.rgb.Pixels()[i].G) << i;
            ASSERT_EQ(vector.rgb.Pixels()[i].B, scalar.rgb.Pixels()[i].B) << i;
            ASSERT_EQ(vector.luma.Pixels()[i].V, scalar.luma.Pixels()[i].V) << i;
        }
    }
}

TEST(CropSizeRotateTest, HalvingSamplesEverySecondPixelFromTheHalfPixel)
{
    // 101 columns from L = 3 into 50: x = 3 + 0.5 + 2X. A ramp of 64 per
    // column shows the position; the kernel's phase 8 sits 1/32 to the right
    // of the half pixel.
    RGBImage src(110, 20);
    MonoImage mono(110, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 110; ++x)
        {
            src.At(x, y) = FPixelClass48SRGB{int16_t(64 * x), int16_t(64 * x), int16_t(64 * x)};
            mono.At(x, y).V = int16_t(64 * x);
        }
    const IdentityLUT id;
    const FRect rc{3, 5, 104, 14};
    Outputs out(50, 4);
    const double scale = More(src, rc, {50, 4}, {0, 0, 50, 4}, 0, out, id.lut, 0.0, {200, 0});
    EXPECT_DOUBLE_EQ(scale, 0.25);
    MonoImage monoOut(50, 4);
    CropSizeRotateMono(mono.Pixmap(), rc, {200, 0}, {50, 4}, {0, 0, 50, 4}, 0, monoOut.Pixmap());
    // Column 0's taps reach column 2, left of the region: they read column 3
    // instead (see the edge test below), so the ramp holds from column 1.
    for (int Y = 0; Y < 4; ++Y)
        for (int X = 1; X < 50; ++X)
        {
            const double expected = 64 * (3 + 0.5 + 1.0 / 32 + 2 * X);
            EXPECT_NEAR(out.rgb.At(X, Y).R, expected, 2) << X;
            EXPECT_NEAR(monoOut.At(X, Y).V, expected, 2) << X;
        }
}

// A resampled region reads nothing outside itself: taps beyond its edge read
// the edge pixel. The sensor's dark margins around the active area never
// darken the picture's edges, and a region filling the whole pixmap needs
// no pixel beyond it.
TEST(CropSizeRotateTest, ResampledEdgesRepeatTheRegionsEdgePixels)
{
    const IdentityLUT id;
    // A flat region of 1000 inside dark margins of 0 (or the whole pixmap):
    // every output pixel is 1000, at every rotation and size.
    struct Case
    {
        const char* name;
        FRect region;
        FSize size;
    } cases[] = {
        {"inside margins, halved", {4, 3, 24, 19}, {10, 8}},
        {"inside margins, shrunk a little", {4, 3, 24, 19}, {17, 13}},
        {"inside margins, enlarged", {4, 3, 24, 19}, {45, 37}},
        {"whole pixmap, shrunk", {0, 0, 28, 22}, {13, 13}},
        {"whole pixmap, enlarged", {0, 0, 28, 22}, {60, 50}},
    };
    RGBImage src(28, 22);
    MonoImage mono(28, 22);
    for (const Case& c : cases)
        for (unsigned int rotation : {0u, 90u, 180u, 270u})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(rotation));
            for (int y = 0; y < 22; ++y)
                for (int x = 0; x < 28; ++x)
                {
                    const bool inside = x >= c.region.left && x < c.region.right && y >= c.region.top &&
                                        y < c.region.bottom;
                    src.At(x, y) = inside ? FPixelClass48SRGB{1000, 1000, 1000} : FPixelClass48SRGB{0, 0, 0};
                    mono.At(x, y).V = inside ? 1000 : 0;
                }
            const bool turned = rotation == 90 || rotation == 270;
            const FSize size = turned ? FSize{c.size.m_v, c.size.m_h} : c.size;
            Outputs out(size.m_h, size.m_v);
            MonoImage monoOut(size.m_h, size.m_v);
            More(src, c.region, size, {0, 0, size.m_h, size.m_v}, rotation, out, id.lut);
            CropSizeRotateMono(mono.Pixmap(), c.region, {}, size, {0, 0, size.m_h, size.m_v}, rotation,
                               monoOut.Pixmap());
            int wrong = 0;
            for (int j = 0; j < size.m_v; ++j)
                for (int i = 0; i < size.m_h; ++i)
                {
                    const FPixelClass48SRGB& o = out.rgb.At(i, j);
                    const bool flat = std::abs(o.R - 1000) <= 1 && std::abs(o.G - 1000) <= 1 &&
                                      std::abs(o.B - 1000) <= 1 && std::abs(monoOut.At(i, j).V - 1000) <= 1;
                    if (!flat && ++wrong <= 3)
                        ADD_FAILURE() << i << ", " << j << ": " << o.R << " " << o.G << " " << o.B << " / "
                                      << monoOut.At(i, j).V;
                }
        }

    // Any region: each output pixel is the kernel over the region alone (cut
    // out as an image of its own, whose edge pixels the taps repeat), whatever
    // lies around it.
    RGBImage ramp(26, 20);
    MonoImage rampMono(26, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 26; ++x)
        {
            const int16_t v = int16_t(x * 97 + y * 31 + (x * y) % 7 * 50);
            ramp.At(x, y) = FPixelClass48SRGB{v, int16_t(v / 2), int16_t(-v)};
            rampMono.At(x, y).V = v;
        }
    const FRect region{5, 4, 21, 17};
    MonoImage cut(16, 13);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 16; ++x)
            cut.At(x, y) = rampMono.At(x + 5, y + 4);
    for (unsigned int rotation : {0u, 90u})
    {
        SCOPED_TRACE(rotation);
        const FSize size = rotation == 0 ? FSize{9, 7} : FSize{7, 9};
        Outputs out(size.m_h, size.m_v);
        MonoImage monoOut(size.m_h, size.m_v);
        More(ramp, region, size, {0, 0, size.m_h, size.m_v}, rotation, out, id.lut);
        CropSizeRotateMono(rampMono.Pixmap(), region, {}, size, {0, 0, size.m_h, size.m_v}, rotation,
                           monoOut.Pixmap());
        const auto kernel = MakeInterpKernelSquare(9.0 / 15, 7.0 / 12);
        const int64_t xs = int64_t(65536.0 * (1.0 / (9.0 / 15)));
        const int64_t ys = int64_t(65536.0 * (1.0 / (7.0 / 12)));
        for (int j = 0; j < size.m_v; ++j)
            for (int i = 0; i < size.m_h; ++i)
            {
                // Positions in the cut-out image's own coordinates.
                const int64_t x = rotation == 0 ? 0x8000 + xs * i : 0x8000 + xs * j;
                const int64_t y = rotation == 0 ? 0x8000 + ys * j : (int64_t(12) << 16) - 0x8000 - ys * i;
                int expected = 0;
                GetInterpolatedMono(cut.Pixmap(), expected, int(x >> 12), int(y >> 12), kernel.get());
                EXPECT_EQ(monoOut.At(i, j).V, expected) << i << ", " << j;
                EXPECT_EQ(out.rgb.At(i, j).R, expected) << i << ", " << j;
            }
    }
}

TEST(CropSizeRotateTest, UnitScalesCopyOnlyInTheColourPass)
{
    // 7 × 6 into 6 × 5: both scales are exactly 1, not same-size. The colour
    // pass copies the pixel under x + 0.5; the mono pass interpolates.
    const RGBImage src = Distinct(7, 6);
    MonoImage mono(7, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x)
            mono.At(x, y).V = int16_t((x * 37 + y * 101) % 500);
    const IdentityLUT id;
    Outputs out(6, 5);
    More(src, {0, 0, 7, 6}, {6, 5}, {0, 0, 6, 5}, 0, out, id.lut);
    MonoImage monoOut(6, 5);
    CropSizeRotateMono(mono.Pixmap(), {0, 0, 7, 6}, {}, {6, 5}, {0, 0, 6, 5}, 0, monoOut.Pixmap());
    const auto kernel = MakeInterpKernelSquare(1.0, 1.0);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ(out.rgb.At(i, j).R, src.Row(j)[i].R);
            const int qx = (0x8000 + 65536 * i) >> 12;
            const int qy = (0x8000 + 65536 * j) >> 12;
            int expected = 0;
            GetInterpolatedMono(mono.Pixmap(), expected, qx, qy, kernel.get());
            EXPECT_EQ(monoOut.At(i, j).V, expected) << i << " " << j;
        }
}

TEST(CropSizeRotateTest, InterpolatedRGBSamplesEachChannelAtItsOwnPosition)
{
    RGBImage src(12, 12);
    MonoImage r(12, 12), g(12, 12), b(12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
        {
            src.At(x, y) = FPixelClass48SRGB{int16_t(x * x * 50), int16_t(y * 300 - x * 7), int16_t((x + y) % 5 * 900)};
            r.At(x, y).V = src.At(x, y).R;
            g.At(x, y).V = src.At(x, y).G;
            b.At(x, y).V = src.At(x, y).B;
        }
    const auto kernel = MakeInterpKernelNonSquare(0.7, 1.3);
    FColorInt out;
    GetInterpolatedRGB(src.Pixmap(), out, {40, 77, 150}, {33, 100, 129}, kernel.get());
    int expected = 0;
    GetInterpolatedMono(r.Pixmap(), expected, 40, 33, kernel.get());
    EXPECT_EQ(out.R, expected);
    GetInterpolatedMono(g.Pixmap(), expected, 77, 100, kernel.get());
    EXPECT_EQ(out.G, expected);
    GetInterpolatedMono(b.Pixmap(), expected, 150, 129, kernel.get());
    EXPECT_EQ(out.B, expected);
    // A constant image interpolates to itself.
    MonoImage flat(8, 8);
    for (auto& p : flat.Pixels())
        p.V = 3000;
    GetInterpolatedMono(flat.Pixmap(), expected, 57, 70, kernel.get());
    EXPECT_NEAR(expected, 3000, 1);
}

TEST(CropSizeRotateTest, ReturnedScale)
{
    const RGBImage src = Distinct(11, 9);
    const IdentityLUT id;
    const struct
    {
        unsigned int rotation;
        FSize output;
        FSize reference;
        double scale;
    } cases[] = {
        {0, {5, 4}, {20, 99}, 0.25},   // W / reference width
        {180, {5, 4}, {20, 0}, 0.25},
        {90, {4, 5}, {20, 0}, 0.25},   // turned: H / reference width
        {270, {4, 5}, {10, 0}, 0.5},
        {0, {5, 4}, {0, 7}, 1.0},      // no reference width
        {0, {5, 4}, {-3, 7}, 1.0},
        {0, {11, 9}, {2, 2}, 1.0},     // same size
    };
    for (const auto& c : cases)
    {
        Outputs out(c.output.m_h, c.output.m_v);
        EXPECT_DOUBLE_EQ(More(src, {0, 0, 11, 9}, c.output, {0, 0, c.output.m_h, c.output.m_v}, c.rotation, out,
                              id.lut, 0.0, c.reference),
                         c.scale)
            << c.rotation << " " << c.output.m_h;
    }
}

TEST(CropSizeRotateTest, RefusalsWriteNothing)
{
    const RGBImage src = Distinct(10, 8);
    MonoImage monoSrc(10, 8);
    const IdentityLUT id;
    const struct
    {
        const char* what;
        FRect source;
        FSize output;
        FRect outRect;
        unsigned int rotation;
        int outCols, outRows;
        const char* message;
    } cases[] = {
        {"rotation 45", {0, 0, 10, 8}, {5, 4}, {0, 0, 5, 4}, 45, 5, 4, "rotation is not multiple of 90 degrees."},
        {"source beyond the right", {2, 0, 11, 8}, {5, 4}, {0, 0, 5, 4}, 0, 5, 4, "source rectangle"},
        {"source above the top", {0, -1, 10, 8}, {5, 4}, {0, 0, 5, 4}, 0, 5, 4, "source rectangle"},
        {"inverted source", {6, 0, 5, 8}, {5, 4}, {0, 0, 5, 4}, 0, 5, 4, "source rectangle"},
        {"output rectangle beyond the size", {0, 0, 10, 8}, {5, 4}, {0, 0, 6, 4}, 0, 6, 4, "output rectangle"},
        {"negative output rectangle", {0, 0, 10, 8}, {5, 4}, {-1, 0, 4, 4}, 0, 6, 4, "output rectangle"},
        {"output pixmap too small", {0, 0, 10, 8}, {5, 4}, {0, 0, 5, 4}, 0, 4, 4, "smaller than the output"},
        {"one column resampled", {3, 0, 4, 8}, {5, 4}, {0, 0, 5, 4}, 0, 5, 4, "narrower or lower than 2"},
        {"one row resampled", {0, 3, 10, 4}, {5, 4}, {0, 0, 5, 4}, 0, 5, 4, "narrower or lower than 2"},
    };
    for (const auto& c : cases)
    {
        Outputs out(c.outCols, c.outRows);
        for (auto& p : out.rgb.Pixels())
            p = {7, 7, 7};
        MonoImage monoOut(c.outCols, c.outRows);
        try
        {
            More(src, c.source, c.output, c.outRect, c.rotation, out, id.lut);
            ADD_FAILURE() << c.what;
        }
        catch (const FExceptionPixelProc2& e)
        {
            EXPECT_NE(std::string(e.Why()).find(c.message), std::string::npos) << c.what << ": " << e.Why();
            EXPECT_EQ(std::string(e.Why()).rfind("CropSizeRotateMore: ", 0), 0u) << e.Why();
        }
        try
        {
            CropSizeRotateMono(monoSrc.Pixmap(), c.source, {}, c.output, c.outRect, c.rotation, monoOut.Pixmap());
            ADD_FAILURE() << c.what;
        }
        catch (const FExceptionPixelProc2& e)
        {
            EXPECT_NE(std::string(e.Why()).find(c.message), std::string::npos) << c.what << ": " << e.Why();
            EXPECT_EQ(std::string(e.Why()).rfind("CropSizeRotateMono: ", 0), 0u) << e.Why();
        }
        for (const auto& p : out.rgb.Pixels())
            ASSERT_EQ(p.R, 7) << c.what;
    }
    EXPECT_THROW(CropSizeRotateMore(src.Pixmap(), {0, 0, 10, 8}, {}, {10, 8}, {0, 0, 10, 8}, 0, nullptr, nullptr,
                                    nullptr, 0.0, 200, -120),
                 FExceptionPixelProc2);
    // The exact message of a refused rotation.
    Outputs out(5, 4);
    try
    {
        More(src, {0, 0, 10, 8}, {5, 4}, {0, 0, 5, 4}, 45, out, id.lut);
    }
    catch (const FExceptionPixelProc2& e)
    {
        EXPECT_STREQ(e.Why(), "CropSizeRotateMore: rotation is not multiple of 90 degrees.");
    }
}

TEST(CropSizeRotateTest, EmptyOutputRectangleWritesNothingAndNonFiniteGreenWeightCountsAsZero)
{
    const RGBImage src = Distinct(6, 6);
    const IdentityLUT id;
    Outputs out(1, 1);
    out.rgb.At(0, 0) = {7, 7, 7};
    EXPECT_DOUBLE_EQ(More(src, {0, 0, 6, 6}, {0, 3}, {0, 0, 0, 1}, 0, out, id.lut, 0.0, {10, 0}), 0.0);
    EXPECT_EQ(out.rgb.At(0, 0).R, 7);

    RGBImage green(1, 1);
    green.At(0, 0) = {100, 500, 100};
    for (double weight : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        More(green, {0, 0, 1, 1}, {1, 1}, {0, 0, 1, 1}, 0, out, id.lut, weight);
        EXPECT_EQ(out.rgb.At(0, 0).G, 500);
    }
}
} // namespace
