// Decoding speed of M4-coded raw images: a 20-megapixel image (5472 x 3648,
// smooth gradients with sensor-like noise) in a K7R file, decoded through
// FBrkbImageReader::GetImage into a 48-bit signed RGB pixmap. Reports
// megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "BenchTempFolder.h"
#include "FBrkbImageReader.h"
#include "FPixmap.h"
#include "FUnicodeStr.h"
#include "Support/K7RFixtureBuilder.h"

namespace
{
constexpr uint32_t kCols = 5472;
constexpr uint32_t kRows = 3648;

// The raw file in a private temporary folder, removed at exit.
class RawFile
{
public:
    // Builds the whole interleaved R G B image in memory, has the fixture builder code it as M4,
    // then writes the file and keeps its URL for the reader.
    RawFile()
    {
        std::mt19937 rng(20);
        std::normal_distribution<double> noise(0.0, 12.0);
        std::vector<uint16_t> rgb(static_cast<size_t>(kCols) * kRows * 3);
        size_t i = 0;
        for (uint32_t y = 0; y < kRows; ++y)
            for (uint32_t x = 0; x < kCols; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                {
                    // Starting each product with a double avoids integer division. The middle
                    // pixel (2736, 1824) with c = 1 gives 400 + 1250 + 400 + 150 = 2200; the far
                    // corner with c = 2 comes to just under 4000.
                    const double base = 400.0 + 2500.0 * x / kCols + 800.0 * y / kRows + 150.0 * c;
                    const double v = base + noise(rng);
                    // Limited to 12 bits before the cast, because converting a negative double to
                    // an unsigned type is undefined.
                    rgb[i++] = static_cast<uint16_t>(v < 0 ? 0 : v > 4095 ? 4095 : v);
                }
        lvtest::K7RFixtureBuilder builder;
        builder.Size(kCols, kRows).AddImage(lvtest::K7RFixtureBuilder::M4Image(kCols, kRows, rgb));
        lvtest::K7RFixtureBuilder::WriteToFolder(builder.Build(), m_folder.Native(), "image.k7r");
        m_url = m_folder.URL("image.k7r");
    }

    const FUnicodeStr& URL() const { return m_url; }

private:
    // Initialised before the constructor body, which writes the file into it.
    BenchTempFolder m_folder{"lvbench-m4"};
    FUnicodeStr m_url;
};

void BM_DecodeM4Image(benchmark::State& state)
{
    // Static, so the nearly 60 million samples are generated and coded once, even when the library
    // calls this function again with a larger iteration count.
    static const RawFile file;
    // Opened outside the loop: an iteration times GetImage alone, decoding image 0 into the same
    // buffer again.
    FBrkbImageReader reader(file.URL().GetUnicodeString());
    std::vector<FPixelClass48SRGB> pixels(static_cast<size_t>(kCols) * kRows);
    FPixmapTemplate<FPixelClass48SRGB> pixmap(pixels.data(), kCols, kRows, 0);
    for (auto _ : state)
    {
        const bool done = reader.GetImage(0, pixmap, nullptr, nullptr);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["Mpixels"] = benchmark::Counter(static_cast<double>(kCols) * kRows / 1e6 *
                                                       static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeM4Image)->Unit(benchmark::kMillisecond);
} // namespace
