// Test-only encoder of M4 data, the lossless coding of 12-bit samples used by
// image sections of pixel format 30 and cam-file blocks of type 4.
//
// Coding rules (what a decoder undoes):
// - Code table: 14 little-endian 16-bit entries; entry k (0..12) codes the
//   difference category k. Low 4 bits: code length L (1..12); high 12 bits:
//   the code, left-aligned. Entry 13 is never read. A decoder searches the
//   entries in order and stops at the first entry of length 0 or above 12.
// - Bit stream: most significant bit of each byte first; one plane is one
//   continuous stream, rows run on without padding.
// - Prediction of sample (x, y): x < 2 and y < 2: the plane's initial
//   predictor (low 10 bits of the stored word); x < 2, y >= 2: the sample two
//   rows up in the same column; x >= 2: the sample two columns to the left.
// - Difference d = sample - prediction, category k = bit count of |d| (0 for
//   0). The code of k is followed by k bits v: v = d for d > 0, v = d + 2^k - 1
//   for d < 0.
// - Image data (format 30): 3 x u16 initial predictors, u16 unused, the 28-byte
//   table, 3 x u32 coded plane lengths in bytes, then planes 0, 1, 2 (R, G, B);
//   plane 1 starts at 48 + length0 rounded up to 16, plane 2 at the start of
//   plane 1 + length1 rounded up to 16.
// - Cam-file block (type 4): u32 initial predictor, u32 width, u32 height, the
//   table, u32 not used, then one plane; the decoded block is width x height
//   12-bit samples packed big-endian (a pair a, b gives a >> 4,
//   (a & 0xF) << 4 | b >> 8, b & 0xFF), width x height x 12 / 8 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Support/K7RBitWriter.h"

namespace lvtest {

class M4TestEncoder {
public:
    using CodeTable = std::array<uint16_t, 14>;

    static constexpr unsigned kCategories = 13;
    static constexpr uint32_t kImageHeaderBytes = 48;
    static constexpr uint32_t kCamFileHeaderBytes = 44;
    // Read buffers of the decoder: a row's coded bytes, counted from the byte
    // that holds its first bit, must fit in these less the 4-byte window.
    static constexpr uint32_t kImageBufferBytes = 10000;
    static constexpr uint32_t kCamFileBufferBytes = 1000;

    struct Plane {
        std::vector<uint8_t> bytes;   // ceil(bitCount / 8) bytes, zero-padded
        uint64_t bitCount = 0;
        uint32_t largestRowSpan = 0;  // bytes touched by the longest row, from the byte of its first bit
    };

    struct CamFileBlock {
        std::vector<uint8_t> data;      // the section data: 44-byte header and the plane
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t decodedSize = 0;       // width x height x 12 / 8
        uint32_t meaningfulLength = 0;  // the caller's byte count (the section's data word)
        uint32_t largestRowSpan = 0;    // see Plane
        std::vector<uint8_t> expected;  // what a reader delivers: the bytes, then zeros up to decodedSize
    };

    // A complete prefix code: short codes for small differences.
    static CodeTable DefaultTable();
    // Canonical prefix code for the given code lengths of categories 0..12
    // (length 0: the category has no code, and the decoder's search stops
    // there). Throws when a length exceeds 12 or the lengths overfill the code space.
    static CodeTable TableFromLengths(const std::array<uint8_t, kCategories>& lengths);
    // A table entry from a right-aligned code of `length` bits.
    static uint16_t TableEntry(uint32_t code, unsigned length);
    // Difference category of d (-4095..4095).
    static unsigned Category(int difference);
    // Appends the code of d's category and d's extra bits.
    static void PutDifference(K7RBitWriter& out, int difference, const CodeTable& table);

    // One plane of width x height samples (row-major, each 0..4095).
    // `predictorWord` is the stored word; its low 10 bits are the predictor.
    static Plane EncodePlane(const std::vector<uint16_t>& samples, uint32_t width, uint32_t height,
                             uint32_t predictorWord, const CodeTable& table);

    // Image data of pixel format 30 from interleaved R, G, B samples.
    static std::vector<uint8_t> EncodeImage(uint32_t width, uint32_t height, const std::vector<uint16_t>& rgb,
                                            const std::array<uint16_t, 3>& predictors = {512, 512, 512},
                                            const CodeTable& table = DefaultTable());
    // Image data from ready planes. Planes are placed by the given length
    // fields (rounded up to 16) whatever the planes hold, so lengths may be
    // chosen freely for malformed data; a plane larger than its slot throws.
    static std::vector<uint8_t> AssembleImage(const std::array<uint16_t, 3>& predictors, uint16_t unusedWord,
                                              const CodeTable& table,
                                              const std::array<std::vector<uint8_t>, 3>& planes,
                                              const std::array<uint32_t, 3>& lengths);

    // Cam-file block from arbitrary bytes: they are split into 12-bit samples
    // (zero-padded) laid out `width` samples per row (width even keeps the
    // decoded size exact).
    static CamFileBlock EncodeCamFile(const std::vector<uint8_t>& bytes, uint32_t width = 64,
                                      uint32_t predictorWord = 512, const CodeTable& table = DefaultTable());
    // Cam-file block data (header and plane) from samples.
    static std::vector<uint8_t> EncodeCamFileSamples(const std::vector<uint16_t>& samples, uint32_t width,
                                                     uint32_t height, uint32_t predictorWord = 512,
                                                     const CodeTable& table = DefaultTable(), uint32_t word40 = 0);
    // Cam-file block data from a ready plane (header fields as given).
    static std::vector<uint8_t> AssembleCamFile(uint32_t predictorWord, uint32_t width, uint32_t height,
                                                const CodeTable& table, uint32_t word40,
                                                const std::vector<uint8_t>& plane);

    // width x height x 12 / 8, the decoded size of a cam-file block (64-bit, no wrap).
    static uint64_t CamFileDecodedSize(uint64_t width, uint64_t height);
    // 12-bit samples packed big-endian, `count` x 12 / 8 bytes.
    static std::vector<uint8_t> PackSamples(const std::vector<uint16_t>& samples);
    // The first `count` 12-bit samples of big-endian packed bytes (missing bits read as 0).
    static std::vector<uint16_t> UnpackSamples(const std::vector<uint8_t>& bytes, size_t count);
};

}  // namespace lvtest
