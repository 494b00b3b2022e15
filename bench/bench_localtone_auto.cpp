// The local-tone gain and the automatic adjustment of the raw development on
// a 5472 x 3648 linear image, against the memcpy floor of the same image in
// the same run:
// - GenerateRetinexLogGain: at most 10 times the floor. Its per-pixel passes
//   and the finest blend of its pyramid run on bands.
// - CalculateAutoAdjustSettings: at most 0.5 times the floor, since it
//   reads one pixel in sixteen.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchFloors.h"
#include "CalculateAutoAdjustSettings.h"
#include "GlobalLUTs.h"
#include "RetinexLogGain.h"

namespace
{
using namespace benchfloors;
using namespace FPixelProc2;

void BM_GenerateRetinexLogGain(benchmark::State& state)
{
    std::vector<FPixelClass48SRGB> rgb = MakeLinearImage(kImageCols, kImageRows);
    std::vector<FPixelClass16SMono> gain(rgb.size());
    const FPixmapTemplate<FPixelClass48SRGB> in(rgb.data(), kImageCols, kImageRows, 0);
    FPixmapTemplate<FPixelClass16SMono> out(gain.data(), kImageCols, kImageRows, 0);
    const std::atomic<bool> cancel{false};
    double suggestion = 0.0;
    RunAgainstFloor(state, MemcpyFloorSeconds(kImageCols, kImageRows), [&] {
        suggestion = GenerateRetinexLogGain(&in, &out, 0.01, 5.6, 200, &cancel);
        benchmark::DoNotOptimize(gain.data());
    });
    state.counters["suggestion"] = suggestion;
}
BENCHMARK(BM_GenerateRetinexLogGain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

void BM_CalculateAutoAdjustSettings(benchmark::State& state)
{
    std::vector<FPixelClass48SRGB> rgb = MakeLinearImage(kImageCols, kImageRows);
    const FPixmapTemplate<FPixelClass48SRGB> in(rgb.data(), kImageCols, kImageRows, 0);
    const FLUTTemplate<short>& cubeRoot = *GetCubeRootLUT();
    const FLUTTemplate<short>& cubeExp = *GetCubeExpLUT();
    double exposure = 0.0;
    double contrast = 0.0;
    double shadow = 0.0;
    double highlight = 0.0;
    double saturation = 0.0;
    FColorFloat colour;
    RunAgainstFloor(state, MemcpyFloorSeconds(kImageCols, kImageRows), [&] {
        CalculateAutoAdjustSettings(&in, cubeRoot, cubeExp, 0.2, exposure, contrast, shadow, highlight, saturation,
                                    colour);
        benchmark::DoNotOptimize(exposure);
    });
    state.counters["exposure"] = exposure;
}
BENCHMARK(BM_CalculateAutoAdjustSettings)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

const int gContext = (ReportMachine(), 0);
} // namespace
