// Throughput of the disk file handles and the cost of opening by URL.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchTempFolder.h"
#include "FileSpace.h"

namespace
{
// The files of the run, removed with their folder at exit.
BenchTempFolder& Folder()
{
    // Built on the first call and shared by every benchmark after it, so each benchmark uses a
    // file name of its own.
    static BenchTempFolder folder("lvbench-filespace");
    return folder;
}

void BM_WriteChunks(benchmark::State& state)
{
    const std::vector<unsigned char> chunk(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state)
    {
        // Opening and closing are inside the timed loop, so their cost is spread over 64 writes:
        // 256 KiB an iteration with 4096-byte chunks, 4 MiB with 65536.
        FIFile* file = FFileSpace::CreateFileHandle(Folder().URL("write.bin").GetUnicodeString(), 2);
        for (int i = 0; i < 64; ++i)
            file->Write(chunk.data(), chunk.size());
        file->Close();
    }
    state.SetBytesProcessed(state.iterations() * 64 * state.range(0));
}
BENCHMARK(BM_WriteChunks)->Arg(4096)->Arg(65536);

void BM_ReadChunks(benchmark::State& state)
{
    const std::vector<unsigned char> chunk(65536, 0x5A);
    // The 4 MiB file is written once, before timing starts, and its size doesn't depend on the
    // read size under test.
    FIFile* out = FFileSpace::CreateFileHandle(Folder().URL("read.bin").GetUnicodeString(), 2);
    for (int i = 0; i < 64; ++i)
        out->Write(chunk.data(), chunk.size());
    out->Close();
    std::vector<unsigned char> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
    {
        FIFile* file = FFileSpace::CreateFileHandle(Folder().URL("read.bin").GetUnicodeString(), 1);
        // The first read that doesn't fill the buffer ends the pass. The file is a multiple of
        // both buffer sizes, so 4096 bytes takes 1024 full reads and 65536 takes 64, then one more
        // call to find the end.
        while (file->ReadUpTo(buffer.data(), buffer.size()) == buffer.size())
        {
        }
        file->Close();
    }
    state.SetBytesProcessed(state.iterations() * 64 * 65536);
}
BENCHMARK(BM_ReadChunks)->Arg(4096)->Arg(65536);

void BM_ReadLines(benchmark::State& state)
{
    FIFile* out = FFileSpace::CreateFileHandle(Folder().URL("lines.txt").GetUnicodeString(), 2);
    const std::string line = "<KEY name=\"rpExposure\" value=\"0.35\"/>\r\n";
    for (int i = 0; i < 2000; ++i)
        out->Write(line.data(), line.size());
    out->Close();
    // Declared outside the loop so that one string object receives every line of every pass.
    FUnicodeStr text;
    for (auto _ : state)
    {
        FIFile* file = FFileSpace::CreateFileHandle(Folder().URL("lines.txt").GetUnicodeString(), 1);
        while (file->ReadLine(text))
            benchmark::DoNotOptimize(text.GetLength());
        file->Close();
    }
    // Must match the 2000 lines written above, as the loop doesn't count what it reads.
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_ReadLines);

void BM_OpenByURL(benchmark::State& state)
{
    // Left empty: the timed loop only opens it, asks its size and closes it.
    FIFile* out = FFileSpace::CreateFileHandle(Folder().URL("open.K7R").GetUnicodeString(), 2);
    out->Close();
    for (auto _ : state)
    {
        FIFile* file = FFileSpace::CreateFileHandle(Folder().URL("open.K7R").GetUnicodeString(), 1);
        benchmark::DoNotOptimize(file->GetFileSize());
        file->Close();
    }
}
BENCHMARK(BM_OpenByURL);

void BM_URLEncodeDecode(benchmark::State& state)
{
    const FUnicodeStr name("IMG_0001 copy: draft?*.K7R");
    FUnicodeStr escaped, decoded;
    for (auto _ : state)
    {
        FFileSpace::URLEncode(name.GetUnicodeString(), escaped);
        // Decodes what the line before encoded, so an iteration is one full round trip.
        FFileSpace::URLDecode(escaped.GetUnicodeString(), decoded);
        benchmark::DoNotOptimize(decoded.GetLength());
    }
}
BENCHMARK(BM_URLEncodeDecode);
}
