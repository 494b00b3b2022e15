// Fuzz target of the Huffman codec (FHuffman).
//
// Input: byte 0 picks the symbol width (2 to 16 bits); byte 1 the mode and
// the chunk sizes. In table mode a 16-bit count and that many packed code
// words (length << 27 | code) follow, which BuildTable checks, and the rest
// is a bit stream to decode; the symbols decoded from it must encode back to
// the bits they came from. In statistics mode the rest is a run of 16-bit
// symbols: the code is built from their statistics, and encoding then
// decoding them must give them back. The codec documents FExceptionHuffman
// for bad tables and bad codes; anything else is a finding.
#include <algorithm>
#include <cstring>
#include <vector>

#include "FException.h"
#include "FHuffman.h"
#include "FHuffmanImplementation.h"
#include "FuzzTarget.h"

namespace
{
constexpr const char* kTarget = "huffman";
// Chunk sizes of the input and output of one Decode or Encode call.
constexpr unsigned kChunks[4] = {1, 3, 64, 1u << 30};

// Decodes `in` chunk by chunk into `out`, then the bits the codec still
// holds (a call without input, which pads the last code with zero bits);
// false when a bad code stopped it.
bool DecodeStream(FHuffman& codec, const uint8_t* in, unsigned size, unsigned chunk, std::vector<uint16_t>& out)
{
    codec.DecodeStart();
    unsigned pos = 0;
    const unsigned room = std::min(chunk, 8 * size + 8);
    while (true)
    {
        const bool drain = pos >= size;
        const size_t first = out.size();
        out.resize(first + room);
        unsigned consumed = 0, written = 0;
        bool bad = false;
        try
        {
            codec.Decode(drain ? nullptr : in + pos, drain ? 0 : std::min(chunk, size - pos), consumed,
                         out.data() + first, room, written);
        }
        catch (const FExceptionHuffman&)
        {
            bad = true;
        }
        out.resize(first + written);
        pos += consumed;
        if (bad)
            return false;
        lvfuzz::Expect(out.size() <= 8u * size + 8, kTarget, "more symbols than the stream's bits hold");
        if (written == 0 && (drain || consumed == 0))
        {
            if (drain)
                return true;
            pos = size; // the rest is a part of one code: take what the codec holds
        }
    }
}

// The number of leading symbols whose codes lie within the stream's bits
// (the others came from the padding), and the bits they take.
size_t RealSymbols(FHuffman& codec, const std::vector<uint16_t>& symbols, unsigned size, unsigned& bits)
{
    bits = 0;
    size_t n = 0;
    for (; n < symbols.size(); ++n)
    {
        const unsigned length = codec.GetImplementation().GetCodeLength(symbols[n]);
        if (bits + length > 8u * size)
            break;
        bits += length;
    }
    return n;
}

// Encodes the symbols with the codec's code, chunk by chunk, and flushes.
std::vector<uint8_t> EncodeSymbols(FHuffman& codec, const std::vector<uint16_t>& symbols, unsigned chunk)
{
    std::vector<uint8_t> out(4 * symbols.size() + 16);
    size_t pos = 0, fill = 0;
    codec.EncodeStart(false);
    while (true)
    {
        const unsigned count = static_cast<unsigned>(std::min<size_t>(chunk, symbols.size() - pos));
        unsigned consumed = 0, written = 0;
        codec.Encode(symbols.data() + pos, count, consumed, out.data() + fill,
                     static_cast<unsigned>(out.size() - fill), written);
        pos += consumed;
        fill += written;
        if (count == 0)
            break;
        lvfuzz::Expect(consumed > 0, kTarget, "the encoder stalled with room left");
    }
    out.resize(fill);
    return out;
}

unsigned TotalBits(FHuffman& codec, const std::vector<uint16_t>& symbols)
{
    unsigned bits = 0;
    for (const uint16_t s : symbols)
        bits += codec.GetImplementation().GetCodeLength(s);
    return bits;
}

void TableMode(FHuffman& codec, lvfuzz::InputReader& input, unsigned chunk)
{
    const unsigned count = input.U16() + (input.Byte() & 0x10 ? 65536 : 0);
    std::vector<unsigned int> table(count);
    for (unsigned& word : table)
        word = input.U32();
    try
    {
        codec.BuildTable(table.data(), count);
    }
    catch (const FExceptionHuffman&)
    {
        return;
    }
    const unsigned size = static_cast<unsigned>(input.RestSize());
    std::vector<uint16_t> symbols;
    DecodeStream(codec, input.Rest(), size, chunk, symbols);

    // The codes of the decoded symbols are the leading bits of the stream.
    unsigned bits = 0;
    symbols.resize(RealSymbols(codec, symbols, size, bits));
    const std::vector<uint8_t> encoded = EncodeSymbols(codec, symbols, chunk);
    lvfuzz::Expect(encoded.size() == (bits + 7) / 8, kTarget, "the encoder wrote a wrong number of bytes");
    lvfuzz::Expect(bits < 8 || std::memcmp(encoded.data(), input.Rest(), bits / 8) == 0, kTarget,
                   "decoded symbols do not encode to their bits");
    if (bits % 8 != 0)
    {
        const uint8_t mask = static_cast<uint8_t>(0xFF00 >> (bits % 8));
        lvfuzz::Expect(((encoded[bits / 8] ^ input.Rest()[bits / 8]) & mask) == 0, kTarget,
                       "decoded symbols do not encode to their bits");
    }
}

void StatisticsMode(FHuffman& codec, lvfuzz::InputReader& input, unsigned bits, unsigned chunk)
{
    std::vector<uint16_t> symbols(input.RestSize() / 2);
    for (uint16_t& s : symbols)
        s = static_cast<uint16_t>(input.U16() & ((1u << bits) - 1));
    codec.AddTableData(symbols.data(), static_cast<unsigned>(symbols.size()));
    codec.BuildTable();
    const std::vector<uint8_t> encoded = EncodeSymbols(codec, symbols, chunk);
    lvfuzz::Expect(encoded.size() == (TotalBits(codec, symbols) + 7) / 8, kTarget,
                   "the encoder wrote a wrong number of bytes");
    std::vector<uint16_t> decoded;
    lvfuzz::Expect(DecodeStream(codec, encoded.data(), static_cast<unsigned>(encoded.size()), chunk, decoded),
                   kTarget, "an encoded stream holds a bad code");
    // The padding of the last byte may decode to further symbols.
    lvfuzz::Expect(decoded.size() >= symbols.size(), kTarget, "symbols lost on their way through the code");
    decoded.resize(symbols.size());
    lvfuzz::Expect(decoded == symbols, kTarget, "symbols changed on their way through the code");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    lvfuzz::InputReader input{data, size};
    const unsigned bits = 2 + input.Byte() % 15;
    const unsigned mode = input.Byte();
    const unsigned chunk = kChunks[(mode >> 1) & 3];
    lvfuzz::Guard<FExceptionHuffman>(kTarget, [&] {
        FHuffman codec(bits);
        if (mode & 1)
            StatisticsMode(codec, input, bits, chunk);
        else
            TableMode(codec, input, chunk);
    });
    return 0;
}
