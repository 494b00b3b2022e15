// Both automatic white balances on several threads at once: each estimate
// keeps to its own buffers, and the process-wide cube-root table of the
// chroma-weighted one is built once by whichever comes first.
#include "ComputeAutoWB.h"

#include "FColorMatrixUtils.h"
#include "Support/RunTogether.h"
#include "Support/TestImages.h"

#include <gtest/gtest.h>

#include <vector>

namespace lvtest
{
namespace
{
// A coloured scene, different per seed, wide enough to be reduced.
Image48S ConcurrencyScene(unsigned seed)
{
    Image48S image(520, 96);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> level(100, 3800);
    for (FPixelClass48SRGB& p : image.Pixels())
        p = Px(level(random), level(random) * 3 / 4 + 200, level(random) / 2 + 300);
    return image;
}

const FColorMatrix kConcurrencyCamera =
    FColorMatrixUtils::CalculateInverse(FColorMatrixUtils::CreateColorSpaceWhitePoint(kColorSpaceSRGB, kWhitePointD65));

FColorFloat ChromaWeighted(const Image48S& image, int i)
{
    return FPixelProc2::ComputeAutoWB2(image.Pixmap(), FColorInt{4000, 4000, 4000}, FPixelProc2::FPostPolyMatrix{},
                                       2.0 + 2.0 * i, i == 1, kConcurrencyCamera, 1.0, FColorFloat{8, 8, 8}, true);
}

FColorFloat GreyWorld(const Image48S& image, int i)
{
    return FPixelProc2::ComputeAutoWB(image.Pixmap(), FPixelProc2::FPostPolyMatrix{}, FColorInt{4000, 4000, 4000},
                                      2.8 + i, 0.01, 0.0, FColorMatrix::Identity(), 1.0,
                                      FPixelProc2::FDriftCorrection<FColorFloat>{}, true);
}
}  // namespace

TEST(AutoWBConcurrency, EstimatesOnSeveralThreadsMatchOneAtATime)
{
    constexpr int kThreads = 3;
    std::vector<Image48S> scenes;
    scenes.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i)
        scenes.push_back(ConcurrencyScene(unsigned(17 + i)));
    std::vector<FColorFloat> together(2 * kThreads);
    RunTogether(kThreads, [&](int i) {
        together[std::size_t(i)] = ChromaWeighted(scenes[std::size_t(i)], i);
        together[std::size_t(kThreads + i)] = GreyWorld(scenes[std::size_t(i)], i);
    });
    for (int i = 0; i < kThreads; ++i)
    {
        EXPECT_EQ(together[std::size_t(i)], ChromaWeighted(scenes[std::size_t(i)], i)) << i;
        EXPECT_EQ(together[std::size_t(kThreads + i)], GreyWorld(scenes[std::size_t(i)], i)) << i;
    }
}
}  // namespace lvtest
