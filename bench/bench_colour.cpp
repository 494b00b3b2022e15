// The colour half of stage 2 on a full raw image (5472 x 3648), against the
// memcpy of its 48-bit pixels in the same run:
// - ComputeAutoWB2, the chroma-weighted automatic white balance, including
//   its 4 x 8 reduction of the image: at most 1 times;
// - ComputeAutoWB, the grey-world one: at most 0.5 times;
// - step 10 of stage 2 (the colour transform with its copy of the image
//   before the matrix for the FIR step): at most 5 times. Its time is the
//   step's own, without the set-up of the run.
// "x_floor" is the ratio of the median iteration to the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "BenchFloors.h"
#include "ColorTransform.h"
#include "ComputeAutoWB.h"
#include "FColorMatrixUtils.h"
#include "FIPERequestStage2.h"
#include "FStage2Process.h"
#include "Support/CamdataBuilder.h"
#include "Support/Stage2Harness.h"

namespace
{
using namespace benchfloors;

const int gContext = (ReportMachine(), 0);

const FColorMatrix kBenchSRGB =
    FColorMatrixUtils::CalculateInverse(FColorMatrixUtils::CreateColorSpaceWhitePoint(kColorSpaceSRGB, kWhitePointD65));

// The working image: smooth gradients with noise, values up to 32767.
FPixmapTemplate<FPixelClass48SRGB> WorkingView(std::vector<FPixelClass48SRGB>& pixels)
{
    return FPixmapTemplate<FPixelClass48SRGB>(pixels.data(), kImageCols, kImageRows, 0);
}

void BM_ComputeAutoWB2(benchmark::State& state)
{
    std::vector<FPixelClass48SRGB> pixels = MakeWorkingImage(kImageCols, kImageRows);
    const FPixmapTemplate<FPixelClass48SRGB> image = WorkingView(pixels);
    FPixelProc2::FPostPolyMatrix poly{};
    poly.m_fCoef[0][FPixelProc2::FPostPolyMatrix::kRR] = 0.01f;
    poly.m_fCoef[2][FPixelProc2::FPostPolyMatrix::kGB] = -0.01f;
    FColorFloat result{};
    RunAgainstFloor(state, MemcpyFloorSeconds(kImageCols, kImageRows), [&] {
        result = FPixelProc2::ComputeAutoWB2(&image, FColorInt{30000, 30000, 30000}, poly, 6.0, false, kBenchSRGB,
                                             1.0, FColorFloat{64, 64, 64}, true);
        benchmark::DoNotOptimize(result);
    });
}
BENCHMARK(BM_ComputeAutoWB2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

void BM_ComputeAutoWB(benchmark::State& state)
{
    std::vector<FPixelClass48SRGB> pixels = MakeWorkingImage(kImageCols, kImageRows);
    const FPixmapTemplate<FPixelClass48SRGB> image = WorkingView(pixels);
    FPixelProc2::FDriftCorrection<FColorFloat> drift{};
    drift.m_Top.m_Offset = FColorFloat{60, 64, 62};
    drift.m_Bottom.m_Offset = FColorFloat{66, 64, 60};
    const FColorMatrix cam2rimm =
        FPixelProc2::CalculateCAM2RIMMMatrix(kBenchSRGB, FColorFloat{-1.0, -1.0, -1.0}, 1.0, 0.0);
    FColorFloat result{};
    RunAgainstFloor(state, MemcpyFloorSeconds(kImageCols, kImageRows), [&] {
        result = FPixelProc2::ComputeAutoWB(&image, FPixelProc2::FPostPolyMatrix{}, FColorInt{30000, 30000, 30000},
                                            5.6, 0.01, 0.0, cam2rimm, 1.0, drift, true);
        benchmark::DoNotOptimize(result);
    });
}
BENCHMARK(BM_ComputeAutoWB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

void BM_Stage2ColorTransform(benchmark::State& state)
{
    lvtest::CamdataBuilder calibration;
    std::vector<double> camera;
    for (const auto& row : kBenchSRGB.m)
        camera.insert(camera.end(), row, row + 3);
    calibration.Matrix("CamToXYZ", lvtest::CamElem::Float32, {3, 3}, camera);
    calibration.Matrix("RGBNeutral", lvtest::CamElem::Float32, {3}, {0.8, 1.0, 0.7});
    lvtest::Stage2Harness harness(kImageCols, kImageRows, calibration, {{"WB_DESC", "Daylight"}});
    const std::vector<FPixelClass48SRGB> original = MakeWorkingImage(kImageCols, kImageRows);
    const double floor = MemcpyFloorSeconds(kImageCols, kImageRows);
    std::vector<double> times;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::copy(original.begin(), original.end(), harness.Image().begin());
        uint32_t* resume = harness.Request().m_StageResume;
        resume[0] = FIPERequest::kStage2ResumeTag;
        resume[1] = 10;
        resume[2] = 0;
        state.ResumeTiming();
        const auto process = harness.Run(11);
        times.push_back(process->StepSeconds()[10]);
    }
    if (times.empty())
        return;
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
    const double median = times[times.size() / 2];
    state.counters["x_floor"] = median / floor;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["median_ms"] = median * 1e3;
}
BENCHMARK(BM_Stage2ColorTransform)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
}  // namespace
