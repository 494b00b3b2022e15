/*
 * Holds four fixed polygons in an integer plane and answers two questions about a point: where it
 * lies relative to a polygon, and which point of the outline is nearest. PrimeVertices copies a
 * polygon into the caller's array. VertexLocation classifies a point by counting edge crossings,
 * while MapToSurface tries each edge with distance_point2segment and keeps the closest result.
 */
#include "FPolygon.h"

#include <cmath>

namespace FPixelProc2
{
namespace
{
// The regions, each closed.
constexpr Vertex2d kRegion1[] = {{7759, 8388},   {8545, 4847},  {8899, 3834},  {9557, 3276},
                                 {13000, 3200},  {14700, 5000}, {13700, 11500}, {9952, 16300},
                                 {8626, 16000},  {7766, 13209}, {7662, 8899},  {7759, 8388}};
constexpr Vertex2d kRegion2[] = {{9500, 9700},  {10200, 7800}, {10500, 7700}, {11200, 8000}, {11500, 9200},
                                 {11200, 12500}, {10500, 14000}, {9500, 14100}, {9000, 12500}, {9500, 9700}};
constexpr Vertex2d kRegion3[] = {{9700, 9700},  {10200, 8200}, {10500, 8100}, {10700, 8200}, {10800, 9600},
                                 {10600, 11000}, {10100, 11400}, {9500, 11300}, {9400, 10700}, {9700, 9700}};
constexpr Vertex2d kRegion4[] = {{9600, 10200}, {9900, 10000},  {10100, 10000}, {10400, 10300},
                                 {10500, 11000}, {10500, 12500}, {10100, 14100}, {9850, 14300},
                                 {9100, 14200},  {9000, 13700},  {9000, 12700},  {9600, 10200}};

template <std::size_t N>
int CopyRegion(const Vertex2d (&region)[N], Vertex2d* out)
{
    // Makes an array of kMaxPolygonVertices large enough for each region copied here.
    static_assert(N <= kMaxPolygonVertices);
    for (std::size_t i = 0; i < N; ++i)
        out[i] = region[i];
    return static_cast<int>(N);
}
} // namespace

// Returns the number of vertices written; a polygon number outside 1 .. 4 gives 0 and leaves the
// array untouched.
int PrimeVertices(Vertex2d* vertices, int polygon)
{
    switch (polygon)
    {
    case 1: return CopyRegion(kRegion1, vertices);
    case 2: return CopyRegion(kRegion2, vertices);
    case 3: return CopyRegion(kRegion3, vertices);
    case 4: return CopyRegion(kRegion4, vertices);
    default: return 0;
    }
}

// Counts the edges that cross the horizontal line through p, separately to its right and left. In
// the square (0, 0), (2, 0), (2, 2), (0, 2), the point (1, 1) has one on each side and gives 'i';
// (2, 1) has none right and one left and gives 'e'; (3, 1) has two left and gives 'o'. A corner
// gives 'v'.
char FPolygon::VertexLocation(Vertex2d p, const Vertex2d* vertices, int count)
{
    if (count <= 0 || vertices == nullptr)
        return 'o';
    int rightCrossings = 0;
    int leftCrossings = 0;
    for (int i = 0; i < count; ++i)
    {
        // Joins the last vertex to the first. If the first is repeated at the end, that edge has
        // no length and crosses nothing.
        const int previous = i == 0 ? count - 1 : i - 1;
        const int64_t xi = int64_t{vertices[i].x} - p.x;
        const int64_t yi = int64_t{vertices[i].y} - p.y;
        const int64_t xp = int64_t{vertices[previous].x} - p.x;
        const int64_t yp = int64_t{vertices[previous].y} - p.y;
        if (xi == 0 && yi == 0)
            return 'v';
        // A vertex exactly on the line counts as not above it, so an outline passing through that
        // vertex is counted once, not twice.
        const bool straddlesUp = (yi > 0) != (yp > 0);
        const bool straddlesDown = (yi < 0) != (yp < 0);
        if (!straddlesUp && !straddlesDown)
            continue;
        // Where the edge meets the x axis; the y values differ here.
        const double x = (double(xi) * double(yp) - double(xp) * double(yi)) / double(yp - yi);
        if (straddlesUp && x > 0)
            ++rightCrossings;
        if (straddlesDown && x < 0)
            ++leftCrossings;
    }
    if (rightCrossings % 2 != leftCrossings % 2)
        return 'e';
    return rightCrossings % 2 == 1 ? 'i' : 'o';
}

Vertex2d FPolygon::MapToSurface(Vertex2d p) const
{
    if (m_iCount == 1)
        return Vertex2d{0, 0};
    Vertex2d best = p;
    double bestDistance = 1e20;
    // Unlike VertexLocation, this adds no edge from last to first, so the vertices must end with
    // the first one repeated.
    for (int i = 0; i + 1 < m_iCount; ++i)
    {
        double distance = 0.0;
        Vertex2d closest;
        distance_point2segment(p, m_pVertices[i], m_pVertices[i + 1], distance, closest);
        // Of equally near edges the first one wins.
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = closest;
        }
    }
    return best;
}

void FPolygon::distance_point2segment(Vertex2d p, Vertex2d a, Vertex2d b, double& distance, Vertex2d& closest)
{
    // Differences in 64 bits, dot products in doubles: exact for the
    // coordinates of the regions' plane (|x|, |y| up to 2^25), free of
    // overflow anywhere in the 32-bit range.
    const int64_t vx = int64_t{b.x} - a.x;
    const int64_t vy = int64_t{b.y} - a.y;
    const int64_t wx = int64_t{p.x} - a.x;
    const int64_t wy = int64_t{p.y} - a.y;
    const double c1 = double(wx) * double(vx) + double(wy) * double(vy);
    const double c2 = double(vx) * double(vx) + double(vy) * double(vy);
    // Also catches a == b, where c1 and c2 are both 0, before the division by c2.
    if (c1 <= 0.0)
        closest = a;
    else if (c2 <= c1)
        closest = b;
    else
    {
        // 0 < t < 1: the foot lies between a and b, so the sums stay in range.
        const double t = c1 / c2;
        // For p (3, 4), a (0, 0) and b (10, 0), c1 = 30 and c2 = 100, so t = 0.3, closest is (3,
        // 0) and the distance 4.
        closest = Vertex2d{static_cast<int32_t>(a.x + static_cast<int64_t>(t * double(vx) + 0.5)),
                           static_cast<int32_t>(a.y + static_cast<int64_t>(t * double(vy) + 0.5))};
    }
    // Measured to the whole-number point in closest, not to the exact foot.
    const double dx = double(p.x) - double(closest.x);
    const double dy = double(p.y) - double(closest.y);
    distance = std::sqrt(dx * dx + dy * dy);
}
} // namespace FPixelProc2
