// The floors of the benchmarks on their own: a memcpy of a 20-megapixel
// 48-bit image, the lcms2 ROMM 16-bit to sRGB 8-bit transform of its pixels
// (one thread and the 8 bands of the pixel passes, and the 1368 x 912 view
// of a review window) and libjpeg-turbo compressing them at the JPEG
// writer's quality for level 10. Reports the cores and band threads in the
// context; each result carries its own rate.
#include <benchmark/benchmark.h>

#include "BenchFloors.h"

namespace
{
using namespace benchfloors;

double Megapixels(int cols, int rows)
{
    return double(cols) * rows / 1e6;
}

void MegapixelRate(benchmark::State& state, int cols, int rows)
{
    state.counters["MP/s"] =
        benchmark::Counter(Megapixels(cols, rows) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MemcpyFloor(benchmark::State& state)
{
    MemcpyFloor floor(kImageCols, kImageRows);
    for (auto _ : state)
        floor.Run();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(floor.Bytes()));
    MegapixelRate(state, kImageCols, kImageRows);
}
BENCHMARK(BM_MemcpyFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LcmsFloor(benchmark::State& state)
{
    const int cols = int(state.range(0));
    const int rows = int(state.range(1));
    const unsigned bands = unsigned(state.range(2));
    LcmsFloor floor(cols, rows);
    for (auto _ : state)
        floor.Run(bands);
    MegapixelRate(state, cols, rows);
}
BENCHMARK(BM_LcmsFloor)
    ->ArgNames({"cols", "rows", "bands"})
    ->Args({kImageCols, kImageRows, 1})
    ->Args({kImageCols, kImageRows, int64_t(BandThreads())})
    ->Args({kViewCols, kViewRows, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_JpegFloor(benchmark::State& state)
{
    JpegFloor floor(kImageCols, kImageRows);
    for (auto _ : state)
        floor.Run();
    MegapixelRate(state, kImageCols, kImageRows);
    state.counters["quality"] = JpegFloor::Quality();
    state.counters["MB_out"] = double(floor.LastSize()) / 1e6;
}
BENCHMARK(BM_JpegFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

const int gContext = (ReportMachine(), 0);
} // namespace
