// Fuzz target of the quick decoder of Huffman-coded raw rows
// (BrkbHuffmanRowCode), checked against the general codec (FHuffman).
//
// Input: byte 0 picks 8-bit or 10-bit symbols (256 or 1,024 packed code
// words follow, length << 27 | code); then a 16-bit column count (three
// codes per pixel), a row count (1 to 16), a 16-bit size per row, and the
// rows' bytes. A code table the codec refuses ends the input, as it ends the
// image in the raw reader. Every row the quick decoder marks as decoded must
// hold exactly the symbols the codec decodes from it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "BrkbHuffmanRowCode.h"
#include "FException.h"
#include "FHuffman.h"
#include "FuzzTarget.h"

namespace
{
constexpr const char* kTarget = "huffman_rows";
constexpr unsigned kMaxRows = 16;

// The codec's symbols of one row, as the raw reader takes them: the row's
// bits, then the bits the codec still holds, padded with zero bits.
std::vector<uint16_t> CodecRow(FHuffman& codec, const BrkbHuffmanRowCode::Row& row, unsigned wanted)
{
    std::vector<uint16_t> codes(wanted, 0);
    unsigned consumed = 0, written = 0;
    codec.Decode(row.bytes, row.size, consumed, codes.data(), wanted, written);
    if (written < wanted)
    {
        unsigned drained = 0;
        codec.Decode(nullptr, 0, consumed, codes.data() + written, wanted - written, drained);
    }
    codec.DecodeFlush();
    return codes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lvfuzz::InputReader input{data, size};
    const unsigned bits = input.Byte() & 1 ? 10 : 8;
    const unsigned count = 1u << bits;
    std::vector<uint32_t> table(count);
    for (uint32_t& word : table)
        word = input.U32();
    const unsigned wanted = 3 * (1 + input.U16() % 1024);
    const unsigned rows = 1 + input.Byte() % kMaxRows;
    std::vector<uint32_t> sizes(rows);
    for (uint32_t& rowSize : sizes)
        rowSize = input.U16();

    // The rows lie one after another, cut at the end of the input, with the
    // padding the quick decoder may read behind the last one.
    std::vector<uint8_t> bytes(input.Rest(), input.Rest() + input.RestSize());
    const size_t coded = bytes.size();
    bytes.resize(coded + BrkbHuffmanRowCode::kRowReadPadding, 0);
    std::vector<BrkbHuffmanRowCode::Row> codedRows(rows);
    size_t offset = 0;
    for (unsigned r = 0; r < rows; ++r)
    {
        const size_t rowSize = std::min<size_t>(sizes[r], coded - offset);
        codedRows[r].bytes = bytes.data() + offset;
        codedRows[r].size = static_cast<uint32_t>(rowSize);
        offset += rowSize;
    }

    lvfuzz::Guard<FExceptionHuffman>(kTarget, [&] {
        FHuffman codec(bits);
        codec.BuildTable(table.data(), count);
        // The codec's decode tables are built at its first input; a table it
        // refuses there ends the input like a refused BuildTable.
        codec.DecodeStart();
        const uint8_t zero = 0;
        uint16_t none = 0;
        unsigned consumed = 0, written = 0;
        codec.Decode(&zero, 1, consumed, &none, 0, written);
        codec.DecodeFlush();

        const BrkbHuffmanRowCode quick(table.data(), count);
        if (!quick.IsUsable())
            return;
        constexpr unsigned kGroup = BrkbHuffmanRowCode::kInterleave;
        std::vector<uint16_t> out(static_cast<size_t>(kGroup) * wanted);
        for (unsigned first = 0; first < rows; first += kGroup)
        {
            const unsigned group = std::min(kGroup, rows - first);
            quick.DecodeRows(codedRows.data() + first, group, wanted, out.data());
            for (unsigned i = 0; i < group; ++i)
            {
                if (!codedRows[first + i].ok)
                    continue;
                std::vector<uint16_t> expected;
                try
                {
                    expected = CodecRow(codec, codedRows[first + i], wanted);
                }
                catch (const FExceptionHuffman&)
                {
                    lvfuzz::Finding(kTarget, "a row decoded by the quick decoder holds a bad code", "");
                }
                for (unsigned j = 0; j < wanted; ++j)
                    lvfuzz::Expect(out[static_cast<size_t>(j) * kGroup + i] == expected[j], kTarget,
                                   "the quick decoder and the codec disagree on a row");
            }
        }
    });
    return 0;
}
