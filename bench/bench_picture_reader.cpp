// The picture reader's upright reads of a camera-sized JPEG (6000 x 4000),
// against the floor of decoding that file as stored with the JPEG reader: a
// picture stored as shown (orientation 1) costs the decode alone, one stored
// on its side (6) the decode and the placing of each pixel where it shows.
// Beside them a 3000 x 2000 TIFF in strips (read row by row) and in tiles
// (read whole through libtiff's RGBA interface).
#include <benchmark/benchmark.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "BenchTempFolder.h"
#include "FJPEGImageReader.h"
#include "FJPEGLineWriter.h"
#include "FPictureReader.h"
#include "FPixmap.h"

namespace
{
// One synthetic 48-bit image is written to a temporary folder as two JPEGs and two TIFFs, by a
// fixture that is built on first use and then shared. The fixture also times the plain JPEG decode
// once, and the four benchmarks are reported against that same number. Their timed work goes
// through one function, which opens a file, checks its upright size and decodes it into a new
// buffer.
constexpr int kCols = 6000;
constexpr int kRows = 4000;
constexpr int kTiffCols = 3000;
constexpr int kTiffRows = 2000;
// Initialised for its side effect: the comma operator drops the report's result and stores 0.
const int gContext = (benchfloors::ReportMachine(), 0);

void WriteJpeg(const FUnicodeStr& url, const std::vector<uint16_t>& image, int orientation, const std::string& path)
{
    {
        // The enclosing block destroys the writer before the file is opened again by path for the
        // patch.
        FJPEGLineWriter writer(url.GetUnicodeString(), 10, true);
        writer.SetDimensions(kCols, kRows, 7);
        writer.WriteProperties(nullptr);
        std::vector<uint8_t> row(kCols * 3);
        for (int y = 0; y < kRows; ++y)
        {
            // The shift keeps the high byte of a 16-bit sample: 0xABCD becomes 0xAB.
            for (int i = 0; i < kCols * 3; ++i)
                row[i] = static_cast<uint8_t>(image[static_cast<std::size_t>(y) * kCols * 3 + i] >> 8);
            writer.WriteLine(row.data(), 7);
        }
        writer.Finish();
    }
    // The writer stores orientation 1 in IFD0 (tag 274, SHORT, 1): patched.
    FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr)
        return;
    std::vector<unsigned char> head(65536);
    // Cut to the bytes really read, so that the search does not run into the unread zeros.
    head.resize(std::fread(head.data(), 1, head.size(), file));
    // Little-endian directory entry: tag 0x0112 (274), type 3, a four-byte count of 1, then the
    // value 1. A file in the other byte order would not match and would stay as written.
    const unsigned char entry[] = {0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00};
    const auto at = std::search(head.begin(), head.end(), std::begin(entry), std::end(entry));
    if (at != head.end())
    {
        // The value follows 2 bytes of tag, 2 of type and 4 of count, hence 8. The seek is also
        // required by C between reading and writing on one stream. One byte is enough, as the
        // value's high byte is already 0: 6 is stored as 06 00.
        std::fseek(file, static_cast<long>(at - head.begin()) + 8, SEEK_SET);
        const unsigned char value = static_cast<unsigned char>(orientation);
        std::fwrite(&value, 1, 1, file);
    }
    std::fclose(file);
}

void WriteTiff(const std::string& path, const std::vector<uint16_t>& image, bool tiled)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        return;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kTiffCols);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kTiffRows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const auto sample = [&](int x, int y, int c) {
        // Rows are stepped by the source width, not the TIFF's, so the TIFF holds the top left
        // quarter of the image. Sample (1, 1, 0) is at index (6000 + 1) * 3 = 18003.
        return static_cast<uint8_t>(image[(static_cast<std::size_t>(y) * kCols + x) * 3 + c] >> 8);
    };
    if (tiled)
    {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 256);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 256);
        std::vector<uint8_t> tile(256 * 256 * 3);
        for (int ty = 0; ty < kTiffRows; ty += 256)
            for (int tx = 0; tx < kTiffCols; tx += 256)
            {
                // A tile is written at full size even where it passes the image edge. The last
                // column of tiles starts at x = 2816 and has 184 real columns; the other 72 are
                // filled with zeros.
                for (int y = 0; y < 256; ++y)
                    for (int x = 0; x < 256; ++x)
                        for (int c = 0; c < 3; ++c)
                            tile[(y * 256 + x) * 3 + c] =
                                tx + x < kTiffCols && ty + y < kTiffRows ? sample(tx + x, ty + y, c) : 0;
                // libtiff takes the pixel position here, not a tile number.
                TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
            }
    }
    else
    {
        // 2000 rows give 125 strips.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        std::vector<uint8_t> row(kTiffCols * 3);
        for (int y = 0; y < kTiffRows; ++y)
        {
            for (int x = 0; x < kTiffCols; ++x)
                for (int c = 0; c < 3; ++c)
                    row[x * 3 + c] = sample(x, y, c);
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
    }
    // Closing writes out the pending data and the directory, without which the file cannot be
    // read.
    TIFFClose(tif);
}

struct Fixture
{
    BenchTempFolder folder{"bench_picture_reader"};
    FUnicodeStr asShown, onItsSide, strips, tiles;
    double floorSeconds = 0;

    Fixture()
    {
        const std::vector<uint16_t> image = benchfloors::MakeImage48(kCols, kRows);
        asShown = folder.URL("shown.jpg");
        onItsSide = folder.URL("side.jpg");
        WriteJpeg(asShown, image, 1, folder.Path("shown.jpg"));
        WriteJpeg(onItsSide, image, 6, folder.Path("side.jpg"));
        WriteTiff(folder.Path("strips.tif"), image, false);
        WriteTiff(folder.Path("tiles.tif"), image, true);
        strips = folder.URL("strips.tif");
        tiles = folder.URL("tiles.tif");
        // The floor opens the file and allocates its 72,000,000 byte buffer in each run, as Read
        // does, so these costs are on both sides of the ratio.
        floorSeconds = benchfloors::SecondsPerRun([&] {
            FJPEGImageReader reader(asShown.GetUnicodeString());
            std::vector<uint8_t> pixels(static_cast<std::size_t>(kCols) * kRows * 3);
            FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), kCols, kRows, 0);
            reader.ReadImage(pixmap);
            benchmark::DoNotOptimize(pixels.data());
        });
    }
};

Fixture& TheFixture()
{
    // Built by the first benchmark that asks, before its timed loop. Being static, it survives the
    // repeated calls the library makes to settle the iteration count.
    static Fixture fixture;
    return fixture;
}

void Read(const FUnicodeStr& url, int columns, int rows, benchmark::State& state)
{
    FPictureReader reader(url.GetUnicodeString());
    int c = 0, r = 0;
    FPixmap::Type type = 0;
    reader.GetDimensions(c, r, type);
    // This also guards the orientation patch: an unpatched side.jpg would come out as 6000 x 4000
    // instead of 4000 x 6000.
    if (c != columns || r != rows)
    {
        state.SkipWithError("unexpected picture size");
        return;
    }
    std::vector<uint8_t> pixels(static_cast<std::size_t>(c) * r * 3);
    FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), c, r, 0);
    reader.ReadImage(pixmap);
    benchmark::DoNotOptimize(pixels.data());
}

void BM_JpegAsShown(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    benchfloors::RunAgainstFloor(state, fixture.floorSeconds, [&] { Read(fixture.asShown, kCols, kRows, state); });
}

void BM_JpegOnItsSide(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    // Columns and rows are swapped, since orientation 6 shows the stored picture turned by a
    // quarter.
    benchfloors::RunAgainstFloor(state, fixture.floorSeconds, [&] { Read(fixture.onItsSide, kRows, kCols, state); });
}

void BM_TiffStrips(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    // The floor covers 24 million pixels and this picture has 6 million, so an equal cost per
    // pixel would show as about 0.25.
    benchfloors::RunAgainstFloor(state, fixture.floorSeconds,
                                 [&] { Read(fixture.strips, kTiffCols, kTiffRows, state); });
}

void BM_TiffTiles(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    benchfloors::RunAgainstFloor(state, fixture.floorSeconds, [&] { Read(fixture.tiles, kTiffCols, kTiffRows, state); });
}
}

BENCHMARK(BM_JpegAsShown)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegOnItsSide)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffStrips)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffTiles)->Unit(benchmark::kMillisecond)->UseRealTime();
