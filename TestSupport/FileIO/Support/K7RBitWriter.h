// Bit writer for the K7R fixture tools: bits are appended most significant
// first, bytes are filled from their top bit, the last byte is zero-padded.
// Used for M4 planes and the Huffman-coded rows of the variable-length formats.
#pragma once

#include <cstdint>
#include <vector>

namespace lvtest {

class K7RBitWriter {
public:
    // Appends the `count` low bits of `value`, most significant first (count <= 32).
    void Put(uint32_t value, unsigned count);
    uint64_t BitCount() const { return bits_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t bits_ = 0;
};

}  // namespace lvtest
