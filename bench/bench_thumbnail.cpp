// The grid's thumbnail pictures of a camera-sized JPEG (6000 x 4000 with a
// 160 x 120 EXIF thumbnail), against the floor of decoding that file at 1/8
// with the JPEG reader: the large picture (384 pixels, made from the image)
// should take at most 1.3 times the floor, the small one (160 pixels, from
// the thumbnail, never decoding the image) at most 0.1 times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchTempFolder.h"
#include "BenchFloors.h"
#include "FJPEGImageReader.h"
#include "FJPEGLineWriter.h"
#include "FPixmap.h"
#include "FPlatformThumbnail.h"

namespace
{
// Writes a camera-sized JPEG to disk once, times a plain reduced decode of it, then times picture
// creation from the same file at two sizes. Whichever benchmark runs first constructs the shared
// fixture, which finishes the file before it measures the floor; the other reuses both. Each
// benchmark checks the size of its last picture after the timed loop.
constexpr int kCols = 6000;
constexpr int kRows = 4000;
const int gContext = (benchfloors::ReportMachine(), 0);

struct Fixture
{
    BenchTempFolder folder{"bench_thumbnail"};
    std::u16string url;
    double floorSeconds = 0;

    Fixture()
    {
        const FUnicodeStr fileURL = folder.URL("camera.jpg");
        // Copies the characters, because fileURL ends with the constructor while the benchmarks go
        // on using url.
        url.assign(reinterpret_cast<const char16_t*>(fileURL.GetUnicodeString()), fileURL.GetLength());
        const std::vector<uint16_t> image = benchfloors::MakeImage48(kCols, kRows);
        std::vector<uint8_t> thumb(160 * 120 * 3);
        // Rows 7 to 112 hold picture, 106 of 120, about what a 3:2 image fills at a width of 160;
        // the rest is black. Sampling spans the full height, so row 7 reads image row 7 * 4000 /
        // 120 = 233: the bars cover the edges and do not squeeze the picture.
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                for (int c = 0; c < 3; ++c)
                    thumb[(y * 160 + x) * 3 + c] =
                        y < 7 || y >= 113 ? 0 : image[((y * kRows / 120) * kCols + x * kCols / 160) * 3 + c] >> 8;
        {
            // The inner scope destroys the writer before the floor opens the file.
            FJPEGLineWriter writer(fileURL.GetUnicodeString(), 10, true);
            FPixmapTemplate<FPixelClass24RGB> thumbnail(thumb.data(), 160, 120, 0);
            writer.WriteThumbnail(&thumbnail);
            writer.SetDimensions(kCols, kRows, 7);
            writer.WriteProperties(nullptr);
            std::vector<uint8_t> row(kCols * 3);
            for (int y = 0; y < kRows; ++y)
            {
                for (int i = 0; i < kCols * 3; ++i)
                    row[i] = static_cast<uint8_t>(image[static_cast<std::size_t>(y) * kCols * 3 + i] >> 8);
                writer.WriteLine(row.data(), 7);
            }
            writer.Finish();
        }
        floorSeconds = benchfloors::SecondsPerRun([&] {
            FJPEGImageReader reader(fileURL.GetUnicodeString());
            // Set before the dimensions are read, so the buffer gets the reduced size, 750 x 500
            // at 1/8.
            reader.SetDownscaleFactor(FJPEGImageReader::kScale8);
            int cols = 0, rows = 0;
            FPixmap::Type type = 0;
            reader.GetDimensions(cols, rows, type);
            std::vector<uint8_t> pixels(static_cast<std::size_t>(cols) * rows * 3);
            FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), cols, rows, 0);
            reader.ReadImage(pixmap);
            benchmark::DoNotOptimize(pixels.data());
        });
    }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

// The size also hints at the source: 384 columns of the 3:2 image give 4000 * 384 / 6000 = 256
// rows, while the 4:3 thumbnail would give 288.
void Check(const FPlatformThumbnail::Picture& picture, std::uint32_t columns, std::uint32_t rows,
           benchmark::State& state)
{
    if (picture.columns != columns || picture.rows != rows)
        state.SkipWithError("unexpected picture size");
}

void BM_SmallPicture(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    FPlatformThumbnail::Picture picture;
    benchfloors::RunAgainstFloor(state, fixture.floorSeconds, [&] {
        picture = FPlatformThumbnail::Create(fixture.url, 160, FPlatformThumbnail::Source::ThumbnailIfPresent);
    });
    Check(picture, 160, 120, state);
}

void BM_LargePicture(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    FPlatformThumbnail::Picture picture;
    benchfloors::RunAgainstFloor(state, fixture.floorSeconds, [&] {
        picture = FPlatformThumbnail::Create(fixture.url, 384, FPlatformThumbnail::Source::AlwaysImage);
    });
    Check(picture, 384, 256, state);
}
}

// Wall-clock time includes work done on other threads, which the calling thread's CPU time would
// miss.
BENCHMARK(BM_SmallPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LargePicture)->Unit(benchmark::kMillisecond)->UseRealTime();
