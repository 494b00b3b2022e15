// The 8-bit conversion between two matrix/TRC colour spaces of the program
// (Apple RGB to sRGB for the screen, say), worked out once from their
// built-in profiles by Little CMS and then run by our own loop.
//
// It computes what Little CMS's transform between the same profiles
// computes for 8-bit pixels, value for value: the input curves as 1.14
// fixed-point numbers, the product of the two profiles' matrices in 1.14
// fixed point, the sum clipped to 0 .. 1 and the output curves' inverse
// tabulated at 16385 steps and rounded to 8 bits. What it saves is the
// transform's per-pixel format handling; a screen-sized picture converts
// several times faster, and without the library's calls per row.
#pragma once

#include <array>
#include <cstdint>

#include "FColorSpace.h"

namespace FPixelProc2
{
class FMatrixShaper8
{
public:
    // The conversion from `inSpace` to `outSpace`, made on the first request
    // and kept for the life of the process; several threads may use it at
    // once. Null when a space has no profile or no matrix/TRC one, or when
    // Little CMS refuses a curve (callers then use a Little CMS transform).
    static const FMatrixShaper8* Get(FColorSpace inSpace, FColorSpace outSpace);

    // One pixel.
    void Convert(const std::uint8_t in[3], std::uint8_t out[3]) const
    {
        const std::int32_t r = m_In[0][in[0]], g = m_In[1][in[1]], b = m_In[2][in[2]];
        for (int c = 0; c < 3; ++c)
        {
            const std::int32_t l = (m_Mat[c][0] * r + m_Mat[c][1] * g + m_Mat[c][2] * b + 0x2000) >> 14;
            out[c] = m_OutOf[c][l < 0 ? 0 : l > kOutSteps ? kOutSteps : l];
        }
    }

    // A row of A, R, G, B bytes into 0xAARRGGBB words, alpha as it is.
    void ARGBRowToWords(const std::uint8_t* argb, int columns, std::uint32_t* words) const;

private:
    static constexpr int kOutSteps = 16384;

    FMatrixShaper8() = default;
    // Fills the tables from the two opened profiles; false when they are
    // not both matrix/TRC or a curve cannot be read or inverted.
    bool Build(void* inProfile, void* outProfile);

    std::array<std::array<std::int32_t, 256>, 3> m_In{};
    std::int32_t m_Mat[3][3]{};
    std::array<std::array<std::uint8_t, kOutSteps + 1>, 3> m_Out{};
    // Each channel's output table; channels whose tables are equal share
    // one (sRGB's three curves are one), which keeps the lookups in fewer
    // cache lines.
    const std::uint8_t* m_OutOf[3] = {m_Out[0].data(), m_Out[1].data(), m_Out[2].data()};
};
} // namespace FPixelProc2
