// Writing and reading a 20-megapixel image (5472 x 3648) as 16-bit and 8-bit
// RGB TIFF: through the TIFF line writer and reader, beside the same rows
// written and read with libtiff directly on a native path (same layout, same
// strips, synchronised to the disk at the end like Finish() does), in one
// run. Reports bytes per second; the ratio of the two times
// is the cost of our layer.
//
// Reduced reads: a quarter-size read of a 16-bit LZW file (32 rows a strip)
// decodes every row once, so its floor is libtiff reading all rows of that
// file in order; the same read of the uncompressed file reads every fourth
// row directly.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "BenchTempFolder.h"
#include "TiffImageIO.h"

namespace
{
constexpr int kCols = 5472;
constexpr int kRows = 3648;

// The files of the run, removed with their folder at exit.
BenchTempFolder& Folder()
{
    static BenchTempFolder folder("lvbench-tiff");
    return folder;
}

int BytesPerPixel(FPixmap::Type stored)
{
    return stored == FPixelClass48RGB::Type() ? 6 : 3;
}

// One row of the stored layout with a gradient, reused for every row.
std::vector<unsigned char> MakeRow(FPixmap::Type stored)
{
    std::vector<unsigned char> row(static_cast<std::size_t>(kCols) * BytesPerPixel(stored));
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<unsigned char>(i * 7);
    return row;
}

// A new RGB file of the benchmark's size through libtiff directly, contiguous;
// `rowsPerStrip` 0 takes libtiff's default strip size.
TIFF* CreateLibtiffRGB(const std::string& path, int bits, int compression, uint32_t rowsPerStrip)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kCols);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kRows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip != 0 ? rowsPerStrip : TIFFDefaultStripSize(tif, 0));
    return tif;
}

void SetBytes(benchmark::State& state, FPixmap::Type stored)
{
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kCols) * kRows * BytesPerPixel(stored));
}

void BM_WriteLineWriter(benchmark::State& state)
{
    const FPixmap::Type stored = static_cast<FPixmap::Type>(state.range(0));
    std::vector<unsigned char> row = MakeRow(stored);
    const FUnicodeStr url = Folder().URL("ours.tif");
    for (auto _ : state)
    {
        FTiffLineWriter writer(url.GetUnicodeString(), false);
        writer.SetDimensions(kCols, kRows, stored);
        for (int r = 0; r < kRows; ++r)
            writer.WriteLine(row.data(), stored);
        writer.Finish();
    }
    SetBytes(state, stored);
}

void BM_WriteLibtiffDirect(benchmark::State& state)
{
    const FPixmap::Type stored = static_cast<FPixmap::Type>(state.range(0));
    std::vector<unsigned char> row = MakeRow(stored);
    const std::string path = Folder().Path("direct.tif");
    for (auto _ : state)
    {
        TIFF* tif = CreateLibtiffRGB(path, stored == FPixelClass48RGB::Type() ? 16 : 8, COMPRESSION_NONE, 0);
        for (int r = 0; r < kRows; ++r)
            TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(r), 0);
        TIFFWriteDirectory(tif);
        TIFFFlush(tif);
        fdatasync(TIFFFileno(tif)); // the line writer's Finish() syncs as well
        TIFFClose(tif);
    }
    SetBytes(state, stored);
}

// The file the read benchmarks read, written once.
const char* ReadFixture(FPixmap::Type stored)
{
    static bool written[16] = {};
    const char* name = stored == FPixelClass48RGB::Type() ? "read16.tif" : "read8.tif";
    if (!written[stored])
    {
        std::vector<unsigned char> row = MakeRow(stored);
        FTiffLineWriter writer(Folder().URL(name).GetUnicodeString(), false);
        writer.SetDimensions(kCols, kRows, stored);
        for (int r = 0; r < kRows; ++r)
            writer.WriteLine(row.data(), stored);
        writer.Finish();
        written[stored] = true;
    }
    return name;
}

void BM_ReadImageReader(benchmark::State& state)
{
    const FPixmap::Type stored = static_cast<FPixmap::Type>(state.range(0));
    const FUnicodeStr url = Folder().URL(ReadFixture(stored));
    std::vector<unsigned char> row(static_cast<std::size_t>(kCols) * BytesPerPixel(stored));
    for (auto _ : state)
    {
        FTiffImageReader reader(url.GetUnicodeString());
        for (int r = 0; r < kRows; ++r)
            reader.ReadImageLine(r, row.data(), stored);
        benchmark::DoNotOptimize(row.data());
    }
    SetBytes(state, stored);
}

void BM_ReadLibtiffDirect(benchmark::State& state)
{
    const FPixmap::Type stored = static_cast<FPixmap::Type>(state.range(0));
    const std::string path = Folder().Path(ReadFixture(stored));
    std::vector<unsigned char> row(static_cast<std::size_t>(kCols) * BytesPerPixel(stored));
    for (auto _ : state)
    {
        TIFF* tif = TIFFOpen(path.c_str(), "rm"); // read through read(), as our layer does
        for (int r = 0; r < kRows; ++r)
            TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(r), 0);
        benchmark::DoNotOptimize(row.data());
        TIFFClose(tif);
    }
    SetBytes(state, stored);
}

// A 16-bit RGB file compressed with LZW, 32 rows a strip, written once with
// libtiff: a photograph-like gradient with noise in the low bits.
const char* LzwFixture()
{
    static bool written = false;
    const char* name = "lzw16.tif";
    if (!written)
    {
        TIFF* tif = CreateLibtiffRGB(Folder().Path(name), 16, COMPRESSION_LZW, 32);
        std::vector<uint16_t> row(static_cast<std::size_t>(kCols) * 3);
        uint32_t noise = 12345;
        for (int r = 0; r < kRows; ++r)
        {
            for (int x = 0; x < kCols; ++x)
                for (int c = 0; c < 3; ++c)
                {
                    noise = noise * 1103515245u + 12345u;
                    row[static_cast<std::size_t>(x) * 3 + c] =
                        static_cast<uint16_t>(x * 8 + r * 4 + c * 5000 + ((noise >> 16) & 0x3F));
                }
            TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(r), 0);
        }
        TIFFWriteDirectory(tif);
        TIFFClose(tif);
        written = true;
    }
    return name;
}

// A quarter-size read through the TIFF reader into a 48RGB pixmap: of the
// LZW file (arg 1) or of the uncompressed one (arg 0).
void BM_ReadQuarterReader(benchmark::State& state)
{
    const FUnicodeStr url = Folder().URL(state.range(0) != 0 ? LzwFixture() : ReadFixture(FPixelClass48RGB::Type()));
    std::vector<unsigned char> image(static_cast<std::size_t>(kCols / 4) * (kRows / 4) * 6);
    for (auto _ : state)
    {
        FTiffImageReader reader(url.GetUnicodeString());
        reader.SetDownscaleFactor(FTiffImageReader::kDownscaleQuarter);
        int cols = 0, rows = 0;
        FPixmap::Type type = 0;
        reader.GetDimensions(cols, rows, type);
        FPixmapTemplate<FPixelClass48RGB> pixmap(image.data(), cols, rows, 0);
        reader.ReadImage(pixmap);
        benchmark::DoNotOptimize(image.data());
    }
    SetBytes(state, FPixelClass48RGB::Type());
}

// The floor of the LZW quarter read: libtiff reading every row in order.
void BM_ReadLibtiffDirectLZW(benchmark::State& state)
{
    const std::string path = Folder().Path(LzwFixture());
    std::vector<unsigned char> row(static_cast<std::size_t>(kCols) * 6);
    for (auto _ : state)
    {
        TIFF* tif = TIFFOpen(path.c_str(), "rm");
        for (int r = 0; r < kRows; ++r)
            TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(r), 0);
        benchmark::DoNotOptimize(row.data());
        TIFFClose(tif);
    }
    SetBytes(state, FPixelClass48RGB::Type());
}

// Rows of the developed 16-bit image written into an 8-bit file: the
// conversion on the way.
void BM_WriteLineWriterConverting(benchmark::State& state)
{
    std::vector<unsigned char> row = MakeRow(FPixelClass48RGB::Type());
    const FUnicodeStr url = Folder().URL("converted.tif");
    for (auto _ : state)
    {
        FTiffLineWriter writer(url.GetUnicodeString(), false);
        writer.SetDimensions(kCols, kRows, FPixelClass24RGB::Type());
        for (int r = 0; r < kRows; ++r)
            writer.WriteLine(row.data(), FPixelClass48RGB::Type());
        writer.Finish();
    }
    SetBytes(state, FPixelClass24RGB::Type());
}
} // namespace

BENCHMARK(BM_WriteLineWriter)->Arg(15)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteLibtiffDirect)->Arg(15)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadImageReader)->Arg(15)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadLibtiffDirect)->Arg(15)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteLineWriterConverting)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadQuarterReader)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadLibtiffDirectLZW)->Unit(benchmark::kMillisecond)->UseRealTime();
