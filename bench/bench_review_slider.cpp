// From a slider change to the new picture on the review window's view, with
// the window's timers on the real clock of the main loop (Qt's offscreen
// platform), as a photographer sees it: a raw F-bench fixture of 2304 x 1536
// developed into a 1152 x 768 view, one exposure change per iteration, timed
// until the development is shown and no timer of the update is left.
//
//   BM_SliderToScreen/0  the shared request slot is free
//   BM_SliderToScreen/1  another window's request works in the slot and ends
//                        20 ms after the change (a batch save's file): the
//                        update waits for it; "after_release_ms" is the time
//                        from its end to the picture
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "BenchFloors.h"
#include "BenchReviewWindow.h"
#include "BenchTempFolder.h"
#include "DefaultsKeys.h"
#include "FAsync.h"
#include "FICache.h"
#include "FIPManagerRequest.h"
#include "FUserDefaults.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "ReviewImageView.h"
#include "ReviewWindowController.h"
#include "Support/FakeMainWindow.h"
#include "Support/ThumbnailItemsTestSupport.h"

namespace
{
using namespace benchfloors;
using benchreview::TurnUntil;

constexpr int kRawCols = 2304;
constexpr int kRawRows = 1536;
constexpr int kSliderViewCols = 1152;
constexpr int kSliderViewRows = 768;
constexpr double kOtherEndsAfter = 0.02;
constexpr unsigned kSliderCache = 512u << 20;

// Nothing of the window's update is left to run.
bool UpdateShown(const ReviewWindowController& review)
{
    return !review.updateCompleteTimer() && !review.waitingUpdatingTimer() && !review.updateAgainTimer() &&
           !review.keepRetryTimer() && !review.isUpdateRequestRemain();
}

void BM_SliderToScreen(benchmark::State& state)
{
    const bool slotHeld = state.range(0) != 0;
    benchreview::Application("bench_review_slider");
    static BenchTempFolder folder("lvbench-review-slider");
    FICache* cache = FICache::Create();
    const unsigned previousLimit = cache->GetCacheMaxSize();
    cache->SetCacheMaxSize(kSliderCache);
    lvtest::K7RRecipe recipe = lvtest::K7RRecipe::Bench(kRawCols, kRawRows);
    recipe.darkFrame = true;
    const std::string path = folder.Path("slider.k7r");
    lvtest::K7RFixtureGenerator::Write(recipe, path);
    FUserDefaults::Standard().SetInteger(kDefault_K7RAdjustmentMode, 0);
    FUserDefaults::Standard().Remove(kDefault_OpeningAdjustmentMode);

    lvtest::FakeMainWindow main;
    ReviewWindowController review;
    review.setMainWindowController(&main);
    review.window();
    main.panelWindow = &review;
    review._imageView->resize(kSliderViewCols, kSliderViewRows);
    review.setThumbnailArray(lvtest::ItemsOf({path}));
    review.setCurrentIndex(0);
    if (!TurnUntil([&] {
            return review.shownResultImage() != nullptr && !review.processCompleteTimer() &&
                   !review.autoAdjustProcessTimer() && UpdateShown(review);
        }))
    {
        state.SkipWithError("the raw file did not open");
        cache->SetCacheMaxSize(previousLimit);
        return;
    }
    // A first update fills the cache for the view's size.
    review.updateExposure(0.01);
    TurnUntil([&] { return UpdateShown(review); });

    FIPManagerRequest other;
    int step = 0;
    double afterRelease = 0.0;
    for (auto _ : state)
    {
        std::thread ender;
        if (slotHeld)
        {
            other.m_Async.m_eState.store(FAsync::kStateWorking);
            main.setCurIPReq(&other);
        }
        std::chrono::steady_clock::time_point released;
        const auto start = std::chrono::steady_clock::now();
        review.updateExposure(0.5 + 0.01 * ++step);
        if (slotHeld)
            ender = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::duration<double>(kOtherEndsAfter));
                released = std::chrono::steady_clock::now();
                other.m_Async.m_eState.store(FAsync::kStateDone);
            });
        const bool shown = TurnUntil([&] { return UpdateShown(review); });
        const auto end = std::chrono::steady_clock::now();
        if (ender.joinable())
            ender.join();
        if (!shown)
        {
            state.SkipWithError("the update did not reach the view");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (slotHeld)
            afterRelease += std::chrono::duration<double>(end - released).count();
    }
    if (slotHeld && state.iterations() > 0)
        state.counters["after_release_ms"] = 1000.0 * afterRelease / double(state.iterations());
    main.setCurIPReq(nullptr);
    review.windowWillClose();
    cache->SetCacheMaxSize(previousLimit);
}
BENCHMARK(BM_SliderToScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

const int gContext = (ReportMachine(), 0);
} // namespace
