// The multi-scale noise reduction on a full raw image (5472 x 3648) against
// the memcpy of its 48-bit pixels, in one run:
// - Denoise at factor 2 and at factor 4: at most 40 times the floor; the
//   bilateral pass, the diffusion and the output pass (which enlarges the
//   chroma and clips the luma peaks row by row), and the other phases, are
//   reported separately as "<phase>_x" ratios;
// - DownSample2 and UpSample2: at most 3 times each (DownSample4 and
//   UpSample4 are reported beside them).
// The noise model is set so that most samples of the bilateral windows are
// weighed (the costly case). "x_floor" is the ratio of the median iteration
// to the floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "BenchFloors.h"
#include "Denoise.h"
#include "DownUpSample.h"
#include "NoiseParams.h"
#include "Support/DenoiseFixtures.h"

namespace
{
using namespace benchfloors;
using namespace FPixelProc2;

// The calibration defaults with a colour noise level of 150² per channel:
// most window samples lie within the weighed distance.
NoiseParams BenchParams(int factor)
{
    NoiseParams p = lvtest::TypicalNoiseParams(factor);
    p.m_cfColorNoiseModel[0] = {22500.0f, 22500.0f, 22500.0f};
    p.m_cfColorNoiseModel[1] = {0.0f, 0.0f, 0.0f};
    return p;
}

void BM_Denoise(benchmark::State& state)
{
    const int factor = int(state.range(0));
    const std::vector<FPixelClass48SRGB> input = MakeWorkingImage(kImageCols, kImageRows);
    std::vector<FPixelClass48SRGB> image(input.size());
    FPixmapTemplate<FPixelClass48SRGB> pixmap(image.data(), kImageCols, kImageRows, 0);
    const NoiseParams params = BenchParams(factor);
    const FColorMatrix camera = lvtest::IdentityRimmCamera();
    const double floor = MemcpyFloorSeconds(kImageCols, kImageRows);

    // The input is restored outside the timed part of each iteration.
    std::vector<double> total, phases[6];
    for (auto _ : state)
    {
        state.PauseTiming();
        std::memcpy(image.data(), input.data(), input.size() * sizeof(FPixelClass48SRGB));
        DenoisePhaseTimes times;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        Denoise(&pixmap, &params, camera, FColorFloat{20.0, 20.0, 20.0}, 1.0f, 1.0f, FColorFloat32{1.0f, 1.0f, 1.0f},
                &times);
        total.push_back(SecondsSince(start));
        const double t[6] = {times.m_dReduce, times.m_dBilateral, times.m_dChromaMaps,
                             times.m_dLuma,   times.m_dDiffusion, times.m_dOutput};
        for (int i = 0; i < 6; ++i)
            phases[i].push_back(t[i]);
        benchmark::ClobberMemory();
    }
    if (total.empty())
        return;
    ReportAgainstFloor(state, total, floor);
    const char* names[6] = {"reduce_x", "bilateral_x", "chroma_maps_x", "luma_x", "diffusion_x", "output_x"};
    for (int i = 0; i < 6; ++i)
        state.counters[names[i]] = Median(phases[i]) / floor;
}
BENCHMARK(BM_Denoise)->ArgName("factor")->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DownSample(benchmark::State& state)
{
    const int factor = int(state.range(0));
    std::vector<FPixelClass48SRGB> input = MakeWorkingImage(kImageCols, kImageRows);
    const FPixmapTemplate<FPixelClass48SRGB> src(input.data(), kImageCols, kImageRows, 0);
    std::vector<FPixelClassFlt32RGB> reduced(std::size_t(kImageCols / factor) * (kImageRows / factor));
    FPixmapTemplate<FPixelClassFlt32RGB> dst(reduced.data(), kImageCols / factor, kImageRows / factor, 0);
    const double floor = MemcpyFloorSeconds(kImageCols, kImageRows);
    RunAgainstFloor(state, floor, [&] {
        if (factor == 2)
            DownSample2(&dst, &src);
        else
            DownSample4(&dst, &src);
        benchmark::DoNotOptimize(reduced.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_DownSample)->ArgName("factor")->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UpSample(benchmark::State& state)
{
    const int factor = int(state.range(0));
    const int cols = kImageCols / factor, rows = kImageRows / factor;
    std::vector<FPixelClassFlt32RGB> reduced(std::size_t(cols) * rows);
    for (std::size_t i = 0; i < reduced.size(); ++i)
        reduced[i] = FPixelClassFlt32RGB{float(i % 9973), float(i % 7919), float(i % 4999)};
    const FPixmapTemplate<FPixelClassFlt32RGB> src(reduced.data(), cols, rows, 0);
    std::vector<FPixelClassFlt32RGB> full(std::size_t(kImageCols) * kImageRows);
    FPixmapTemplate<FPixelClassFlt32RGB> dst(full.data(), kImageCols, kImageRows, 0);
    const double floor = MemcpyFloorSeconds(kImageCols, kImageRows);
    RunAgainstFloor(state, floor, [&] {
        if (factor == 2)
            UpSample2(&dst, &src);
        else
            UpSample4(&dst, &src);
        benchmark::DoNotOptimize(full.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_UpSample)->ArgName("factor")->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

const int gContext = (ReportMachine(), 0);
} // namespace
