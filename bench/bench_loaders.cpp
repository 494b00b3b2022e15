// The cost of the loading layers over the file readers, each against its
// reader measured in the same run:
// - a data request for the raw image of a 5472 x 3648 K7R file (48-bit RGB,
//   120 MB) through the data retriever (identifier, facts, a new cache entry,
//   the decode on the raw loader's worker), against FBrkbImageReader::GetImage
//   of the same image into a newly allocated plain pixmap; every request
//   starts from an empty cache, so every one decodes, and freeing (the entry,
//   the pixmap) is left out of both times;
// - a 5472 x 3648 JPEG (quality 93) through the JPEG loader's worker, against
//   FJPEGImageReader into the same pixmap.
// "x_floor" is the median request's time over the reader's median time; the
// target is 1.05 or less for both.
#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "BenchFloors.h"
#include "BenchTempFolder.h"
#include "FBrkbImageReader.h"
#include "FDataRequest.h"
#include "FICache.h"
#include "FIDataObject.h"
#include "FIDataRetriever.h"
#include "FIJPEGLoader.h"
#include "FJPEGImageReader.h"
#include "FLoadRequest.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "Support/JPEGTestSupport.h"

namespace
{
using namespace benchfloors;

constexpr int kCols = kImageCols;
constexpr int kRows = kImageRows;
constexpr int kFloorRuns = 5;

BenchTempFolder& Folder()
{
    static BenchTempFolder folder("lvbench-loaders");
    return folder;
}

const FUnicodeStr& RawURL()
{
    static const FUnicodeStr url = [] {
        lvtest::K7RFixtureGenerator::Write(lvtest::K7RRecipe::Bench(kCols, kRows), Folder().Path("bench.k7r"));
        return Folder().URL("bench.k7r");
    }();
    return url;
}

const FUnicodeStr& JpegURL()
{
    static const FUnicodeStr url = [] {
        lvtest::WriteFileBytes(Folder().Path("bench.jpg"),
                               lvtest::EncodeDirect(lvtest::NoiseRGB(kCols, kRows, 7), kCols, kRows, 3, JCS_RGB, 93));
        return Folder().URL("bench.jpg");
    }();
    return url;
}

// The reader's decode into a new plain pixmap; the buffer is freed untimed.
double RawFloorSeconds()
{
    static const double seconds = [] {
        std::vector<double> times;
        const int rowBytes = kCols * 6;
        for (int run = 0; run <= kFloorRuns; ++run)
        {
            const auto start = std::chrono::steady_clock::now();
            std::unique_ptr<unsigned char[]> buffer(new unsigned char[size_t{kRows} * rowBytes]);
            FPixmapTemplate<FPixelClass48RGB> pixmap(buffer.get(), kCols, kRows, rowBytes);
            FBrkbImageReader reader(RawURL().GetUnicodeString());
            reader.GetImage(0, pixmap, nullptr, nullptr);
            benchmark::DoNotOptimize(buffer.get());
            if (run > 0)  // the first warms the file's pages
                times.push_back(SecondsSince(start));
        }
        return Median(times);
    }();
    return seconds;
}

void BM_RawDataRequest(benchmark::State& state)
{
    const FUnicodeStr& url = RawURL();
    const double floor = RawFloorSeconds();
    FIDataRetriever* retriever = FIDataRetriever::Create();
    FICache* cache = FICache::Create();
    std::vector<double> times;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        FDataRequest request;
        request.m_usURL = url;
        request.m_eKind = FDataRequest::kData;
        request.m_uiSubKind = FDataRequest::kDataImage;
        retriever->Request(&request);
        while (request.m_Async.m_eState.load() == FAsync::kStateWorking)
            retriever->Idle();
        const double seconds = SecondsSince(start);
        state.SetIterationTime(seconds);
        times.push_back(seconds);
        if (request.m_Async.m_eState.load() != FAsync::kStateDone)
        {
            state.SkipWithError("data request failed");
            break;
        }
        benchmark::DoNotOptimize(request.m_pDataObject->GetImagePixmapPtr()->GetBuffer());
        request.m_pDataObject->RemoveRef();
        cache->SetCacheMaxSize(0);  // the entry goes: the next request decodes again
        cache->SetCacheMaxSize(FICache::kInitialMaxSize);
    }
    FIDataRetriever::Destroy(retriever);
    ReportAgainstFloor(state, times, floor);
    state.SetBytesProcessed(state.iterations() * int64_t{kCols} * kRows * 6);
}

double JpegReaderSeconds(FPixmap& pixmap)
{
    static const double seconds = SecondsPerRun(
        [&] {
            FJPEGImageReader reader(JpegURL().GetUnicodeString());
            reader.ReadImage(pixmap);
        },
        kFloorRuns);
    return seconds;
}

void BM_JpegThroughLoader(benchmark::State& state)
{
    const FUnicodeStr& url = JpegURL();
    std::vector<unsigned char> buffer(size_t{kCols} * kRows * 3);
    FPixmapTemplate<FPixelClass24RGB> pixmap(buffer.data(), kCols, kRows, 0);
    const double floor = JpegReaderSeconds(pixmap);
    FILoader* loader = FIJPEGLoader::Create();
    bool failed = false;
    RunAgainstFloor(state, floor, [&] {
        FLoadRequest request;
        request.m_usURL = url;
        request.m_eKind = FLoadRequest::kImage;
        request.m_pDestPixmap = &pixmap;
        loader->Request(&request);
        while (request.m_Async.m_eState.load() == FAsync::kStateWorking)
            loader->Idle();
        failed |= request.m_Async.m_eState.load() != FAsync::kStateDone;
        benchmark::DoNotOptimize(buffer.data());
    });
    if (failed)
        state.SkipWithError("load failed");
    FILoader::Destroy(loader);
    state.SetBytesProcessed(state.iterations() * int64_t{kCols} * kRows * 3);
}

BENCHMARK(BM_RawDataRequest)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_JpegThroughLoader)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

const int gContext = (ReportMachine(), 0);
}  // namespace
