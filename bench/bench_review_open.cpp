// Opening a 6000 × 4000 JPEG in the review window in the file's own
// settings, until its picture and its histograms are shown: the properties
// through the window's manager, the file read in its colour space, the view's
// rendering with the four histograms. Its floor is the same run's sum of the
// JPEG reader decoding the file and twice the display transform of its
// pixels (DisplayFloor); the target is at most 1.5×.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchFloors.h"
#include "BenchReviewWindow.h"
#include "BenchTempFolder.h"
#include "DefaultsKeys.h"
#include "DoThreadedPix.h"
#include "FJPEGImageReader.h"
#include "FUserDefaults.h"
#include "NSThumbnailItem.h"
#include "ReviewImageView.h"
#include "ReviewWindowController.h"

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
} // namespace
