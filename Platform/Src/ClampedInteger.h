// A double as a 64-bit integer without undefined conversions: truncated
// towards zero, clamped to the integer range, NaN as 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

inline std::int64_t ClampedInteger(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63: the first double beyond the range.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}
