// The display blit's scaling of a preview into a review window's view:
// PixmapBlt reducing 2736 x 1824 ARGB pixels to 1368 x 912 (bilinear in both
// directions), against a memcpy of the output bytes (the target: at most 4
// times the floor). The memcpy floor copies a 48-bit image; 912 x 912 of its
// 6-byte pixels are exactly the 1368 x 912 x 4 bytes of the output.
// "x_floor" is the ratio of the median iteration to the floor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchFloors.h"
#include "PixmapBlt.h"

namespace
{
using namespace benchfloors;

constexpr int kSourceCols = 2736;
constexpr int kSourceRows = 1824;
static_assert(912 * 912 * 6 == kViewCols * kViewRows * 4, "the floor copies the output's bytes");

void BM_PixmapBltReduce(benchmark::State& state)
{
    std::vector<uint32_t> source(size_t(kSourceCols) * kSourceRows);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint32_t(i * 2654435761u);
    std::vector<uint32_t> view(size_t(kViewCols) * kViewRows);
    FPixmap_Display src(source.data(), kSourceCols, kSourceRows, 0);
    FPixmap_Display dst(view.data(), kViewCols, kViewRows, 0);
    const double floor = MemcpyFloorSeconds(912, 912);
    RunAgainstFloor(state, floor, [&] {
        FRect d{0, 0, kViewCols, kViewRows};
        FRect s{0, 0, kSourceCols, kSourceRows};
        PixmapBlt(&dst, &d, &src, &s);
        benchmark::DoNotOptimize(view.data());
        benchmark::ClobberMemory();
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(view.size() * sizeof(uint32_t)));
}
BENCHMARK(BM_PixmapBltReduce)->Unit(benchmark::kMillisecond)->UseRealTime();

const int gContext = (ReportMachine(), 0);
}  // namespace
