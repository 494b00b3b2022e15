/*
 * Does the arithmetic for a five-step level slider: rounding to quarter steps and placing the
 * marks, the track pieces and the knob. It keeps no state, and positions come out in the unit of
 * the widths passed in.
 */
#include "NoiseReductionLevelGeometry.h"

#include <cmath>

// A value on a limit takes the lower step: 0.375 gives 0.25. Not a number fails each comparison
// and would end at 1.0, so callers must sort it out first.
double NoiseReductionLevelGeometry::LevelFromValue(double value)
{
    if (value <= 0.125)
        return 0.0;
    if (value <= 0.375)
        return 0.25;
    if (value <= 0.625)
        return 0.5;
    if (value <= 0.875)
        return 0.75;
    return 1.0;
}

double NoiseReductionLevelGeometry::ReportedLevel(double level)
{
    // The 0.1 lifts a level just short of a step: 0.74 gives 3.36, floor 3, so 0.75.
    return std::floor((level + 0.1) * 4.0) * 0.25;
}

std::array<double, 5> NoiseReductionLevelGeometry::StopPositions(double width, double middle, double right)
{
    return {0.0, std::trunc((width - middle) / 4.0), std::trunc((width - middle) / 2.0),
            std::trunc(3.0 * (width - middle) / 4.0), std::trunc(width - right)};
}

std::array<NoiseReductionLevelGeometry::Span, 4> NoiseReductionLevelGeometry::TrackSpans(double width, double left,
                                                                                           double middle, double right)
{
    // g is the gap between neighbouring marks. Width 300 with marks 20 wide gives 50, and spans
    // 20-70, 90-140, 160-210 and 230-280.
    const double g = (width - left - 3.0 * middle - right) / 4.0;
    return {Span{left, left + g}, Span{left + middle + g, left + middle + 2.0 * g},
            Span{left + 2.0 * middle + 2.0 * g, left + 2.0 * middle + 3.0 * g},
            Span{left + 3.0 * (middle + g), width - right}};
}

double NoiseReductionLevelGeometry::KnobX(double width, double knob, double value, double minimum, double range)
{
    if (range == 0.0 || !std::isfinite(range) || std::isnan(value))
        return 0.0;
    return (width - knob) * ((value - minimum) / range);
}
