// Points and polygons of the plane in which the automatic white balances
// judge an illuminant: (x, y) = (trunc(10000 · R / G), trunc(10000 · B / G))
// of its RIMM colour. The regions of plausible illuminants are closed vertex
// lists (the last vertex repeats the first) of integer points.
//
// Every test and distance is formed in 64-bit integers or doubles: exact
// for the plane's points (the callers limit them to ±10^6), and free of
// overflow for any 32-bit point.
#pragma once

#include <cstdint>

namespace FPixelProc2
{
struct Vertex2d
{
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const Vertex2d&) const = default;
};

// The constraint regions, closed vertex lists: 1 the widest (dim scenes),
// 2 and 3 ever narrower (bright daylight), 4 flash light.
inline constexpr int kMaxPolygonVertices = 12;
inline constexpr int kConstraintPolygons = 4;

// Copies region `polygon` (1 to 4) into `vertices` (room for
// kMaxPolygonVertices) and returns its vertex count; 0 for another number.
int PrimeVertices(Vertex2d* vertices, int polygon);

// A closed polygon over vertices that it borrows.
class FPolygon
{
public:
    FPolygon(const Vertex2d* vertices, int count) : m_pVertices(vertices), m_iCount(count) {}

    // Where p lies against the polygon: 'v' on a vertex, 'e' on an edge,
    // 'i' inside, 'o' outside (also for a count of 0 or less). The crossing
    // test counts, with p as the origin, the edges that cross the positive
    // x axis from above and from below it separately: different parities
    // mean an edge, an odd count of the first kind inside.
    static char VertexLocation(Vertex2d p, const Vertex2d* vertices, int count);
    char VertexLocation(Vertex2d p) const { return VertexLocation(p, m_pVertices, m_iCount); }

    // The point of the boundary nearest to p: over the edges in order, the
    // first of equally near points wins. (0, 0) for a single vertex, p for
    // none.
    Vertex2d MapToSurface(Vertex2d p) const;

    // The point of segment a-b nearest to p (a or b beyond the ends, else the
    // foot of the perpendicular rounded half up per coordinate) and its
    // Euclidean distance from p.
    static void distance_point2segment(Vertex2d p, Vertex2d a, Vertex2d b, double& distance, Vertex2d& closest);

protected:
    const Vertex2d* m_pVertices;
    int m_iCount;
};
} // namespace FPixelProc2
