// BrkbHuffmanRowCode: a quick decoder for the Huffman-coded rows of raw
// images, used beside the general FHuffman codec.
//
// Rows are independent bit streams, so several rows are decoded at once,
// interleaved symbol by symbol, which keeps the processor busy while each
// stream waits for its table look-ups. A row is decoded here only when its
// codes are unambiguous: the code must be a prefix code, and every code of
// the row must match a code and end inside the row. A row that breaks either
// rule is marked, and the caller decodes it with FHuffman, whose handling of
// such rows (bad codes, draining a short row) defines the result; for every
// other row both give the same symbols.
#pragma once

#include <cstdint>
#include <vector>

class BrkbHuffmanRowCode
{
public:
    // One row to decode: its bytes (readable up to kRowReadPadding bytes
    // past `size`). `ok` reports whether the row was decoded.
    struct Row
    {
        const unsigned char* bytes = nullptr;
        uint32_t size = 0;
        bool ok = false;
    };

    // Rows decoded together.
    static constexpr unsigned kInterleave = 8;
    // Bytes after a row that the decoder may read (and ignore); the caller
    // provides them after the last row of a batch.
    static constexpr uint32_t kRowReadPadding = 32;

    // From a packed code table (length << 27 | code per symbol) that
    // FHuffman::BuildTable has accepted.
    BrkbHuffmanRowCode(const uint32_t* table, unsigned count);

    // False when the code is not a prefix code; then no row is decoded here.
    bool IsUsable() const { return m_bUsable; }

    // Decodes `symbols` symbols of each of `count` rows (at most
    // kInterleave), which follow one another in memory. Symbol j of row s
    // goes to out[j * kInterleave + s]. With `symbols` 0 every row counts
    // as decoded and `out` (which may be null) is not touched.
    void DecodeRows(Row* rows, unsigned count, unsigned symbols, uint16_t* out) const;

private:
    // Look-up entry: code length in bits 0-7, symbol in bits 8-23; flags:
    static constexpr uint32_t kLongCode = 1u << 24; // longer than the look-up: search the long codes
    static constexpr uint32_t kNoCode = 1u << 25;   // no code starts with these bits
    // Codes up to this length are found with one look-up (8 KB of entries).
    static constexpr unsigned kLookupBits = 11;

    struct LongCode
    {
        uint32_t start;  // the code left-aligned in 32 bits
        uint32_t length;
        uint16_t symbol;
    };

    // True when every row of the group was decoded cleanly.
    template <unsigned N>
    bool DecodeGroup(const Row* rows, unsigned symbols, uint16_t* out) const;
    uint32_t SearchLong(uint32_t window) const;

    bool m_bUsable = false;
    std::vector<uint32_t> m_Lookup;
    std::vector<LongCode> m_Long; // sorted by start
};
