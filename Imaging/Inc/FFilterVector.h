// A vector as filters take it: up to four floats (x, y, z, w), unused ones
// zero. Rectangles are (x, y, width, height) in the y-up frame of filter
// images, points (x, y). A plain value type.
#pragma once

#include "FGeometryF.h"

class FFilterVector
{
public:
    FFilterVector() = default;
    FFilterVector(double x, double y, double z = 0.0, double w = 0.0) : m_dX(x), m_dY(y), m_dZ(z), m_dW(w) {}
    static FFilterVector Rect(const FRectF& rect) { return FFilterVector(rect.x, rect.y, rect.width, rect.height); }

    double X() const { return m_dX; }
    double Y() const { return m_dY; }
    double Z() const { return m_dZ; }
    double W() const { return m_dW; }
    // As a rectangle (x, y, width = z, height = w).
    FRectF AsRect() const { return FRectF{m_dX, m_dY, m_dZ, m_dW}; }

    bool operator==(const FFilterVector&) const = default;

private:
    double m_dX = 0.0;
    double m_dY = 0.0;
    double m_dZ = 0.0;
    double m_dW = 0.0;
};
