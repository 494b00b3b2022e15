/*
 * Converts RGB gains to colour-compensation densities, in hundredths of a log10 unit, and back,
 * and reads or writes them as text such as 30M+20Y. Both directions pass through an integer filter
 * whose R, G and B fields hold the C, M and Y values. Densities are relative to the strongest
 * gain, so a round trip roughly keeps the channel ratios, up to the density cap, but loses the
 * overall level.
 */
#include "ColorCompensation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace
{
double UsableGain(double gain)
{
    return (std::isfinite(gain) && gain > 0.0) ? gain : 1.0;
}

// trunc(-100 * log10(ratio) + 0.3) for 0 <= ratio <= 1, kept within the CC
// range: a ratio that underflows to 0 would give an infinite density.
int FilterValue(double ratio)
{
    // A fraction rounds up only from 0.7: ratio 0.5 gives 30.10 + 0.3 and so 30.
    const double density = -100.0 * std::log10(ratio) + 0.3;
    if (!(density < kMaxCCValue))
        return kMaxCCValue;
    return static_cast<int>(density);
}

double GainOf(int ccValue)
{
    return std::pow(10.0, -ccValue / 100.0);
}
}  // namespace

FColorInt RGBGainsToCMYFilter(FColorFloat gains)
{
    const double r = UsableGain(gains.R);
    const double g = UsableGain(gains.G);
    const double b = UsableGain(gains.B);
    const double strongest = std::max({r, g, b});
    // The strongest channel has ratio 1, whose density 0.3 truncates to 0.
    return FColorInt{FilterValue(r / strongest), FilterValue(g / strongest), FilterValue(b / strongest)};
}

FColorFloat CMYFilterToRGBGains(FColorInt filter)
{
    return FColorFloat{GainOf(filter.R), GainOf(filter.G), GainOf(filter.B)};
}

void RGBGainsToCCString(FColorFloat gains, char* text)
{
    // The caller's buffer must hold this many bytes.
    constexpr std::size_t kTextBytes = 26;
    const FColorInt f = RGBGainsToCMYFilter(gains);
    const int c = f.R;
    const int m = f.G;
    const int y = f.B;
    // At least one value is 0, so two terms suffice.
    if (c != 0 && m != 0)
        std::snprintf(text, kTextBytes, "%dC+%dM", c, m);
    else if (c != 0 && y == 0)
        std::snprintf(text, kTextBytes, "%dC", c);
    else if (c != 0)
        std::snprintf(text, kTextBytes, "%dC+%dY", c, y);
    else if (m == 0 && y == 0)
        std::snprintf(text, kTextBytes, "0");
    else if (m == 0)
        std::snprintf(text, kTextBytes, "%dY", y);
    else if (y == 0)
        std::snprintf(text, kTextBytes, "%dM", m);
    else
        std::snprintf(text, kTextBytes, "%dM+%dY", m, y);
}

FColorFloat CCStringToRGBGains(const char* text)
{
    // The number accumulates unsigned: a character below '0' adds a wrapped,
    // huge digit and so saturates like any other overlong number.
    constexpr std::uint64_t kLimit = kMaxCCValue;
    std::uint64_t n = 0;
    FColorInt filter;
    for (const char* p = text ? text : ""; *p != '\0'; ++p)
    {
        const unsigned code = static_cast<unsigned char>(*p);
        switch (code)
        {
        // Letters leave n unchanged; without this reset the Y of 30M+20Y would continue from 30.
        case '+': n = 0; break;
        case 'C': filter.R = static_cast<int>(n); break;
        case 'M': filter.G = static_cast<int>(n); break;
        case 'Y': filter.B = static_cast<int>(n); break;
        default:
            n = (code < '0') ? kLimit : std::min<std::uint64_t>(kLimit, 10 * n + (code - '0'));
            break;
        }
    }
    return CMYFilterToRGBGains(filter);
}
