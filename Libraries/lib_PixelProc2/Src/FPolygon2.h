// The polygon of the chroma-weighted automatic white balance: the point test
// of FPolygon, and a nearest boundary point that looks at the feet of the
// perpendiculars and at the vertices separately.
#pragma once

#include "FPolygon.h"

namespace FPixelProc2
{
class FPolygon2 : public FPolygon
{
public:
    FPolygon2(const Vertex2d* vertices, int count) : FPolygon(vertices, count) {}

    // The nearest of: the feet of the perpendiculars from p that fall on an
    // edge (rounded half up per coordinate), then the vertices; a candidate
    // replaces the best only when strictly nearer, and p itself stands when
    // nothing is nearer than 1e20. p for a single vertex.
    Vertex2d MapToSurface(Vertex2d p) const;
};
} // namespace FPixelProc2
