// NSThumbDisps: the two rectangles of one cell of the thumbnail grid, in the
// grid view's coordinates (y grows downwards): `thumbRect`, where the
// picture is drawn, and `backRect`, the whole cell. Both start as the zero
// rectangle.
#pragma once

// A rectangle of single-precision floats: origin and size.
struct ThumbRect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    bool IsZero() const { return x == 0.0f && y == 0.0f && width == 0.0f && height == 0.0f; }
    bool operator==(const ThumbRect&) const = default;
};

class NSThumbDisps
{
public:
    ThumbRect thumbRect;
    ThumbRect backRect;
};
