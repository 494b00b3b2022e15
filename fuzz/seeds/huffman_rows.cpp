// Seeds of the Huffman-row target: canonical codes of 256 and 1,024 symbols
// (as the raw images carry them) with rows coded by the test encoder, clean
// ones and damaged ones.
#include "Seeds.h"
#include "Support/K7RPixelPacker.h"

namespace
{
using lvfuzz::AppendLE16;
using lvfuzz::AppendLE32;
using lvtest::K7RPixelPacker;

// Builds one input in fixed order: the width flag, one 32-bit word per symbol, the column and row
// counts less one, every row's coded size, then the coded rows end to end.
lvfuzz::Bytes RowsSeed(bool tenBit, unsigned cols, unsigned rows, bool damage)
{
    const unsigned count = tenBit ? 1024 : 256;
    std::vector<uint8_t> lengths(count);
    // The first eight symbols get codes of 3 to 5 bits and the rest 10 to 12, or 13 to 15. That
    // fills about 0.77 or 0.70 of the code space, so a prefix code exists.
    for (unsigned s = 0; s < count; ++s)
        lengths[s] = s < 8 ? 3 + s % 3 : (tenBit ? 13 : 10) + s % 3;
    const std::vector<uint32_t> table = K7RPixelPacker::CanonicalCodeTable(lengths);

    lvfuzz::Bytes seed{static_cast<uint8_t>(tenBit ? 1 : 0)};
    for (const uint32_t word : table)
        AppendLE32(seed, word);
    AppendLE16(seed, cols - 1);
    seed.push_back(static_cast<uint8_t>(rows - 1));
    std::vector<std::vector<uint8_t>> coded;
    for (unsigned r = 0; r < rows; ++r)
    {
        std::vector<uint16_t> symbols(3 * cols);
        for (size_t i = 0; i < symbols.size(); ++i)
            symbols[i] = static_cast<uint16_t>((i * 7 + r * 3) % (i % 5 == 0 ? count : 8));
        coded.push_back(K7RPixelPacker::EncodeHuffmanRow(table, symbols));
        // Rows 1, 4, 7 and so on lose their second half. The sizes are written later from the cut
        // rows, so they match the bytes that follow.
        if (damage && r % 3 == 1)
            coded.back().resize(coded.back().size() / 2);
    }
    for (const auto& row : coded)
        AppendLE16(seed, static_cast<uint32_t>(row.size()));
    for (const auto& row : coded)
        seed.insert(seed.end(), row.begin(), row.end());
    return seed;
}
} // namespace

LV_FUZZ_SEEDS(huffman_rows)
{
    seeds.Add("byte-codes-clean", RowsSeed(false, 5, 3, false));
    seeds.Add("byte-codes-damaged", RowsSeed(false, 7, 10, true));
    seeds.Add("table-codes-clean", RowsSeed(true, 4, 9, false));
    seeds.Add("table-codes-damaged", RowsSeed(true, 3, 16, true));
}
