/*
 * Computes a 16-bit CRC, high bit first, with one table lookup per byte; passing a result back in
 * as the starting value continues over the next block.
 */
#include "CRC16.h"

#include <array>
#include <cstdint>

namespace
{
constexpr std::array<std::uint16_t, 256> MakeTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned int i = 0; i < 256; ++i)
    {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        // For entry 1, 0x0100 becomes 0x8000 after seven shifts and 0x1021 after the eighth.
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : (crc << 1));
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x1021 && kTable[255] == 0x1EF0);
}  // namespace

unsigned short CRC16(const unsigned char* data, unsigned int length, unsigned short crc)
{
    for (unsigned int i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>(kTable[((crc >> 8) ^ data[i]) & 0xFF] ^ (crc << 8));
    return crc;
}
