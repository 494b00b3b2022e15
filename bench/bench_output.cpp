// The geometry and output passes of the raw development on a 5472 x 3648
// image, against their floors in the same run:
// - ProcessToOutput into 24-bit RGB, ROMM RGB to sRGB, with detail and
//   local-tone gain, with no saturation (a save's usual matrix) and with
//   some: the target is at most 1.5 times the lcms2 floor of the same
//   pixels. Its rows are rendered on bands, so "x_floor" compares with the
//   floor on as many bands; "x_floor_1band" with the floor on one. "cpu_ms"
//   is the median call's processor time of all threads.
// - Same-size CropSizeRotateMore (turned by 0 and by 90): at most 3 times
//   the memcpy floor of the 48-bit image; "cpu_ms" as above.
// - CropSizeRotateMore to half size (resampling): output megapixels per
//   second ("out_MP_per_s").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "BenchFloors.h"
#include "CropSizeRotate.h"
#include "DoThreadedPix.h"
#include "FCLUT.h"
#include "GlobalLUTs.h"
#include "ProcessToOutput.h"
#include "Retinex.h"
#include "ToneLUT.h"

namespace
{
using namespace benchfloors;
using namespace FPixelProc2;

// The floor's pixels as a linear 48-bit signed image (Q12, 0 .. 2.0) and its
// luminance-like mono planes.
struct StageImages
{
    StageImages(int cols, int rows) : StageImages(MakeImage48(cols, rows), cols, rows) {}
    StageImages(const std::vector<uint16_t>& source, int cols, int rows)
        : rgb(SignedImage(source, 3)), detail(std::size_t(cols) * rows), gain(std::size_t(cols) * rows),
          rgbMap(rgb.data(), cols, rows, 0), detailMap(detail.data(), cols, rows, 0), gainMap(gain.data(), cols, rows, 0)
    {
        for (std::size_t i = 0; i < rgb.size(); ++i)
        {
            detail[i].V = int16_t(int(source[3 * i + 1] % 512) - 256);
            gain[i].V = int16_t(int(source[3 * i] % 2048) - 1024);
        }
    }
    std::vector<FPixelClass48SRGB> rgb;
    std::vector<FPixelClass16SMono> detail;
    std::vector<FPixelClass16SMono> gain;
    FPixmapTemplate<FPixelClass48SRGB> rgbMap;
    FPixmapTemplate<FPixelClass16SMono> detailMap;
    FPixmapTemplate<FPixelClass16SMono> gainMap;
};

void BM_ProcessToOutput(benchmark::State& state)
{
    const StageImages in(kImageCols, kImageRows);
    FCLUT tone(kToneLUTEntries);
    GenerateFinalToneCurve(0.2, 0.1, 0.3, 0.0, FColorFloat{1.05, 1.0, 0.95}, *GetCubeExpLUT(), &tone, false, false);
    FLUTTemplate<short> gainLUT(0x10000);
    GenerateRetinexGainLUT(&gainLUT, 0.5, 256);
    FLUTTemplate<unsigned short> gamma(kToneLUTEntries);
    CreateGammaLUT(&gamma, kColorSpaceROMMRGB, 16);
    const double amount = double(state.range(0)) / 100.0;
    FColorMatrix saturation;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            saturation.m[i][j] = i == j ? 1.0 + amount / 3 : -amount / 6;
    std::vector<FPixelClass24RGB> pixels(std::size_t(kImageCols) * kImageRows);
    FPixmapTemplate<FPixelClass24RGB> out(pixels.data(), kImageCols, kImageRows, 0);

    const double floorBands = LcmsFloorSeconds(kImageCols, kImageRows, BandThreads());
    const double floorOne = LcmsFloorSeconds(kImageCols, kImageRows, 1);
    std::vector<double> cpu;
    RunAgainstFloor(state, floorBands, [&] {
        const std::clock_t start = std::clock();
        ProcessToOutput(&in.rgbMap, &in.detailMap, &in.gainMap, 0.4, &tone, &gainLUT, saturation, &gamma,
                        kColorSpaceROMMRGB, kColorSpaceSRGB, &out);
        benchmark::DoNotOptimize(pixels.data());
        cpu.push_back(double(std::clock() - start) / CLOCKS_PER_SEC);
    });
    state.counters["x_floor_1band"] = state.counters["median_ms"] / 1e3 / floorOne;
    state.counters["floor_1band_ms"] = floorOne * 1e3;
    state.counters["cpu_ms"] = Median(cpu) * 1e3;
}
BENCHMARK(BM_ProcessToOutput)
    ->ArgName("saturation_percent")
    ->Arg(0)
    ->Arg(30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(9);

// The whole image through the cube-root table, as stage 3 runs it for a
// full-size view.
void BM_CropSizeRotateMoreSameSize(benchmark::State& state)
{
    const unsigned int rotation = unsigned(state.range(0));
    const StageImages in(kImageCols, kImageRows);
    const bool turned = rotation == 90;
    const FSize size = turned ? FSize{kImageRows, kImageCols} : FSize{kImageCols, kImageRows};
    std::vector<FPixelClass48SRGB> rgb(std::size_t(kImageCols) * kImageRows);
    std::vector<FPixelClass16SMono> luma(std::size_t(kImageCols) * kImageRows);
    FPixmapTemplate<FPixelClass48SRGB> out(rgb.data(), size.m_h, size.m_v, 0);
    FPixmapTemplate<FPixelClass16SMono> outLuma(luma.data(), size.m_h, size.m_v, 0);
    const FLUTTemplate<short>& cubeRoot = *GetCubeRootLUT();

    std::vector<double> cpu;
    RunAgainstFloor(state, MemcpyFloorSeconds(kImageCols, kImageRows), [&] {
        const std::clock_t start = std::clock();
        CropSizeRotateMore(&in.rgbMap, {0, 0, kImageCols, kImageRows}, {kImageCols, kImageRows}, size,
                           {0, 0, size.m_h, size.m_v}, rotation, &cubeRoot, &out, &outLuma, 0.001, 200, -120);
        benchmark::DoNotOptimize(rgb.data());
        cpu.push_back(double(std::clock() - start) / CLOCKS_PER_SEC);
    });
    state.counters["cpu_ms"] = Median(cpu) * 1e3;
}
BENCHMARK(BM_CropSizeRotateMoreSameSize)
    ->ArgName("rotation")
    ->Arg(0)
    ->Arg(90)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(9);

void BM_CropSizeRotateMoreHalf(benchmark::State& state)
{
    const StageImages in(kImageCols, kImageRows);
    const FSize size{kImageCols / 2, kImageRows / 2};
    std::vector<FPixelClass48SRGB> rgb(std::size_t(size.m_h) * size.m_v);
    std::vector<FPixelClass16SMono> luma(std::size_t(size.m_h) * size.m_v);
    FPixmapTemplate<FPixelClass48SRGB> out(rgb.data(), size.m_h, size.m_v, 0);
    FPixmapTemplate<FPixelClass16SMono> outLuma(luma.data(), size.m_h, size.m_v, 0);
    const FLUTTemplate<short>& cubeRoot = *GetCubeRootLUT();

    RunAgainstFloor(state, MemcpyFloorSeconds(kImageCols, kImageRows), [&] {
        CropSizeRotateMore(&in.rgbMap, {0, 0, kImageCols, kImageRows}, {kImageCols, kImageRows}, size,
                           {0, 0, size.m_h, size.m_v}, 0, &cubeRoot, &out, &outLuma, 0.001, 200, -120);
        benchmark::DoNotOptimize(rgb.data());
    });
    state.counters["out_MP_per_s"] = double(size.m_h) * size.m_v / 1e6 / (state.counters["median_ms"] / 1e3);
}
BENCHMARK(BM_CropSizeRotateMoreHalf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

const int gContext = (ReportMachine(), 0);
} // namespace
