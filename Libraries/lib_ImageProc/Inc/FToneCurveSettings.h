// The settings of the final tone curve as the raw engine uses them: the
// user's values limited to what the curve can render. The tone-curve
// procedure of the engine builds its curves from these values, and the
// manager names the cached curves by them, so that settings that render
// alike share one curve.
#pragma once

#include "ColorTypes.h"

struct FToneCurveSettings
{
    double m_fExposure = 0.0;
    double m_fShadow = 0.0;
    double m_fContrast = 0.0;  // the user's contrast plus its compensation
    double m_fHighlight = 0.0;
    FColorFloat m_cfColorGain{1.0, 1.0, 1.0};

    // Limits of the sliders and of the summed contrast: below −3.994 the
    // contrast exponent is no longer positive, and below about −3.8 the
    // toe's slope turns negative, so black would render white.
    static constexpr double kSliderMin = -2.0;
    static constexpr double kSliderMax = 2.0;
    static constexpr double kContrastSumMin = -3.5;
    static constexpr double kContrastSumMax = 4.0;

    // Settings that are not finite count as 0. Exposure, shadow, contrast,
    // highlight and the contrast compensation are each limited to the slider
    // range, and the contrast plus its compensation to kContrastSumMin ..
    // kContrastSumMax. A colour gain of 0 or less, or not finite, counts as
    // 1.0. Values in range pass unchanged.
    static FToneCurveSettings Sanitize(double fExposure, double fShadow, double fContrast,
                                       double fContrastCompensation, double fHighlight, const FColorFloat& cfColorGain);

    bool operator==(const FToneCurveSettings&) const = default;
};
