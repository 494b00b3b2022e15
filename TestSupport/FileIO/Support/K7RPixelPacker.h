// Builder side of the K7R image layouts: turns samples into stored rows.
//
// Fixed-length formats (row size != 0). A stored row is a set of planes at
// byte offsets derived from the row size `rs`; PackRow takes the samples of
// each plane, in STORAGE order (not R, G, B order), and writes them:
//   format            planes (offset)                                  kind
//   0, 6, 29          pixels R,G,B interleaved (0)                     16-bit LE
//   8                 mono samples (0)                                 16-bit LE
//   1                 R,G,B interleaved, 16-bit values packed to the   30RGB word
//                     big-endian word R>>5 | G>>5 << 11 | B>>6 << 22
//   3, 11             R,G,B interleaved bytes (0)                      8-bit
//   4                 R,G,B per pixel (0)                              12-bit stream
//   5                 three 10-bit codes per pixel (0), one LE word:   10-bit x 3
//                     c0 << 20 | c1 << 10 | c2; table before row 0 (PackValueTable)
//   9                 mono (0)                                         12-bit stream
//   12                R (0), G (2q), B (4q), q = rs / 6                16-bit
//   13                R (0), G (p), B (2p), p = 4 x (rs / 12)          12-bit
//   24                G (0), B (p), R (2p)                             12-bit
//   14                G tl, G tr, G bl, G br, B, R at k x (rs / 6)     16-bit
//   16                as 14                                            12-bit
//   17                tl (0), tr (A), bl (B), br (A + B),              12-bit
//                     A = (rs / 4) & ~3, B = 8 x (rs / 16)
//   20                G top (0), G bottom (t / 2), B (t & ~1),         12-bit
//                     R ((t & ~1) + t / 4), t = 2 x rs / 3; B, R one per column pair
//   21                G (0), B (rs / 2), R (rs / 2 + rs / 4); B, R per pair   12-bit
//   22                G top, G bottom, B, R at k x (rs / 4)            12-bit
//   25                Y tl, Y tr, Y bl, Y br, Cb, Cr per column (0)    12-bit stream
//   26                Y0, Cb, Y1, Cr per column pair (0)               8-bit
//   27                Y0, Cb, Y1, Cr per column pair (0)               12-bit stream
//   28                Y, Cr, Cb per pixel (0)                          12-bit stream
// 12-bit stream: consecutive LE 32-bit words whose bits, from the top bit of
// the first word on, are consecutive 12-bit fields, each MSB first; a plane of
// n fields occupies 4 x ceil(12n / 32) bytes. Unused bytes of a row are 0.
// A plane that would run into the next plane or past the row throws.
//
// Variable-length formats (row size 0, formats 6 and 11): PackHuffmanImage
// lays out [value table (6)] [code table] [coded rows] [row pointer table].
// EncodeHuffmanRow makes a coded row from symbols and a code table
// (MSB-first bits, zero-padded), independent of the library codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lvtest {

class K7RPixelPacker {
public:
    enum class Storage { Bits16, Bits12, Bits8, Packed30RGB, Codes10x3 };

    struct Plane {
        uint32_t offset = 0;
        uint32_t capacity = 0;  // bytes up to the next plane or the row end
        Storage storage = Storage::Bits16;
    };

    // One row's samples, plane by plane in storage order.
    using RowPlanes = std::vector<std::vector<uint16_t>>;

    struct HuffmanRows {
        std::vector<uint16_t> valueTable;  // format 6: 1,024 entries; format 11: empty
        std::vector<uint32_t> codeTable;   // format 6: 1,024 entries, format 11: 256 (length << 27 | code)
        std::vector<std::vector<uint8_t>> codedRows;
        std::vector<uint32_t> rowPointers;  // empty: the true offsets from the start of the coded rows
        bool padRowsToWords = true;         // false keeps rows as given (malformed data)
    };

    static bool IsFixedLayout(int format);
    // Planes of a stored row; throws for formats without a fixed layout.
    static std::vector<Plane> Planes(int format, uint32_t rowSize);
    // Samples per plane for an image of `columns` columns (stored columns for
    // the 2 x 2 formats 14, 16, 17, 25).
    static std::vector<size_t> PlaneSampleCounts(int format, uint32_t columns);
    // Smallest row size (multiple of 4) whose planes each hold their samples
    // rounded up to the decoder's group; for the direct formats the exact
    // pixel bytes (columns x bytes per pixel).
    static uint32_t RowSizeFor(int format, uint32_t columns);

    static std::vector<uint8_t> PackRow(int format, uint32_t rowSize, const RowPlanes& planes);
    // Rows one after another (no format-5 table; prepend PackValueTable).
    static std::vector<uint8_t> PackRows(int format, uint32_t rowSize, const std::vector<RowPlanes>& rows);

    static std::vector<uint8_t> Pack12BitStream(const std::vector<uint16_t>& fields);
    static std::vector<uint8_t> PackValueTable(const std::vector<uint16_t>& table);

    // Format 5/6 tables: entry c is the difference c for c < 512 and c - 1024
    // (as 16-bit) above, so differences -512..511 can be coded.
    static std::vector<uint16_t> DifferenceTable();
    // DPCM codes along one row of `channels` interleaved channels: each code
    // is the first table index whose value is the difference to the running
    // sum (16-bit wrap-around). Throws when a difference is not in the table.
    static std::vector<uint16_t> TableDpcmCodes(const std::vector<uint16_t>& rowSamples,
                                                const std::vector<uint16_t>& table, unsigned channels = 3);
    // Format 11: codes are the differences modulo 256.
    static std::vector<uint16_t> ByteDpcmCodes(const std::vector<uint16_t>& rowSamples, unsigned channels = 3);

    // Canonical prefix code for the given code lengths (one per symbol, 0 =
    // no code), in the packed form length << 27 | code.
    static std::vector<uint32_t> CanonicalCodeTable(const std::vector<uint8_t>& lengths);
    static std::vector<uint8_t> EncodeHuffmanRow(const std::vector<uint32_t>& codeTable,
                                                 const std::vector<uint16_t>& symbols);
    static std::vector<uint8_t> PackHuffmanImage(int format, const HuffmanRows& rows);
};

}  // namespace lvtest
