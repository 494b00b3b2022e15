// The key sequence of scrambled cam-file blocks (data headed by "FCEb").
//
// A linear congruential generator over a 32-bit state started at the seed
// of the block's header: for each byte the state becomes
// state x multiplier + addend (unsigned 32-bit arithmetic, wrapping) reduced
// modulo the modulus, and the key byte is the state scaled to 0..255, the
// low 8 bits of (state << 8) / modulus computed in 64 bits. Each byte of the
// block is XORed with its key byte, so the same operation scrambles and
// unscrambles. The three constants are part of the file format: the reader
// and the writer use these.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kBrkbScrambleMultiplier = 1664525u;
constexpr uint32_t kBrkbScrambleAddend = 1013904223u;
constexpr uint32_t kBrkbScrambleModulus = 2147483647u; // 2^31 - 1

// Scrambles or unscrambles `size` bytes in place, continuing the sequence
// whose state is `state` (the seed before the first byte of a block).
inline void BrkbScrambleBytes(uint32_t& state, unsigned char* data, size_t size)
{
    uint32_t s = state;
    for (size_t i = 0; i < size; ++i)
    {
        s = (s * kBrkbScrambleMultiplier + kBrkbScrambleAddend) % kBrkbScrambleModulus;
        data[i] ^= static_cast<unsigned char>((static_cast<uint64_t>(s) << 8) / kBrkbScrambleModulus);
    }
    state = s;
}
