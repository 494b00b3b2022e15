// The arithmetic of the colour-adjust wheel, apart from the widget.
//
// The wheel is a plane of hue and strength: its centre (0, 0) is neutral
// (gains 1, 1, 1), the direction from the centre is the hue of the
// correction and the distance its strength. Chosen points are rounded to
// whole colour-compensation filter values (C, M, Y), so the gains the wheel
// reports are always those of a filter triple. The field of colours is
// larger than the view; the view shows a window of it that pans toward the
// chosen colour, so that strong corrections stay visible.
//
// Three frames: view points (y up, origin at the bottom left); window and
// field pixels (origin at the top left, y down; the pixel indices of the
// bitmaps); and the plane (X, Y), one unit `scale` pixels, whose Y grows with
// the pixel rows. No Qt here: bitmaps are RGBA bytes in rows from the top,
// and the widget flips once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ColorTypes.h"
#include "FGeometryF.h"

namespace ColorAdjustGeometry
{
// Pixels per unit of the plane.
inline constexpr double kScale = 110.0;
// The hit circle: centre (50, 50), radius 50 in view points, whatever the
// frame.
inline constexpr float kColorWheelRingW = 100.0f;
inline constexpr float kColorWheelRingH = 100.0f;
inline constexpr float kColorWheelRingR = 50.0f;

// A pan offset of the shown window, in field pixels.
struct Offset
{
    int x = 0;
    int y = 0;
    bool operator==(const Offset&) const = default;
};

// Pixel index `c` of a bitmap `n` pixels long, with pan offset `center`,
// to the plane, and back.
double ConvertWndCoordToScaledFloat(double c, double scale, double center, double windowSize);
int ConvertScaledFloatToWndCoord(double value, double scale, double center, double windowSize);

// The gains of a plane point: hue from the direction, strength from the
// distance (at most 1.5, reached at 1.3028 from the centre); the largest
// gain is at most 1.
FColorFloat PointToRGB(double X, double Y);

// The plane point of gains, the inverse of PointToRGB up to its clamps.
// Gains with a member at or below 0, or not finite, count as (1, 1, 1).
FPointF ConvertRGB(FColorFloat gains);

// The filter triple a plane point rounds to.
FColorInt QuantizedFilter(double X, double Y);

// The pan offset after the mouse chose window pixel (x, y) of a window
// `windowW` x `windowH`: the window moves halfway toward 0.7 times the
// point, at most `scale` / 2 from the neutral point, and back toward the
// neutral point at once; a point within 0.05 of the target leaves it.
Offset PanToward(Offset current, int x, int y, double scale, int windowW, int windowH);

// The pan offset that shows gains: halfway toward their plane point.
Offset OffsetForPoint(FPointF plane, double scale);

// The window pixel of a view point, in a view of `bounds`.
void WindowPixel(FPointF viewPoint, FRectF bounds, int& x, int& y);

// The hit circle's test, and the point a drag outside it stands for: one
// outside moves along its ray from the centre onto the circle.
bool InCircle(FPointF viewPoint);
FPointF InscribedPoint(FPointF viewPoint);

// The field: 2 trunc(1.42 side) + 1 pixels along each side of the view's
// frame (285 for 100 points).
int FieldSide(double frameSide);

// Fills the field of `width` x `height` pixels (RGBA bytes, `stride` bytes a
// row): each pixel the colour of its plane point with every gain raised to
// the power 2/3, opaque; then the filter dots of the scale.
void MakeField(std::uint8_t* pixels, int width, int height, int stride, double scale);

// Darkens the field pixel of filter triple `filter` by 2/3 (each time it is
// drawn), when it lies in the field.
void DrawCMYFilterDot(FColorInt filter, std::uint8_t* pixels, int width, int height, int stride, double scale);

// Where the window (`windowW` x `windowH`) of a field `fieldW` x `fieldH`
// starts at pan offset `offset`, computed in single precision as the
// drawing does (93 for 100 points at offset 0).
Offset WindowOrigin(Offset offset, int fieldW, int fieldH, int windowW, int windowH);

// Copies the window at `offset` out of the field into `window` (its own
// RGBA buffer); pixels outside the inscribed round shape become fully
// transparent. Field pixels outside the field are left transparent too.
void MakeWindow(const std::uint8_t* field, int fieldW, int fieldH, int fieldStride, Offset offset,
                std::uint8_t* window, int windowW, int windowH, int windowStride);

// The marker of `gains` over a window `windowW` x `windowH` at `offset`:
// the rectangle (view points, y up, `markerW` x `markerH`) it is drawn in,
// or none when its place lies outside the window's circle.
std::optional<FRectF> MarkerRect(FColorFloat gains, Offset offset, double scale, double windowW, double windowH,
                                 FRectF bounds, double markerW, double markerH);

// The colour-compensation text of gains ("12M+29Y", "0").
std::string CCText(FColorFloat gains);
}
