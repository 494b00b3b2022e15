/*
 * Finds the boundary point nearest to p in two passes that share one running best: first the feet
 * of the perpendiculars on the edges, then the vertices, which cover corners where p projects
 * beyond the ends of both edges.
 */
#include "FPolygon2.h"

#include <cmath>

namespace FPixelProc2
{
namespace
{
double PolygonDistance(Vertex2d a, Vertex2d b)
{
    const double dx = double(a.x) - double(b.x);
    const double dy = double(a.y) - double(b.y);
    return std::sqrt(dx * dx + dy * dy);
}
} // namespace

Vertex2d FPolygon2::MapToSurface(Vertex2d p) const
{
    if (m_iCount == 1)
        return p;
    Vertex2d best = p;
    double bestDistance = 1e20;
    for (int i = 0; i + 1 < m_iCount; ++i)
    {
        const Vertex2d v = m_pVertices[i];
        const double dx = double(m_pVertices[i + 1].x) - double(v.x);
        const double dy = double(m_pVertices[i + 1].y) - double(v.y);
        const double length2 = dx * dx + dy * dy;
        if (length2 == 0.0)
            continue;  // a repeated vertex makes no edge
        // The foot's position along the edge, 0 at v and 1 at the next vertex: for (0, 0) to (10,
        // 0) and p = (12, 5), u = 1.2, so this edge offers no foot.
        const double u = ((double(p.x) - double(v.x)) * dx + (double(p.y) - double(v.y)) * dy) / length2;
        if (!(u >= 0.0 && u <= 1.0))
            continue;
        const Vertex2d foot{static_cast<int32_t>(v.x + static_cast<int64_t>(u * dx + 0.5)),
                            static_cast<int32_t>(v.y + static_cast<int64_t>(u * dy + 0.5))};
        const double distance = PolygonDistance(foot, p);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = foot;
        }
    }
    // The last entry is left out, since a closed list repeats the first vertex there.
    for (int i = 0; i + 1 < m_iCount; ++i)
    {
        const double distance = PolygonDistance(m_pVertices[i], p);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = m_pVertices[i];
        }
    }
    return best;
}
} // namespace FPixelProc2
