// Opening a 6000 × 4000 JPEG in the review window in the file's own
// settings, until its picture and its histograms are shown: the properties
// through the window's manager, the file read in its colour space, the view's
// rendering with the four histograms. Its floor is the same run's sum of the
// JPEG reader decoding the file and twice the display transform of its
// pixels (DisplayFloor); the target is at most 1.5×.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <stdlib.h>

#include <memory>
#include <vector>

#include "BenchFloors.h"
#include "BenchTempFolder.h"
#include "DefaultsKeys.h"
#include "DoThreadedPix.h"
#include "FJPEGImageReader.h"
#include "FJPEGLineWriter.h"
#include "FQtServices.h"
#include "FUserDefaults.h"
#include "NSThumbnailItem.h"
#include "ReviewImageView.h"
#include "ReviewWindowController.h"

namespace
{
constexpr int kCols = 6000;
constexpr int kRows = 4000;

QApplication& Application()
{
    static int argc = 1;
    static char name[] = "bench_review_open";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* made = new QApplication(argc, argv);
        FQtServices::Install();
        return made;
    }();
    return *app;
}

// A photograph-like JPEG: smooth colour with some texture.
void WriteJpeg(const BenchTempFolder& folder, const std::string& name)
{
    FJPEGLineWriter writer(folder.URL(name).GetUnicodeString(), 10, true);
    writer.SetDimensions(kCols, kRows, 7);
    std::vector<std::uint8_t> row(std::size_t(kCols) * 3);
    for (int y = 0; y < kRows; ++y)
    {
        for (int x = 0; x < kCols; ++x)
        {
            row[x * 3] = static_cast<std::uint8_t>(x * 255 / kCols);
            row[x * 3 + 1] = static_cast<std::uint8_t>(y * 255 / kRows);
            row[x * 3 + 2] = static_cast<std::uint8_t>(((x ^ y) & 31) + 100);
        }
        writer.WriteLine(row.data(), 7);
    }
    writer.Finish();
}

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
    Application();
    benchfloors::ReportMachine();
    BenchTempFolder folder("bench_review_open");
    WriteJpeg(folder, "big.jpg");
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
