// The JPEG reader and line writer beside the JPEG library used directly, on
// a 20-megapixel 24RGB picture (5472 x 3648, a smooth gradient with mild
// noise, as photographs compress). Writing: FJPEGLineWriter at level 10
// (quality 93, no chroma subsampling) to a file, against the library
// compressing the same rows at the same settings to a file in the same
// folder. Reading: FJPEGImageReader at full size and at 1/8 against the
// library decompressing the same file at the same scale. The files live in
// a private folder made with mkdtemp and removed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "BenchTempFolder.h"
#include "FJPEGImageReader.h"
#include "FJPEGLineWriter.h"

namespace
{
constexpr int kWidth = 5472;
constexpr int kHeight = 3648;
constexpr int kLevel = 10;

struct Workspace
{
    BenchTempFolder folder{"lvbench-jpeg"};
    std::vector<unsigned char> pixels;

    Workspace()
    {
        pixels.resize(size_t(kWidth) * kHeight * 3);
        std::mt19937 rng(5);
        for (int y = 0; y < kHeight; ++y)
        {
            for (int x = 0; x < kWidth; ++x)
            {
                unsigned char* p = &pixels[(size_t(y) * kWidth + x) * 3];
                const int noise = int(rng() % 9) - 4;
                p[0] = static_cast<unsigned char>(std::clamp(x * 255 / kWidth + noise, 0, 255));
                p[1] = static_cast<unsigned char>(std::clamp(y * 255 / kHeight + noise, 0, 255));
                p[2] = static_cast<unsigned char>(std::clamp(128 + (x - y) / 64 + noise, 0, 255));
            }
        }
    }

    std::string Path(const char* name) const { return folder.Path(name); }
    FUnicodeStr URL(const char* name) const { return folder.URL(name); }
};

Workspace& Space()
{
    static Workspace space;
    return space;
}

void WriteOurs(const Workspace& w)
{
    FJPEGLineWriter writer(w.URL("ours.jpg").GetUnicodeString(), kLevel, true);
    writer.SetDimensions(kWidth, kHeight, FPixelClass24RGB::Type());
    for (int y = 0; y < kHeight; ++y)
        writer.WriteLine(const_cast<unsigned char*>(&w.pixels[size_t(y) * kWidth * 3]), FPixelClass24RGB::Type());
    writer.Finish();
}

void WriteDirect(const Workspace& w)
{
    FILE* out = std::fopen(w.Path("direct.jpg").c_str(), "wb");
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    c.write_JFIF_header = FALSE;
    c.comp_info[0].h_samp_factor = 1;
    c.comp_info[0].v_samp_factor = 1;
    jpeg_set_quality(&c, gJpegQuality[kLevel], TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height)
    {
        JSAMPROW row = const_cast<JSAMPROW>(&w.pixels[size_t(c.next_scanline) * kWidth * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fflush(out);
    fdatasync(fileno(out)); // the line writer's Finish flushes to the volume as well
    std::fclose(out);
}

// Writes the picture once per iteration with `write`.
void BM_Write(benchmark::State& state, void (*write)(const Workspace&))
{
    const Workspace& w = Space();
    for (auto _ : state)
        write(w);
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK_CAPTURE(BM_Write, LineWriter, WriteOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Write, LibraryDirect, WriteDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadImageReader(benchmark::State& state)
{
    const Workspace& w = Space();
    WriteOurs(w);
    const int factor = int(state.range(0));
    std::vector<unsigned char> pixels(size_t(kWidth) * kHeight * 3);
    for (auto _ : state)
    {
        FJPEGImageReader reader(w.URL("ours.jpg").GetUnicodeString());
        reader.SetDownscaleFactor(static_cast<FJPEGImageReader::eDownscaleFactor>(factor));
        int width = 0, height = 0;
        FPixmap::Type type = 0;
        reader.GetDimensions(width, height, type);
        FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), width, height, 0);
        reader.ReadImage(pixmap);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_ReadImageReader)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadLibraryDirect(benchmark::State& state)
{
    const Workspace& w = Space();
    WriteOurs(w);
    const int factor = int(state.range(0));
    std::vector<unsigned char> pixels(size_t(kWidth) * kHeight * 3);
    for (auto _ : state)
    {
        FILE* in = std::fopen(w.Path("ours.jpg").c_str(), "rb");
        jpeg_decompress_struct d{};
        jpeg_error_mgr err{};
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_stdio_src(&d, in);
        jpeg_read_header(&d, TRUE);
        d.scale_num = 1;
        d.scale_denom = 1u << factor;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height)
        {
            JSAMPROW row = &pixels[size_t(d.output_scanline) * d.output_width * 3];
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        std::fclose(in);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_ReadLibraryDirect)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
