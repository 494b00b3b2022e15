// The low-ISO noise passes of the raw development against the memcpy floor
// of the same 5472 x 3648 image, in one run:
// - RemoveNoiseFIREdgeC1 (the target: at most 40 times the floor), with the
//   milliseconds of its phases as counters (mean per call) and the median
//   call's processor time of all threads (cpu_ms);
// - a ChromaBlurRow pass and a ChromaBlurRowBig pass over the whole image,
//   driven row by row on one thread as the raw engine drives them (the
//   target: at most 4 times the floor each);
// - the same two passes on 8 row bands (ChromaBlurImage, ChromaBlurImageBig),
//   which give the same image;
// - the 3 x 3 pass both ways, for information.
// "x_floor" is the ratio of the median iteration to the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "BenchFloors.h"
#include "ChromaBlur.h"
#include "FIMemoryAllocator.h"
#include "FWorkBuffer.h"
#include "GlobalLUTs.h"
#include "RemoveNoiseFIR.h"

#include <sys/resource.h>

namespace
{
using namespace benchfloors;

// A reference image in camera space (Q12, up to about 5.3) and the working
// image that a colour transform makes of it, in image memory as the raw
// engine's images are: the passes down the columns then walk pages as large
// as the engine's, where the heap's small pages would cost them a
// translation miss a row.
struct Scene
{
    FWorkBuffer<FPixelClass48SRGB> reference;
    FWorkBuffer<FPixelClass48SRGB> working;
    FPixmapTemplate<FPixelClass48SRGB> referenceMap;
    FPixmapTemplate<FPixelClass48SRGB> workingMap;

    Scene()
        : reference(std::size_t(kImageCols) * kImageRows), working(std::size_t(kImageCols) * kImageRows),
          referenceMap(reference.data(), kImageCols, kImageRows, 0),
          workingMap(working.data(), kImageCols, kImageRows, 0)
    {
        const std::vector<uint16_t> source = MakeImage48(kImageCols, kImageRows);
        for (std::size_t i = 0; i < std::size_t(kImageCols) * kImageRows; ++i)
        {
            const int r = source[3 * i] / 3, g = source[3 * i + 1] / 3, b = source[3 * i + 2] / 3;
            reference[i] = FPixelClass48SRGB{int16_t(r), int16_t(g), int16_t(b)};
            const auto clamp = [](double v) { return int16_t(std::clamp(v, -500.0, 24000.0)); };
            working[i] = FPixelClass48SRGB{clamp(1.4 * r - 0.3 * g - 0.1 * b), clamp(-0.2 * r + 1.3 * g - 0.1 * b),
                                           clamp(-0.1 * r - 0.3 * g + 1.4 * b)};
        }
    }
};

// The processor time of the process so far, all threads, in seconds.
double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_RemoveNoiseFIREdgeC1(benchmark::State& state)
{
    Scene& scene = TheScene();
    // The raw engine lends the buffer of its 16-bit local-tone image.
    std::vector<uint16_t> scratch(std::size_t(kImageCols) * kImageRows);
    const double floor = MemcpyFloorSeconds(kImageCols, kImageRows);
    FPixelProc2::FNoiseFIRPhaseTimes times;
    FPixelProc2::FNoiseFIRRun run;
    run.m_pTimes = &times;
    // The blocks a call frees are held for the next, as the image cache
    // holds them between saves: the calls after the first fault in no
    // fresh pages.
    FIMemoryAllocator::SetPeakHold(true);
    // Each call filters the last call's result: the work is the same. The
    // process's processor time of each call, all threads, besides the
    // wall time.
    std::vector<double> cpu;
    RunAgainstFloor(state, floor, [&] {
        const double start = ProcessCpuSeconds();
        FPixelProc2::RemoveNoiseFIREdgeC1(&scene.workingMap, &scene.referenceMap, 0.0011f, 0.0019f, 0.019f, 1.0f,
                                          0.55f, 5.0f, 7.0f, 0.7f, 1, 1.05f, 1.0f, scratch.data(),
                                          unsigned(scratch.size() * sizeof(uint16_t)), run);
        benchmark::ClobberMemory();
        cpu.push_back(ProcessCpuSeconds() - start);
    });
    FIMemoryAllocator::SetPeakHold(false);
    const double calls = double(state.iterations());
    if (calls > 0)
    {
        state.counters["cpu_ms"] = Median(cpu) * 1e3;
        state.counters["setup_ms"] = times.m_dSetupMs / calls;
        state.counters["edge_maps_ms"] = times.m_dEdgeMapsMs / calls;
        state.counters["local_mean_ms"] = times.m_dLocalMeanMs / calls;
        state.counters["steered_ms"] = times.m_dSteeredMs / calls;
        state.counters["probability_ms"] = times.m_dProbabilityMs / calls;
        state.counters["final_ms"] = times.m_dFinalMs / calls;
    }
}
BENCHMARK(BM_RemoveNoiseFIREdgeC1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The tanh table and regulariser of a typical low-ISO image.
const FPixelProc2::FCLUT* Table()
{
    return FPixelProc2::GetTanhLUT(FColorFloat{60.0, 60.0, 60.0}, FColorFloat{0.8, 0.8, 0.8});
}
constexpr unsigned int kRegulariser = 400;
constexpr unsigned short kShift = 3;

// Ring rows zeroed before each pass.
struct Ring
{
    std::vector<FPixelClass48SRGB> rows;
    FPixelClass48SRGB* slots[FPixelProc2::kChromaBlurRing];
    Ring(unsigned int count) : rows(std::size_t(count) * kImageCols) {}
    FPixelClass48SRGB** Reset(unsigned int count)
    {
        std::memset(static_cast<void*>(rows.data()), 0, rows.size() * sizeof(FPixelClass48SRGB));
        for (unsigned int i = 0; i < count; ++i)
            slots[i] = rows.data() + std::size_t(i) * kImageCols;
        return slots;
    }
};

void BM_ChromaBlurRow(benchmark::State& state)
{
    Scene& scene = TheScene();
    const FPixelProc2::FCLUT* table = Table();
    Ring ring(FPixelProc2::kChromaBlurRing);
    const double floor = MemcpyFloorSeconds(kImageCols, kImageRows);
    const std::size_t rowBytes = kImageCols * sizeof(FPixelClass48SRGB);
    RunAgainstFloor(state, floor, [&] {
        FPixelClass48SRGB** slots = ring.Reset(FPixelProc2::kChromaBlurRing);
        for (int y = 0; y <= kImageRows + 1; ++y)
        {
            if (y == 2)
            {
                std::memcpy(slots[0], slots[2], rowBytes);
                std::memcpy(slots[1], slots[2], rowBytes);
            }
            FPixelProc2::ChromaBlurRow(scene.workingMap.GetPixelRow(std::min(y, kImageRows - 1)),
                                       y >= 2 ? scene.workingMap.GetPixelRow(y - 2) : nullptr, FColorFloat{},
                                       kRegulariser, slots, kImageCols, table, kShift);
        }
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_ChromaBlurRow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChromaBlurRowSmall(benchmark::State& state)
{
    Scene& scene = TheScene();
    const FPixelProc2::FCLUT* table = Table();
    Ring ring(FPixelProc2::kChromaBlurSmallRing);
    const double floor = MemcpyFloorSeconds(kImageCols, kImageRows);
    const std::size_t rowBytes = kImageCols * sizeof(FPixelClass48SRGB);
    RunAgainstFloor(state, floor, [&] {
        FPixelClass48SRGB** slots = ring.Reset(FPixelProc2::kChromaBlurSmallRing);
        for (int y = 0; y <= kImageRows; ++y)
        {
            if (y == 1)
                std::memcpy(slots[0], slots[1], rowBytes);
            FPixelProc2::ChromaBlurRowSmall(scene.workingMap.GetPixelRow(std::min(y, kImageRows - 1)),
                                            y >= 1 ? scene.workingMap.GetPixelRow(y - 1) : nullptr, FColorFloat{},
                                            kRegulariser, slots, kImageCols, table, kShift);
        }
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_ChromaBlurRowSmall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChromaBlurRowBig(benchmark::State& state)
{
    Scene& scene = TheScene();
    const FPixelProc2::FCLUT* table = Table();
    std::vector<FPixelClass48SRGB> grid(std::size_t(FPixelProc2::ChromaBlurGridCells(kImageCols)) *
                                        FPixelProc2::ChromaBlurGridCells(kImageRows));
    std::vector<FPixelClass48SRGB> work(2 * std::size_t(kImageCols));
    const double floor = MemcpyFloorSeconds(kImageCols, kImageRows);
    RunAgainstFloor(state, floor, [&] {
        FPixelProc2::ChromaBlurInitBuf(&scene.workingMap, 5.0, grid.data());
        for (int y = 0; y < kImageRows; ++y)
            FPixelProc2::ChromaBlurRowBig(scene.workingMap.GetPixelRow(y), y, 5.0, 5.0, FColorFloat{}, kRegulariser,
                                          grid.data(), work.data(), kImageCols, table, kShift);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_ChromaBlurRowBig)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChromaBlurImage(benchmark::State& state)
{
    Scene& scene = TheScene();
    const FPixelProc2::FCLUT* table = Table();
    const double floor = MemcpyFloorSeconds(kImageCols, kImageRows);
    RunAgainstFloor(state, floor, [&] {
        FPixelProc2::ChromaBlurImage(&scene.workingMap, kRegulariser, table, kShift, BandThreads());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_ChromaBlurImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChromaBlurImageSmall(benchmark::State& state)
{
    Scene& scene = TheScene();
    const FPixelProc2::FCLUT* table = Table();
    const double floor = MemcpyFloorSeconds(kImageCols, kImageRows);
    RunAgainstFloor(state, floor, [&] {
        FPixelProc2::ChromaBlurImageSmall(&scene.workingMap, table, kShift, BandThreads());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_ChromaBlurImageSmall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChromaBlurImageBig(benchmark::State& state)
{
    Scene& scene = TheScene();
    const FPixelProc2::FCLUT* table = Table();
    const double floor = MemcpyFloorSeconds(kImageCols, kImageRows);
    RunAgainstFloor(state, floor, [&] {
        FPixelProc2::ChromaBlurImageBig(&scene.workingMap, 5.0, 5.0, kRegulariser, table, kShift, BandThreads());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_ChromaBlurImageBig)->Unit(benchmark::kMillisecond)->UseRealTime();

const int gContext = (ReportMachine(), 0);
} // namespace
