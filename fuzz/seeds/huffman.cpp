// Seeds of the Huffman codec target: codes the codec builds from statistics,
// given back to it as packed tables with streams it encoded, and runs of
// symbols for the statistics mode, at several symbol widths and chunk sizes.
#include <algorithm>

#include "FHuffman.h"
#include "FHuffmanImplementation.h"
#include "Seeds.h"

namespace
{
using lvfuzz::AppendLE16;
using lvfuzz::AppendLE32;

// Skewed symbols: small values often, large ones rarely.
std::vector<uint16_t> Symbols(unsigned bits, size_t n)
{
    std::vector<uint16_t> symbols(n);
    uint32_t state = 12345;
    for (uint16_t& s : symbols)
    {
        state = state * 1103515245u + 12345u;
        const unsigned shift = (state >> 16) % bits;
        s = static_cast<uint16_t>((state >> 8) & ((1u << (bits - shift)) - 1));
    }
    return symbols;
}

lvfuzz::Bytes TableSeed(unsigned bits, unsigned chunkChoice)
{
    // Symbols below 2^11 keep the table, one word per symbol up to the last
    // coded one, a few kilobytes at every width.
    const std::vector<uint16_t> symbols = Symbols(std::min(bits, 11u), 400);
    FHuffman codec(bits);
    codec.AddTableData(symbols.data(), static_cast<unsigned>(symbols.size()));
    codec.BuildTable();
    std::vector<uint8_t> stream(4 * symbols.size() + 8);
    unsigned consumed = 0, written = 0, flushed = 0;
    codec.EncodeStart(false);
    codec.Encode(symbols.data(), static_cast<unsigned>(symbols.size()), consumed, stream.data(),
                 static_cast<unsigned>(stream.size()), written);
    codec.Encode(symbols.data(), 0, consumed, stream.data() + written,
                 static_cast<unsigned>(stream.size() - written), flushed);
    stream.resize(written + flushed);

    // Only the symbols up to the last one with a code need a word.
    unsigned count = 1u << bits;
    while (count > 0 && codec.GetImplementation().GetCodeLength(count - 1) == 0)
        --count;
    lvfuzz::Bytes seed{static_cast<uint8_t>(bits - 2), static_cast<uint8_t>(chunkChoice << 1)};
    AppendLE16(seed, count);
    seed.push_back(0);
    for (unsigned s = 0; s < count; ++s)
        AppendLE32(seed, codec.GetImplementation().GetCodeLength(s) << 27 | codec.GetImplementation().GetCode(s));
    seed.insert(seed.end(), stream.begin(), stream.end());
    return seed;
}

lvfuzz::Bytes StatisticsSeed(unsigned bits, unsigned chunkChoice)
{
    lvfuzz::Bytes seed{static_cast<uint8_t>(bits - 2), static_cast<uint8_t>(1 | chunkChoice << 1)};
    for (const uint16_t s : Symbols(bits, 200))
        AppendLE16(seed, s);
    return seed;
}
} // namespace

LV_FUZZ_SEEDS(huffman)
{
    for (const unsigned bits : {2u, 5u, 8u, 10u, 12u, 16u})
    {
        const unsigned chunk = bits % 4;
        seeds.Add("table-" + std::to_string(bits) + "-bit", TableSeed(bits, chunk));
        seeds.Add("statistics-" + std::to_string(bits) + "-bit", StatisticsSeed(bits, chunk));
    }
}
