// The slide show's frames: each transition at time 0.5 between two
// 1920 × 1080 8-bit sRGB slides, set up as the slide view sets them up
// (extent, centre, mask, shading and back-side images, the page fold's
// radius and angle), cut to the view ("CICrop") and rendered into 8-bit
// premultiplied ARGB on the bands of the pixel passes, against a memcpy of
// the frame's bytes on one thread. The context keeps its band threads
// between frames, as the slide view's does.
//
// Targets: every transition at most 25 × the floor, the dissolve at most
// 4 ×, so that 30 frames a second hold. BM_PlainSlide renders one slide as
// it is, for comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "DoThreadedPix.h"
#include "FFilter.h"
#include "FFilterContext.h"
#include "FFilterImage.h"
#include "FFilterRegistry.h"
#include "FImagingColorSpace.h"

namespace
{
constexpr int kCols = 1920;
constexpr int kRows = 1080;

std::shared_ptr<const FFilterImage> Slide(int cols, int rows, int seed)
{
    std::vector<std::uint8_t> bytes(std::size_t(cols) * rows * 4);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
        {
            std::uint8_t* p = bytes.data() + (std::size_t(y) * cols + x) * 4;
            p[0] = static_cast<std::uint8_t>((x * 3 + seed * 50) & 255);
            p[1] = static_cast<std::uint8_t>((y * 2 + x / 7 + seed * 20) & 255);
            p[2] = static_cast<std::uint8_t>((x + y + seed * 90) & 255);
            p[3] = 255;
        }
    return FFilterImage::FromPixels8(cols, rows, 4, bytes.data(), std::size_t(cols) * 4, FImagingColorSpace::SRGB());
}

std::shared_ptr<const FFilterImage> Black(int cols, int rows)
{
    std::vector<std::uint8_t> bytes(std::size_t(cols) * rows * 4, 0);
    for (std::size_t i = 3; i < bytes.size(); i += 4)
        bytes[i] = 255;
    return FFilterImage::FromPixels8(cols, rows, 4, bytes.data(), std::size_t(cols) * 4, FImagingColorSpace::SRGB());
}

struct Fixture
{
    std::shared_ptr<const FFilterImage> source = Slide(kCols, kRows, 0);
    std::shared_ptr<const FFilterImage> target = Slide(kCols, kRows, 1);
    std::shared_ptr<const FFilterImage> mask = Slide(kCols, kRows, 2);
    // The show's blank picture is black: the page fold's back side.
    std::shared_ptr<const FFilterImage> blank = Black(kCols, kRows);
    std::shared_ptr<const FFilterImage> shading = Slide(kRows, kRows, 4);
    std::vector<std::uint8_t> output = std::vector<std::uint8_t>(std::size_t(kCols) * kRows * 4);
    // As the slide view's: band threads kept between frames.
    FFilterContext context{FImagingColorSpace::SRGB(), FPixelProc2::kThreadedPixBands,
                           FFilterContext::BandThreads::kKept};
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

double Floor()
{
    static const bool reported = (benchfloors::ReportMachine(), true);
    (void)reported;
    return benchfloors::MemcpyBytesFloorSeconds(std::size_t(kCols) * kRows * 4);
}

void RunTransition(benchmark::State& state, const std::string& name)
{
    Fixture& f = TheFixture();
    const double floor = Floor();
    auto filter = FFilterRegistry::Shared().Make(name);
    auto crop = FFilterRegistry::Shared().Make("CICrop");
    if (!filter || !crop)
    {
        state.SkipWithError("filter missing");
        return;
    }
    for (const FFilterInputAttributes& input : filter->Attributes().inputs)
    {
        if (input.key == "inputExtent")
            filter->SetValue(input.key, FFilterVector(0, 0, kCols, kRows));
        else if (input.key == "inputCenter")
            filter->SetValue(input.key, FFilterVector(kCols / 2.0, kRows / 2.0));
        else if (input.key == "inputShadingImage")
            filter->SetValue(input.key, f.shading);
        else if (input.key == "inputBacksideImage")
            filter->SetValue(input.key, f.blank);
        else if (input.key == "inputMaskImage")
            filter->SetValue(input.key, f.mask);
        else if (input.key == "inputRadius")
            filter->SetValue(input.key, 100.0);
        else if (input.key == "inputAngle")
            filter->SetValue(input.key, 5.890486);
    }
    crop->SetValue("inputRectangle", FFilterVector(0, 0, kCols, kRows));
    benchfloors::RunAgainstFloor(state, floor, [&] {
        // One frame as the view draws it.
        filter->SetValue("inputImage", f.source);
        filter->SetValue("inputTargetImage", f.target);
        filter->SetValue("inputTime", (1.0 - std::cos(M_PI * 0.5)) / 2.0);
        crop->SetValue("inputImage", filter->OutputImage());
        const auto frame = crop->OutputImage();
        f.context.Render(*frame, FRectF{0, 0, kCols, kRows}, FFilterContext::Format::kARGB8, f.output.data(),
                         std::size_t(kCols) * 4);
        benchmark::DoNotOptimize(f.output.data());
        benchmark::ClobberMemory();
    });
}

// For comparison: one slide rendered as it is, through the colour transform
// of stored pixels.
void BM_PlainSlide(benchmark::State& state)
{
    Fixture& f = TheFixture();
    benchfloors::RunAgainstFloor(state, Floor(), [&] {
        f.context.Render(*f.source, FRectF{0, 0, kCols, kRows}, FFilterContext::Format::kARGB8, f.output.data(),
                         std::size_t(kCols) * 4);
        benchmark::DoNotOptimize(f.output.data());
        benchmark::ClobberMemory();
    });
}
} // namespace

#define LV_TRANSITION_BENCH(Fn, Name)                  \
    void Fn(benchmark::State& state)                   \
    {                                                  \
        RunTransition(state, Name);                    \
    }                                                  \
    BENCHMARK(Fn)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

LV_TRANSITION_BENCH(BM_Dissolve, "LVDissolveTransition")
LV_TRANSITION_BENCH(BM_Wipe, "LVWipeTransition")
LV_TRANSITION_BENCH(BM_Bars, "LVBarsTransition")
LV_TRANSITION_BENCH(BM_Push, "LVPushTransition")
LV_TRANSITION_BENCH(BM_Iris, "LVIrisTransition")
LV_TRANSITION_BENCH(BM_Flash, "LVFlashTransition")
LV_TRANSITION_BENCH(BM_Ripple, "LVRippleTransition")
LV_TRANSITION_BENCH(BM_Mask, "LVMaskTransition")
LV_TRANSITION_BENCH(BM_PageCurl, "CIPageCurlTransition")
BENCHMARK(BM_PlainSlide)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();
