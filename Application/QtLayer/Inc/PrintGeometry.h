// Sizes and rectangles of the print layout: 32-bit floats, in inches or
// points as each user says (a point is 1/72 inch).
#pragma once

struct FPrintSize
{
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const FPrintSize&) const = default;
};

struct FPrintRect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const FPrintRect&) const = default;
    bool isEmpty() const { return width <= 0.0f || height <= 0.0f; }
};
