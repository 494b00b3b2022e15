// Row conversion speed over a 20-megapixel image (5472 x 3648), converted row
// by row as the image writers and readers do. Reports megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "FPixmapConvertLineShiftBits.h"

namespace
{
constexpr int kCols = 5472;
constexpr int kRows = 3648;
constexpr size_t kPixels = size_t(kCols) * kRows;

// Fills the image through its raw bytes, so one routine serves every pixel class whatever its
// channel layout. Each byte takes the low eight bits of one generator draw, and the constant seed
// gives the same bytes on every run.
template <class C>
std::vector<C> NoiseImage()
{
    std::vector<C> image(kPixels);
    std::mt19937 rng(7);
    auto* bytes = reinterpret_cast<unsigned char*>(image.data());
    for (size_t i = 0; i < image.size() * sizeof(C); ++i)
        bytes[i] = static_cast<unsigned char>(rng());
    return image;
}

template <class Src, class Dst>
void BM_ConvertImage(benchmark::State& state)
{
    // Built before the timed loop, so generating the noise does not count towards the rate.
    const std::vector<Src> source = NoiseImage<Src>();
    std::vector<Dst> destination(kPixels);
    for (auto _ : state)
    {
        for (int row = 0; row < kRows; ++row)
            FPixmapConvertLineShiftBits(kCols, source.data() + size_t(row) * kCols,
                                        destination.data() + size_t(row) * kCols);
        // The converted pixels are not read afterwards; these two calls make the compiler treat
        // them as used, so it cannot drop the stores.
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    // One iteration counts as 5472 x 3648 / 1e6, about 19.96 megapixels; kIsRate divides the total
    // by the measured time, so 100 iterations in one second show as about 1996.
    state.counters["MP/s"] = benchmark::Counter(double(kPixels) / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
} // namespace

// Name replaces the templated function name in the report, and is what a benchmark filter matches.
BENCHMARK(BM_ConvertImage<FPixelClass48RGB, FPixelClass24RGB>)->Name("48RGB_to_24RGB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertImage<FPixelClass48RGB, FPixelClass48RGB>)->Name("48RGB_to_48RGB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertImage<FPixelClass24RGB, FPixelClass48RGB>)->Name("24RGB_to_48RGB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertImage<FPixelClass48RGB, FPixelClass30RGBL>)->Name("48RGB_to_30RGBL")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertImage<FPixelClass30RGBL, FPixelClass48RGB>)->Name("30RGBL_to_48RGB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertImage<FPixelClass24RGB, FPixelClass24RGB>)->Name("24RGB_to_24RGB")->Unit(benchmark::kMillisecond);
