// The faulting in of fresh image memory: a block as large as a 20 MP 48-bit
// image (116 MiB), mapped afresh for huge pages as the image memory maps
// its large blocks, faulted in by FaultInOnBands from a thread that runs no
// pass of its own (the loader's, the manager's), against the floor of the
// same bytes faulted in by one thread writing a byte a page. Each iteration
// does both, one after the other, on mappings of their own, so that the
// two figures see the same state of the machine.
//
// BM_FreshBlockFilledByOneThread takes a fresh block of the same size from
// the image memory as the image cache takes a block that the loader then
// fills: its fresh pages deferred while the block is taken, then faulted in
// at once ("now": the caller waits for the band threads) or behind the
// caller ("behind": the band threads fault them in while it fills the
// block), and the block filled by one thread row by row (rows of a 5472-pixel
// 48-bit image copied from a buffer, as a read from the page cache copies
// them). Each iteration does both; "now_ms" and "behind_ms" are the wall
// times from the request of the block to its last row, "x_now" behind_ms
// against now_ms, with their processor times beside them.
//
// Counters of BM_FaultInOnBands, the medians over the iterations: "bands_ms" and "floor_ms", the
// wall time of each; "bands_cpu_ms" and "floor_cpu_ms", the process's
// processor time (user and system) of each; "x_floor", bands_ms against
// floor_ms (the band threads share the faults: below 1), and "cpu_x_floor",
// their processor times (near 1: sharing costs no more).
#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FIMemoryAllocator.h"
#include "FaultInOnBands.h"

namespace
{
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kBlockBytes = std::size_t(116) << 20;

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// A fresh mapping of `bytes` bytes from a huge-page boundary, marked for
// huge pages; unmapped when it goes.
class FreshBlock
{
public:
    explicit FreshBlock(std::size_t bytes) : m_uiSpan(bytes + kHugePage)
    {
        m_pMapping = mmap(nullptr, m_uiSpan, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_pMapping == MAP_FAILED)
        {
            m_pMapping = nullptr;
            return;
        }
        m_pBase = reinterpret_cast<unsigned char*>(
            (reinterpret_cast<std::uintptr_t>(m_pMapping) + kHugePage - 1) / kHugePage * kHugePage);
#if defined(MADV_HUGEPAGE)
        madvise(m_pBase, bytes, MADV_HUGEPAGE);
#endif
    }
    ~FreshBlock()
    {
        if (m_pMapping != nullptr)
            munmap(m_pMapping, m_uiSpan);
    }
    FreshBlock(const FreshBlock&) = delete;
    FreshBlock& operator=(const FreshBlock&) = delete;
    unsigned char* Base() const { return m_pBase; }

private:
    std::size_t m_uiSpan;
    void* m_pMapping = nullptr;
    unsigned char* m_pBase = nullptr;
};

struct Timed
{
    double wall;
    double cpu;
};

template <class Work>
Timed Time(const Work& work)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ProcessCpuSeconds();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            ProcessCpuSeconds() - cpu};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void BM_FaultInOnBands(benchmark::State& state)
{
    std::vector<double> bandsWall, bandsCpu, floorWall, floorCpu;
    for (auto _ : state)
    {
        {
            FreshBlock block(kBlockBytes);
            if (block.Base() == nullptr)
            {
                state.SkipWithError("no mapping");
                return;
            }
            const Timed bands = Time([&] { FPixelProc2::FaultInOnBands(block.Base(), kBlockBytes); });
            bandsWall.push_back(bands.wall);
            bandsCpu.push_back(bands.cpu);
        }
        {
            FreshBlock block(kBlockBytes);
            if (block.Base() == nullptr)
            {
                state.SkipWithError("no mapping");
                return;
            }
            volatile unsigned char* const base = block.Base();
            const Timed floor = Time([&] {
                for (std::size_t offset = 0; offset < kBlockBytes; offset += kPage)
                    base[offset] = 1;
            });
            floorWall.push_back(floor.wall);
            floorCpu.push_back(floor.cpu);
        }
    }
    const double bandsMs = Median(bandsWall) * 1e3, floorMs = Median(floorWall) * 1e3;
    const double bandsCpuMs = Median(bandsCpu) * 1e3, floorCpuMs = Median(floorCpu) * 1e3;
    state.counters["bands_ms"] = bandsMs;
    state.counters["floor_ms"] = floorMs;
    state.counters["bands_cpu_ms"] = bandsCpuMs;
    state.counters["floor_cpu_ms"] = floorCpuMs;
    state.counters["x_floor"] = floorMs > 0.0 ? bandsMs / floorMs : 0.0;
    state.counters["cpu_x_floor"] = floorCpuMs > 0.0 ? bandsCpuMs / floorCpuMs : 0.0;
}
BENCHMARK(BM_FaultInOnBands)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FreshBlockFilledByOneThread(benchmark::State& state)
{
    constexpr std::size_t kRowBytes = 5472 * 6;
    constexpr std::size_t kRows = 3648;
    constexpr std::size_t kBytes = kRowBytes * kRows;
    const std::vector<unsigned char> source(kRowBytes * 64, 0x5A);
    FIMemoryAllocator* allocator = FIMemoryAllocator::Create(nullptr);
    const FIMemoryAllocator::FreshPagesFunction previous = FIMemoryAllocator::GetFreshPagesFunction();
    FIMemoryAllocator::SetFreshPagesFunction(&FPixelProc2::FaultInOnBands);
    // Nothing held: every block is a fresh mapping.
    const std::size_t limit = FIMemoryAllocator::GetHoldLimit();
    FIMemoryAllocator::SetHoldLimit(0);
    std::vector<double> wall[2], cpu[2];
    for (auto _ : state)
        for (int behind = 0; behind < 2; ++behind)
        {
            void* block = nullptr;
            const Timed timed = Time([&] {
                FIMemoryAllocator::DeferFreshPages();
                block = allocator->AllocMemory(kBytes);
                if (behind != 0)
                    FIMemoryAllocator::FaultInDeferredPagesBehind();
                else
                    FIMemoryAllocator::FaultInDeferredPages();
                auto* const rows = static_cast<unsigned char*>(block);
                for (std::size_t r = 0; r < kRows; ++r)
                    std::memcpy(rows + r * kRowBytes, source.data() + (r % 64) * kRowBytes, kRowBytes);
                benchmark::ClobberMemory();
            });
            allocator->FreeMemory(block);
            wall[behind].push_back(timed.wall);
            cpu[behind].push_back(timed.cpu);
        }
    FIMemoryAllocator::SetHoldLimit(limit);
    FIMemoryAllocator::SetFreshPagesFunction(previous);
    FIMemoryAllocator::Destroy(allocator);
    const double nowMs = Median(wall[0]) * 1e3, behindMs = Median(wall[1]) * 1e3;
    state.counters["now_ms"] = nowMs;
    state.counters["behind_ms"] = behindMs;
    state.counters["now_cpu_ms"] = Median(cpu[0]) * 1e3;
    state.counters["behind_cpu_ms"] = Median(cpu[1]) * 1e3;
    state.counters["x_now"] = nowMs > 0.0 ? behindMs / nowMs : 0.0;
}
BENCHMARK(BM_FreshBlockFilledByOneThread)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
