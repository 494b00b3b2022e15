// The chroma-weighted white balance on images large enough for its passes to
// run on band threads: the estimate of each scene is pinned to the exact
// value, first white point and refinement rounds it had when every pass
// started threads of its own, so that any change to how the passes share
// their work, or to the vector forms of their loops, shows as a changed bit. A band thread that cannot be started
// fails the estimate instead of leaving it waiting.
#include "ComputeAutoWB.h"

#include "EAutoWB_ChromaWt.h"
#include "FColorMatrixUtils.h"
#include "FExceptionPixelProc2.h"
#include "FIThread.h"
#include "PixelSimd.h"
#include "Support/TestImages.h"
#include "ThreadedPixStarter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

namespace lvtest
{
namespace
{
using FPixelProc2::EAutoWB_ChromaWt;

const FColorMatrix kBandCamera =
    FColorMatrixUtils::CalculateInverse(FColorMatrixUtils::CreateColorSpaceWhitePoint(kColorSpaceSRGB, kWhitePointD65));

// A warm-lit scene: a textured grey ramp with blocks of saturated colour and
// a clipped strip, different per seed.
Image48S BandScene(int cols, int rows, unsigned seed)
{
    Image48S image(cols, rows);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> texture(-60, 60);
    std::uniform_int_distribution<int> tint(0, 5);
    const int tints[6][3] = {{130, 100, 70}, {60, 110, 80}, {70, 80, 140}, {140, 120, 50}, {100, 100, 100},
                             {120, 70, 110}};
    for (int y = 0; y < rows; ++y)
    {
        int block = tint(random);
        for (int x = 0; x < cols; ++x)
        {
            if (x % 37 == 0)
                block = tint(random);
            const int v = 200 + 3000 * (x + 2 * y) / (cols + 2 * rows);
            const int* t = (y / 23 + x / 41) % 3 == 0 ? tints[block] : tints[4];
            if (y % 97 < 3)
            {
                image.At(x, y) = Px(4000, 3900, 3000);
                continue;
            }
            // The noise is drawn blue, green, red, one statement each: the
            // order of a call's arguments is the compiler's choice.
            const int blueNoise = texture(random);
            const int greenNoise = texture(random);
            const int redNoise = texture(random);
            image.At(x, y) = Px(std::min(4000, v * t[0] * 11 / 1000 + redNoise),
                                std::min(4000, v * t[1] / 100 + greenNoise),
                                std::min(4000, v * t[2] * 8 / 1000 + blueNoise));
        }
    }
    return image;
}

struct Pinned
{
    FColorFloat neutral;
    int choice;
    int rounds;
};

Pinned Estimate(const Image48S& image, double bv, bool flash, const FPixelProc2::FPostPolyMatrix& poly,
                const FColorFloat& black)
{
    EAutoWB_ChromaWt e(image.Pixmap(), FColorFloat{4000, 4000, 4000}, poly, bv, flash, kBandCamera, 1.0, black, true);
    e.ProcessData();
    return Pinned{e.Neutral(), e.Choice(), e.RefineRounds()};
}

std::string Describe(const Pinned& p)
{
    char text[200];
    std::snprintf(text, sizeof text, "{%a, %a, %a} choice %d rounds %d", p.neutral.R, p.neutral.G, p.neutral.B,
                  p.choice, p.rounds);
    return text;
}

std::atomic<int> gStarts{0};
FIThread* FailFourthStart(int (*function)(void*), void* argument, FIThread::Priority priority)
{
    if (gStarts.fetch_add(1) >= 3)
        return nullptr;
    return FIThread::Create(function, argument, priority);
}
}  // namespace

TEST(AutoWBChromaWtConcurrency, BandedEstimatesKeepTheirExactResults)
{
    FPixelProc2::FPostPolyMatrix poly{};
    poly.m_fCoef[0][FPixelProc2::FPostPolyMatrix::kRR] = 0.01f;
    poly.m_fCoef[2][FPixelProc2::FPostPolyMatrix::kGB] = -0.01f;
    // 2000 x 1200 reduces to 490 x 147 working pixels and 480 x 200 is taken
    // as it is: both have every pass banded.
    const Image48S wide = BandScene(2000, 1200, 41);
    const Image48S narrow = BandScene(480, 200, 43);
    struct Case
    {
        const char* what;
        const Image48S* image;
        double bv;
        bool flash;
        bool polynomial;
        FColorFloat black;
        Pinned expected;
    };
    const Case cases[] = {
        {"reduced, polynomial and black", &wide, 6.0, false, true, FColorFloat{64, 64, 64},
         {{0x1p+0, 0x1.dc51b743ccca1p-1, 0x1.8bb66baca56c2p-1}, 3, 1}},
        {"reduced, dim", &wide, 2.0, false, false, FColorFloat{},
         {{0x1p+0, 0x1.c2c504ff20103p-1, 0x1.5addaa366d65cp-1}, 3, 1}},
        {"reduced, flash", &wide, 4.0, true, false, FColorFloat{8, 8, 8},
         {{0x1.f10a089bf2853p-1, 0x1.f0fdf95138c42p-1, 0x1p+0}, 1, 3}},
        {"full size", &narrow, 7.0, false, false, FColorFloat{},
         {{0x1p+0, 0x1.e4a087bc423fbp-1, 0x1.a07a5434b4a46p-1}, 2, 3}},
    };
    // The vector forms of the inner loops and the scalar forms alike.
    for (const bool vectors : {true, false})
    {
        const bool previous = FPixelProc2::SetAvx2KernelsAllowed(vectors);
        for (const Case& c : cases)
        {
            const Pinned got = Estimate(*c.image, c.bv, c.flash,
                                        c.polynomial ? poly : FPixelProc2::FPostPolyMatrix{}, c.black);
            EXPECT_EQ(got.neutral, c.expected.neutral) << c.what << " " << vectors << ": " << Describe(got);
            EXPECT_EQ(got.choice, c.expected.choice) << c.what << " " << vectors;
            EXPECT_EQ(got.rounds, c.expected.rounds) << c.what << " " << vectors;
        }
        FPixelProc2::SetAvx2KernelsAllowed(previous);
    }
}

TEST(AutoWBChromaWtConcurrency, AFailedBandStartFailsTheEstimate)
{
    const Image48S wide = BandScene(2000, 1200, 41);
    gStarts = 0;
    // Eight cores, whatever the machine has, so that a fourth thread is
    // started.
    const unsigned int cores = FPixelProc2::SetThreadedPixCores(8);
    FPixelProc2::SetThreadedPixStarter(&FailFourthStart);
    EXPECT_THROW(Estimate(wide, 6.0, false, FPixelProc2::FPostPolyMatrix{}, FColorFloat{}),
                 FExceptionPixelProc2);
    FPixelProc2::SetThreadedPixStarter(nullptr);
    FPixelProc2::SetThreadedPixCores(cores);
    // The next estimate runs as usual.
    EXPECT_NO_THROW(Estimate(wide, 6.0, false, FPixelProc2::FPostPolyMatrix{}, FColorFloat{}));
}
}  // namespace lvtest
