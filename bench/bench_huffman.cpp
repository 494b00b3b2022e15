// Decoding speed of the Huffman codec on raw-image-like data: 20 million
// 12-bit DPCM differences (a Laplacian spread around zero, as neighbouring
// sensor samples give), coded with the canonical code built from their own
// statistics. Reports samples per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "FHuffman.h"

namespace
{
constexpr unsigned int kBits = 12;
// Not a multiple of kRowSamples: 20,000,000 / 6,000 leaves 3,333 full rows and a last row of 2,000
// samples, so the row loops clamp their count with std::min.
constexpr unsigned int kSamples = 20'000'000;
constexpr unsigned int kRowSamples = 3 * 2000; // one row of a 2000-column RGB raw image

struct CodedData
{
    std::vector<unsigned short> samples;
    std::vector<unsigned char> stream;        // all samples as one block
    std::vector<unsigned char> rows;          // each row coded on its own, padded to 4 bytes
    // Holds one entry more than there are rows, so row r spans rowOffsets[r] to rowOffsets[r + 1],
    // padding included.
    std::vector<unsigned int> rowOffsets;     // start of each row in `rows`, and the end
};

// Appends one self-contained block to `out`: the buffer is first grown to a generous bound, then
// cut back to the bytes really written. The codec's table must be built before the call.
void EncodeBlock(FHuffman& codec, const unsigned short* samples, unsigned int count,
                 std::vector<unsigned char>& out)
{
    const size_t start = out.size();
    // Room for 4 bytes a sample plus 8 for the tail; a row of 6,000 samples reserves 24,008 bytes.
    out.resize(start + size_t(count) * 4 + 8);
    unsigned int consumed = 0, written = 0;
    codec.EncodeStart(false);
    codec.Encode(samples, count, consumed, out.data() + start, static_cast<unsigned int>(out.size() - start),
                 written);
    size_t end = start + written;
    // A call with no samples collects what the codec still holds back at the end of the block. It
    // reuses `written`, so `end` has to take in the first count before this call.
    codec.Encode(samples, 0, consumed, out.data() + end, static_cast<unsigned int>(out.size() - end), written);
    end += written;
    out.resize(end);
}

const CodedData& Data()
{
    static const CodedData data = [] {
        CodedData d;
        std::mt19937 rng(2024);
        std::exponential_distribution<double> magnitude(1.0 / 14.0);
        d.samples.resize(kSamples);
        for (unsigned short& s : d.samples)
        {
            const int difference = static_cast<int>(std::lround(magnitude(rng))) * (rng() & 1 ? 1 : -1);
            // Keeps the low 12 bits of the two's complement value, so a difference of -3 is stored
            // as 4093 and the codec sees only symbols from 0 to 4095.
            s = static_cast<unsigned short>(difference & ((1 << kBits) - 1));
        }
        FHuffman codec(kBits);
        // The statistics have to be gathered before BuildTable, and the table built before the
        // first EncodeBlock. Stream and rows share this one code.
        codec.AddTableData(d.samples.data(), kSamples);
        codec.BuildTable();
        EncodeBlock(codec, d.samples.data(), kSamples, d.stream);
        for (unsigned int first = 0; first < kSamples; first += kRowSamples)
        {
            d.rowOffsets.push_back(static_cast<unsigned int>(d.rows.size()));
            EncodeBlock(codec, d.samples.data() + first, std::min(kRowSamples, kSamples - first), d.rows);
            // Rounds the total size up to a multiple of 4 with zero bytes, e.g. 4,097 becomes
            // 4,100, so the next row starts on a 4-byte offset.
            d.rows.resize((d.rows.size() + 3) & ~size_t(3), 0);
        }
        d.rowOffsets.push_back(static_cast<unsigned int>(d.rows.size()));
        return d;
    }();
    return data;
}

// The decoding codec, built from the same samples as the encoding one in Data() so that both
// arrive at the same code. It is created on first use and shared by both benchmarks.
FHuffman& Codec()
{
    static FHuffman* codec = [] {
        auto* c = new FHuffman(kBits);
        c->AddTableData(Data().samples.data(), kSamples);
        c->BuildTable();
        return c;
    }();
    return *codec;
}

void BM_HuffmanDecodeStream(benchmark::State& state)
{
    // Fetched before the loop, so that generating, coding and table building stay out of the
    // measured time.
    const CodedData& data = Data();
    FHuffman& codec = Codec();
    std::vector<unsigned short> out(kSamples);
    for (auto _ : state)
    {
        unsigned int consumed = 0, written = 0;
        codec.DecodeStart();
        codec.Decode(data.stream.data(), static_cast<unsigned int>(data.stream.size()), consumed, out.data(),
                     kSamples, written);
        // The first call may return short of the full count although it was given all the input. A
        // call without input fetches the rest, written directly behind the samples already
        // delivered.
        if (written < kSamples)
        {
            unsigned int more = 0;
            codec.Decode(nullptr, 0, consumed, out.data() + written, kSamples - written, more);
            written += more;
        }
        codec.DecodeFlush();
        // A cheap check, since it runs inside the timed loop: the count and the last sample stand
        // in for a comparison of all 20 million values.
        if (written != kSamples || out[kSamples - 1] != data.samples[kSamples - 1])
            state.SkipWithError("decoded data differ");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSamples));
    // Counts the coded bytes read, not the 16-bit samples produced.
    state.SetBytesProcessed(state.iterations() * int64_t(data.stream.size()));
}
BENCHMARK(BM_HuffmanDecodeStream)->Unit(benchmark::kMillisecond);

// Row by row, the way the raw-image decoder uses the codec: one Decode per
// coded row, a drain call when codes are missing, then DecodeFlush.
void BM_HuffmanDecodeRows(benchmark::State& state)
{
    const CodedData& data = Data();
    FHuffman& codec = Codec();
    std::vector<unsigned short> out(kSamples);
    for (auto _ : state)
    {
        codec.DecodeStart();
        unsigned int first = 0;
        // Stops one short of the vector's size because the last offset is only the end mark.
        for (size_t row = 0; row + 1 < data.rowOffsets.size(); ++row, first += kRowSamples)
        {
            const unsigned int want = std::min(kRowSamples, kSamples - first);
            const unsigned int begin = data.rowOffsets[row];
            unsigned int consumed = 0, written = 0;
            // The input slice includes up to 3 padding bytes; `want` limits the output to the
            // row's own samples.
            codec.Decode(data.rows.data() + begin, data.rowOffsets[row + 1] - begin, consumed, out.data() + first,
                         want, written);
            if (written < want)
            {
                unsigned int more = 0;
                codec.Decode(nullptr, 0, consumed, out.data() + first + written, want - written, more);
            }
            // Closes each row before the next one's bytes are fed in; DecodeStart, in contrast,
            // runs once per pass over all rows.
            codec.DecodeFlush();
        }
        if (out[kSamples - 1] != data.samples[kSamples - 1])
            state.SkipWithError("decoded data differ");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSamples));
}
BENCHMARK(BM_HuffmanDecodeRows)->Unit(benchmark::kMillisecond);
} // namespace
