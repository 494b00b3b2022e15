/*
 * Limits each tone-curve setting on its own, so a bad number is replaced without touching the
 * others.
 */
#include "FToneCurveSettings.h"

#include <algorithm>
#include <cmath>

namespace
{
double Slider(double value)
{
    // std::clamp would pass a NaN through; an infinity becomes 0, not the nearest limit.
    return std::isfinite(value)
               ? std::clamp(value, FToneCurveSettings::kSliderMin, FToneCurveSettings::kSliderMax)
               : 0.0;
}

double Gain(double value)
{
    // Zero and negative gains also become 1.
    return std::isfinite(value) && value > 0.0 ? value : 1.0;
}
} // namespace

FToneCurveSettings FToneCurveSettings::Sanitize(double fExposure, double fShadow, double fContrast,
                                                double fContrastCompensation, double fHighlight,
                                                const FColorFloat& cfColorGain)
{
    FToneCurveSettings s;
    s.m_fExposure = Slider(fExposure);
    s.m_fShadow = Slider(fShadow);
    // A non-finite term counts as 0, so the other still applies.
    s.m_fContrast = std::clamp(Slider(fContrast) + Slider(fContrastCompensation), kContrastSumMin, kContrastSumMax);
    s.m_fHighlight = Slider(fHighlight);
    s.m_cfColorGain = FColorFloat{Gain(cfColorGain.R), Gain(cfColorGain.G), Gain(cfColorGain.B)};
    return s;
}
