// A 3 x 3 colour matrix in fixed point: nine signed coefficients, row-major,
// and a right-shift count s. Output channel i of a colour (x, y, z) is
// (c[3i]·x + c[3i+1]·y + c[3i+2]·z + 2^(s-1)) shifted right arithmetically
// by s. The raw engine builds it from an FColorMatrix; the colour passes read
// it.
#pragma once

#include <cstdint>

struct FColorMatrixFix
{
    int32_t m_iCoef[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    int32_t m_iShift = 0;

    bool operator==(const FColorMatrixFix&) const = default;
};
