// Points, sizes and rectangles of floating-point coordinates in the frame of
// the windows' drawing and of filter images: the y axis points up, and a
// rectangle's origin is its bottom-left corner.
#pragma once

#include <algorithm>

struct FPointF
{
    double x = 0.0;
    double y = 0.0;
};

struct FSizeF
{
    double width = 0.0;
    double height = 0.0;
};

struct FRectF
{
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    double MaxX() const { return x + width; }
    double MaxY() const { return y + height; }
    double MidX() const { return x + width / 2.0; }
    double MidY() const { return y + height / 2.0; }
    bool IsEmpty() const { return !(width > 0.0) || !(height > 0.0); }
    // Strictly inside: a point on an edge is not.
    bool ContainsStrictly(FPointF p) const { return p.x > x && p.x < MaxX() && p.y > y && p.y < MaxY(); }
    // Inside or on the bottom or left edge (the drawing toolkit's hit test).
    bool Contains(FPointF p) const { return p.x >= x && p.x < MaxX() && p.y >= y && p.y < MaxY(); }

    // The common part of two rectangles; an empty rectangle at 0 when none.
    static FRectF Intersection(const FRectF& a, const FRectF& b)
    {
        const double left = std::max(a.x, b.x);
        const double bottom = std::max(a.y, b.y);
        const double right = std::min(a.MaxX(), b.MaxX());
        const double top = std::min(a.MaxY(), b.MaxY());
        if (!(right > left) || !(top > bottom))
            return FRectF{};
        return FRectF{left, bottom, right - left, top - bottom};
    }

    bool operator==(const FRectF&) const = default;
};
