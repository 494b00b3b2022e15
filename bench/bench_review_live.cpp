// One live update of the review window after an exposure change, until the
// new picture is on the view, with the window's timers run on a manual clock
// that is advanced without waiting:
// - Raw: the F-bench 5472 x 3648 fixture developed into a 1368 x 912 view
//   (cache raised to 1 GiB). "x_floor" is the median update over the same
//   exposure-only re-render asked of a manager alone, measured in the same
//   run (target 1.5 or less). "share_x_lcms" is the window's part after the
//   development ended (warning copy, conversion for the screen, histogram,
//   picture, and the manager made anew) over the lcms2 floor of the view's
//   pixels (target 1 or less).
// - JPEG: a 6000 x 4000 JPEG in the custom mode with the clipping warning
//   on: one exposure change through the chain, the view's picture with its
//   histograms and warning. "x_floor" is over the lcms2 floor of its pixels
//   on one thread (target 4 or less); "x_floor_bands" over the same on the
//   band threads.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "BenchReviewWindow.h"
#include "BenchTempFolder.h"
#include "DefaultsKeys.h"
#include "FICache.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FMainQueue.h"
#include "FMainQueueManualClock.h"
#include "FUserDefaults.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "NSThumbnailItem.h"
#include "ReviewImageView.h"
#include "ReviewWindowController.h"
#include "Support/FakeMainWindow.h"
#include "Support/ThumbnailItemsTestSupport.h"

namespace
{
using namespace benchfloors;

constexpr unsigned kLargeCache = 1073741824;
constexpr int kJpegCols = 6000;
constexpr int kJpegRows = 4000;

BenchTempFolder& Folder()
{
    static BenchTempFolder folder("lvbench-review-live");
    return folder;
}

// The window's timers on a manual clock while it lives.
class InstantTimers
{
public:
    InstantTimers() : m_clock(std::make_shared<FMainQueueManualClock>())
    {
        m_previous = FMainQueue::SetBackend(m_clock);
    }
    ~InstantTimers() { FMainQueue::SetBackend(m_previous); }
    void Tick() { m_clock->Advance(0.01); }

private:
    std::shared_ptr<FMainQueueManualClock> m_clock;
    std::shared_ptr<FMainQueue::Backend> m_previous;
};

// Ticks until the window has no request timer left (at most `ticks`).
bool RunWindowTimers(InstantTimers& timers, ReviewWindowController& review, int ticks = 1000000)
{
    for (int i = 0; i < ticks; ++i)
    {
        if (!review.processCompleteTimer() && !review.autoAdjustProcessTimer() && !review.updateCompleteTimer() &&
            !review.keepRetryTimer() && !review.updateAgainTimer() && !review.waitingUpdatingTimer())
            return true;
        timers.Tick();
    }
    return false;
}

void BM_RawExposureUpdate(benchmark::State& state)
{
    benchreview::Application("bench_review_live");
    InstantTimers timers;
    FICache* cache = FICache::Create();
    const unsigned previousLimit = cache->GetCacheMaxSize();
    cache->SetCacheMaxSize(kLargeCache);
    lvtest::K7RRecipe recipe = lvtest::K7RRecipe::Bench(kImageCols, kImageRows);
    recipe.darkFrame = true;
    const std::string path = Folder().Path("bench-live.k7r");
    lvtest::K7RFixtureGenerator::Write(recipe, path);
    FUserDefaults::Standard().SetInteger(kDefault_K7RAdjustmentMode, 0);
    FUserDefaults::Standard().Remove(kDefault_OpeningAdjustmentMode);

    lvtest::FakeMainWindow main;
    main.warningOn = true;
    ReviewWindowController review;
    review.setMainWindowController(&main);
    review.window();
    main.panelWindow = &review;
    review.setThumbnailArray(lvtest::ItemsOf({path}));
    review.setCurrentIndex(0);
    review._imageView->resize(kViewCols, kViewRows);
    if (!RunWindowTimers(timers, review) || review.shownResultImage() == nullptr)
    {
        state.SkipWithError("the raw file did not open");
        cache->SetCacheMaxSize(previousLimit);
        return;
    }
    // A first update at the view's size fills the cache for it.
    review.updateExposure(0.01);
    RunWindowTimers(timers, review);

    // The floor: the same request alone, its exposure changed each time.
    FIPManager* alone = FIPManager::Create();
    FIPManagerRequest r;
    auto fill = [&](double exposure) {
        const FIPManagerRequest& shown = *review.updateRequest();
        r.Clear();
        r.m_eType = shown.m_eType;
        r.m_usURL = shown.m_usURL;
        r.m_eSettingMode = shown.m_eSettingMode;
        r.m_OutputSize = shown.m_OutputSize;
        r.m_CropRect = shown.m_CropRect;
        r.m_eOutputFormat = shown.m_eOutputFormat;
        r.m_ColorSpace = shown.m_ColorSpace;
        r.m_cfColorAdjust = shown.m_cfColorAdjust;
        r.m_fExposure = exposure;
        r.m_fBlackness = shown.m_fBlackness;
        r.m_fContrast = shown.m_fContrast;
        r.m_fHighlight = shown.m_fHighlight;
        r.m_fSaturation = shown.m_fSaturation;
        r.m_fSharpness = shown.m_fSharpness;
        r.m_fRetinex = shown.m_fRetinex;
        r.m_fChromaNoise = shown.m_fChromaNoise;
        r.m_fLumaNoise = shown.m_fLumaNoise;
    };
    fill(0.5);
    FIPRequestWait::Run(*alone, r);
    int step = 0;
    const double floor = SecondsPerRun([&] {
        fill(0.5 + 0.01 * ++step);
        FIPRequestWait::Run(*alone, r);
    });
    r.Clear();
    FIPManager::Destroy(alone);

    // The window's share: its poller's turn once the development is done.
    double share = 0.0;
    {
        int shareStep = 0;
        share = SecondsPerRun([&] {
            review.updateExposure(-0.5 - 0.01 * ++shareStep);
            // The window replaces its manager when a development ends: it
            // is asked for each turn.
            while (review.updateRequest()->m_Async.m_eState.load() == FAsync::kStateWorking)
                review.ipManager()->Idle();
            if (review.updateCompleteTimer())
                review.updateCompleteTimer()->Fire();
            RunWindowTimers(timers, review);
        }, 5);
        // The timed body held the development too: take it out.
        shareStep = 0;
        const double develop = SecondsPerRun([&] {
            fill(-0.2 - 0.01 * ++shareStep);
            FIPManager* manager = FIPManager::Create();
            FIPRequestWait::Run(*manager, r);
            r.Clear();
            FIPManager::Destroy(manager);
        }, 5);
        share = std::max(0.0, share - develop);
    }

    int updateStep = 0;
    RunAgainstFloor(state, floor, [&] {
        review.updateExposure(1.0 + 0.01 * ++updateStep);
        RunWindowTimers(timers, review);
    });
    if (review.isUpdateRequestRemain())
        state.SkipWithError("an update is still owed");
    state.counters["share_x_lcms"] = share / LcmsFloorSeconds(kViewCols, kViewRows, 1);
    state.counters["cache_MiB"] = kLargeCache / 1048576.0;
    review.windowWillClose();
    cache->SetCacheMaxSize(previousLimit);
}
BENCHMARK(BM_RawExposureUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

void BM_JpegExposureUpdate(benchmark::State& state)
{
    benchreview::Application("bench_review_live");
    InstantTimers timers;
    benchreview::WritePhotoJpeg(Folder(), "big-live.jpg", kJpegCols, kJpegRows);
    FUserDefaults::Standard().SetInteger(kDefault_JTAdjustmentMode, 2);
    lvtest::FakeMainWindow main;
    main.warningOn = true;
    ReviewWindowController review;
    review.setMainWindowController(&main);
    review.window();
    main.panelWindow = &review;
    review.setThumbnailArray(lvtest::ItemsOf({Folder().Path("big-live.jpg")}));
    review.setCurrentIndex(0);
    RunWindowTimers(timers, review);
    if (!review.jtImage())
    {
        state.SkipWithError("the JPEG did not open");
        return;
    }
    const double floorOne = LcmsFloorSeconds(kJpegCols, kJpegRows, 1);
    const double floorBands = LcmsFloorSeconds(kJpegCols, kJpegRows, BandThreads());
    int step = 0;
    RunAgainstFloor(state, floorOne, [&] {
        review.updateExposure(0.1 + 0.01 * ++step);
        benchmark::DoNotOptimize(review._imageView->histLuminance());
    });
    if (!review._imageView->isWarningVisible())
        state.SkipWithError("the warning was not shown");
    state.counters["x_floor_bands"] = state.counters["median_ms"] / (floorBands * 1e3);
    review.windowWillClose();
}
BENCHMARK(BM_JpegExposureUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

const int gContext = (ReportMachine(), 0);
} // namespace
