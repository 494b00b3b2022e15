/*
 * Tabulates a gain for signed 16-bit log gains, indexed by their low 16 bits: v at entry v, −v at
 * entry 65536 − v. The curve is unity × exp(x × tanh(v × k)), with the reciprocal factor on the
 * negative side, so both sides level off for large v.
 */
#include "Retinex.h"

#include <algorithm>
#include <cmath>

#include "FDebug.h"

namespace FPixelProc2
{
namespace
{
constexpr unsigned int kGainEntries = 0x10000;
constexpr double kStrengthLimit = 2.0;

// trunc(value) within the 16-bit range.
short SaturatedShort(double value)
{
    return static_cast<short>(std::clamp(std::trunc(value), -32768.0, 32767.0));
}
} // namespace

void GenerateRetinexGainLUT(FLUTTemplate<short>* pGainLUT, double fStrength, int iUnity)
{
    if (pGainLUT == nullptr)
        AssertError(__FILE__, __LINE__, "pGainLUT != NULL", 0, 0);
    if (pGainLUT->GetSize() != kGainEntries || pGainLUT->m_pData == nullptr)
        AssertError(__FILE__, __LINE__, "pGainLUT->GetSize() == 0x10000", 0, 0);

    // A strength that is not finite counts as 0 and gives a flat table of unity.
    const double strength = std::isfinite(fStrength) ? std::clamp(fStrength, -kStrengthLimit, kStrengthLimit) : 0.0;
    const double x = 1.33 * strength;
    short* entries = pGainLUT->m_pData;
    const double unity = iUnity;
    if (x == 0.0)
    {
        std::fill(entries, entries + kGainEntries, SaturatedShort(unity));
        return;
    }

    // The value the positive side tends to: strength 2 gives x = 2.66, so a unity of 1024 has the
    // limit 14639.
    const short limit = SaturatedShort(std::exp(x) * unity);
    const double k = 1.0 / (1024.0 * std::pow(std::fabs(x) + 0.0625, 0.25));
    entries[0] = SaturatedShort(unity);
    bool limited = false;
    for (unsigned int v = 1; v < kGainEntries / 2; ++v)
    {
        short& positive = entries[v];
        short& negative = entries[kGainEntries - v];
        // Once the positive side has reached the limit, both sides repeat their previous entry for
        // the rest of the table.
        limited = limited || entries[v - 1] == limit;
        if (limited)
        {
            positive = entries[v - 1];
            // For v = 1 the index 65536 wraps to entry 0.
            negative = entries[(kGainEntries - v + 1) & (kGainEntries - 1)];
            continue;
        }
        const double e = std::exp(x * std::tanh(v * k));
        positive = SaturatedShort(unity * e + 0.5);
        negative = SaturatedShort(unity / e + 0.5);
    }
    // Entry 32768 (the most negative log gain) is not written by the loop:
    // it repeats its neighbour.
    entries[kGainEntries / 2] = entries[kGainEntries / 2 + 1];
}
} // namespace FPixelProc2
