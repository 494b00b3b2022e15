// Opening a 6000 × 4000 JPEG in the review window in the file's own
// settings, until its picture and its histograms are shown: the properties
// through the window's manager, the file read in its colour space, the view's
// rendering with the four histograms. Its floor is the same run's sum of the
// JPEG reader decoding the file and twice the display transform of its
// pixels (DisplayFloor); the target is at most 1.5×.
//
// From opening a review window on a file to its first developed picture, on
// the real clock of the main loop (Qt's offscreen platform), as a
// photographer sees it: the window made with its view at 1368 x 912, the file
// opened in its own settings, timed until the picture is shown and nothing of
// the opening is left to run. Each iteration opens a copy of the file under
// a new name, a file the program has not opened yet; what every opening
// shares was made by one opening before the timing.
//
//   BM_OpenToFirstPicture/case:0/ratio:r  an F-bench raw of 5472 x 3648, the
//                                         shared request slot free
//   BM_OpenToFirstPicture/case:1/ratio:r  the same raw while another
//                                         window's request works in the slot
//                                         and ends 20 ms after the window is
//                                         left waiting for it;
//                                         "after_release_ms" is the time from
//                                         its end to the picture
//   BM_OpenToFirstPicture/case:2/ratio:r  a 6000 x 4000 JPEG
// r is the screen's device pixels to a point: at 2 the view's 1368 x 912
// points are 2736 x 1824 pixels, which the window asks the engine for, four
// times the pixels of 1. "preview_ms" is the time to the preview the raw
// file carries, shown before the developed picture; the time of the case is
// that to the developed picture.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchFloors.h"
#include "BenchReviewWindow.h"
#include "BenchTempFolder.h"
#include "DefaultsKeys.h"
#include "DoThreadedPix.h"
#include "FDevicePixels.h"
#include "FAsync.h"
#include "FICache.h"
#include "FIPManagerRequest.h"
#include "FJPEGImageReader.h"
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
constexpr int kCols = 6000;
constexpr int kRows = 4000;

double DecodeSeconds(const FUnicodeStr& url)
{
    std::vector<std::uint8_t> pixels(std::size_t(kCols) * kRows * 3);
    return benchfloors::SecondsPerRun([&] {
        FJPEGImageReader reader(url.GetUnicodeString());
        FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), kCols, kRows, kCols * 3);
        reader.ReadImage(pixmap);
    });
}

void BM_OpenJpegInFileMode(benchmark::State& state)
{
    benchreview::Application("bench_review_open");
    benchfloors::ReportMachine();
    BenchTempFolder folder("bench_review_open");
    benchreview::WritePhotoJpeg(folder, "big.jpg", kCols, kRows);
    const unsigned int bands = FPixelProc2::kThreadedPixBands;
    const double floor = DecodeSeconds(folder.URL("big.jpg")) + 2 * benchfloors::DisplayFloorSeconds(kCols, kRows, bands);

    FUserDefaults::Standard().SetInteger(kDefault_JTAdjustmentMode, 0);
    auto items = std::make_shared<std::vector<std::shared_ptr<NSThumbnailItem>>>();
    auto item = std::make_shared<NSThumbnailItem>();
    item->SetPath(folder.Path("big.jpg"));
    items->push_back(item);
    ReviewWindowController review;
    review.window();
    review.setThumbnailArray(items);
    benchfloors::RunAgainstFloor(state, floor, [&] {
        review.setCurrentIndex(0);
        benchmark::DoNotOptimize(review._imageView->histLuminance());
    });
    if (!review.jtImage())
        state.SkipWithError("the picture was not shown");
}
BENCHMARK(BM_OpenJpegInFileMode)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

constexpr unsigned kFirstPictureCache = 1073741824;
constexpr double kOtherEndsAfter = 0.02;

enum FirstPictureCase
{
    kRawSlotFree,
    kRawSlotHeld,
    kJpeg
};

// The picture of the opened file is on the view and nothing of the opening
// is left to run.
bool FirstPictureShown(const ReviewWindowController& review, bool raw)
{
    if (review.isLoading() || review.waitingPreviewTimer() || review.waitingProcessTimer() ||
        review.autoAdjustProcessTimer() || review.processCompleteTimer() || review.loadAgainTimer())
        return false;
    return raw ? review.shownResultImage() != nullptr : review.jtImage() != nullptr;
}

void BM_OpenToFirstPicture(benchmark::State& state)
{
    const auto which = static_cast<FirstPictureCase>(state.range(0));
    const bool raw = which != kJpeg;
    FDevicePixels::SetRatioForTesting(static_cast<double>(state.range(1)));
    benchreview::Application("bench_review_open");
    BenchTempFolder folder("bench_review_first");
    FICache* cache = FICache::Create();
    const unsigned previousLimit = cache->GetCacheMaxSize();
    cache->SetCacheMaxSize(kFirstPictureCache);
    const std::string extension = raw ? ".k7r" : ".jpg";
    if (raw)
    {
        lvtest::K7RRecipe recipe = lvtest::K7RRecipe::Bench(benchfloors::kImageCols, benchfloors::kImageRows);
        recipe.darkFrame = true;
        lvtest::K7RFixtureGenerator::Write(recipe, folder.Path("first" + extension));
    }
    else
        benchreview::WritePhotoJpeg(folder, "first" + extension, kCols, kRows);
    FUserDefaults::Standard().SetInteger(kDefault_K7RAdjustmentMode, 0);
    FUserDefaults::Standard().SetInteger(kDefault_JTAdjustmentMode, 0);
    FUserDefaults::Standard().Remove(kDefault_OpeningAdjustmentMode);

    lvtest::FakeMainWindow main;
    FIPManagerRequest other;
    int copies = 0;
    // Opens a new copy of the file in a new window; the time to its first
    // picture, or a negative time when it is not shown. `preview` receives
    // the time to the first picture on the view (for a raw file the
    // preview it carries).
    auto openCopy = [&](double& afterRelease, double& preview) {
        const std::string path = folder.Path("copy" + std::to_string(++copies) + extension);
        std::filesystem::copy_file(folder.Path("first" + extension), path);
        if (which == kRawSlotHeld)
        {
            other.m_Async.m_eState.store(FAsync::kStateWorking);
            main.setCurIPReq(&other);
        }
        std::thread ender;
        std::chrono::steady_clock::time_point released;
        const auto start = std::chrono::steady_clock::now();
        {
            ReviewWindowController review;
            review.setMainWindowController(&main);
            review.window();
            main.panelWindow = &review;
            review._imageView->resize(benchfloors::kViewCols, benchfloors::kViewRows);
            review.setThumbnailArray(lvtest::ItemsOf({path}));
            review.setCurrentIndex(0);
            preview = -1.0;
            const auto shownAt = [&] {
                if (preview < 0.0 && !review._imageView->image().isNull())
                    preview = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            };
            shownAt();
            if (which == kRawSlotHeld)
                ender = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::duration<double>(kOtherEndsAfter));
                    released = std::chrono::steady_clock::now();
                    other.m_Async.m_eState.store(FAsync::kStateDone);
                });
            const bool shown = benchreview::TurnUntil([&] {
                shownAt();
                return FirstPictureShown(review, raw);
            });
            const auto end = std::chrono::steady_clock::now();
            if (ender.joinable())
                ender.join();
            if (which == kRawSlotHeld)
                afterRelease = std::chrono::duration<double>(end - released).count();
            main.setCurIPReq(nullptr);
            main.panelWindow = nullptr;
            review.windowWillClose();
            if (shown)
                return std::chrono::duration<double>(end - start).count();
        }
        return -1.0;
    };

    double afterRelease = 0.0;
    double releasedSum = 0.0;
    double preview = 0.0;
    double previewSum = 0.0;
    if (openCopy(afterRelease, preview) < 0.0)
        state.SkipWithError("the file did not open");
    else
        for (auto _ : state)
        {
            const double seconds = openCopy(afterRelease, preview);
            if (seconds < 0.0)
            {
                state.SkipWithError("the first picture was not shown");
                break;
            }
            state.SetIterationTime(seconds);
            releasedSum += afterRelease;
            previewSum += preview;
        }
    if (which == kRawSlotHeld && state.iterations() > 0)
        state.counters["after_release_ms"] = 1000.0 * releasedSum / double(state.iterations());
    if (raw && state.iterations() > 0)
        state.counters["preview_ms"] = 1000.0 * previewSum / double(state.iterations());
    FDevicePixels::SetRatioForTesting(0.0);
    cache->SetCacheMaxSize(previousLimit);
}
BENCHMARK(BM_OpenToFirstPicture)
    ->ArgsProduct({{kRawSlotFree, kRawSlotHeld, kJpeg}, {1, 2}})
    ->ArgNames({"case", "ratio"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(7);
} // namespace
