/*
 * Maps between a plane of colour gains, with neutral at its centre, and the pixels of a colour
 * wheel. PointToRGB and ConvertRGB convert between plane points and gains; MakeField paints the
 * whole plane with them, and MakeWindow cuts out the round part that an offset selects. Offsets
 * are in pixels and scale is pixels per plane unit, so painting, panning and the marker must use
 * the same scale to agree.
 */
#include "ColorAdjustGeometry.h"

#include <algorithm>
#include <cmath>

#include "ColorCompensation.h"

namespace
{
// The wheel's angles use these literals rather than pi, so that its points
// and filter values stay those the program has always shown.
constexpr double kWheelPi = 3.14159;
// kWheelPi / 180; the two must change together, or angles no longer survive the round trip through
// degrees.
constexpr double kWheelDegree = 0.017453277777777776;
constexpr double kWheelSqrt3 = 1.7320508075688772;

bool WheelGainsUsable(const FColorFloat& g)
{
    for (const double v : {g.R, g.G, g.B})
        if (!std::isfinite(v) || v <= 0.0)
            return false;
    return true;
}

std::uint8_t WheelByte(double level)
{
    return static_cast<std::uint8_t>(std::clamp(level, 0.0, 1.0) * 255.0 + 0.5);
}
}

// With a window of 101, scale 50 and center 10, pixel 65 gives (65 + 10 - 50) / 50 = 0.5.
double ColorAdjustGeometry::ConvertWndCoordToScaledFloat(double c, double scale, double center, double windowSize)
{
    return (c + center - (windowSize - 1.0) * 0.5) / scale;
}

// The inverse: 0.5 gives 25 - 10 + 50 + 0.49 = 65.49, cut to 65. The 0.49 turns the truncation
// into rounding for positive results.
int ColorAdjustGeometry::ConvertScaledFloatToWndCoord(double value, double scale, double center, double windowSize)
{
    return static_cast<int>(std::trunc(scale * value - center + (windowSize - 1.0) * 0.5 + 0.49));
}

// The direction gives the hue and the distance d the strength s, 1 at d = 1 and capped at 1.5 from
// about d = 1.3. The three sines lie 120 degrees apart and sum to 0, so the gains average k until
// the floor of 0.025 acts, which keeps them positive where s exceeds 1.
FColorFloat ColorAdjustGeometry::PointToRGB(double X, double Y)
{
    const double d = std::sqrt(X * X + Y * Y);
    const double h = std::atan2(Y, -X) * 180.0 / kWheelPi + 180.0;
    const double s = std::min(1.5, (d + d * d) / 2.0);
    const double k = 1.0 / (s + 1.0);
    FColorFloat g;
    g.R = std::max(0.025, (1.0 + s * std::sin((h - 240.0) * kWheelDegree)) * k);
    g.G = std::max(0.025, (1.0 + s * std::sin(h * kWheelDegree)) * k);
    g.B = std::max(0.025, (1.0 + s * std::sin((h + 240.0) * kWheelDegree)) * k);
    const double m = std::max({g.G, g.R, g.B});
    // Leaves the largest gain at sqrt(m) instead of m.
    const double f = std::sqrt(1.0 / m);
    g.R *= f;
    g.G *= f;
    g.B *= f;
    return g;
}

// Undoes PointToRGB. Dividing by the mean removes any common factor, so a and b are the strength
// split along two axes and e is s again; r solves s = (r + r * r) / 2, so e = 1 gives r = 1.
// Points whose strength was capped or whose gains were floored don't come back exactly.
FPointF ColorAdjustGeometry::ConvertRGB(FColorFloat gains)
{
    // Neutral gains land on the centre, and the mean below can't be 0.
    if (!WheelGainsUsable(gains))
        gains = FColorFloat{1.0, 1.0, 1.0};
    const double m = (gains.R + gains.G + gains.B) / 3.0;
    const double a = 1.0 - gains.G / m;
    const double b = (gains.R - gains.B) / (m * kWheelSqrt3);
    const double e = std::sqrt(a * a + b * b);
    const double r = std::sqrt(2.0 * e + 0.25) - 0.5;
    const double phi = std::atan2(a, b);
    return {r * std::cos(phi), r * std::sin(phi)};
}

FColorInt ColorAdjustGeometry::QuantizedFilter(double X, double Y)
{
    const FColorFloat g = PointToRGB(X, Y);
    const double largest = std::max({g.R, g.G, g.B});
    return RGBGainsToCMYFilter(g / largest);
}

// One step of panning toward window pixel (x, y). The step grows with the pull beyond a dead zone
// of 0.05. With scale 100, a 101-pixel window and offset 0, pixel (100, 50) gives a = 0.35, e =
// 0.3 and nx = 21, halved to an x offset of 10.
ColorAdjustGeometry::Offset ColorAdjustGeometry::PanToward(Offset current, int x, int y, double scale, int windowW,
                                                           int windowH)
{
    const double X = ConvertWndCoordToScaledFloat(x, scale, current.x, windowW);
    const double Y = ConvertWndCoordToScaledFloat(y, scale, current.y, windowH);
    const double a = 0.7 * X - current.x / scale;
    const double b = 0.7 * Y - current.y / scale;
    const double e = std::sqrt(a * a + b * b) - 0.05;
    if (e <= 0.0)
        return current;
    double nx = a * 2.0 * e * scale + current.x;
    double ny = b * 2.0 * e * scale + current.y;
    const double q = nx * nx + ny * ny;
    // A move back toward the centre is taken whole; others are held within scale / 2 of it and go
    // half the way.
    if (q < double(current.x) * current.x + double(current.y) * current.y)
        return {static_cast<int>(std::trunc(nx)), static_cast<int>(std::trunc(ny))};
    const double limit = scale * scale / 4.0;
    if (q > limit)
    {
        const double f = std::sqrt(limit / q);
        nx *= f;
        ny *= f;
    }
    return {current.x + static_cast<int>(std::trunc((nx - current.x) / 2.0)),
            current.y + static_cast<int>(std::trunc((ny - current.y) / 2.0))};
}

// Half the distance goes into the offset, so the point appears midway between the window's centre
// and its place at offset 0.
ColorAdjustGeometry::Offset ColorAdjustGeometry::OffsetForPoint(FPointF plane, double scale)
{
    return {static_cast<int>(std::trunc(scale * plane.x * 0.5)), static_cast<int>(std::trunc(scale * plane.y * 0.5))};
}

void ColorAdjustGeometry::WindowPixel(FPointF viewPoint, FRectF bounds, int& x, int& y)
{
    x = static_cast<int>(std::trunc(viewPoint.x - bounds.x));
    // The view's y grows upward, window rows downward.
    y = static_cast<int>(std::trunc(bounds.height - (viewPoint.y - bounds.y)));
}

bool ColorAdjustGeometry::InCircle(FPointF p)
{
    const double dx = p.x - kColorWheelRingW / 2.0;
    const double dy = p.y - kColorWheelRingH / 2.0;
    return std::sqrt(dx * dx + dy * dy) <= kColorWheelRingR;
}

FPointF ColorAdjustGeometry::InscribedPoint(FPointF p)
{
    if (InCircle(p))
        return p;
    const double cx = kColorWheelRingW / 2.0;
    const double cy = kColorWheelRingH / 2.0;
    const double dx = p.x - cx;
    const double dy = p.y - cy;
    // Outside the ring the distance exceeds the radius, so this shrinks the vector onto the ring
    // without changing its direction.
    const double f = kColorWheelRingR / std::sqrt(dx * dx + dy * dy);
    return {cx + dx * f, cy + dy * f};
}

// The side is odd, so the centre falls on a whole pixel: 90 gives 2 * 127 + 1 = 255, centre 127.
int ColorAdjustGeometry::FieldSide(double frameSide)
{
    return 2 * static_cast<int>(std::trunc(frameSide * 1.42)) + 1;
}

void ColorAdjustGeometry::MakeField(std::uint8_t* pixels, int width, int height, int stride, double scale)
{
    for (int y = 0; y < height; ++y)
    {
        std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x)
        {
            const FColorFloat g = PointToRGB((x - (width - 1) * 0.5) / scale, (y - (height - 1) * 0.5) / scale);
            std::uint8_t* p = row + 4 * x;
            // The power brightens the darker gains: 0.125 becomes 0.25, byte 64.
            p[0] = WheelByte(std::pow(g.R, 2.0 / 3.0));
            p[1] = WheelByte(std::pow(g.G, 2.0 / 3.0));
            p[2] = WheelByte(std::pow(g.B, 2.0 / 3.0));
            p[3] = 255;
        }
    }
    const auto dot = [&](int c, int m, int y) { DrawCMYFilterDot({c, m, y}, pixels, width, height, stride, scale); };
    dot(5, 10, 0);
    dot(0, 5, 10);
    dot(10, 0, 5);
    dot(0, 10, 5);
    dot(5, 0, 10);
    dot(10, 5, 0);
    // Repeats count, since each dot darkens what is there: the second 10 takes a channel of 200
    // from 133 to 88, and the six dots of 0 share one pixel.
    for (const int v : {0, 5, 10, 10, 20, 30, 40, 50, 60})
    {
        dot(0, 0, v);
        dot(0, v, 0);
        dot(v, 0, 0);
        dot(v, v, 0);
        dot(0, v, v);
        dot(v, 0, v);
    }
}

void ColorAdjustGeometry::DrawCMYFilterDot(FColorInt filter, std::uint8_t* pixels, int width, int height, int stride,
                                           double scale)
{
    const FPointF plane = ConvertRGB(CMYFilterToRGBGains(filter));
    const double fx = std::trunc(scale * plane.x + (width - 1) * 0.5 + 0.49);
    const double fy = std::trunc(scale * plane.y + (height - 1) * 0.5 + 0.49);
    // Tested as doubles before the casts; the negated form also rejects a position that is not a
    // number.
    if (!(fx >= 0.0 && fx < width && fy >= 0.0 && fy < height))
        return;
    std::uint8_t* p = pixels + static_cast<std::ptrdiff_t>(fy) * stride + 4 * static_cast<std::ptrdiff_t>(fx);
    for (int i = 0; i < 3; ++i)
        p[i] = static_cast<std::uint8_t>(p[i] * 2 / 3);
    p[3] = 255;
}

// The field pixel under the window's top-left corner. Field 285, window 101 and offset 10 give 10
// + 142.5 - 50, cut to 102, so window pixel 50 shows field pixel 152, 10 past the centre.
ColorAdjustGeometry::Offset ColorAdjustGeometry::WindowOrigin(Offset offset, int fieldW, int fieldH, int windowW,
                                                              int windowH)
{
    const float ox = static_cast<float>(offset.x) + (static_cast<float>(fieldW) * 0.5f -
                                                     static_cast<float>((windowW - 1) / 2));
    const float oy = static_cast<float>(offset.y) + (static_cast<float>(fieldH) * 0.5f -
                                                     static_cast<float>((windowH - 1) / 2));
    return {static_cast<int>(std::trunc(ox)), static_cast<int>(std::trunc(oy))};
}

void ColorAdjustGeometry::MakeWindow(const std::uint8_t* field, int fieldW, int fieldH, int fieldStride,
                                     Offset offset, std::uint8_t* window, int windowW, int windowH, int windowStride)
{
    const Offset origin = WindowOrigin(offset, fieldW, fieldH, windowW, windowH);
    for (int y = 0; y < windowH; ++y)
    {
        std::uint8_t* row = window + static_cast<std::ptrdiff_t>(y) * windowStride;
        const int fy = origin.y + y;
        const double ry = (y - (windowH - 1) * 0.5) / windowH;
        for (int x = 0; x < windowW; ++x)
        {
            std::uint8_t* p = row + 4 * x;
            const int fx = origin.x + x;
            const double rx = (x - (windowW - 1) * 0.5) / windowW;
            // The radius is about 0.48 of each side, an ellipse if the sides differ. Pixels beyond
            // it or off the field become transparent, and the field is not read there.
            if (rx * rx + ry * ry >= 0.23 || fx < 0 || fx >= fieldW || fy < 0 || fy >= fieldH)
            {
                p[0] = p[1] = p[2] = p[3] = 0;
                continue;
            }
            const std::uint8_t* q = field + static_cast<std::ptrdiff_t>(fy) * fieldStride + 4 * fx;
            p[0] = q[0];
            p[1] = q[1];
            p[2] = q[2];
            p[3] = q[3];
        }
    }
}

// Gives nothing when the marker's centre is not inside the circle of half the window's width. The
// returned rectangle has y growing upward, hence bounds.height - py.
std::optional<FRectF> ColorAdjustGeometry::MarkerRect(FColorFloat gains, Offset offset, double scale, double windowW,
                                                      double windowH, FRectF bounds, double markerW, double markerH)
{
    const FPointF plane = ConvertRGB(gains);
    const int px = ConvertScaledFloatToWndCoord(plane.x, scale, offset.x, std::trunc(windowW));
    const int py = ConvertScaledFloatToWndCoord(plane.y, scale, offset.y, std::trunc(windowH));
    const double cx = std::trunc(windowW * 0.5);
    const double dy = std::trunc(py - 0.5 * windowH);
    if (!((px - cx) * (px - cx) + dy * dy < cx * cx))
        return std::nullopt;
    return FRectF{px + bounds.x - markerW / 2.0 + 1.0, bounds.height - py + bounds.y - markerH / 2.0, markerW,
                  markerH};
}

std::string ColorAdjustGeometry::CCText(FColorFloat gains)
{
    // The text and its terminating zero must fit in these 26 bytes.
    char text[26] = {};
    RGBGainsToCCString(gains, text);
    return text;
}
