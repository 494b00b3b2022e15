// The per-pixel passes of the sensor and colour corrections on a full raw
// image (5472 x 3648) against the memcpy of its 48-bit pixels, in one run:
// - LinearizeAndDarkSubtractRow with 4096-entry curves: at most 3 times;
// - CorrectionProcessRowWithPostPoly with a neutral polynomial: at most 4
//   times; with all 27 coefficients set: at most 12 times;
// - ColorMatrixTransformRowWithK7Copy: at most 5 times;
// - Despeckle on 8 bands against its own time on 1 band: at most 0.65
//   (with at least 2 cores).
// "x_floor" is the ratio of the median iteration to the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "BenchFloors.h"
#include "ColorTransform.h"
#include "Despeckle.h"
#include "GlobalLUTs.h"
#include "Linearize.h"
#include "SensorCorrection.h"

namespace
{
using namespace benchfloors;
using namespace FPixelProc2;

void BM_LinearizeAndDarkSubtractRow(benchmark::State& state)
{
    // 12-bit raw counts and a dark frame around 256.
    const std::vector<uint16_t> source = MakeImage48(kImageCols, kImageRows);
    std::vector<FPixelClass48RGB> raw(std::size_t(kImageCols) * kImageRows);
    std::vector<FPixelClass48RGB> dark(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
    {
        raw[i] = FPixelClass48RGB{uint16_t(source[3 * i] >> 4), uint16_t(source[3 * i + 1] >> 4),
                                  uint16_t(source[3 * i + 2] >> 4)};
        dark[i] = FPixelClass48RGB{uint16_t(250 + i % 13), uint16_t(251 + i % 7), uint16_t(249 + i % 5)};
    }
    FCLUT curves(4096);
    for (int v = 0; v < 4096; ++v)
        curves.m_pRed[v] = curves.m_pGreen[v] = curves.m_pBlue[v] = short(v * 7 + v * v / 4096);
    std::vector<FPixelClass48SRGB> offsets(kImageCols);
    for (int x = 0; x < kImageCols; ++x)
        offsets[x] = FPixelClass48SRGB{int16_t(x % 5 - 2), int16_t(x % 3 - 1), 0};
    std::vector<FPixelClass48SRGB> out(raw.size());
    const bool withOffsets = state.range(0) != 0;
    const double floor = MemcpyFloorSeconds(kImageCols, kImageRows);
    RunAgainstFloor(state, floor, [&] {
        for (int y = 0; y < kImageRows; ++y)
        {
            const std::size_t at = std::size_t(y) * kImageCols;
            if (withOffsets)
                LinearizeAndDarkSubtractRow(&dark[at], &raw[at], kImageCols, &curves, &out[at], offsets.data());
            else
                LinearizeAndDarkSubtractRow(&dark[at], &raw[at], kImageCols, &curves, &out[at]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_LinearizeAndDarkSubtractRow)->ArgName("offsets")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CorrectionProcessRowWithPostPoly(benchmark::State& state)
{
    const bool fullPoly = state.range(0) != 0;
    std::vector<FPixelClass48SRGB> image = MakeWorkingImage(kImageCols, kImageRows);
    // A typical set: column filter and its square, segments every 16
    // columns, a sloped drift, a row offset, 33 gain entries.
    const FColorFloat a{0.02, 0.015, 0.02}, b{0.001, 0.001, 0.001}, c{0.01, 0.01, 0.01}, d{0.5, 0.5, 0.5};
    const FDriftLine drift{FColorFloat{3, 2, 4}, FColorFloat{250, 256, 248}};
    FPostPolyMatrix poly;
    if (fullPoly)
        for (int ch = 0; ch < 3; ++ch)
            for (int t = 0; t < FPostPolyMatrix::kTermCount; ++t)
                poly.m_fCoef[ch][t] = 0.0005f * float(1 + ch) * (t % 2 ? -1.0f : 1.0f);
    std::vector<FColorFloat32> gains(33);
    for (std::size_t i = 0; i < gains.size(); ++i)
        gains[i] = FColorFloat32{1.0f + 0.01f * float(i % 5), 1.0f, 1.02f - 0.005f * float(i % 3)};
    const FColorFloat channelGains{1.9, 1.0, 1.4};
    const double floor = MemcpyFloorSeconds(kImageCols, kImageRows);
    RunAgainstFloor(state, floor, [&] {
        for (int y = 0; y < kImageRows; ++y)
            CorrectionProcessRowWithPostPoly(&image[std::size_t(y) * kImageCols], kImageCols, a, b, c, d, 16, drift,
                                             FColorFloat{1.5, -0.5, 0.25}, poly, gains.data(),
                                             unsigned(gains.size()), channelGains);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_CorrectionProcessRowWithPostPoly)
    ->ArgName("full_poly")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ColorMatrixTransformRowWithK7Copy(benchmark::State& state)
{
    std::vector<FPixelClass48SRGB> image = MakeWorkingImage(kImageCols, kImageRows);
    std::vector<FPixelClass48SRGB> copy(image.size());
    const FCLUT& tanh = *GetTanhLUT(FColorFloat{120, 80, 140}, FColorFloat{0.6, 0.5, 0.6});
    FColorMatrixFix m;
    const int32_t coef[9] = {7000, -2500, -400, -900, 6300, -1300, 100, -1800, 5800};
    std::copy(coef, coef + 9, m.m_iCoef);
    m.m_iShift = 12;
    const double floor = MemcpyFloorSeconds(kImageCols, kImageRows);
    RunAgainstFloor(state, floor, [&] {
        for (int y = 0; y < kImageRows; ++y)
        {
            const std::size_t at = std::size_t(y) * kImageCols;
            ColorMatrixTransformRowWithK7Copy(&image[at], &copy[at], kImageCols, m, tanh, FColorInt{3, -2, 1}, -500,
                                              24000);
        }
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_ColorMatrixTransformRowWithK7Copy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Despeckle on kThreadedPixBands bands against its own time on one band.
void BM_DespeckleBands(benchmark::State& state)
{
    const std::vector<FPixelClass48SRGB> start = MakeWorkingImage(kImageCols, kImageRows);
    std::vector<FPixelClass48SRGB> single = start;
    std::vector<FPixelClass48SRGB> banded = start;
    FPixmapTemplate<FPixelClass48SRGB> singleImage(single.data(), kImageCols, kImageRows, 0);
    FPixmapTemplate<FPixelClass48SRGB> bandedImage(banded.data(), kImageCols, kImageRows, 0);
    const bool old = state.range(0) != 0;
    const double oneBand = SecondsPerRun([&] { DespeckleThreaded(&singleImage, old, 1); }, 5);
    DespeckleThreaded(&bandedImage, old);  // the same state as the one-band image
    RunAgainstFloor(state, oneBand, [&] {
        DespeckleThreaded(&bandedImage, old);
        benchmark::ClobberMemory();
    });
    state.counters["bands"] = double(BandThreads());
}
BENCHMARK(BM_DespeckleBands)->ArgName("old")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

const int gContext = (ReportMachine(), 0);
} // namespace
