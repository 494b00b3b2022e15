// The review window's picture of a JPEG or TIFF image: ReviewImageView's
// setJTImage renders an unadjusted 6000 × 4000 image from Apple RGB into its
// sRGB picture and counts the four histograms and both clean copies on the
// way, as when a file is opened. Its floor is the bare display transform of
// the same pixels on the same bands (DisplayFloor); the target is at most 2×.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "BenchFloors.h"
#include "DoThreadedPix.h"
#include "FFilterImage.h"
#include "FImagingColorSpace.h"
#include "ReviewImageView.h"

namespace
{
constexpr int kCols = 6000;
constexpr int kRows = 4000;

QApplication& Application()
{
    static int argc = 1;
    static char name[] = "bench_review_view";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

void BM_SetJTImage(benchmark::State& state)
{
    Application();
    benchfloors::ReportMachine();
    const unsigned int bands = FPixelProc2::kThreadedPixBands;
    const double floor = benchfloors::DisplayFloorSeconds(kCols, kRows, bands);
    benchfloors::DisplayFloor pixels(kCols, kRows);
    auto image = FFilterImage::FromPixels8(kCols, kRows, 3, pixels.Source().data(), std::size_t(kCols) * 3,
                                           FImagingColorSpace::AppleRGB());
    ReviewImageView view(nullptr, QRect(0, 0, 1368, 912));
    benchfloors::RunAgainstFloor(state, floor, [&] {
        view.setJTImage(image, true, true);
        benchmark::DoNotOptimize(view.histLuminance());
    });
}
BENCHMARK(BM_SetJTImage)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();
} // namespace
