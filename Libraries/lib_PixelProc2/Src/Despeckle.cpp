#include "Despeckle.h"

#include <algorithm>
#include <vector>

#include "FExceptionPixelProc2.h"
#include "PixelArith.h"

namespace FPixelProc2
{
namespace
{
using Arith::Saturate16;

inline int Y(const FPixelClass48SRGB& p)
{
    return p.R + 2 * p.G + p.B;
}

struct Rgb
{
    int r, g, b;
};

inline Rgb ToRgb(const FPixelClass48SRGB& p)
{
    return {p.R, p.G, p.B};
}

inline void Store(FPixelClass48SRGB& p, const Rgb& v)
{
    p.R = Saturate16(v.r);
    p.G = Saturate16(v.g);
    p.B = Saturate16(v.b);
}

// The replacement of a bright speck c, moved toward c's own colour.
Rgb AdjustBright(Rgb n, const Rgb& c)
{
    if (n.r > c.r)
    {
        const int e = (c.r - n.r) >> 2;
        n.g -= e;
        n.b -= e;
        n.r = c.r - e;
    }
    if (n.g > c.g)
    {
        const int e = c.g - n.g;
        n.g = c.g - (e >> 1);
        n.r -= e >> 1;
        n.b -= e >> 1;
    }
    if (n.b > c.b)
    {
        const int e = (c.b - n.b) >> 2;
        n.r -= e;
        n.g -= e;
        n.b = c.b - e;
    }
    return n;
}

// The replacement of a dark speck c, moved toward c's own colour.
Rgb AdjustDark(Rgb n, const Rgb& c)
{
    if (n.r < c.r)
    {
        const int e = (c.r - n.r) >> 2;
        n.g -= e;
        n.b -= e;
        n.r = c.r - e;
    }
    if (n.g < c.g)
    {
        const int e = (c.g - n.g) >> 1;
        n.r -= e;
        n.b -= e;
        n.g = c.g - e;
    }
    if (n.b < c.b)
    {
        const int e = (c.b - n.b) >> 2;
        n.r -= e;
        n.g -= e;
        n.b = c.b - e;
    }
    return n;
}

// The first of four pixels whose Y is `target`, else the last one.
const FPixelClass48SRGB& FirstWithY(int target, const FPixelClass48SRGB& p0, const FPixelClass48SRGB& p1,
                                    const FPixelClass48SRGB& p2, const FPixelClass48SRGB& p3)
{
    if (Y(p0) == target)
        return p0;
    if (Y(p1) == target)
        return p1;
    if (Y(p2) == target)
        return p2;
    return p3;
}

void DespeckleOldRow(const FPixelClass48SRGB* above, FPixelClass48SRGB* row, const FPixelClass48SRGB* below,
                     int cols)
{
    FPixelClass48SRGB left = row[0];
    for (int x = 1; x + 1 < cols; ++x)
    {
        const FPixelClass48SRGB here = row[x];
        const FPixelClass48SRGB& right = row[x + 1];
        int16_t out[3];
        for (int c = 0; c < 3; ++c)
        {
            const auto ch = [c](const FPixelClass48SRGB& p) -> int16_t { return c == 0 ? p.R : (c == 1 ? p.G : p.B); };
            const int v = ch(here);
            const int l = ch(left), r = ch(right), a = ch(above[x]), b = ch(below[x]);
            const int ul = ch(above[x - 1]), ur = ch(above[x + 1]), dl = ch(below[x - 1]), dr = ch(below[x + 1]);
            const int hiVert = std::max({a, b, ul, ur, dl, dr});
            const int loVert = std::min({a, b, ul, ur, dl, dr});
            out[c] = static_cast<int16_t>(v);
            if (v > r && v > l && v > std::max(a, b) && v > hiVert)
                out[c] = static_cast<int16_t>(std::max({l, r, hiVert}));
            else if (v < r && v < l && v < std::min(a, b) && v < loVert)
                out[c] = static_cast<int16_t>(std::min({l, r, loVert}));
        }
        row[x].R = out[0];
        row[x].G = out[1];
        row[x].B = out[2];
        left = here;
    }
}

using RowStep = void (*)(const FPixelClass48SRGB*, FPixelClass48SRGB*, const FPixelClass48SRGB*, int);

void DespeckleBand(FPixmapTemplate<FPixelClass48SRGB>* image, int first, int last, const FDespeckleSeams* seams,
                   RowStep step)
{
    if (image == nullptr)
        throw FExceptionPixelProc2("Despeckle: input image ptr is NULL");
    const int rows = image->GetRows();
    const int cols = image->GetCols();
    if (rows < 3 || cols < 3)
        throw FExceptionPixelProc2("Despeckle: input image too small");
    first = std::max(first, 1);
    last = std::min(last, rows - 2);
    for (int y = first; y <= last; ++y)
    {
        const FPixelClass48SRGB* above = image->GetPixelRow(y - 1);
        const FPixelClass48SRGB* below = image->GetPixelRow(y + 1);
        if (seams != nullptr)
        {
            if (y == first)
                if (const FPixelClass48SRGB* copy = seams->Find(y - 1))
                    above = copy;
            if (y == last)
                if (const FPixelClass48SRGB* copy = seams->Find(y + 1))
                    below = copy;
        }
        step(above, image->GetPixelRow(y), below, cols);
    }
}

struct ThreadedJob
{
    FPixmapTemplate<FPixelClass48SRGB>* image;
    const FDespeckleSeams* seams;
};

void DespeckleBandThread(FThreadedPixBand* band)
{
    const ThreadedJob& job = *static_cast<const ThreadedJob*>(band->m_pArg1);
    Despeckle(job.image, static_cast<int>(band->m_uiFirstRow), static_cast<int>(band->m_uiLastRow), job.seams);
}

void DespeckleOldBandThread(FThreadedPixBand* band)
{
    const ThreadedJob& job = *static_cast<const ThreadedJob*>(band->m_pArg1);
    DespeckleOld(job.image, static_cast<int>(band->m_uiFirstRow), static_cast<int>(band->m_uiLastRow), job.seams);
}
} // namespace

void DespeckleRow(const FPixelClass48SRGB* above, FPixelClass48SRGB* row, const FPixelClass48SRGB* below, int cols)
{
    FPixelClass48SRGB left = row[0];
    for (int x = 1; x + 1 < cols; ++x)
    {
        const FPixelClass48SRGB c = row[x];
        const FPixelClass48SRGB& r = row[x + 1];
        const FPixelClass48SRGB& a = above[x];
        const FPixelClass48SRGB& b = below[x];
        const int yc = Y(c), yl = Y(left), yr = Y(r);
        if (yc > yr && yl < yc)
        {
            // Bright speck.
            const int ya = Y(a), yb = Y(b);
            const int m4 = std::max({yl, yr, ya, yb, 5});
            const bool strong = yc > m4 && (c.R > (yc >> 1) + 10 || c.G > (yc >> 1) + 10 || c.B > (yc >> 1) + 10);
            if (strong || yc > 2 * m4)
            {
                const FPixelClass48SRGB &ul = above[x - 1], &ur = above[x + 1], &dl = below[x - 1],
                                        &dr = below[x + 1];
                const int d4 = std::max({Y(ul), Y(ur), Y(dl), Y(dr), 5});
                if (strong ? yc > d4 : (yc > d4 && yc > 2 * d4))
                {
                    const FPixelClass48SRGB& n = m4 < d4 ? FirstWithY(d4, ul, ur, dl, dr)
                                                         : FirstWithY(m4, left, r, a, b);
                    Store(row[x], AdjustBright(ToRgb(n), ToRgb(c)));
                }
            }
        }
        else if (yc < yr && yl > yc)
        {
            // Dark speck.
            const int ya = Y(a), yb = Y(b);
            if (yc < std::min(ya, yb))
            {
                const FPixelClass48SRGB &ul = above[x - 1], &ur = above[x + 1], &dl = below[x - 1],
                                        &dr = below[x + 1];
                const int m4 = std::min({yl, yr, ya, yb});
                const int d4 = std::min({Y(ul), Y(ur), Y(dl), Y(dr)});
                if (yc < d4)
                {
                    const FPixelClass48SRGB& n = m4 <= d4 ? FirstWithY(m4, left, r, a, b)
                                                          : FirstWithY(d4, ul, ur, dl, dr);
                    Store(row[x], AdjustDark(ToRgb(n), ToRgb(c)));
                }
            }
        }
        left = c;
    }
}

void Despeckle(FPixmapTemplate<FPixelClass48SRGB>* image, int first, int last, const FDespeckleSeams* seams)
{
    DespeckleBand(image, first, last, seams, &DespeckleRow);
}

void DespeckleOld(FPixmapTemplate<FPixelClass48SRGB>* image, int first, int last, const FDespeckleSeams* seams)
{
    DespeckleBand(image, first, last, seams, &DespeckleOldRow);
}

void DespeckleThreaded(FPixmapTemplate<FPixelClass48SRGB>* image, bool old, unsigned int threads)
{
    if (image == nullptr)
        throw FExceptionPixelProc2("Despeckle: input image ptr is NULL");
    if (image->GetRows() < 3 || image->GetCols() < 3)
        throw FExceptionPixelProc2("Despeckle: input image too small");
    const FDespeckleSeams seams(*image, threads);
    ThreadedJob job{image, &seams};
    DoThreadedPix(old ? &DespeckleOldBandThread : &DespeckleBandThread, &job, nullptr,
                  static_cast<unsigned int>(image->GetRows()), nullptr, threads);
}
} // namespace FPixelProc2
