#include "Despeckle.h"

#include <algorithm>
#include <vector>

#include "FExceptionPixelProc2.h"
#include "PixelArith.h"
#include "PixelLanes.h"
#include "PixelSimd.h"

#if LV_PIXEL_AVX2
#include <immintrin.h>
#endif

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

// The rows above and below row y of a band of rows first .. last: the
// seams' copies of the neighbouring bands' rows, as they were before the
// pass, where the seams hold them.
void NeighbourRows(FPixmapTemplate<FPixelClass48SRGB>* image, int y, int first, int last,
                   const FDespeckleSeams* seams, const FPixelClass48SRGB*& above, const FPixelClass48SRGB*& below)
{
    above = image->GetPixelRow(y - 1);
    below = image->GetPixelRow(y + 1);
    if (seams == nullptr)
        return;
    if (y == first)
        if (const FPixelClass48SRGB* copy = seams->Find(y - 1))
            above = copy;
    if (y == last)
        if (const FPixelClass48SRGB* copy = seams->Find(y + 1))
            below = copy;
}

using RowStep = void (*)(const FPixelClass48SRGB*, FPixelClass48SRGB*, const FPixelClass48SRGB*, int);

#if LV_PIXEL_AVX2
LV_TARGET_AVX2 void DespeckleBandLanes(FPixmapTemplate<FPixelClass48SRGB>* image, int first, int last,
                                       const FDespeckleSeams* seams);
#endif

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
#if LV_PIXEL_AVX2
    if (step == &DespeckleRow && UseAvx2Kernels())
    {
        if (first <= last)
            DespeckleBandLanes(image, first, last, seams);
        return;
    }
#endif
    for (int y = first; y <= last; ++y)
    {
        const FPixelClass48SRGB* above;
        const FPixelClass48SRGB* below;
        NeighbourRows(image, y, first, last, seams, above, below);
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

namespace
{
// Pixel x of a row, c, between its left and right neighbours as the row was
// before the step: `out` (the row's pixel x) takes c's replacement when c
// is a bright or dark speck, and is left alone otherwise.
inline void DespecklePixel(const FPixelClass48SRGB& left, const FPixelClass48SRGB& c, const FPixelClass48SRGB& r,
                           const FPixelClass48SRGB* above, const FPixelClass48SRGB* below, int x,
                           FPixelClass48SRGB& out)
{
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
            const FPixelClass48SRGB &ul = above[x - 1], &ur = above[x + 1], &dl = below[x - 1], &dr = below[x + 1];
            const int d4 = std::max({Y(ul), Y(ur), Y(dl), Y(dr), 5});
            if (strong ? yc > d4 : (yc > d4 && yc > 2 * d4))
            {
                const FPixelClass48SRGB& n = m4 < d4 ? FirstWithY(d4, ul, ur, dl, dr) : FirstWithY(m4, left, r, a, b);
                Store(out, AdjustBright(ToRgb(n), ToRgb(c)));
            }
        }
    }
    else if (yc < yr && yl > yc)
    {
        // Dark speck.
        const int ya = Y(a), yb = Y(b);
        if (yc < std::min(ya, yb))
        {
            const FPixelClass48SRGB &ul = above[x - 1], &ur = above[x + 1], &dl = below[x - 1], &dr = below[x + 1];
            const int m4 = std::min({yl, yr, ya, yb});
            const int d4 = std::min({Y(ul), Y(ur), Y(dl), Y(dr)});
            if (yc < d4)
            {
                const FPixelClass48SRGB& n = m4 <= d4 ? FirstWithY(m4, left, r, a, b) : FirstWithY(d4, ul, ur, dl, dr);
                Store(out, AdjustDark(ToRgb(n), ToRgb(c)));
            }
        }
    }
}

#if LV_PIXEL_AVX2
// Pixels per piece of a row in the AVX2 form.
constexpr int kDespeckleChunk = 256;

using ChunkLanes = int32_t[kDespeckleChunk + 8];

// y[i] = R + 2 G + B of pixels[i] for i < count, through the channels'
// 32-bit lanes, which `planes` keeps.
LV_TARGET_AVX2 void LumaLanes(const FPixelClass48SRGB* pixels, int count, int32_t* y, ChunkLanes (&planes)[3])
{
    Lanes::Split(pixels, count, planes[0], planes[1], planes[2]);
    for (int i = 0; i < count; ++i)
        y[i] = planes[0][i] + 2 * planes[1][i] + planes[2][i];
}

LV_TARGET_AVX2 inline __m256i Load8(const int32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// u > v, lane by lane.
LV_TARGET_AVX2 inline __m256i Above(__m256i u, __m256i v)
{
    return _mm256_cmpgt_epi32(u, v);
}

// Which of eight pixels are specks that DespecklePixel replaces, from the
// lumas of the row (yRow[i] is the left neighbour of the first), of the rows
// above and below, and the channels of the pixels themselves: one bit a
// pixel. The same tests as DespecklePixel's, lane by lane.
LV_TARGET_AVX2 inline unsigned int SpeckBits(const int32_t* yRow, const int32_t* yAbove, const int32_t* yBelow,
                                             const int32_t* red, const int32_t* green, const int32_t* blue)
{
    const __m256i yl = Load8(yRow), yc = Load8(yRow + 1), yr = Load8(yRow + 2);
    const __m256i ul = Load8(yAbove), ya = Load8(yAbove + 1), ur = Load8(yAbove + 2);
    const __m256i dl = Load8(yBelow), yb = Load8(yBelow + 1), dr = Load8(yBelow + 2);
    const __m256i five = _mm256_set1_epi32(5);

    const __m256i m4 = _mm256_max_epi32(_mm256_max_epi32(_mm256_max_epi32(yl, yr), _mm256_max_epi32(ya, yb)), five);
    const __m256i half = _mm256_add_epi32(_mm256_srai_epi32(yc, 1), _mm256_set1_epi32(10));
    const __m256i anyChannel = _mm256_or_si256(_mm256_or_si256(Above(Load8(red), half), Above(Load8(green), half)),
                                               Above(Load8(blue), half));
    const __m256i strong = _mm256_and_si256(Above(yc, m4), anyChannel);
    const __m256i d4 = _mm256_max_epi32(_mm256_max_epi32(_mm256_max_epi32(ul, ur), _mm256_max_epi32(dl, dr)), five);
    __m256i bright = _mm256_and_si256(Above(yc, yr), Above(yc, yl));
    bright = _mm256_and_si256(bright, _mm256_or_si256(strong, Above(yc, _mm256_add_epi32(m4, m4))));
    bright = _mm256_and_si256(bright, Above(yc, d4));
    bright = _mm256_and_si256(bright, _mm256_or_si256(strong, Above(yc, _mm256_add_epi32(d4, d4))));

    const __m256i d4Dark = _mm256_min_epi32(_mm256_min_epi32(ul, ur), _mm256_min_epi32(dl, dr));
    __m256i dark = _mm256_and_si256(Above(yr, yc), Above(yl, yc));
    dark = _mm256_and_si256(dark, Above(_mm256_min_epi32(ya, yb), yc));
    dark = _mm256_and_si256(dark, Above(d4Dark, yc));
    return static_cast<unsigned int>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(bright, dark))));
}

// The row step eight pixels at a time: the lanes find the specks, which are
// few, and DespecklePixel replaces them from a copy of the row as it was.
LV_TARGET_AVX2 void DespeckleRowLanes(const FPixelClass48SRGB* above, FPixelClass48SRGB* row,
                                      const FPixelClass48SRGB* below, int cols)
{
    FPixelClass48SRGB before[kDespeckleChunk + 2]; // row pixels x0 − 1 .. x0 + n as they were
    alignas(32) ChunkLanes planes[3], channels[3], yRow, yAbove, yBelow;
    FPixelClass48SRGB carry = row[0];
    for (int x0 = 1; x0 + 1 < cols;)
    {
        const int n = std::min(kDespeckleChunk, cols - 1 - x0);
        before[0] = carry;
        std::copy(row + x0, row + x0 + n + 1, before + 1);
        LumaLanes(before, n + 2, yRow, channels);
        LumaLanes(above + x0 - 1, n + 2, yAbove, planes);
        LumaLanes(below + x0 - 1, n + 2, yBelow, planes);
        const int whole = n & ~7;
        for (int i = 0; i < whole; i += 8)
            for (unsigned int bits = SpeckBits(yRow + i, yAbove + i, yBelow + i, channels[0] + i + 1,
                                               channels[1] + i + 1, channels[2] + i + 1);
                 bits != 0; bits &= bits - 1)
            {
                const int k = i + __builtin_ctz(bits);
                DespecklePixel(before[k], before[k + 1], before[k + 2], above, below, x0 + k, row[x0 + k]);
            }
        for (int k = whole; k < n; ++k)
            DespecklePixel(before[k], before[k + 1], before[k + 2], above, below, x0 + k, row[x0 + k]);
        carry = before[n];
        x0 += n;
    }
}

// The lumas of a whole row (y[x] for pixel x) and its channels.
struct LumaRow
{
    std::vector<int32_t> y, r, g, b;
    explicit LumaRow(int cols) : y(cols), r(cols), g(cols), b(cols) {}

    LV_TARGET_AVX2 void Make(const FPixelClass48SRGB* pixels, int cols)
    {
        Lanes::Split(pixels, cols, r.data(), g.data(), b.data());
        for (int x = 0; x < cols; ++x)
            y[x] = r[x] + 2 * g[x] + b[x];
    }

    // Entry x made again from a pixel.
    void Set(int x, const FPixelClass48SRGB& p)
    {
        r[x] = p.R;
        g[x] = p.G;
        b[x] = p.B;
        y[x] = Y(p);
    }

    FPixelClass48SRGB Pixel(int x) const
    {
        return FPixelClass48SRGB{static_cast<int16_t>(r[x]), static_cast<int16_t>(g[x]), static_cast<int16_t>(b[x])};
    }
};

// A pixel's four neighbours of one kind (left, right, above, below; or the
// corners up-left, up-right, down-left, down-right) for eight pixels.
struct Neighbours
{
    __m256i y[4];
    __m256i c[4][3];
};

LV_TARGET_AVX2 inline void LoadChannels(const LumaRow& row, int at, __m256i (&c)[3])
{
    c[0] = Load8(row.r.data() + at);
    c[1] = Load8(row.g.data() + at);
    c[2] = Load8(row.b.data() + at);
}

LV_TARGET_AVX2 inline __m256i Pick(__m256i whereFalse, __m256i whereTrue, __m256i mask)
{
    return _mm256_blendv_epi8(whereFalse, whereTrue, mask);
}

// DespecklePixel for the eight pixels x = i + 1 .. i + 8 of a row, from the
// lumas and channels of the row as it was (`mid`), of the row above as it
// is now (`up`) and of the row below (`down`): `out` receives each pixel's
// new channels (its replacement, or the pixel as it was) and `outY` their
// lumas. Returns one bit for each pixel replaced. The same tests and
// arithmetic as DespecklePixel's, lane by lane: FirstWithY as blends from
// its last pixel to its first, the three steps of AdjustBright and
// AdjustDark (which differ only in the direction of their tests) as blends.
LV_TARGET_AVX2 unsigned int DespeckleEight(const LumaRow& up, const LumaRow& mid, const LumaRow& down, int i,
                                           __m256i (&out)[3], __m256i& outY)
{
    // The lumas and the pixels' own channels for the tests; the
    // neighbours' channels only where a pixel is a speck.
    const LumaRow* const sideRows[4] = {&mid, &mid, &up, &down};
    const int sideAt[4] = {i, i + 2, i + 1, i + 1};
    const LumaRow* const cornerRows[4] = {&up, &up, &down, &down};
    const int cornerAt[4] = {i, i + 2, i, i + 2};
    Neighbours sides, corners;
    for (int j = 0; j < 4; ++j)
    {
        sides.y[j] = Load8(sideRows[j]->y.data() + sideAt[j]);
        corners.y[j] = Load8(cornerRows[j]->y.data() + cornerAt[j]);
    }
    const __m256i yc = Load8(mid.y.data() + i + 1);
    __m256i c[3];
    LoadChannels(mid, i + 1, c);

    const __m256i yl = sides.y[0], yr = sides.y[1], ya = sides.y[2], yb = sides.y[3];
    const __m256i five = _mm256_set1_epi32(5);
    const __m256i m4 = _mm256_max_epi32(_mm256_max_epi32(_mm256_max_epi32(yl, yr), _mm256_max_epi32(ya, yb)), five);
    const __m256i half = _mm256_add_epi32(_mm256_srai_epi32(yc, 1), _mm256_set1_epi32(10));
    const __m256i anyChannel =
        _mm256_or_si256(_mm256_or_si256(Above(c[0], half), Above(c[1], half)), Above(c[2], half));
    const __m256i strong = _mm256_and_si256(Above(yc, m4), anyChannel);
    const __m256i d4 = _mm256_max_epi32(
        _mm256_max_epi32(_mm256_max_epi32(corners.y[0], corners.y[1]), _mm256_max_epi32(corners.y[2], corners.y[3])),
        five);
    __m256i bright = _mm256_and_si256(Above(yc, yr), Above(yc, yl));
    bright = _mm256_and_si256(bright, _mm256_or_si256(strong, Above(yc, _mm256_add_epi32(m4, m4))));
    bright = _mm256_and_si256(bright, Above(yc, d4));
    bright = _mm256_and_si256(bright, _mm256_or_si256(strong, Above(yc, _mm256_add_epi32(d4, d4))));

    const __m256i m4Dark = _mm256_min_epi32(_mm256_min_epi32(yl, yr), _mm256_min_epi32(ya, yb));
    const __m256i d4Dark = _mm256_min_epi32(_mm256_min_epi32(corners.y[0], corners.y[1]),
                                            _mm256_min_epi32(corners.y[2], corners.y[3]));
    __m256i dark = _mm256_and_si256(Above(yr, yc), Above(yl, yc));
    dark = _mm256_and_si256(dark, Above(_mm256_min_epi32(ya, yb), yc));
    dark = _mm256_and_si256(dark, Above(d4Dark, yc));

    const __m256i replace = _mm256_or_si256(bright, dark);
    const auto bits = static_cast<unsigned int>(_mm256_movemask_ps(_mm256_castsi256_ps(replace)));
    if (bits == 0)
    {
        for (int k = 0; k < 3; ++k)
            out[k] = c[k];
        outY = yc;
        return 0;
    }

    for (int j = 0; j < 4; ++j)
    {
        LoadChannels(*sideRows[j], sideAt[j], sides.c[j]);
        LoadChannels(*cornerRows[j], cornerAt[j], corners.c[j]);
    }

    // The corners serve where a bright speck's m4 < d4, or a dark speck's
    // m4 > d4; the pixel among them whose luma is the target (that of the
    // one chosen), else the last.
    const __m256i useCorners = Pick(Above(m4Dark, d4Dark), Above(d4, m4), bright);
    const __m256i target = Pick(Pick(m4Dark, d4Dark, useCorners), Pick(m4, d4, useCorners), bright);
    __m256i n[3];
    for (int k = 0; k < 3; ++k)
        n[k] = Pick(sides.c[3][k], corners.c[3][k], useCorners);
    for (int j = 2; j >= 0; --j)
    {
        const __m256i match = _mm256_cmpeq_epi32(Pick(sides.y[j], corners.y[j], useCorners), target);
        for (int k = 0; k < 3; ++k)
            n[k] = Pick(n[k], Pick(sides.c[j][k], corners.c[j][k], useCorners), match);
    }

    // Toward c's own colour: red and blue by a quarter of their excess,
    // green by half; a bright speck's channels above c's, a dark one's
    // below.
    const int shifts[3] = {2, 1, 2};
    for (int k = 0; k < 3; ++k)
    {
        const __m256i past = Pick(Above(c[k], n[k]), Above(n[k], c[k]), bright);
        const __m256i e = _mm256_sra_epi32(_mm256_sub_epi32(c[k], n[k]), _mm_cvtsi32_si128(shifts[k]));
        for (int o = 0; o < 3; ++o)
            n[o] = Pick(n[o], o == k ? _mm256_sub_epi32(c[k], e) : _mm256_sub_epi32(n[o], e), past);
    }
    const __m256i lowest = _mm256_set1_epi32(-32768), highest = _mm256_set1_epi32(32767);
    for (int k = 0; k < 3; ++k)
        out[k] = Pick(c[k], _mm256_min_epi32(_mm256_max_epi32(n[k], lowest), highest), replace);
    outY = _mm256_add_epi32(_mm256_add_epi32(out[0], _mm256_add_epi32(out[1], out[1])), out[2]);
    return bits;
}

LV_TARGET_AVX2 inline void Store8(int32_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// A band of rows with the lanes: each row's lumas and channels made once
// (those of the row below one row are the row's own at the next, nothing
// changing it before its step), the specks of eight pixels at a time found
// and replaced in registers against the row as it was, and the row's new
// values kept for the next row, whose row above it is.
LV_TARGET_AVX2 void DespeckleBandLanes(FPixmapTemplate<FPixelClass48SRGB>* image, int first, int last,
                                       const FDespeckleSeams* seams)
{
    const int cols = image->GetCols();
    LumaRow lumas[4] = {LumaRow(cols), LumaRow(cols), LumaRow(cols), LumaRow(cols)};
    LumaRow* above = &lumas[0];
    LumaRow* here = &lumas[1];
    LumaRow* below = &lumas[2];
    LumaRow* done = &lumas[3];
    for (int y = first; y <= last; ++y)
    {
        const FPixelClass48SRGB* up;
        const FPixelClass48SRGB* down;
        NeighbourRows(image, y, first, last, seams, up, down);
        FPixelClass48SRGB* row = image->GetPixelRow(y);
        if (y == first)
        {
            above->Make(up, cols);
            here->Make(row, cols);
        }
        below->Make(down, cols);
        // Pixels 1 .. cols − 2: eight at a time, then one by one from the
        // row as it was.
        const int n = cols - 2;
        const int whole = n & ~7;
        for (int i = 0; i < whole; i += 8)
        {
            __m256i out[3], outY;
            if (DespeckleEight(*above, *here, *below, i, out, outY) != 0)
                Lanes::JoinEightSaturated(row + i + 1, out);
            Store8(done->r.data() + i + 1, out[0]);
            Store8(done->g.data() + i + 1, out[1]);
            Store8(done->b.data() + i + 1, out[2]);
            Store8(done->y.data() + i + 1, outY);
        }
        for (int x = whole + 1; x <= n; ++x)
            DespecklePixel(here->Pixel(x - 1), here->Pixel(x), here->Pixel(x + 1), up, down, x, row[x]);
        done->Set(0, row[0]);
        for (int x = whole + 1; x < cols; ++x)
            done->Set(x, row[x]);
        // The row, despeckled, is the row above the next; the row below
        // becomes the next row as it stands.
        std::swap(above, done);
        std::swap(here, below);
        std::swap(below, done);
    }
}
#endif
} // namespace

void DespeckleRow(const FPixelClass48SRGB* above, FPixelClass48SRGB* row, const FPixelClass48SRGB* below, int cols)
{
#if LV_PIXEL_AVX2
    if (UseAvx2Kernels())
    {
        DespeckleRowLanes(above, row, below, cols);
        return;
    }
#endif
    FPixelClass48SRGB left = row[0];
    for (int x = 1; x + 1 < cols; ++x)
    {
        const FPixelClass48SRGB c = row[x];
        DespecklePixel(left, c, row[x + 1], above, below, x, row[x]);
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
