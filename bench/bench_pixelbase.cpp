// The base passes of the pixel library against their floors, in one run:
// - DoThreadedPix with a band function that copies its rows of a
//   5472 x 3648 48-bit image, on 8 bands, against a memcpy of the same bytes
//   (the target: at most 1.1 times the floor);
// - GenerateFinalToneCurve, run on every exposure change, against the lcms2
//   transform of a 1368 x 912 view (the target: at most 0.1 times the floor).
// "x_floor" is the ratio of the median iteration to the floor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchFloors.h"
#include "DoThreadedPix.h"
#include "FCLUT.h"
#include "GlobalLUTs.h"
#include "ToneLUT.h"

namespace
{
using namespace benchfloors;

struct CopyJob
{
    const uint16_t* source;
    uint16_t* destination;
    std::size_t rowValues;
};

void CopyBand(FThreadedPixBand* band)
{
    const CopyJob& job = *static_cast<const CopyJob*>(band->m_pArg1);
    const std::size_t first = band->m_uiFirstRow * job.rowValues;
    const std::size_t count = (band->m_uiLastRow - band->m_uiFirstRow + 1) * job.rowValues;
    std::memcpy(job.destination + first, job.source + first, count * sizeof(uint16_t));
}

void BM_DoThreadedPixCopy(benchmark::State& state)
{
    const unsigned bands = unsigned(state.range(0));
    const std::vector<uint16_t> source = MakeImage48(kImageCols, kImageRows);
    std::vector<uint16_t> destination(source.size());
    CopyJob job{source.data(), destination.data(), std::size_t(kImageCols) * 3};
    const double floor = MemcpyFloorSeconds(kImageCols, kImageRows);
    RunAgainstFloor(state, floor, [&] {
        FPixelProc2::DoThreadedPix(&CopyBand, &job, nullptr, kImageRows, nullptr, bands);
        benchmark::ClobberMemory();
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size() * sizeof(uint16_t)));
    if (std::memcmp(source.data(), destination.data(), source.size() * sizeof(uint16_t)) != 0)
        state.SkipWithError("the copy differs");
}
BENCHMARK(BM_DoThreadedPixCopy)->ArgName("bands")->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GenerateFinalToneCurve(benchmark::State& state)
{
    const FPixelProc2::FLUTTemplate<short>& cubeExp = *FPixelProc2::GetCubeExpLUT();
    FPixelProc2::FCLUT tone(FPixelProc2::kToneLUTEntries);
    const double floor = LcmsFloorSeconds(kViewCols, kViewRows);
    double exposure = 0.0;
    RunAgainstFloor(state, floor, [&] {
        // A new exposure each time, as the slider sends them.
        exposure = exposure > 1.0 ? -1.0 : exposure + 0.01;
        FPixelProc2::GenerateFinalToneCurve(exposure, 0.2, 0.1, -0.3, FColorFloat{1.1, 1.0, 0.9}, cubeExp, &tone,
                                            false, false);
        benchmark::DoNotOptimize(tone.m_pRed);
    });
}
BENCHMARK(BM_GenerateFinalToneCurve)->Unit(benchmark::kMicrosecond)->UseRealTime();

const int gContext = (ReportMachine(), 0);
} // namespace
