// The adjustment chain of JPEG and TIFF images: a 6000 × 4000 8-bit sRGB
// picture rendered through the filters into 8-bit ARGB sRGB on the bands of
// the pixel passes, against the display floor (DisplayFloor: the lcms2
// transform of the same pixels into 8-bit ARGB on the same bands), and the
// automatic values computed from its rendering.
//
// Targets: the neutral render and a quarter turn at most 1.5 × the floor;
// the fused point chain (exposure, highlight, colour controls, white point)
// at most 2.5 ×; a blur of radius 2 and a sharpening of 0.5 at most 4 ×
// each; the automatic values at most 0.5 × (they read one pixel in 16).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchFloors.h"
#include "DoThreadedPix.h"
#include "FFilterContext.h"
#include "FFilterImage.h"
#include "FIPSettings.h"
#include "FImagingColorSpace.h"
#include "JTAutoAdjustment.h"
#include "JTFilterChain.h"

namespace
{
constexpr int kCols = 6000;
constexpr int kRows = 4000;

struct Fixture
{
    std::shared_ptr<const FFilterImage> source;
    std::vector<std::uint8_t> output;
    FFilterContext context{FImagingColorSpace::SRGB(), FPixelProc2::kThreadedPixBands};

    Fixture() : output(std::size_t(kCols) * kRows * 4)
    {
        benchfloors::DisplayFloor pixels(kCols, kRows);
        source = FFilterImage::FromPixels8(kCols, kRows, 3, pixels.Source().data(), std::size_t(kCols) * 3,
                                           FImagingColorSpace::SRGB());
    }

    void Render(const FFilterImage& image)
    {
        context.Render(image, image.Extent(), FFilterContext::Format::kARGB8, output.data(),
                       std::size_t(image.Extent().width) * 4);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

double Floor()
{
    static const bool reported = (benchfloors::ReportMachine(), true);
    (void)reported;
    return benchfloors::DisplayFloorSeconds(kCols, kRows, FPixelProc2::kThreadedPixBands);
}

// Renders the chain's output of the source for `settings` and `rotation`.
void RunChain(benchmark::State& state, const FIPSettings& settings, int rotation)
{
    Fixture& fixture = TheFixture();
    const double floor = Floor();
    JTFilterChain chain;
    chain.makeFilterValuesFromAdjustSettings(settings);
    chain._rotateValue = rotation;
    benchfloors::RunAgainstFloor(state, floor, [&] {
        auto image = chain.filteredImage(fixture.source);
        fixture.Render(*image);
    });
}

void BM_NeutralRender(benchmark::State& state)
{
    RunChain(state, FIPSettings(), 0);
}

void BM_QuarterTurn(benchmark::State& state)
{
    RunChain(state, FIPSettings(), 90);
}

void BM_PointChain(benchmark::State& state)
{
    FIPSettings settings;
    settings.m_fExposure = 0.6;
    settings.m_fBlackness = 0.4;
    settings.m_fHighlight = -0.8;
    settings.m_fContrast = 0.8;
    settings.m_fSaturation = 0.6;
    settings.m_cfColorAdjust = FColorFloat{1.0, 0.95, 0.9};
    RunChain(state, settings, 0);
}

void BM_GaussianBlur2(benchmark::State& state)
{
    FIPSettings settings;
    settings.m_fSharpness = -2.0;
    RunChain(state, settings, 0);
}

void BM_SharpenLuminance05(benchmark::State& state)
{
    FIPSettings settings;
    settings.m_fSharpness = 0.5;
    RunChain(state, settings, 0);
}

void BM_AutoAdjust(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    const double floor = Floor();
    fixture.Render(*fixture.source);
    const JTAutoAdjustment::Source source{fixture.output.data(), kCols, kRows, FFilterContext::Format::kARGB8};
    benchfloors::RunAgainstFloor(state, floor, [&] {
        FIPSettings settings;
        JTAutoAdjustment::calcAutoAdjustSettingsForJT(source, settings);
        benchmark::DoNotOptimize(settings.m_fExposure);
    });
}

BENCHMARK(BM_NeutralRender)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();
BENCHMARK(BM_QuarterTurn)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();
BENCHMARK(BM_PointChain)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();
BENCHMARK(BM_GaussianBlur2)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();
BENCHMARK(BM_SharpenLuminance05)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();
BENCHMARK(BM_AutoAdjust)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();
} // namespace
