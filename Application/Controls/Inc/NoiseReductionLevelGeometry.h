// The arithmetic of the noise-reduction level control, apart from the
// widget: the five levels 0, 0.25, 0.5, 0.75 and 1, the level a knob
// position stands for, where the five stops, the track between them and the
// knob are drawn. Positions are in points from the control's left edge; the
// pictures' widths are whole points. No Qt here.
#pragma once

#include <array>

namespace NoiseReductionLevelGeometry
{
// The level a slider value stands for: each threshold goes to the lower
// step (0.125 gives 0, 0.875 gives 0.75).
double LevelFromValue(double value);

// The level a stored level counts as: floor((level + 0.1) * 4) * 0.25, so a
// value slightly below a step counts as that step.
double ReportedLevel(double level);

// The left edges of the five stops in a control `width` wide, whose middle
// stop picture is `middle` wide and right end stop `right` wide.
std::array<double, 5> StopPositions(double width, double middle, double right);

// The four stretches of track between neighbouring stops, [from, to] each:
// the track picture is drawn at every whole step from `from` up to `to`.
struct Span
{
    double from = 0.0;
    double to = 0.0;
};
std::array<Span, 4> TrackSpans(double width, double left, double middle, double right);

// The knob's left edge for a knob `knob` wide at `value` of a slider from
// `minimum` over `range`; at the left edge when the range is empty or the
// value is not a number.
double KnobX(double width, double knob, double value, double minimum, double range);
}
