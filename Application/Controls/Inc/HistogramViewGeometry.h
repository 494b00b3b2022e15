// The arithmetic of the adjustment panel's histogram, apart from the widget:
// the cap that keeps a few huge counts from flattening the rest, the height
// at which a count is drawn, the paths of the luminance area and of the
// colour outlines, and where the shadow and highlight limits go.
//
// Coordinates are the view's, y up: height 1 is the bottom edge, x 1 the
// left edge of level 0. No Qt here: the widget flips once.
#pragma once

#include <array>
#include <vector>

#include "FGeometryF.h"

namespace HistogramViewGeometry
{
inline constexpr int kLevels = 256;
using Counts = std::array<float, kLevels>;

// The left edge of level `level` in a view `width` wide: 1 + level (width - 2) / 256.
double LevelX(double level, double width);

// The cap of one drawing: ten times the mean red count. Every value of the
// four arrays above it is lowered to it, in place, so a later drawing caps
// the lowered values again. Returns the cap.
double CapCounts(Counts& red, Counts& green, Counts& blue, Counts& bright);

// The max the heights are measured by: the cap truncated to a whole count.
int CapMax(double cap);

// The height of `value` in a view `height` high, measured by `max`: counts
// above 5 % of the max are lifted by a fifth of the distance to the top,
// smaller ones are drawn to scale. A max of 0 (an all-zero red histogram,
// or one whose cap is below 1) draws every count at height 1.
double HeightPoint(double value, int max, double height);

// The luminance area as a closed polygon: level 0 at its height, every
// further level at least at height 1, then the bottom right and bottom left
// corners.
std::vector<FPointF> LuminanceArea(const Counts& bright, int max, FSizeF bounds);

// One colour's outline as a polyline: every level above the bottom adds a
// point at its height and one 3 points below it, so the stroke is a band;
// a level below height 1 lies on the bottom edge.
std::vector<FPointF> ColourOutline(const Counts& values, int max, FSizeF bounds);

// Where a limit (0 to 255) is drawn: LevelX of the limit.
double LimitX(int limit, double width);
}
