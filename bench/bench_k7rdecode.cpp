// Decoding speed of the fixed-length and Huffman-row K7R image layouts: a
// 20-megapixel image (5472 x 3648 output pixels) in a raw file written by
// FBrkbImageWriter, decoded through FBrkbImageReader::GetImage. Reports
// megapixels per second. Beside them: a plain memcpy of the output size (the
// floor) and libjpeg-turbo decompressing a quality-93 JPEG of the same pixel
// count (the yardstick of the Huffman-row formats).
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BenchTempFolder.h"
#include "FBrkbImageReader.h"
#include "FBrkbImageWriter.h"
#include "FFileSpace.h"
#include "FPixmap.h"
#include "FUnicodeStr.h"
#include "SCDiskPosix.h"

namespace
{
constexpr uint32_t kCols = 5472;
constexpr uint32_t kRows = 3648;
constexpr double kMegapixels = double(kCols) * kRows / 1e6;

const BenchTempFolder& Folder()
{
    static const BenchTempFolder folder("bench_k7r");
    return folder;
}

// Smooth gradients with sensor-like noise, 12-bit, interleaved R G B.
uint16_t Sample(uint32_t x, uint32_t y, uint32_t c, std::mt19937& rng)
{
    static std::normal_distribution<double> noise(0.0, 12.0);
    const double v = 400.0 + 2500.0 * x / kCols + 800.0 * y / kRows + 150.0 * c + noise(rng);
    return static_cast<uint16_t>(std::clamp(v, 0.0, 4095.0));
}

// Writes one image section of ready data to a file named after the format.
FUnicodeStr WriteRawFile(int format, uint32_t cols, uint32_t rows, uint32_t rowSize, const std::vector<uint8_t>& data)
{
    const FUnicodeStr url = Folder().URL("format" + std::to_string(format) + ".k7r");
    FBrkbImageWriter writer(url.GetUnicodeString(), FSize{int(cols), int(rows)}, false);
    FSize dims{int(cols), int(rows)};
    writer.WriteImage(data.data(), static_cast<unsigned>(data.size()), dims, rowSize, 0, format);
    writer.Finish();
    return url;
}

void Rate(benchmark::State& state)
{
    state.counters["MP/s"] = benchmark::Counter(kMegapixels * double(state.iterations()), benchmark::Counter::kIsRate);
}

template <class C>
void DecodeLoop(benchmark::State& state, const FUnicodeStr& url)
{
    FBrkbImageReader reader(url.GetUnicodeString());
    std::vector<C> pixels(size_t(kCols) * kRows);
    FPixmapTemplate<C> pixmap(pixels.data(), kCols, kRows, 0);
    for (auto _ : state)
    {
        if (!reader.GetImage(0, pixmap, nullptr, nullptr))
            state.SkipWithError("decoding stopped");
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    Rate(state);
}

// --- the floor ---------------------------------------------------------------

void BM_MemcpyOfTheOutput(benchmark::State& state)
{
    const size_t bytes = size_t(kCols) * kRows * 6;
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state)
    {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    Rate(state);
}
BENCHMARK(BM_MemcpyOfTheOutput)->Unit(benchmark::kMillisecond);

// --- fixed-length layouts -----------------------------------------------------

struct FixedLayout
{
    int format;
    uint32_t cols, rows; // stored size (the output is always 5472 x 3648)
    uint32_t rowSize;
};

// One of each family: direct rows, a 12-bit stream, table sums, 16-bit and
// 12-bit planes, 2 x 2 blocks, pairs, two-row layouts, mono, YCbCr; and
// direct rows with padding, which pass through the row buffer.
const FixedLayout kLayouts[] = {
    {0, kCols, kRows, kCols * 6},           // direct 48-bit rows
    {4, kCols, kRows, kCols / 8 * 36},      // 12-bit R G B stream
    {5, kCols, kRows, kCols * 4},           // 10-bit codes summed through a table
    {9, kCols, kRows, kCols / 8 * 12},      // 12-bit mono stream
    {12, kCols, kRows, kCols * 6},          // 16-bit planes
    {13, kCols, kRows, kCols / 8 * 36},     // 12-bit planes
    {16, kCols / 2, kRows / 2, kCols / 16 * 72}, // 2 x 2 blocks of 12-bit planes
    {21, kCols, kRows, kCols / 16 * 48},    // G per column, R and B per pair
    {22, kCols, kRows / 2, kCols / 8 * 48}, // two rows per stored row
    {25, kCols / 2, kRows / 2, kCols / 8 * 36}, // Y Y Y Y Cb Cr blocks
    {28, kCols, kRows, kCols / 8 * 36},     // 12-bit Y Cr Cb
    {0, kCols - 1, kRows, ((kCols - 1) * 6 + 3) / 4 * 4}, // direct rows of an odd width, padded
};

template <class C>
void BM_FixedLayout(benchmark::State& state)
{
    const FixedLayout& layout = kLayouts[state.range(0)];
    std::mt19937 rng(layout.format);
    std::vector<uint8_t> data(layout.format == 5 ? 2048 : 0);
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(rng() & 0x0F); // small table values
    const size_t first = data.size();
    data.resize(first + size_t(layout.rowSize) * layout.rows);
    for (size_t i = first; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(rng());
    const FUnicodeStr url = WriteRawFile(layout.format, layout.cols, layout.rows, layout.rowSize, data);
    state.SetLabel("format " + std::to_string(layout.format));
    DecodeLoop<C>(state, url);
}
BENCHMARK(BM_FixedLayout<FPixelClass48RGB>)->DenseRange(0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedLayout<FPixelClass48RGB>)->DenseRange(1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedLayout<FPixelClass48SRGB>)->DenseRange(2, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedLayout<FPixelClass16Mono>)->DenseRange(3, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedLayout<FPixelClass48RGB>)->DenseRange(4, 11)->Unit(benchmark::kMillisecond);

// --- Huffman-coded rows ------------------------------------------------------------

// Bits appended most significant first; rows padded to whole 32-bit words.
class BitSink
{
public:
    void Put(uint32_t code, unsigned length)
    {
        m_uiAcc = m_uiAcc << length | code;
        m_uiBits += length;
        while (m_uiBits >= 8)
        {
            m_uiBits -= 8;
            m_Bytes.push_back(static_cast<uint8_t>(m_uiAcc >> m_uiBits));
        }
    }
    void EndRow()
    {
        if (m_uiBits > 0)
            Put(0, 8 - m_uiBits);
        while (m_Bytes.size() % 4 != 0)
            m_Bytes.push_back(0);
    }
    std::vector<uint8_t>& Bytes() { return m_Bytes; }

private:
    uint64_t m_uiAcc = 0;
    unsigned m_uiBits = 0;
    std::vector<uint8_t> m_Bytes;
};

void PutLE(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A canonical prefix code whose lengths follow the size of the difference a
// code stands for (short codes for small differences). Packed as length <<
// 27 | code.
std::vector<uint32_t> DifferenceCode(unsigned symbols)
{
    std::vector<unsigned> lengths(symbols);
    for (unsigned s = 0; s < symbols; ++s)
    {
        const unsigned m = s < symbols / 2 ? s : symbols - s;
        lengths[s] = m == 0 ? 2 : m <= 2 ? 4 : m <= 6 ? 6 : m <= 14 ? 7 : m <= 30 ? 8 : m <= 62 ? 10 : 14;
    }
    std::vector<uint32_t> table(symbols);
    uint32_t code = 0;
    unsigned previous = 0;
    for (unsigned length = 1; length <= 16; ++length)
        for (unsigned s = 0; s < symbols; ++s)
            if (lengths[s] == length)
            {
                code <<= (length - previous);
                previous = length;
                table[s] = length << 27 | code++;
            }
    return table;
}

// The data of a format 6 (10-bit codes and a difference table) or format 11
// (8-bit codes) image, rows coded along R G B with DPCM from 0.
std::vector<uint8_t> HuffmanRowsData(int format)
{
    const unsigned symbols = format == 6 ? 1024 : 256;
    const std::vector<uint32_t> code = DifferenceCode(symbols);
    std::vector<uint8_t> data;
    if (format == 6)
        for (unsigned c = 0; c < symbols; ++c)
            PutLE(data, c < 512 ? c : c + 0xFC00u, 2); // the difference c, negative from 512 on
    for (uint32_t entry : code)
        PutLE(data, entry, 4);

    std::mt19937 rng(6);
    BitSink rows;
    std::vector<uint32_t> pointers;
    for (uint32_t y = 0; y < kRows; ++y)
    {
        pointers.push_back(static_cast<uint32_t>(rows.Bytes().size()));
        int sums[3] = {0, 0, 0};
        for (uint32_t x = 0; x < kCols; ++x)
            for (uint32_t c = 0; c < 3; ++c)
            {
                int v = Sample(x, y, c, rng);
                if (format == 11)
                    v >>= 4;
                // The first difference of a row is large; keep it in the table's range.
                const int difference = std::clamp(v - sums[c], -511, 511);
                sums[c] += difference;
                const unsigned symbol = static_cast<unsigned>(difference) & (symbols - 1);
                rows.Put(code[symbol] & 0x07FFFFFF, code[symbol] >> 27);
            }
        rows.EndRow();
    }
    data.insert(data.end(), rows.Bytes().begin(), rows.Bytes().end());
    for (uint32_t p : pointers)
        PutLE(data, p, 4);
    return data;
}

template <class C>
void BM_HuffmanRows(benchmark::State& state)
{
    const int format = static_cast<int>(state.range(0));
    const FUnicodeStr url = WriteRawFile(format, kCols, kRows, 0, HuffmanRowsData(format));
    state.SetLabel("format " + std::to_string(format));
    DecodeLoop<C>(state, url);
}
BENCHMARK(BM_HuffmanRows<FPixelClass48SRGB>)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HuffmanRows<FPixelClass24RGB>)->Arg(11)->Unit(benchmark::kMillisecond);

// --- the yardstick: libjpeg-turbo ------------------------------------------------------

std::vector<uint8_t> QualityJPEG()
{
    std::vector<uint8_t> rgb(size_t(kCols) * kRows * 3);
    std::mt19937 rng(93);
    size_t i = 0;
    for (uint32_t y = 0; y < kRows; ++y)
        for (uint32_t x = 0; x < kCols; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                rgb[i++] = static_cast<uint8_t>(Sample(x, y, c, rng) >> 4);

    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = kCols;
    cinfo.image_height = kRows;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 93, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        JSAMPROW row = rgb.data() + size_t(cinfo.next_scanline) * kCols * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> jpeg(out, out + size);
    free(out);
    return jpeg;
}

void BM_LibjpegTurboQuality93(benchmark::State& state)
{
    static const std::vector<uint8_t> jpeg = QualityJPEG();
    std::vector<uint8_t> rgb(size_t(kCols) * kRows * 3);
    for (auto _ : state)
    {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height)
        {
            JSAMPROW row = rgb.data() + size_t(cinfo.output_scanline) * kCols * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(rgb.data());
    }
    Rate(state);
    state.counters["KB"] = double(jpeg.size()) / 1024;
}
BENCHMARK(BM_LibjpegTurboQuality93)->Unit(benchmark::kMillisecond);
} // namespace
