// The automatic white balances on a full raw image (5472 x 3648), against
// the memcpy of its 48-bit pixels in the same run:
// - ComputeAutoWB2, the chroma-weighted one, including its 4 x 8 reduction
//   of the image: at most 1 times;
// - ComputeAutoWB, the grey-world one: at most 0.5 times.
// "x_floor" is the ratio of the median iteration to the floor.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchFloors.h"
#include "ColorTransform.h"
#include "ComputeAutoWB.h"
#include "FColorMatrixUtils.h"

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

}  // namespace
