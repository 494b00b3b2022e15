// What the matrix-shaper conversions (FMatrixShaper8, FMatrixShaper16) read
// from two opened matrix/TRC profiles: the product of the output profile's
// inverse matrix and the input profile's matrix, and each channel's curve;
// and Little CMS's rounding of a 16-bit word to 8 bits.
#pragma once

#include <lcms2.h>

#include <cstdint>

namespace FPixelProc2::MatrixShaperProfile
{
// Both profiles are RGB matrix/TRC profiles.
bool AreMatrixShapers(cmsHPROFILE in, cmsHPROFILE out);

// The matrix from the input's RGB to the output's RGB through XYZ; false
// when a colorant is missing or the output's matrix cannot be inverted.
bool Matrix(cmsHPROFILE in, cmsHPROFILE out, double m[3][3]);

// Channel c's curve (0 red, 1 green, 2 blue), owned by the profile; null
// when missing.
const cmsToneCurve* Curve(cmsHPROFILE profile, int c);

// A 16-bit word rounded to 8 bits as Little CMS rounds it.
inline std::uint8_t EightOf16(std::uint32_t word)
{
    return static_cast<std::uint8_t>(((word * 65281u + 8388608u) >> 24) & 0xFFu);
}
} // namespace FPixelProc2::MatrixShaperProfile
