// Pixel-format conversion against its floor, in one run: ConvertColorPixmap
// of a 5472 x 3648 24-bit RGB image into 32-bit ARGB, against a memcpy of the
// output's bytes (the target: at most 2 times the floor).
// "x_floor" is the ratio of the median iteration to the floor.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchFloors.h"
#include "ConvertColorPixmap.h"
#include "FPixmap.h"

namespace
{
using namespace benchfloors;

void BM_ConvertRGBToARGB(benchmark::State& state)
{
    const std::size_t pixels = std::size_t(kImageCols) * kImageRows;
    // The 8-bit high bytes of the floors' 48-bit image.
    const std::vector<uint16_t> image = MakeImage48(kImageCols, kImageRows);
    std::vector<uint8_t> rgb(pixels * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(image[i] >> 8);
    std::vector<uint8_t> argb(pixels * 4);
    FPixmapTemplate<FPixelClass24RGB> source(rgb.data(), kImageCols, kImageRows, 0);
    FPixmap_Display destination(argb.data(), kImageCols, kImageRows, 0);

    const double floor = MemcpyBytesFloorSeconds(argb.size());
    RunAgainstFloor(state, floor, [&] {
        FPixelProc2::ConvertColorPixmap(&source, &destination, nullptr);
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
    const std::size_t last = pixels - 1;
    if (argb[last * 4] != 255 || argb[last * 4 + 1] != rgb[last * 3] || argb[last * 4 + 3] != rgb[last * 3 + 2])
        state.SkipWithError("the conversion differs");
}
BENCHMARK(BM_ConvertRGBToARGB)->Unit(benchmark::kMillisecond)->UseRealTime();

const int gContext = (ReportMachine(), 0);
} // namespace
