// The key sequence that scrambles and unscrambles cam-file blocks of type 2
// (data headed by "FCEb"). A linear congruential generator over a 32-bit
// state: per byte the state becomes state * multiplier + addend (unsigned
// 32-bit wrap-around), reduced modulo the modulus, and the key byte is the
// state scaled to 0..255, that is (state << 8) / modulus computed in 64 bits.
// Scrambling and unscrambling are the same XOR.
//
// The three constants belong to this program's file format and come from the
// one header that the raw-file reader and writer use; the key sequence itself
// is written here independently of the reader, so the two check each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "BrkbScramble.h"

namespace lvtest {

class K7RCamFileScrambler {
public:
    static constexpr uint32_t kMultiplier = kBrkbScrambleMultiplier;
    static constexpr uint32_t kAddend = kBrkbScrambleAddend;
    static constexpr uint32_t kModulus = kBrkbScrambleModulus;

    explicit K7RCamFileScrambler(uint32_t seed) : state_(seed) {}

    uint8_t NextKeyByte();
    void Apply(uint8_t* data, size_t n);

    // A scrambled (or unscrambled) copy of `data` for the sequence started at `seed`.
    static std::vector<uint8_t> Scramble(std::vector<uint8_t> data, uint32_t seed);

private:
    uint32_t state_;
};

}  // namespace lvtest
