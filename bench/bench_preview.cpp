// Previews through a manager, against the work they cannot avoid, measured
// in the same run:
// - a cold preview request: the 1600 x 1066 preview of a raw file (with a
//   640 x 426 one beside it) into an 800 x 800 box, from an empty cache
//   (properties, facts, the decode on the raw loader's worker, the ARGB
//   conversion, the scaling to 800 x 533 into a cache entry); its floor is
//   the raw reader's decode of that preview into a new pixmap plus
//   ConvertColorPixmap into a new ARGB pixmap (the target: at most 2 times
//   the floor). The cache is emptied between requests, untimed;
// - the same view asked again: found in the cache. "inside_request" is the
//   share of repeats that ended inside Request (the target: 1); the times
//   are reported against the same floor.
// "x_floor" is the ratio of the median request to the floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "BenchFloors.h"
#include "BenchTempFolder.h"
#include "ConvertColorPixmap.h"
#include "FBrkbImageReader.h"
#include "FICache.h"
#include "FIPMImage.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"

namespace
{
using namespace benchfloors;

constexpr int kPreviewCols = 1600;
constexpr int kPreviewRows = 1066;
constexpr unsigned kPreviewIndex = 3;  // raw, dark, 640 x 426, 1600 x 1066
constexpr int kBox = 800;

BenchTempFolder& Folder()
{
    static BenchTempFolder folder("lvbench-preview");
    return folder;
}

const FUnicodeStr& PreviewsURL()
{
    static const FUnicodeStr url = [] {
        lvtest::K7RFixtureGenerator::Write("F-previews", Folder().Path("previews.k7r"));
        return Folder().URL("previews.k7r");
    }();
    return url;
}

// The decode of the preview into a new 24-bit pixmap and its conversion
// into a new ARGB pixmap.
double FloorSeconds()
{
    static const double seconds = SecondsPerRun(
        [] {
            std::unique_ptr<unsigned char[]> rgb(new unsigned char[size_t{kPreviewCols} * kPreviewRows * 3]);
            std::unique_ptr<unsigned char[]> argb(new unsigned char[size_t{kPreviewCols} * kPreviewRows * 4]);
            FPixmapTemplate<FPixelClass24RGB> decoded(rgb.get(), kPreviewCols, kPreviewRows, 0);
            FPixmap_Display display(argb.get(), kPreviewCols, kPreviewRows, 0);
            FBrkbImageReader reader(PreviewsURL().GetUnicodeString());
            reader.GetImage(kPreviewIndex, decoded, nullptr, nullptr);
            FPixelProc2::ConvertColorPixmap(&decoded, &display, nullptr);
            benchmark::DoNotOptimize(argb.get());
        },
        9);
    return seconds;
}

void MakeRequest(FIPManagerRequest& r)
{
    r.Clear();
    r.m_eType = FIPManagerRequest::kRequestPreview;
    r.m_usURL = PreviewsURL();
    r.m_eOutputFormat = FIPManagerRequest::kDisplay;
    r.m_OutputSize = FSize{kBox, kBox};
    r.m_CropRect = FRect{0, 0, kBox, kBox};
}

// Requests the preview and drives the manager until it ends; true when it
// ended in state 2 with an 800 x 533 image.
bool RunPreview(FIPManager& manager, FIPManagerRequest& r, bool& insideRequest)
{
    MakeRequest(r);
    manager.Request(&r);
    insideRequest = r.m_Async.m_eState.load() != FAsync::kStateWorking;
    return FIPRequestWait::Drive(manager, r) == FIPRequestWait::Outcome::kDone && r.m_pResultImage != nullptr &&
           r.m_pResultImage->GetPixmapPtr()->GetCols() == kBox &&
           r.m_pResultImage->GetPixmapPtr()->GetRows() == kBox * kPreviewRows / kPreviewCols;
}

void EmptyCache()
{
    FICache* cache = FICache::Create();
    cache->SetCacheMaxSize(0);
    cache->SetCacheMaxSize(FICache::kInitialMaxSize);
}

void BM_ColdPreview(benchmark::State& state)
{
    const double floor = FloorSeconds();
    FIPManager* manager = FIPManager::Create();
    FIPManagerRequest r;
    std::vector<double> times;
    for (auto _ : state)
    {
        EmptyCache();
        const auto start = std::chrono::steady_clock::now();
        bool inside = false;
        const bool done = RunPreview(*manager, r, inside);
        const double seconds = SecondsSince(start);
        state.SetIterationTime(seconds);
        times.push_back(seconds);
        if (!done)
        {
            state.SkipWithError("the preview failed");
            break;
        }
        r.Clear();
    }
    FIPManager::Destroy(manager);
    ReportAgainstFloor(state, times, floor);
}

void BM_RepeatedPreview(benchmark::State& state)
{
    const double floor = FloorSeconds();
    FIPManager* manager = FIPManager::Create();
    FIPManagerRequest r;
    bool inside = false;
    if (!RunPreview(*manager, r, inside))
        state.SkipWithError("the first preview failed");
    std::vector<double> times;
    int64_t insideCount = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const bool done = RunPreview(*manager, r, inside);
        times.push_back(SecondsSince(start));
        insideCount += inside;
        if (!done)
        {
            state.SkipWithError("a repeated preview failed");
            break;
        }
    }
    FIPManager::Destroy(manager);
    ReportAgainstFloor(state, times, floor);
    if (!times.empty())
        state.counters["inside_request"] = double(insideCount) / double(times.size());
}

BENCHMARK(BM_ColdPreview)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_RepeatedPreview)->Unit(benchmark::kMicrosecond)->UseRealTime();

const int gContext = (ReportMachine(), 0);
}  // namespace
