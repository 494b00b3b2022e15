// One defective pixel of the sensor as one 32-bit word: bits 31-20 the row,
// bits 19-8 the column, bits 7-0 the neighbours whose mean replaces the
// pixel. The calibration block stores lists of these words, which are read in
// place.
#pragma once

#include <cstdint>

namespace FPixelProc2
{
struct FBadPixel
{
    // Neighbour flags.
    enum : uint32_t
    {
        kUpLeft = 1,
        kUp = 2,
        kUpRight = 4,
        kLeft = 8,
        kRight = 16,
        kDownLeft = 32,
        kDown = 64,
        kDownRight = 128,
    };

    uint32_t m_uiWord = 0;

    static constexpr FBadPixel Make(uint32_t row, uint32_t column, uint32_t neighbours)
    {
        return FBadPixel{((row & 0xFFFu) << 20) | ((column & 0xFFFu) << 8) | (neighbours & 0xFFu)};
    }
    constexpr uint32_t Row() const { return m_uiWord >> 20; }
    constexpr uint32_t Column() const { return (m_uiWord >> 8) & 0xFFFu; }
    constexpr uint32_t Neighbours() const { return m_uiWord & 0xFFu; }
};

static_assert(sizeof(FBadPixel) == 4 && alignof(FBadPixel) == 4, "a bad pixel is one 32-bit word");
} // namespace FPixelProc2
