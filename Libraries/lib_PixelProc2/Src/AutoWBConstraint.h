// What the two automatic white balances share when they move an estimate
// into the region of plausible illuminants: the point of a RIMM colour in
// the regions' plane, the blend of two boundary points and the clamps used
// when the scene's brightness is unknown.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "FPolygon.h"

namespace FPixelProc2::AutoWBConstraint
{
// Points of the plane are limited to this magnitude.
inline constexpr double kPointLimit = 1e6;
// A RIMM green at or below this has no usable ratios: the estimate takes
// the clamps of an unknown brightness instead.
inline constexpr double kMinGreen = 1e-6;

// (trunc(10000 · r / g), trunc(10000 · b / g)), each limited to ±10^6; for g
// above kMinGreen.
inline Vertex2d RatioPoint(double r, double g, double b)
{
    const auto coordinate = [g](double v) {
        const double q = 10000.0 * v / g;
        if (!(q == q))
            return int32_t{0};
        return static_cast<int32_t>(std::clamp(q, -kPointLimit, kPointLimit));
    };
    return Vertex2d{coordinate(r), coordinate(b)};
}

// trunc(a · (1 − t) + 0.5) + trunc(b · t + 0.5) per coordinate: each term is
// rounded by itself, so a point inside both regions may move by one.
inline Vertex2d BlendPoints(Vertex2d a, Vertex2d b, double t)
{
    const auto term = [](int32_t v, double w) { return static_cast<int64_t>(double(v) * w + 0.5); };
    const auto blend = [&](int32_t u, int32_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(term(u, 1.0 - t) + term(v, t), INT32_MIN, INT32_MAX));
    };
    return Vertex2d{blend(a.x, b.x), blend(a.y, b.y)};
}

// The clamps of an unconstrained estimate, on a RIMM colour: each channel at
// least 0.1, the three scaled to sum to 3, green at least 0.9 and then
// scaled to 1 with the others, red at least 0.6 and blue at least 0.5
// (before that scaling).
inline void ClampUnconstrained(double& r, double& g, double& b)
{
    r = std::max(r, 0.1);
    g = std::max(g, 0.1);
    b = std::max(b, 0.1);
    const double scale = 3.0 / (r + g + b);
    r *= scale;
    g *= scale;
    b *= scale;
    double f = 0.0;
    if (g > 0.9)
        f = 1.0 / g;
    else
    {
        g = 0.9;
        f = 1.1111111111111112;
    }
    r = f * std::max(r, 0.6);
    b = f * std::max(b, 0.5);
    g = f * g;
}

} // namespace FPixelProc2::AutoWBConstraint
