// The file copy of the workspace services against the plainest copy that
// is as safe on disk: a loop of 1 MiB reads and writes into the same folder
// followed by one fsync. Both write a new 256 MiB file each time and remove
// the previous one first, so each side pays for the same work around it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "BenchTempFolder.h"
#include "FPlatformFileOps.h"

namespace
{
using namespace benchfloors;

const int gContext = (ReportMachine(), 0);

constexpr size_t kFileBytes = size_t(256) << 20;
constexpr size_t kChunk = size_t(1) << 20;

BenchTempFolder& Folder()
{
    static BenchTempFolder folder("lvbench-workspace");
    return folder;
}

void Fail(const char* what)
{
    perror(what);
    exit(1);
}

// The source file, written once: bytes that no file system could shrink.
const std::string& Source()
{
    static const std::string path = [] {
        const std::string p = Folder().Path("source.bin");
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            Fail("bench_workspace: source");
        std::vector<uint64_t> chunk(kChunk / sizeof(uint64_t));
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (size_t done = 0; done < kFileBytes; done += kChunk)
        {
            for (uint64_t& v : chunk)
            {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                v = x;
            }
            if (write(fd, chunk.data(), kChunk) != static_cast<ssize_t>(kChunk))
                Fail("bench_workspace: source write");
        }
        if (fsync(fd) != 0 || close(fd) != 0)
            Fail("bench_workspace: source sync");
        return p;
    }();
    return path;
}

void ReadWriteLoop(const std::string& from, const std::string& to)
{
    unlink(to.c_str());
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (in < 0 || out < 0)
        Fail("bench_workspace: floor open");
    std::vector<char> buffer(kChunk);
    for (;;)
    {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0)
            Fail("bench_workspace: floor read");
        if (n == 0)
            break;
        if (write(out, buffer.data(), static_cast<size_t>(n)) != n)
            Fail("bench_workspace: floor write");
    }
    if (fsync(out) != 0 || close(out) != 0 || close(in) != 0)
        Fail("bench_workspace: floor sync");
}

double CopyFloorSeconds()
{
    static const double seconds =
        SecondsPerRun([] { ReadWriteLoop(Source(), Folder().Path("floor.bin")); }, 5);
    return seconds;
}

void BM_CopyFile256MiB(benchmark::State& state)
{
    const double floor = CopyFloorSeconds();
    const std::string copy = Folder().Path("copy.bin");
    RunAgainstFloor(state, floor, [&] {
        unlink(copy.c_str());
        if (FPlatformFileOps::CopyFile(Source(), Folder().Native(), "copy.bin") != 0)
            Fail("bench_workspace: CopyFile");
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_CopyFile256MiB)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
}
