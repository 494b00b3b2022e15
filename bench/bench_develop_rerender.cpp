// Re-rendering a developed raw image after a change of exposure, as the
// adjustment panel does, against the stage-4 floor measured in the same run:
// - after one type-3 development of a K7R fixture into a view (display
//   format, Apple RGB), each timed request differs from the one before only
//   in its exposure: the stage-3 results are found in the cache, the tone
//   curves and stage 4 run again. "x_floor" is the median request's time
//   over the lcms2 16-to-8-bit transform of the view's pixels on one thread
//   ("x_floor_bands" over the same transform on the band threads); the
//   target is 2 or less.
// - a fully cached repeat of the last request: "in_request" is 1 when it
//   ended inside Request, as it must.
// Sizes: the 5472 x 3648 fixture into 1368 x 912 with the cache limit raised
// to 1 GiB ("cache_MiB"; its raw, dark and stage-1 blocks of about 120 MB
// each do not fit the main window's 300 MiB), and the 2304 x 1536 fixture
// into 1152 x 768 at the main window's 300 MiB.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "BenchFloors.h"
#include "BenchTempFolder.h"
#include "FICache.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"

namespace
{
using namespace benchfloors;

constexpr unsigned kMainWindowCache = 314572800;
constexpr unsigned kLargeCache = 1073741824;

BenchTempFolder& Folder()
{
    static BenchTempFolder folder("lvbench-rerender");
    return folder;
}

// The fixture of a raw size, with a dark frame, written once.
FUnicodeStr Fixture(int cols, int rows)
{
    static std::map<std::pair<int, int>, FUnicodeStr> files;
    const auto key = std::make_pair(cols, rows);
    auto found = files.find(key);
    if (found != files.end())
        return found->second;
    lvtest::K7RRecipe recipe = lvtest::K7RRecipe::Bench(cols, rows);
    recipe.darkFrame = true;
    const std::string name = "bench-" + std::to_string(cols) + "x" + std::to_string(rows) + ".k7r";
    lvtest::K7RFixtureGenerator::Write(recipe, Folder().Path(name));
    return files.emplace(key, Folder().URL(name)).first->second;
}

void ViewRequest(FIPManagerRequest& r, const FUnicodeStr& url, int cols, int rows, double exposure)
{
    r.Clear();
    r.m_eType = FIPManagerRequest::kRequestDevelop;
    r.m_usURL = url;
    r.m_OutputSize = FSize{cols, rows};
    r.m_CropRect = FRect{0, 0, cols, rows};
    r.m_eOutputFormat = FIPManagerRequest::kDisplay;
    r.m_ColorSpace = kColorSpaceAppleRGB;
    r.m_cfColorAdjust = FColorFloat{1.0, 1.0, 1.0};
    r.m_fExposure = exposure;
}

void BM_ExposureRerender(benchmark::State& state)
{
    const int rawCols = static_cast<int>(state.range(0));
    const int rawRows = static_cast<int>(state.range(1));
    const int viewCols = static_cast<int>(state.range(2));
    const int viewRows = static_cast<int>(state.range(3));
    const unsigned cacheSize = static_cast<unsigned>(state.range(4));
    const FUnicodeStr url = Fixture(rawCols, rawRows);
    FICache* cache = FICache::Create();
    const unsigned previousLimit = cache->GetCacheMaxSize();
    cache->SetCacheMaxSize(cacheSize);

    const double floorOne = LcmsFloorSeconds(viewCols, viewRows, 1);
    const double floorBands = LcmsFloorSeconds(viewCols, viewRows, BandThreads());
    FIPManager* manager = FIPManager::Create();
    FIPManagerRequest r;
    ViewRequest(r, url, viewCols, viewRows, 0.0);
    if (FIPRequestWait::Run(*manager, r) != FIPRequestWait::Outcome::kDone)
    {
        state.SkipWithError(("development failed: " + std::string(r.m_Async.m_sErrorStr.GetASCIIString())).c_str());
        FIPManager::Destroy(manager);
        cache->SetCacheMaxSize(previousLimit);
        return;
    }

    int step = 0;
    RunAgainstFloor(state, floorOne, [&] {
        ViewRequest(r, url, viewCols, viewRows, 0.01 * ++step);
        if (FIPRequestWait::Run(*manager, r) != FIPRequestWait::Outcome::kDone)
            state.SkipWithError("re-render failed");
    });
    state.counters["x_floor_bands"] = state.counters["median_ms"] / (floorBands * 1e3);
    state.counters["cache_MiB"] = cacheSize / 1048576.0;

    // The last request once more: everything is cached.
    ViewRequest(r, url, viewCols, viewRows, 0.01 * step);
    manager->Request(&r);
    state.counters["in_request"] = r.m_Async.m_eState.load() == FAsync::kStateDone ? 1 : 0;
    FIPRequestWait::Drive(*manager, r);

    r.Clear();
    FIPManager::Destroy(manager);
    cache->SetCacheMaxSize(previousLimit);
}
BENCHMARK(BM_ExposureRerender)
    ->Args({kImageCols, kImageRows, kViewCols, kViewRows, kLargeCache})
    ->Args({2304, 1536, 1152, 768, kMainWindowCache})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(15);

const int gContext = (ReportMachine(), 0);
} // namespace
