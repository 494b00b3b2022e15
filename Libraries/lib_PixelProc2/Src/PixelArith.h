// Integer helpers of the fixed-point pixel passes: conversions from floating
// point that never hand a value outside the target range (or a NaN) to an
// integer conversion, and saturating stores of 16-bit channels.
#pragma once

#include <cstdint>
#include <limits>

namespace FPixelProc2::Arith
{
// trunc(x) (toward zero) limited to lo .. hi; NaN gives 0.
inline int64_t TruncClamp(double x, int64_t lo, int64_t hi)
{
    if (x != x)
        return 0;
    if (x <= static_cast<double>(lo))
        return lo;
    if (x >= static_cast<double>(hi))
        return hi;
    return static_cast<int64_t>(x);
}

// trunc(x) as a 32-bit integer, saturated; NaN gives 0.
inline int32_t TruncToInt32(double x)
{
    return static_cast<int32_t>(
        TruncClamp(x, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// v limited to lo .. hi (lo <= hi).
inline int64_t Clamp64(int64_t v, int64_t lo, int64_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// v as a 16-bit channel, saturated to -32768 .. 32767.
inline int16_t Saturate16(int64_t v)
{
    return static_cast<int16_t>(Clamp64(v, -32768, 32767));
}

// v stored with the pipeline's white clamp: -32768 .. 32000.
inline int16_t StoreClamped(int64_t v)
{
    return static_cast<int16_t>(Clamp64(v, -32768, 32000));
}
} // namespace FPixelProc2::Arith
