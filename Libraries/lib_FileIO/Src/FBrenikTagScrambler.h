// The scrambling of serialised tag records, shared by the writing and the
// reading side so that both always use the same constants.
//
// The 64-byte header stays plain; every 32-bit little-endian word from byte
// 64 to the end is XORed with a key that starts at (total size x multiplier
// + addend) and drops by the step after each word, all modulo 2^32. The
// operation is its own inverse.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brenik_tag_scrambler
{
constexpr std::uint32_t kMultiplier = 0x2C1B3C6Du;
constexpr std::uint32_t kAddend = 0x297A2D39u;
constexpr std::uint32_t kStep = 0x6D2B79F5u;
constexpr std::size_t kPlainHeaderBytes = 64;

// Scrambles or unscrambles `size` bytes in place (size a multiple of 4).
inline void Scramble(unsigned char* buffer, std::uint32_t size)
{
    std::uint32_t key = size * kMultiplier + kAddend;
    for (std::size_t at = kPlainHeaderBytes; at + 4 <= size; at += 4)
    {
        buffer[at] ^= static_cast<unsigned char>(key);
        buffer[at + 1] ^= static_cast<unsigned char>(key >> 8);
        buffer[at + 2] ^= static_cast<unsigned char>(key >> 16);
        buffer[at + 3] ^= static_cast<unsigned char>(key >> 24);
        key -= kStep;
    }
}
} // namespace brenik_tag_scrambler
