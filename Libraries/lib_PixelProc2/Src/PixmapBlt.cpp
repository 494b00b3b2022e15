#include "PixmapBlt.h"

#include "BltCubicTables.h"
#include "DoThreadedPix.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
namespace blt
{
constexpr int kBytesPerPixel = 4;  // A, R, G, B
constexpr int kDisplayPixelType = FPixelClass32ARGB::Type();
constexpr int64_t kOne = 32768;  // one pixel in 15-bit fixed point
constexpr int64_t kFractionMask = kOne - 1;

// Widths and heights in 64 bits: the caller's rectangles may hold any values.
int64_t Width(const FRect& r)
{
    return int64_t(r.right) - int64_t(r.left);
}

int64_t Height(const FRect& r)
{
    return int64_t(r.bottom) - int64_t(r.top);
}

unsigned char* PixelAt(const FPixmap* pixmap, int col, int row)
{
    return pixmap->GetRow(row) + std::ptrdiff_t(col) * kBytesPerPixel;
}

uint32_t Load(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store(unsigned char* p, uint32_t v)
{
    std::memcpy(p, &v, sizeof v);
}

// The step of a 15-bit position that walks `from` - 1 pixels in `to` steps.
int64_t Step(int64_t from, int64_t to)
{
    return ((from - 1) << 15) / to;
}

// Cuts the edges of `a` that stick out of a pixmap of `cols` x `rows` and
// moves the matching edges of `b` by the same share of its extent.
void ClipEdges(FRect& a, FRect& b, int cols, int rows)
{
    if (a.left < 0)
    {
        b.left = int(b.left - Width(b) * a.left / Width(a));
        a.left = 0;
    }
    if (a.top < 0)
    {
        b.top = int(b.top - Height(b) * a.top / Height(a));
        a.top = 0;
    }
    if (a.right > cols)
    {
        b.right = int(b.right - Width(b) * (int64_t(a.right) - cols) / Width(a));
        a.right = cols;
    }
    if (a.bottom > rows)
    {
        b.bottom = int(b.bottom - Height(b) * (int64_t(a.bottom) - rows) / Height(a));
        a.bottom = rows;
    }
}

bool Empty(const FRect& r)
{
    return Width(r) < 1 || Height(r) < 1;
}

bool WhollyOutside(const FRect& r, int cols, int rows)
{
    return r.left > cols - 1 || r.top > rows - 1 || int64_t(r.right) - 1 < 0 || int64_t(r.bottom) - 1 < 0;
}

bool Inside(const FRect& r, const FPixmap* pixmap)
{
    return r.left >= 0 && r.top >= 0 && r.right <= pixmap->GetCols() && r.bottom <= pixmap->GetRows();
}

// Clips both rectangles in place: the destination to its pixmap (moving the
// source's edges in proportion), then the source to its pixmap (moving the
// destination's). False when nothing is left to draw.
bool ClipTheBlt(FPixmap* pDst, FRect* pDstRect, FPixmap* pSrc, FRect* pSrcRect)
{
    FRect& d = *pDstRect;
    FRect& s = *pSrcRect;
    if (Empty(d) || Empty(s) || pDst->GetCols() < 1 || pDst->GetRows() < 1 ||
        WhollyOutside(d, pDst->GetCols(), pDst->GetRows()))
        return false;
    ClipEdges(d, s, pDst->GetCols(), pDst->GetRows());
    if (Empty(s) || pSrc->GetCols() < 1 || pSrc->GetRows() < 1 || WhollyOutside(s, pSrc->GetCols(), pSrc->GetRows()))
        return false;
    ClipEdges(s, d, pSrc->GetCols(), pSrc->GetRows());
    return !Empty(d) && Inside(d, pDst) && !Empty(s) && Inside(s, pSrc);
}

// --- scalers: both rectangles already clipped -------------------------------

// Nearest neighbour along the rows, dropping columns; treats as many rows as
// the source rectangle has.
void ScaleDownX(FPixmap* pDst, FRect* pDstRect, FPixmap* pSrc, FRect* pSrcRect)
{
    const int dw = int(Width(*pDstRect));
    const int64_t step = Step(Width(*pSrcRect), dw);
    std::vector<int> cols(static_cast<size_t>(dw));
    int64_t position = 0;
    for (int x = 0; x < dw; ++x, position += step)
        cols[size_t(x)] = int(position >> 15);
    const int rows = int(std::min(Height(*pSrcRect), Height(*pDstRect)));
    for (int y = 0; y < rows; ++y)
    {
        const unsigned char* s = PixelAt(pSrc, pSrcRect->left, pSrcRect->top + y);
        unsigned char* d = PixelAt(pDst, pDstRect->left, pDstRect->top + y);
        for (int x = 0; x < dw; ++x)
            Store(d + std::ptrdiff_t(x) * kBytesPerPixel, Load(s + std::ptrdiff_t(cols[size_t(x)]) * kBytesPerPixel));
    }
}

// Nearest neighbour down the columns, dropping rows; every destination row
// takes a whole source row of the source rectangle's width.
void ScaleDownY(FPixmap* pDst, FRect* pDstRect, FPixmap* pSrc, FRect* pSrcRect)
{
    const int dh = int(Height(*pDstRect));
    const int64_t step = Step(Height(*pSrcRect), dh);
    const size_t bytes = size_t(std::min(Width(*pSrcRect), Width(*pDstRect))) * kBytesPerPixel;
    int64_t position = 0;
    for (int y = 0; y < dh; ++y, position += step)
        std::memmove(PixelAt(pDst, pDstRect->left, pDstRect->top + y),
                     PixelAt(pSrc, pSrcRect->left, pSrcRect->top + int(position >> 15)), bytes);
}

// The four weights of a phase, in the order of the taps: behind, current,
// one ahead, two ahead.
struct CubicWeights
{
    int32_t behind, current, ahead1, ahead2;
};

CubicWeights WeightsOf(int64_t fraction)
{
    const int p = int(fraction >> 8);
    return {kBltCubicTables[3][p], kBltCubicTables[2][p], kBltCubicTables[1][p], kBltCubicTables[0][p]};
}

unsigned char Clamp255(int32_t v)
{
    return static_cast<unsigned char>(std::clamp(v, 0, 255));
}

// One byte lane of four pixels (shift 0, 8, 16 or 24).
unsigned char CubicLane(const CubicWeights& w, uint32_t behind, uint32_t current, uint32_t ahead1, uint32_t ahead2,
                        int shift)
{
    const int32_t v = w.behind * int32_t((behind >> shift) & 0xFF) + w.current * int32_t((current >> shift) & 0xFF) +
                      w.ahead1 * int32_t((ahead1 >> shift) & 0xFF) + w.ahead2 * int32_t((ahead2 >> shift) & 0xFF);
    return Clamp255(v >> 15);
}

// Four-tap cubic expansion down the columns, from the bottom rows upward so
// that the rows can grow in place within one pixmap. The fraction starts at
// 32767 on the source rectangle's bottom row; rows outside the source
// rectangle are replaced by its nearest row.
//
// In place, the tap below may be a row that has already been written; so
// each source row is kept as it was when it became the current row, and the
// tap below reads that copy. The result is the same as from a separate
// source.
void ScaleUpY(FPixmap* pDst, FRect* pDstRect, FPixmap* pSrc, FRect* pSrcRect)
{
    const int dh = int(Height(*pDstRect));
    const int sh = int(Height(*pSrcRect));
    const int64_t step = Step(sh, dh - 1);  // under one row: the current row moves by one at most
    const size_t bytes = size_t(std::min(Width(*pSrcRect), Width(*pDstRect))) * kBytesPerPixel;
    const auto row = [&](int r) { return PixelAt(pSrc, pSrcRect->left, pSrcRect->top + std::clamp(r, 0, sh - 1)); };
    int64_t fraction = kFractionMask;
    int current = sh - 1;
    // At the start the row below is the current row itself.
    std::vector<unsigned char> currentCopy(row(current), row(current) + bytes);
    std::vector<unsigned char> belowCopy = currentCopy;
    for (int y = dh - 1; y >= 0; --y)
    {
        unsigned char* d = PixelAt(pDst, pDstRect->left, pDstRect->top + y);
        const unsigned char* c = currentCopy.data();
        if (fraction == 0)
        {
            std::memmove(d, c, bytes);
        }
        else
        {
            const CubicWeights w = WeightsOf(fraction);
            const unsigned char* b = belowCopy.data();
            const unsigned char* a1 = row(current - 1);
            const unsigned char* a2 = row(current - 2);
            // Each byte reads only its own column of the rows above before it
            // is written, so the destination row may be one of them.
            for (size_t i = 0; i < bytes; ++i)
            {
                const int32_t v = w.behind * b[i] + w.current * c[i] + w.ahead1 * a1[i] + w.ahead2 * a2[i];
                d[i] = Clamp255(v >> 15);
            }
        }
        fraction += step;
        if (fraction > kFractionMask && y > 0)
        {
            fraction -= kOne;
            --current;
            belowCopy.swap(currentCopy);
            std::memcpy(currentCopy.data(), row(current), bytes);
        }
    }
}

// The same along each row, from the right end leftward: the tap behind is
// the pixel to the right, the taps ahead are to the left, and taps outside
// the source rectangle use its nearest end pixel. Each source row is read
// into a line first, so the rows can grow in place.
void ScaleUpX(FPixmap* pDst, FRect* pDstRect, FPixmap* pSrc, FRect* pSrcRect)
{
    const int dw = int(Width(*pDstRect));
    const int sw = int(Width(*pSrcRect));
    const int64_t step = Step(sw, dw - 1);
    // Every row walks the same columns with the same phases.
    struct Tap
    {
        int current;
        int64_t fraction;
    };
    std::vector<Tap> taps(static_cast<size_t>(dw));
    int64_t fraction = kFractionMask;
    int current = sw - 1;
    for (int x = dw - 1; x >= 0; --x)
    {
        taps[size_t(x)] = {current, fraction};
        fraction += step;
        if (fraction > kFractionMask)
        {
            fraction -= kOne;
            --current;
        }
    }
    std::vector<uint32_t> line(static_cast<size_t>(sw));
    const auto pixel = [&](int col) { return line[size_t(std::clamp(col, 0, sw - 1))]; };
    const int rows = int(std::min(Height(*pSrcRect), Height(*pDstRect)));
    for (int y = 0; y < rows; ++y)
    {
        std::memcpy(line.data(), PixelAt(pSrc, pSrcRect->left, pSrcRect->top + y), size_t(sw) * kBytesPerPixel);
        unsigned char* d = PixelAt(pDst, pDstRect->left, pDstRect->top + y);
        for (int x = dw - 1; x >= 0; --x)
        {
            const Tap& tap = taps[size_t(x)];
            const uint32_t c = pixel(tap.current);
            uint32_t out = c;
            if (tap.fraction != 0)
            {
                const CubicWeights w = WeightsOf(tap.fraction);
                const uint32_t b = pixel(tap.current + 1);
                const uint32_t a1 = pixel(tap.current - 1);
                const uint32_t a2 = pixel(tap.current - 2);
                out = uint32_t(CubicLane(w, b, c, a1, a2, 0)) | uint32_t(CubicLane(w, b, c, a1, a2, 8)) << 8 |
                      uint32_t(CubicLane(w, b, c, a1, a2, 16)) << 16 | uint32_t(CubicLane(w, b, c, a1, a2, 24)) << 24;
            }
            Store(d + std::ptrdiff_t(x) * kBytesPerPixel, out);
        }
    }
}

// Bilinear reduction in both directions. The weights are 32767 - f and f,
// and the result is opaque. Destination rows are independent, so a large
// reduction runs on bands of rows.
struct ReductionColumn
{
    std::ptrdiff_t offset;  // bytes from the source rectangle's left edge
    int32_t fraction;
};

// One destination row from the source rows r (s0) and r + 1 (s1), y
// fraction fy: per channel, top = (P[c] (32767 - fx) + P[c + 1] fx) >> 15
// on each row, then (bottom fy + top (32767 - fy)) >> 15.
#if defined(__SSE2__)
// Pairs of 16-bit weights (32767 - f, f) in each 32-bit lane.
__m128i WeightPairs(int32_t f)
{
    return _mm_set1_epi32(int32_t(uint32_t(32767 - f) | uint32_t(f) << 16));
}

// The weighted pairs of pixel c and c + 1 at `p`, per channel A, R, G, B,
// shifted right by 15.
__m128i HorizontalTaps(const unsigned char* p, __m128i weights)
{
    const __m128i pixels = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    // A0 A1 R0 R1 G0 G1 B0 B1 as 16-bit values.
    const __m128i pairs = _mm_unpacklo_epi8(_mm_unpacklo_epi8(pixels, _mm_srli_si128(pixels, 4)), _mm_setzero_si128());
    return _mm_srai_epi32(_mm_madd_epi16(pairs, weights), 15);
}

void ReduceRow(unsigned char* d, const unsigned char* s0, const unsigned char* s1,
               const std::vector<ReductionColumn>& columns, int32_t fy)
{
    const __m128i wy = WeightPairs(fy);
    for (const ReductionColumn& c : columns)
    {
        const __m128i wx = WeightPairs(c.fraction);
        const __m128i top = HorizontalTaps(s0 + c.offset, wx);
        const __m128i bottom = HorizontalTaps(s1 + c.offset, wx);
        // tA bA tR bR tG bG tB bB, weighed by (32767 - fy, fy).
        __m128i both = _mm_packs_epi32(top, bottom);
        both = _mm_unpacklo_epi16(both, _mm_srli_si128(both, 8));
        __m128i out = _mm_srai_epi32(_mm_madd_epi16(both, wy), 15);
        out = _mm_packs_epi32(out, out);
        out = _mm_packus_epi16(out, out);
        Store(d, uint32_t(_mm_cvtsi128_si32(out)) | 0xFFu);  // alpha (the low byte) 255
        d += kBytesPerPixel;
    }
}
#else
void ReduceRow(unsigned char* d, const unsigned char* s0, const unsigned char* s1,
               const std::vector<ReductionColumn>& columns, int32_t fy)
{
    for (const ReductionColumn& c : columns)
    {
        const int32_t fx = c.fraction;
        const unsigned char* p0 = s0 + c.offset;
        const unsigned char* p1 = s1 + c.offset;
        d[0] = 255;
        for (int lane = 1; lane < kBytesPerPixel; ++lane)
        {
            const int32_t top = (p0[lane] * (32767 - fx) + p0[lane + kBytesPerPixel] * fx) >> 15;
            const int32_t bottom = (p1[lane] * (32767 - fx) + p1[lane + kBytesPerPixel] * fx) >> 15;
            d[lane] = static_cast<unsigned char>((bottom * fy + top * (32767 - fy)) >> 15);
        }
        d += kBytesPerPixel;
    }
}
#endif

struct Reduction
{
    FPixmap* pDst;
    const FRect* pDstRect;
    FPixmap* pSrc;
    const FRect* pSrcRect;
    int64_t stepY;
    std::vector<ReductionColumn> columns;

    void Rows(int firstRow, int lastRow) const
    {
        int64_t position = stepY * firstRow;
        for (int y = firstRow; y <= lastRow; ++y, position += stepY)
        {
            const int r = int(position >> 15);
            ReduceRow(PixelAt(pDst, pDstRect->left, pDstRect->top + y),
                      PixelAt(pSrc, pSrcRect->left, pSrcRect->top + r),
                      PixelAt(pSrc, pSrcRect->left, pSrcRect->top + r + 1), columns,
                      int32_t(position & kFractionMask));
        }
    }
};

// Below this many destination pixels a reduction is not worth the threads.
constexpr int64_t kBandedReductionPixels = 256 * 256;

void ReductionBand(FThreadedPixBand* band)
{
    static_cast<const Reduction*>(band->m_pArg1)->Rows(int(band->m_uiFirstRow), int(band->m_uiLastRow));
}

void ScaleDownXY(FPixmap* pDst, FRect* pDstRect, FPixmap* pSrc, FRect* pSrcRect)
{
    const int dw = int(Width(*pDstRect));
    const int dh = int(Height(*pDstRect));
    Reduction job{pDst, pDstRect, pSrc, pSrcRect, Step(Height(*pSrcRect), dh), {}};
    job.columns.resize(size_t(dw));
    const int64_t stepX = Step(Width(*pSrcRect), dw);
    int64_t position = 0;
    for (ReductionColumn& c : job.columns)
    {
        c = {std::ptrdiff_t(position >> 15) * kBytesPerPixel, int32_t(position & kFractionMask)};
        position += stepX;
    }
    if (int64_t(dw) * dh < kBandedReductionPixels)
    {
        job.Rows(0, dh - 1);
        return;
    }
    try
    {
        FPixelProc2::DoThreadedPix(&ReductionBand, &job, nullptr, unsigned(dh), nullptr,
                                   FPixelProc2::kThreadedPixBands);
    }
    catch (...)
    {
        // A band thread could not start: every row is made here (the bands
        // that did run wrote the same values).
        job.Rows(0, dh - 1);
    }
}

// Scales the clipped source rectangle into the clipped destination
// rectangle. Where one axis shrinks and the other grows, or both grow, the
// first pass writes into a part of the destination rectangle and the second
// expands that part in place. False when the sizes are equal (nothing drawn).
bool ScaleBlt(FPixmap* pDst, FRect* pDstRect, FPixmap* pSrc, FRect* pSrcRect)
{
    const int64_t dw = Width(*pDstRect);
    const int64_t dh = Height(*pDstRect);
    const int64_t sw = Width(*pSrcRect);
    const int64_t sh = Height(*pSrcRect);
    FRect& d = *pDstRect;
    if (dw == sw)
    {
        if (dh == sh)
            return false;
        if (dh > sh)
            ScaleUpY(pDst, pDstRect, pSrc, pSrcRect);
        else
            ScaleDownY(pDst, pDstRect, pSrc, pSrcRect);
    }
    else if (dw < sw)
    {
        if (dh == sh)
        {
            ScaleDownX(pDst, pDstRect, pSrc, pSrcRect);
        }
        else if (dh > sh)
        {
            FRect top{d.left, d.top, d.right, int(d.top + sh)};
            ScaleDownX(pDst, &top, pSrc, pSrcRect);
            ScaleUpY(pDst, pDstRect, pDst, &top);
        }
        else
        {
            ScaleDownXY(pDst, pDstRect, pSrc, pSrcRect);
        }
    }
    else if (dh == sh)
    {
        ScaleUpX(pDst, pDstRect, pSrc, pSrcRect);
    }
    else if (dh < sh)
    {
        FRect left{d.left, d.top, int(d.left + sw), d.bottom};
        ScaleDownY(pDst, &left, pSrc, pSrcRect);
        ScaleUpX(pDst, pDstRect, pDst, &left);
    }
    else
    {
        FRect top{d.left, d.top, d.right, int(d.top + sh)};
        ScaleUpX(pDst, &top, pSrc, pSrcRect);
        ScaleUpY(pDst, pDstRect, pDst, &top);
    }
    return true;
}

// --- the one-to-one copies ---------------------------------------------------

struct Warning
{
    int shadowLimit;
    int highlightLimit;
    FUiColor shadow;
    FUiColor highlight;
};

unsigned char Blend(unsigned char p, unsigned char c, unsigned char a)
{
    const unsigned v = unsigned(p) * (255u - a) + unsigned(c) * a;
    return static_cast<unsigned char>((v + (v >> 8) + 1) >> 8);
}

void CopyWithWarning(unsigned char* d, const unsigned char* s, int pixels, const Warning& warning)
{
    for (int x = 0; x < pixels; ++x, d += kBytesPerPixel, s += kBytesPerPixel)
    {
        const unsigned char r = s[1], g = s[2], b = s[3];
        std::memmove(d, s, kBytesPerPixel);
        // trunc(0.3 R + 0.55 G + 0.15 B + 0.5), exactly.
        const int luminance = (30 * r + 55 * g + 15 * b + 50) / 100;
        const FUiColor* colour = nullptr;
        if (luminance <= warning.shadowLimit)
            colour = &warning.shadow;
        else if (r >= warning.highlightLimit || g >= warning.highlightLimit || b >= warning.highlightLimit)
            colour = &warning.highlight;
        if (colour != nullptr)
        {
            d[0] = 255;
            d[1] = Blend(r, colour->R, colour->A);
            d[2] = Blend(g, colour->G, colour->A);
            d[3] = Blend(b, colour->B, colour->A);
        }
    }
}

void Blt(FPixmap* pDst, FRect* pDstRect, FPixmap* pSrc, FRect* pSrcRect, const Warning* warning)
{
    if (pDst == nullptr || pDstRect == nullptr || pSrc == nullptr || pSrcRect == nullptr)
        return;
    if (pDst->GetPixelType() != kDisplayPixelType || pSrc->GetPixelType() != kDisplayPixelType)
        return;
    if (pDst->GetBuffer() == nullptr || pSrc->GetBuffer() == nullptr)
        return;
    FRect d = *pDstRect;
    FRect s = *pSrcRect;
    if (!ClipTheBlt(pDst, &d, pSrc, &s))
        return;
    if (Width(*pDstRect) != Width(*pSrcRect) || Height(*pDstRect) != Height(*pSrcRect))
    {
        ScaleBlt(pDst, &d, pSrc, &s);
        return;
    }
    // Equal sizes clip by equal amounts; the smaller extent guards the copy.
    const int w = int(std::min(Width(d), Width(s)));
    const int h = int(std::min(Height(d), Height(s)));
    for (int y = 0; y < h; ++y)
    {
        unsigned char* dr = PixelAt(pDst, d.left, d.top + y);
        const unsigned char* sr = PixelAt(pSrc, s.left, s.top + y);
        if (warning == nullptr)
            std::memmove(dr, sr, size_t(w) * kBytesPerPixel);
        else
            CopyWithWarning(dr, sr, w, *warning);
    }
}
}  // namespace blt
}  // namespace

void PixmapBlt(FPixmap* pDst, FRect* pDstRect, FPixmap* pSrc, FRect* pSrcRect)
{
    blt::Blt(pDst, pDstRect, pSrc, pSrcRect, nullptr);
}

void PixmapBltWithWarning(FPixmap* pDst, FRect* pDstRect, FPixmap* pSrc, FRect* pSrcRect, int iShadowLimit,
                          int iHighlightLimit, FUiColor cShadow, FUiColor cHighlight)
{
    const blt::Warning warning{iShadowLimit, iHighlightLimit, cShadow, cHighlight};
    blt::Blt(pDst, pDstRect, pSrc, pSrcRect, &warning);
}
