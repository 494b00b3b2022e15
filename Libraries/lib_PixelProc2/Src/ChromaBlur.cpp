#include "ChromaBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "ChromaBlurRescale.h"
#include "DoThreadedPix.h"
#include "FDebug.h"
#include "FExceptionPixelProc2.h"
#include "FString.h"
#include "FWorkBuffer.h"
#include "GlobalLUTs.h"
#include "PixelArith.h"
#include "PixelLanes.h"
#include "PixelSimd.h"

#if LV_PIXEL_AVX2
#include <immintrin.h>
#endif

namespace FPixelProc2
{
namespace ChromaBlurWork
{
using Arith::Saturate16;
// The same for 32-bit values, which vector loops keep in 32-bit lanes.
inline int16_t Saturate16(int v)
{
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// The difference table and the constants of one correction pass.
struct Correction
{
    const short* red;
    const short* green;
    const short* blue;
    unsigned int mask;
    int64_t limit;      // N/2 − 1
    unsigned int shift; // at most 31: a wider shift of a 32-bit sum is undefined
    ChromaBlurRescale rescale; // the brightness rescaling of the means

    Correction(const char* function, const FCLUT* table, unsigned short sumShift)
    {
        if (table == nullptr || table->GetSize() < 2 || table->m_pRed == nullptr || table->m_pGreen == nullptr ||
            table->m_pBlue == nullptr)
            throw FExceptionPixelProc2(FString("%s: the difference table has fewer than 2 entries.", function));
        red = table->m_pRed;
        green = table->m_pGreen;
        blue = table->m_pBlue;
        mask = table->GetMask();
        limit = static_cast<int64_t>(table->GetSize() / 2) - 1;
        shift = std::min<unsigned int>(sumShift, 31);
    }

    // The regulariser c (below 1 counts as 1) and K = c × numerator / denominator.
    void SetRegulariser(unsigned int c, int64_t numerator, int64_t denominator)
    {
        rescale = ChromaBlurRescale(c, numerator, denominator);
    }

    // The mean rescaled to the brightness of pixel p.
    inline void Rescale(const FPixelClass48SRGB& p, int64_t& mR, int64_t& mG, int64_t& mB) const
    {
        const int64_t f = rescale.Factor(int64_t(p.R) + p.G + p.B, mR + mG + mB);
        mR = ChromaBlurRescale::Scaled(mR, f);
        mG = ChromaBlurRescale::Scaled(mG, f);
        mB = ChromaBlurRescale::Scaled(mB, f);
    }

    // The table index of the difference of mean m and pixel value p,
    // limited to ±(N/2 − 1).
    inline unsigned int Index(int64_t m, int p) const
    {
        return static_cast<unsigned int>(std::clamp<int64_t>(m - p, -limit, limit)) & mask;
    }

    // Corrects p with the table entries of its three differences.
    inline void Correct(FPixelClass48SRGB& p, unsigned int iR, unsigned int iG, unsigned int iB) const
    {
        const int tR = red[iR];
        const int tG = green[iG];
        const int tB = blue[iB];
        const int m = (tR + tG + tB) >> shift;
        p.R = Saturate16(p.R + tR - m);
        p.G = Saturate16(p.G + tG - m);
        p.B = Saturate16(p.B + tB - m);
    }

    // Corrects p against the mean (mR, mG, mB).
    inline void Apply(FPixelClass48SRGB& p, int64_t mR, int64_t mG, int64_t mB) const
    {
        Correct(p, Index(mR, p.R), Index(mG, p.G), Index(mB, p.B));
    }

    // Corrects `count` pixels against their rescaled means, which
    // mean(i, mR, mG, mB) gives: the table indices of all of them first,
    // then the corrections (two short loops run faster than one long one).
    // `indices` holds 3 × count values; mean(i) may read the same memory at
    // 3i .. 3i + 2, which is written only after.
    template <class Mean>
    void RescaleAndCorrect(FPixelClass48SRGB* p, unsigned int count, unsigned int* indices, Mean mean) const
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            int64_t mR, mG, mB;
            mean(i, mR, mG, mB);
            Rescale(p[i], mR, mG, mB);
            indices[3 * i] = Index(mR, p[i].R);
            indices[3 * i + 1] = Index(mG, p[i].G);
            indices[3 * i + 2] = Index(mB, p[i].B);
        }
        for (unsigned int i = 0; i < count; ++i)
            Correct(p[i], indices[3 * i], indices[3 * i + 1], indices[3 * i + 2]);
    }
};

void CheckRing(const char* function, const FPixelClass48SRGB* source, FPixelClass48SRGB* const* ring,
               unsigned int slots, unsigned int cols, unsigned int minCols)
{
    if (cols < minCols)
        throw FExceptionPixelProc2(FString("%s: rows need at least %u columns, not %u.", function, minCols, cols));
    if (source == nullptr || ring == nullptr)
        throw FExceptionPixelProc2(FString("%s: no source row or ring.", function));
    for (unsigned int i = 0; i < slots; ++i)
        if (ring[i] == nullptr)
            throw FExceptionPixelProc2(FString("%s: ring slot %u is missing.", function, i));
}

void RotateRing(FPixelClass48SRGB** ring, unsigned int slots)
{
    FPixelClass48SRGB* oldest = ring[0];
    for (unsigned int i = 0; i + 1 < slots; ++i)
        ring[i] = ring[i + 1];
    ring[slots - 1] = oldest;
}

// The 5-tap filter with clamped ends and gain 5/4, for n >= 4.
void FilterRow5(const FPixelClass48SRGB* p, FPixelClass48SRGB* f, unsigned int n)
{
    const auto store = [](FPixelClass48SRGB& out, int r, int g, int b) {
        out.R = Saturate16((r + 2) >> 2);
        out.G = Saturate16((g + 2) >> 2);
        out.B = Saturate16((b + 2) >> 2);
    };
    store(f[0], 3 * p[0].R + p[1].R + p[2].R, 3 * p[0].G + p[1].G + p[2].G, 3 * p[0].B + p[1].B + p[2].B);
    store(f[1], 2 * p[0].R + p[1].R + p[2].R + p[3].R, 2 * p[0].G + p[1].G + p[2].G + p[3].G,
          2 * p[0].B + p[1].B + p[2].B + p[3].B);
    // The middle columns channel by channel over the flat row, which the
    // compiler turns into vector operations.
    if (n >= 5)
    {
        const int16_t* in = &p[0].R;
        int16_t* out = &f[0].R;
        for (std::size_t k = 6; k < 3 * std::size_t(n) - 6; ++k)
            out[k] = Saturate16((in[k - 6] + in[k - 3] + in[k] + in[k + 3] + in[k + 6] + 2) >> 2);
    }
    const unsigned int l = n - 1;
    store(f[l - 1], 2 * p[l].R + p[l - 1].R + p[l - 2].R + p[l - 3].R,
          2 * p[l].G + p[l - 1].G + p[l - 2].G + p[l - 3].G, 2 * p[l].B + p[l - 1].B + p[l - 2].B + p[l - 3].B);
    store(f[l], 3 * p[l].R + p[l - 1].R + p[l - 2].R, 3 * p[l].G + p[l - 1].G + p[l - 2].G,
          3 * p[l].B + p[l - 1].B + p[l - 2].B);
}

// The 1-2-1 filter with clamped ends, for n >= 2.
void FilterRow3(const FPixelClass48SRGB* p, FPixelClass48SRGB* f, unsigned int n)
{
    const auto store = [](FPixelClass48SRGB& out, int r, int g, int b) {
        out.R = Saturate16((r + 2) >> 2);
        out.G = Saturate16((g + 2) >> 2);
        out.B = Saturate16((b + 2) >> 2);
    };
    store(f[0], 3 * p[0].R + p[1].R, 3 * p[0].G + p[1].G, 3 * p[0].B + p[1].B);
    {
        const int16_t* in = &p[0].R;
        int16_t* out = &f[0].R;
        for (std::size_t k = 3; k + 3 < 3 * std::size_t(n); ++k)
            out[k] = Saturate16((in[k - 3] + 2 * in[k] + in[k + 3] + 2) >> 2);
    }
    const unsigned int l = n - 1;
    store(f[l], 3 * p[l].R + p[l - 1].R, 3 * p[l].G + p[l - 1].G, 3 * p[l].B + p[l - 1].B);
}

// The 8-bit filter coefficient of a recursive filter of decay e, rounded.
int Coefficient(double x)
{
    return static_cast<int>(std::trunc(x * 256.0 + 0.5));
}

// The state that the recursive filter v = (a·x + b·v) >> 8 reaches on an
// input that stays x: the filter is started with it at the picture's edge,
// as if the edge row or column repeated beyond it, so that a flat picture
// gives the same mean at its edges as inside. From 0 the steps move the
// state monotonically (the step is non-decreasing in v and b < 256), so it
// settles on the state the inside settles on too. `saturate` limits every
// step to 16 bits, as the filters that keep 16-bit states do.
int SettledState(int a, int b, int x, bool saturate)
{
    int v = 0;
    for (int i = 0; i < 4096; ++i)
    {
        int next = (a * x + b * v) >> 8;
        if (saturate)
            next = Saturate16(next);
        if (next == v)
            break;
        v = next;
    }
    return v;
}

#if LV_PIXEL_AVX2
// SettledState of eight lanes at once. A lane whose state the step leaves
// unchanged keeps it through the further steps that the other lanes take,
// and a lane that never settles takes 4096 steps: each lane ends where the
// scalar loop ends.
LV_TARGET_AVX2 __m256i SettledStateLanes(int a, int b, __m256i x, bool saturate)
{
    const __m256i ax = _mm256_mullo_epi32(_mm256_set1_epi32(a), x);
    const __m256i bLanes = _mm256_set1_epi32(b);
    __m256i v = _mm256_setzero_si256();
    for (int i = 0; i < 4096; ++i)
    {
        __m256i next = _mm256_srai_epi32(_mm256_add_epi32(ax, _mm256_mullo_epi32(bLanes, v)), 8);
        if (saturate)
            next = _mm256_min_epi32(_mm256_max_epi32(next, _mm256_set1_epi32(-32768)), _mm256_set1_epi32(32767));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(next, v)) == -1)
            break;
        v = next;
    }
    return v;
}
#endif

void CheckRadius(const char* function, double radius)
{
    if (!(std::isfinite(radius) && radius > 0.0))
        throw FExceptionPixelProc2(FString("%s: the radius must be finite and above 0.", function));
}

#if LV_PIXEL_AVX2
// The AVX2 forms of the row blurs' corrections (below): they correct the
// first pixels of the row, a multiple of 8, and return how many.
LV_TARGET_AVX2 unsigned int CorrectRowLanes(FPixelClass48SRGB* row, FPixelClass48SRGB* const* ring,
                                            unsigned int cols, const Correction& correction);
LV_TARGET_AVX2 unsigned int CorrectSmallLanes(FPixelClass48SRGB* row, FPixelClass48SRGB* const* ring,
                                              unsigned int cols, const Correction& correction);
#endif
} // namespace ChromaBlurWork

void ChromaBlurRow(const FPixelClass48SRGB* source, FPixelClass48SRGB* destination, FColorFloat,
                   unsigned int regulariser, FPixelClass48SRGB** ring, unsigned int cols, const FCLUT* table,
                   unsigned short shift)
{
    using namespace ChromaBlurWork;
    CheckRing("ChromaBlurRow", source, ring, kChromaBlurRing, cols, 4);
    Correction correction("ChromaBlurRow", table, shift);
    // K is scaled like the 5 x 5 sums (25/4 times the mean).
    correction.SetRegulariser(regulariser, 25, 4);

    FilterRow5(source, ring[kChromaBlurRing - 1], cols);
    if (destination != nullptr)
    {
        unsigned int done = 0;
#if LV_PIXEL_AVX2
        if (UseAvx2Kernels())
            done = CorrectRowLanes(destination, ring, cols, correction);
#endif
        const int16_t* s0 = &ring[0][0].R;
        const int16_t* s1 = &ring[1][0].R;
        const int16_t* s2 = &ring[2][0].R;
        const int16_t* s3 = &ring[3][0].R;
        const int16_t* s4 = &ring[4][0].R;
        // Chunks of pixels: first the sums of the five slots over the flat
        // channels (vector operations), then the pixels one by one.
        constexpr unsigned int kChunk = 256;
        int32_t sums[3 * kChunk];
        for (unsigned int x0 = done; x0 < cols; x0 += kChunk)
        {
            const unsigned int count = std::min(kChunk, cols - x0);
            const std::size_t k0 = 3 * std::size_t(x0);
            for (unsigned int k = 0; k < 3 * count; ++k)
                sums[k] = s0[k0 + k] + s1[k0 + k] + s2[k0 + k] + s3[k0 + k] + s4[k0 + k];
            correction.RescaleAndCorrect(destination + x0, count, reinterpret_cast<unsigned int*>(sums),
                                         [&](unsigned int i, int64_t& mR, int64_t& mG, int64_t& mB) {
                                             mR = sums[3 * i];
                                             mG = sums[3 * i + 1];
                                             mB = sums[3 * i + 2];
                                         });
        }
    }
    RotateRing(ring, kChromaBlurRing);
}

void ChromaBlurRowSmall(const FPixelClass48SRGB* source, FPixelClass48SRGB* destination, FColorFloat,
                        unsigned int, FPixelClass48SRGB** ring, unsigned int cols, const FCLUT* table,
                        unsigned short shift)
{
    using namespace ChromaBlurWork;
    CheckRing("ChromaBlurRowSmall", source, ring, kChromaBlurSmallRing, cols, 2);
    const Correction correction("ChromaBlurRowSmall", table, shift);

    FilterRow3(source, ring[kChromaBlurSmallRing - 1], cols);
    if (destination != nullptr)
    {
        unsigned int done = 0;
#if LV_PIXEL_AVX2
        if (UseAvx2Kernels())
            done = CorrectSmallLanes(destination, ring, cols, correction);
#endif
        const FPixelClass48SRGB* s0 = ring[0];
        const FPixelClass48SRGB* s1 = ring[1];
        const FPixelClass48SRGB* s2 = ring[2];
        for (unsigned int x = done; x < cols; ++x)
        {
            const int64_t mR = (int64_t(s0[x].R) + 2 * s1[x].R + s2[x].R) >> 2;
            const int64_t mG = (int64_t(s0[x].G) + 2 * s1[x].G + s2[x].G) >> 2;
            const int64_t mB = (int64_t(s0[x].B) + 2 * s1[x].B + s2[x].B) >> 2;
            correction.Apply(destination[x], mR, mG, mB);
        }
    }
    RotateRing(ring, kChromaBlurSmallRing);
}

namespace ChromaBlurWork
{
// Fills grid columns bx0 .. bx1 − 1 of the block grid (each column's
// recursion runs on its own, from the bottom grid row up).
void FillGridColumns(const FPixmapTemplate<FPixelClass48SRGB>* image, int a, int b, FPixelClass48SRGB* grid,
                     int bx0, int bx1)
{
    const int cols = image->GetCols();
    const int rows = image->GetRows();
    const int gridCols = static_cast<int>(ChromaBlurGridCells(static_cast<unsigned int>(cols)));
    const int gridRows = static_cast<int>(ChromaBlurGridCells(static_cast<unsigned int>(rows)));
    for (int by = gridRows - 1; by >= 0; --by)
    {
        const FPixelClass48SRGB* pixelRows[4];
        for (int i = 0; i < 4; ++i)
            pixelRows[i] = image->GetPixelRow(std::min(4 * by + i, rows - 1));
        FPixelClass48SRGB* cells = grid + static_cast<std::size_t>(by) * static_cast<std::size_t>(gridCols);
        const FPixelClass48SRGB* below = by + 1 < gridRows ? cells + gridCols : nullptr;
        for (int bx = bx1 - 1; bx >= bx0; --bx)
        {
            int sR = 0, sG = 0, sB = 0;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                {
                    const FPixelClass48SRGB& p = pixelRows[i][std::min(4 * bx + j, cols - 1)];
                    sR += p.R;
                    sG += p.G;
                    sB += p.B;
                }
            sR = std::min(sR, 32767);
            sG = std::min(sG, 32767);
            sB = std::min(sB, 32767);
            FPixelClass48SRGB& cell = cells[bx];
            if (below == nullptr)
            {
                // The bottom grid row starts the recursion as if it repeated below.
                cell.R = Saturate16(SettledState(a, b, sR, true));
                cell.G = Saturate16(SettledState(a, b, sG, true));
                cell.B = Saturate16(SettledState(a, b, sB, true));
            }
            else
            {
                cell.R = Saturate16((a * sR + b * below[bx].R) >> 8);
                cell.G = Saturate16((a * sG + b * below[bx].G) >> 8);
                cell.B = Saturate16((a * sB + b * below[bx].B) >> 8);
            }
        }
    }
}

#if LV_PIXEL_AVX2
LV_TARGET_AVX2 inline void SplitPartial(const FPixelClass48SRGB* row, unsigned int count, __m256i (&channels)[3]);
LV_TARGET_AVX2 inline void JoinCorrected(FPixelClass48SRGB* row, unsigned int x, unsigned int cols,
                                         const __m256i (&result)[3]);

#endif

// The block grid in two passes over whole rows instead of one over column
// strips: the sums of each cell (limited to 32767 as FillGridColumns limits
// them) first, a grid row of them from four image rows read straight
// along, then the recursion up the grid, cell by cell. Integer sums in any
// order and the same recursion: the same grid.
#if LV_PIXEL_AVX2
struct GridSums
{
    const FPixmapTemplate<FPixelClass48SRGB>* image;
    int32_t* sums;  // per grid row, one plane of gridCols values per channel
    int gridCols;
};

// "Rows" of the band: grid rows.
LV_TARGET_AVX2 void DoGridSumsLanes(FThreadedPixBand* band)
{
    const GridSums& pass = *static_cast<const GridSums*>(band->m_pArg1);
    const int cols = pass.image->GetCols();
    const int rows = pass.image->GetRows();
    const unsigned int width = (static_cast<unsigned int>(cols) + 7) & ~7u;
    // The sums of four rows per image column.
    FWorkBuffer<int32_t> columns(3 * std::size_t(width));
    int32_t* const plane[3] = {columns.data(), columns.data() + width, columns.data() + 2 * std::size_t(width)};
    for (unsigned int by = band->m_uiFirstRow; by <= band->m_uiLastRow; ++by)
    {
        const FPixelClass48SRGB* pixelRows[4];
        for (int i = 0; i < 4; ++i)
            pixelRows[i] = pass.image->GetPixelRow(std::min(4 * int(by) + i, rows - 1));
        // Whole eights: the four rows' 24 values added as they lie, each
        // widened to 32 bits, then split into channels once.
        unsigned int x = 0;
        for (; x + 8 <= unsigned(cols); x += 8)
        {
            __m256i total[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
            for (int i = 0; i < 4; ++i)
            {
                const auto* at = reinterpret_cast<const __m128i*>(pixelRows[i] + x);
                for (int k = 0; k < 3; ++k)
                    total[k] = _mm256_add_epi32(total[k], _mm256_cvtepi16_epi32(_mm_loadu_si128(at + k)));
            }
            __m256 channels[3];
            Lanes::SplitEightFloats(_mm256_castsi256_ps(total[0]), _mm256_castsi256_ps(total[1]),
                                    _mm256_castsi256_ps(total[2]), channels);
            for (int ch = 0; ch < 3; ++ch)
                _mm256_storeu_ps(reinterpret_cast<float*>(plane[ch] + x), channels[ch]);
        }
        if (x < unsigned(cols))
        {
            const unsigned int n = unsigned(cols) - x;
            __m256i total[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
            for (int i = 0; i < 4; ++i)
            {
                __m256i c[3];
                SplitPartial(pixelRows[i] + x, n, c);
                for (int ch = 0; ch < 3; ++ch)
                    total[ch] = _mm256_add_epi32(total[ch], c[ch]);
            }
            for (int ch = 0; ch < 3; ++ch)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane[ch] + x), total[ch]);
        }
        // Eight cells of four whole columns at a time: the pairs, then the
        // fours, of each 128-bit half added side by side (cells 0, 2, 4, 6
        // in the low half, 1, 3, 5, 7 in the high one), put in order.
        const int wholeEights = cols / 32;
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        for (int ch = 0; ch < 3; ++ch)
        {
            int32_t* out = pass.sums + (std::size_t(by) * 3 + std::size_t(ch)) * std::size_t(pass.gridCols);
            for (int e = 0; e < wholeEights; ++e)
            {
                const auto* in = reinterpret_cast<const __m256i*>(plane[ch] + 32 * e);
                const __m256i pairs01 = _mm256_hadd_epi32(_mm256_loadu_si256(in), _mm256_loadu_si256(in + 1));
                const __m256i pairs23 = _mm256_hadd_epi32(_mm256_loadu_si256(in + 2), _mm256_loadu_si256(in + 3));
                const __m256i fours = _mm256_permutevar8x32_epi32(_mm256_hadd_epi32(pairs01, pairs23), order);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * e),
                                    _mm256_min_epi32(fours, _mm256_set1_epi32(32767)));
            }
            for (int bx = 8 * wholeEights; bx < pass.gridCols; ++bx)
            {
                int s = 0;
                for (int j = 0; j < 4; ++j)
                    s += plane[ch][std::min(4 * bx + j, cols - 1)];
                out[bx] = std::min(s, 32767);
            }
        }
    }
}

#endif

struct GridRecursion
{
    const int32_t* sums;
    FPixelClass48SRGB* grid;
    int gridCols;
    int gridRows;
    int a, b;
};

// "Rows" of the band: grid columns, each from the bottom grid row up.
void DoGridRecursion(FThreadedPixBand* band)
{
    const GridRecursion& pass = *static_cast<const GridRecursion*>(band->m_pArg1);
    const int bx0 = int(band->m_uiFirstRow);
    const int bx1 = int(band->m_uiLastRow) + 1;
    const std::size_t gridCols = std::size_t(pass.gridCols);
    for (int by = pass.gridRows - 1; by >= 0; --by)
    {
        const int32_t* s = pass.sums + std::size_t(by) * 3 * gridCols;
        FPixelClass48SRGB* cells = pass.grid + std::size_t(by) * gridCols;
        const FPixelClass48SRGB* below = by + 1 < pass.gridRows ? cells + gridCols : nullptr;
        for (int bx = bx0; bx < bx1; ++bx)
        {
            const int sR = s[bx], sG = s[gridCols + bx], sB = s[2 * gridCols + bx];
            FPixelClass48SRGB& cell = cells[bx];
            if (below == nullptr)
            {
                cell.R = Saturate16(SettledState(pass.a, pass.b, sR, true));
                cell.G = Saturate16(SettledState(pass.a, pass.b, sG, true));
                cell.B = Saturate16(SettledState(pass.a, pass.b, sB, true));
            }
            else
            {
                cell.R = Saturate16((pass.a * sR + pass.b * below[bx].R) >> 8);
                cell.G = Saturate16((pass.a * sG + pass.b * below[bx].G) >> 8);
                cell.B = Saturate16((pass.a * sB + pass.b * below[bx].B) >> 8);
            }
        }
    }
}

#if LV_PIXEL_AVX2
// Eight grid columns' sums of one channel (count of them in the grid).
LV_TARGET_AVX2 inline __m256i GridSumLanes(const int32_t* p, unsigned int count)
{
    if (count >= 8)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // The lanes past the grid's last column repeat it (never stored).
    alignas(32) int32_t lanes[8];
    for (unsigned int i = 0; i < 8; ++i)
        lanes[i] = p[std::min(i, count - 1)];
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

// DoGridRecursion eight grid columns at a time, the state of each column
// kept in a lane from the bottom grid row up: the same steps lane by lane.
// The band's groups of eight columns take their step of a grid row one
// after the other, so that each grid row's sums and cells are read and
// written along the row instead of down the grid a group at a time.
// "Rows" of the band: groups of eight grid columns.
LV_TARGET_AVX2 void DoGridRecursionLanes(FThreadedPixBand* band)
{
    const GridRecursion& pass = *static_cast<const GridRecursion*>(band->m_pArg1);
    const unsigned int gridCols = unsigned(pass.gridCols);
    const __m256i a = _mm256_set1_epi32(pass.a);
    const __m256i b = _mm256_set1_epi32(pass.b);
    const __m256i lowest = _mm256_set1_epi32(-32768);
    const __m256i highest = _mm256_set1_epi32(32767);
    const unsigned int groups = band->m_uiLastRow - band->m_uiFirstRow + 1;
    FWorkBuffer<int32_t> state(24 * std::size_t(groups));
    for (int by = pass.gridRows - 1; by >= 0; --by)
    {
        FPixelClass48SRGB* cells = pass.grid + std::size_t(by) * gridCols;
        for (unsigned int g = 0; g < groups; ++g)
        {
            const unsigned int bx = 8 * (band->m_uiFirstRow + g);
            const int32_t* s = pass.sums + std::size_t(by) * 3 * gridCols + bx;
            auto* at = reinterpret_cast<__m256i*>(state.data() + 24 * std::size_t(g));
            __m256i v[3];
            for (int ch = 0; ch < 3; ++ch)
            {
                const __m256i sum = GridSumLanes(s + std::size_t(ch) * gridCols, gridCols - bx);
                if (by == pass.gridRows - 1)
                    v[ch] = SettledStateLanes(pass.a, pass.b, sum, true);
                else
                    v[ch] = _mm256_min_epi32(
                        _mm256_max_epi32(_mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(a, sum),
                                                                            _mm256_mullo_epi32(b, _mm256_loadu_si256(at + ch))),
                                                           8),
                                         lowest),
                        highest);
                _mm256_storeu_si256(at + ch, v[ch]);
            }
            JoinCorrected(cells, bx, gridCols, v);
        }
    }
}
#endif

struct GridFill
{
    const FPixmapTemplate<FPixelClass48SRGB>* image;
    int a;
    int b;
    FPixelClass48SRGB* grid;
};

// "Rows" of the band: grid columns.
void DoFillGrid(FThreadedPixBand* band)
{
    const GridFill& fill = *static_cast<const GridFill*>(band->m_pArg1);
    FillGridColumns(fill.image, fill.a, fill.b, fill.grid, int(band->m_uiFirstRow), int(band->m_uiLastRow) + 1);
}

// Checks the image and the grid's size; returns false for an empty image.
bool PrepareGrid(const char* function, const FPixmapTemplate<FPixelClass48SRGB>* image, double verticalRadius,
                 const FPixelClass48SRGB* grid, GridFill& fill)
{
    CheckRadius(function, verticalRadius);
    if (image == nullptr || grid == nullptr)
        throw FExceptionPixelProc2(FString("%s: no image or grid.", function));
    const int cols = image->GetCols();
    const int rows = image->GetRows();
    if (cols <= 0 || rows <= 0)
        return false;
    const double e = std::exp(-4.0 / verticalRadius);
    fill.a = Coefficient(1.0 - e);
    fill.b = Coefficient(e);
    const int irow0 = 4 * (static_cast<int>(ChromaBlurGridCells(static_cast<unsigned int>(rows))) - 1);
    const int icol0 = 4 * (static_cast<int>(ChromaBlurGridCells(static_cast<unsigned int>(cols))) - 1);
    if (!(irow0 < rows))
        AssertError(__FILE__, __LINE__, "irow0 < nrows", 0, 0);
    if (!(icol0 < cols))
        AssertError(__FILE__, __LINE__, "icol0 < ncols", 0, 0);
    return true;
}
// Fills the grid of a prepared GridFill on `bands` bands: in two passes
// over whole rows where the processor allows (DoGridSumsLanes, then
// DoGridRecursion), else column strip by column strip.
void FillGrid(const GridFill& fill, unsigned int bands)
{
    const FPixmapTemplate<FPixelClass48SRGB>* image = fill.image;
    const unsigned int gridCols = ChromaBlurGridCells(static_cast<unsigned int>(image->GetCols()));
    const unsigned int gridRows = ChromaBlurGridCells(static_cast<unsigned int>(image->GetRows()));
#if LV_PIXEL_AVX2
    if (UseAvx2Kernels())
    {
        FWorkBuffer<int32_t> sums(3 * std::size_t(gridCols) * gridRows);
        GridSums gridSums{image, sums.data(), int(gridCols)};
        DoThreadedPix(&DoGridSumsLanes, &gridSums, nullptr, gridRows, nullptr, bands);
        GridRecursion recursion{sums.data(), fill.grid, int(gridCols), int(gridRows), fill.a, fill.b};
        // One band a thread: a band's groups take each grid row's step in
        // turn, and wide bands read and write the rows along long runs.
        const unsigned int groups = (gridCols + 7) / 8;
        DoThreadedPix(&DoGridRecursionLanes, &recursion, nullptr, groups, nullptr,
                      CountThreadedPixThreads(groups, bands));
        return;
    }
#endif
    GridFill copy = fill;
    DoThreadedPix(&DoFillGrid, &copy, nullptr, gridCols, nullptr, bands);
}
} // namespace ChromaBlurWork

void ChromaBlurInitBuf(const FPixmapTemplate<FPixelClass48SRGB>* image, double verticalRadius,
                       FPixelClass48SRGB* grid)
{
    using namespace ChromaBlurWork;
    GridFill fill{image, 0, 0, grid};
    if (PrepareGrid("ChromaBlurInitBuf", image, verticalRadius, grid, fill))
        FillGrid(fill, 1);
}

namespace ChromaBlurWork
{
void CheckBig(double horizontalRadius, double verticalRadius, int y, const void* grid, const void* work)
{
    CheckRadius("ChromaBlurRowBig", horizontalRadius);
    CheckRadius("ChromaBlurRowBig", verticalRadius);
    if (y < 0)
        throw FExceptionPixelProc2("ChromaBlurRowBig: the row index is negative.");
    if (grid == nullptr || work == nullptr)
        throw FExceptionPixelProc2("ChromaBlurRowBig: no grid or work rows.");
}

// The coefficients of the wide mean's recursive filters: a1, b1 = 256 − a1
// across the grid row, a2 and b2 down the image (rounded separately, so
// a2 + b2 may differ from 256).
struct BigCoefficients
{
    int a1, b1;
    int16_t a2, b2;
    BigCoefficients(double horizontalRadius, double verticalRadius)
    {
        a1 = Coefficient(1.0 - std::exp(-1.0 / horizontalRadius));
        b1 = 256 - a1;
        const double e2 = std::exp(-1.0 / verticalRadius);
        a2 = static_cast<int16_t>(Coefficient(1.0 - e2));
        b2 = static_cast<int16_t>(Coefficient(e2));
    }
};

// Rebuilds the horizontally smoothed grid row `smoothed` (cols pixels)
// from the cells of one grid row: right to left over the cells, each spread
// over its four columns (clamped to the last), then left to right.
void SmoothGridRow(const FPixelClass48SRGB* cells, FPixelClass48SRGB* smoothed, unsigned int cols,
                   const BigCoefficients& k)
{
    const unsigned int gridCols = ChromaBlurGridCells(cols);
    const unsigned int icol0 = 4 * (gridCols - 1);
    if (!(icol0 < cols))
        AssertError(__FILE__, __LINE__, "icol0 < ncols", 0, 0);
    const unsigned int last = cols - 1;
    // Each pass starts as if its first cell or column repeated beyond the edge.
    int vR = SettledState(k.a1, k.b1, cells[gridCols - 1].R, false);
    int vG = SettledState(k.a1, k.b1, cells[gridCols - 1].G, false);
    int vB = SettledState(k.a1, k.b1, cells[gridCols - 1].B, false);
    for (unsigned int bx = gridCols; bx-- > 0;)
    {
        const FPixelClass48SRGB& g = cells[bx];
        for (int j = 3; j >= 0; --j)
        {
            vR = (k.a1 * g.R + k.b1 * vR) >> 8;
            vG = (k.a1 * g.G + k.b1 * vG) >> 8;
            vB = (k.a1 * g.B + k.b1 * vB) >> 8;
            FPixelClass48SRGB& h = smoothed[std::min(4 * bx + unsigned(j), last)];
            h.R = Saturate16(vR);
            h.G = Saturate16(vG);
            h.B = Saturate16(vB);
        }
    }
    vR = SettledState(k.a1, k.b1, smoothed[0].R, false);
    vG = SettledState(k.a1, k.b1, smoothed[0].G, false);
    vB = SettledState(k.a1, k.b1, smoothed[0].B, false);
    for (unsigned int x = 0; x < cols; ++x)
    {
        FPixelClass48SRGB& h = smoothed[x];
        vR = (k.a1 * h.R + k.b1 * vR) >> 8;
        vG = (k.a1 * h.G + k.b1 * vG) >> 8;
        vB = (k.a1 * h.B + k.b1 * vB) >> 8;
        h.R = Saturate16(vR);
        h.G = Saturate16(vG);
        h.B = Saturate16(vB);
    }
}

// One step of the vertical running mean over `count` pixels.
void StepRunningMean(FPixelClass48SRGB* mean, const FPixelClass48SRGB* smoothed, unsigned int count,
                     const BigCoefficients& k)
{
    int16_t* v = &mean[0].R;
    const int16_t* h = &smoothed[0].R;
    const int16_t a2 = k.a2, b2 = k.b2;
    for (std::size_t i = 0; i < 3 * std::size_t(count); ++i)
        v[i] = Saturate16((a2 * h[i] + b2 * v[i]) >> 8);
}

// Starts the vertical running mean of `count` pixels at the top row as if
// the first smoothed grid row repeated above the picture.
void PrimeRunningMean(FPixelClass48SRGB* mean, const FPixelClass48SRGB* smoothed, unsigned int count,
                      const BigCoefficients& k)
{
    int16_t* v = &mean[0].R;
    const int16_t* h = &smoothed[0].R;
    for (std::size_t i = 0; i < 3 * std::size_t(count); ++i)
        v[i] = Saturate16(SettledState(k.a2, k.b2, h[i], true));
}

// Moves the wide mean's work rows on to row y: at the first row of each
// group of 4 the smoothed grid row is rebuilt, then the vertical running
// mean takes one step. The work rows depend on the grid only, never on the
// image's pixels.
void AdvanceBigMean(int y, const BigCoefficients& k, const FPixelClass48SRGB* grid, FPixelClass48SRGB* work,
                    unsigned int cols)
{
    FPixelClass48SRGB* mean = work;            // vertical running mean
    FPixelClass48SRGB* smoothed = work + cols; // horizontally smoothed grid row
    if (y % 4 == 0)
    {
        SmoothGridRow(grid + static_cast<std::size_t>(y / 4) * ChromaBlurGridCells(cols), smoothed, cols, k);
        if (y == 0)
            PrimeRunningMean(mean, smoothed, cols, k);
    }
    StepRunningMean(mean, smoothed, cols, k);
}

// Pixels per piece of a row corrected against the wide mean.
constexpr unsigned int kBigChunk = 256;

// The scalar correction of `count` pixels against the running mean
// (16-pixel sums: >> 4 gives a mean per pixel).
void CorrectBigPixels(FPixelClass48SRGB* row, const FPixelClass48SRGB* mean, unsigned int count,
                      const Correction& correction)
{
    unsigned int indices[3 * kBigChunk];
    for (unsigned int x0 = 0; x0 < count; x0 += kBigChunk)
    {
        const FPixelClass48SRGB* v = mean + x0;
        correction.RescaleAndCorrect(row + x0, std::min(kBigChunk, count - x0), indices,
                                     [&](unsigned int i, int64_t& mR, int64_t& mG, int64_t& mB) {
                                         mR = v[i].R >> 4;
                                         mG = v[i].G >> 4;
                                         mB = v[i].B >> 4;
                                     });
    }
}

#if LV_PIXEL_AVX2
// The constants of a correction in vector registers.
struct CorrectionLanes
{
    // Differences of magnitude below this take their entries from
    // registers (SmallEntries) where the table allows.
    static constexpr int kSmallDifference = 16;

    const short* table[3];
    ChromaBlurRescale::Lanes rescaling;
    __m256i low, high, mask;
    __m128i shift;
    // Entries 0 .. 15 of each channel as bytes, in both 128-bit halves;
    // `small` tells whether SmallEntries may use them.
    __m256i smallTable[3];
    __m256i smallOutside, smallOutsideShort;
    bool small;

    LV_TARGET_AVX2 explicit CorrectionLanes(const Correction& correction)
        : table{correction.red, correction.green, correction.blue}, rescaling(correction.rescale)
    {
        const int32_t limit = static_cast<int32_t>(std::min<int64_t>(correction.limit, INT32_MAX));
        low = _mm256_set1_epi32(-limit);
        high = _mm256_set1_epi32(limit);
        mask = _mm256_set1_epi32(static_cast<int32_t>(correction.mask));
        shift = _mm_cvtsi32_si128(static_cast<int>(correction.shift));
        // A difference d with |d| < kSmallDifference is never limited (the
        // limit is at least kSmallDifference − 1) and takes entry d AND mask:
        // entry |d|, or, for d < 0, entry N − |d|, which must then be
        // −entry |d|. Entry 0 must be 0 (it fills the lanes' upper bytes,
        // and the sign of a difference of 0 gives 0), and the entries of
        // 1 .. kSmallDifference − 1 must lie within 0 .. 127 (a byte, taken
        // without its sign).
        small = correction.limit >= kSmallDifference - 1 && table[0][0] == 0 && table[1][0] == 0 &&
                table[2][0] == 0;
        alignas(32) int8_t bytes[3][32] = {};
        for (int ch = 0; ch < 3 && small; ++ch)
        {
            const short* t = table[ch];
            for (int d = 1; d < kSmallDifference && small; ++d)
            {
                small = t[d] >= 0 && t[d] <= 127 && t[(0u - unsigned(d)) & correction.mask] == -t[d];
                bytes[ch][d] = bytes[ch][d + 16] = static_cast<int8_t>(t[d]);
            }
        }
        for (int ch = 0; ch < 3; ++ch)
            smallTable[ch] = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes[ch]));
        smallOutside = _mm256_set1_epi32(~(kSmallDifference - 1));
        smallOutsideShort = _mm256_set1_epi16(static_cast<int16_t>(~(kSmallDifference - 1)));
    }

    // The table entries of eight differences per channel (d, the mean less
    // the pixel) when every |d| lies below kSmallDifference: each channel
    // looks its magnitudes up in its byte table with a byte shuffle, which
    // takes the low four bits of each byte as an index (the magnitude in
    // the lowest byte of a lane, 0 in the others, which read entry 0, 0),
    // and the difference's sign is put back. Returns false, leaving `entry`
    // unset, when some |d| is larger or the table does not allow it.
    LV_TARGET_AVX2 inline __attribute__((always_inline)) bool SmallEntries(const __m256i (&d)[3],
                                                                          __m256i (&entry)[3]) const
    {
        if (!small)
            return false;
        __m256i magnitude[3];
        for (int ch = 0; ch < 3; ++ch)
            magnitude[ch] = _mm256_abs_epi32(d[ch]);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(magnitude[0], magnitude[1]), magnitude[2]);
        if (!_mm256_testz_si256(any, smallOutside))
            return false;
        for (int ch = 0; ch < 3; ++ch)
            entry[ch] = _mm256_sign_epi32(_mm256_shuffle_epi8(smallTable[ch], magnitude[ch]), d[ch]);
        return true;
    }

    // CorrectRescaled of sixteen pixels and means in 16-bit lanes where
    // every difference lies below kSmallDifference (SmallEntries): false,
    // leaving `result` unset, where some does not or the table does not
    // allow it. The lanes' differences saturate, which keeps every large
    // one large; the entries and m = (sum of entries) >> shift lie within
    // ±3 · 127, so each pixel's p + (entry − m), added with saturation, is
    // the saturating join's Saturate16(p + entry − m).
    LV_TARGET_AVX2 inline __attribute__((always_inline)) bool CorrectSmallShort(const __m256i (&pc)[3],
                                                                               const __m256i (&mc)[3],
                                                                               __m256i (&result)[3]) const
    {
        if (!small)
            return false;
        __m256i d[3], magnitude[3];
        for (int ch = 0; ch < 3; ++ch)
        {
            d[ch] = _mm256_subs_epi16(mc[ch], pc[ch]);
            magnitude[ch] = _mm256_abs_epi16(d[ch]);
        }
        const __m256i any = _mm256_or_si256(_mm256_or_si256(magnitude[0], magnitude[1]), magnitude[2]);
        if (!_mm256_testz_si256(any, smallOutsideShort))
            return false;
        __m256i entry[3];
        for (int ch = 0; ch < 3; ++ch)
            entry[ch] = _mm256_sign_epi16(_mm256_shuffle_epi8(smallTable[ch], magnitude[ch]), d[ch]);
        const __m256i m = _mm256_sra_epi16(_mm256_add_epi16(_mm256_add_epi16(entry[0], entry[1]), entry[2]), shift);
        for (int ch = 0; ch < 3; ++ch)
            result[ch] = _mm256_adds_epi16(pc[ch], _mm256_sub_epi16(entry[ch], m));
        return true;
    }

    // The corrected pixels from the table entries of their differences,
    // left unlimited (within 32 bits): the saturating joins limit them.
    LV_TARGET_AVX2 inline __attribute__((always_inline)) void Finish(const __m256i (&pc)[3],
                                                                    const __m256i (&entry)[3],
                                                                    __m256i (&result)[3]) const
    {
        const __m256i m = _mm256_sra_epi32(_mm256_add_epi32(_mm256_add_epi32(entry[0], entry[1]), entry[2]), shift);
        for (int ch = 0; ch < 3; ++ch)
            result[ch] = _mm256_sub_epi32(_mm256_add_epi32(pc[ch], entry[ch]), m);
    }

    // Corrects eight pixels against their means, already rescaled where
    // the pass rescales: the entries of small differences from registers
    // (SmallEntries), any others from the table. The results are Finish's,
    // for a saturating join.
    LV_TARGET_AVX2 inline __attribute__((always_inline)) void CorrectRescaled(const __m256i (&pc)[3],
                                                                             const __m256i (&mc)[3],
                                                                             __m256i (&result)[3]) const
    {
        __m256i d[3], entry[3];
        for (int ch = 0; ch < 3; ++ch)
            d[ch] = _mm256_sub_epi32(mc[ch], pc[ch]);
        if (!SmallEntries(d, entry))
            for (int ch = 0; ch < 3; ++ch)
                entry[ch] = Lanes::GatherEntry(
                    table[ch], _mm256_and_si256(_mm256_min_epi32(_mm256_max_epi32(d[ch], low), high), mask));
        Finish(pc, entry, result);
    }

    // Corrects eight pixels (pc, one register a channel) against their
    // means mc, rescaled to the pixels' brightness first with `rescale`
    // (Rescale and Apply), into out[ch][i .. i + 7], each within 16 bits.
    LV_TARGET_AVX2 inline void CorrectEight(const __m256i (&pc)[3], __m256i (&mc)[3], bool rescale,
                                            int32_t* const (&out)[3], unsigned int i) const
    {
        if (rescale)
            rescaling.Rescale(pc, mc);
        __m256i result[3];
        CorrectRescaled(pc, mc, result);
        for (int ch = 0; ch < 3; ++ch)
            _mm256_store_si256(reinterpret_cast<__m256i*>(out[ch] + i),
                               _mm256_min_epi32(_mm256_max_epi32(result[ch], _mm256_set1_epi32(-32768)),
                                                _mm256_set1_epi32(32767)));
    }
};

// Corrects the first cols − cols mod 8 pixels of `row` piece by piece in
// 32-bit lanes: means(x0, n, m) fills m[0..2][0 .. n − 1] with the means of
// pixels x0 .. x0 + n − 1 (what the scalar form hands to Rescale, or to
// Apply without `rescale`). Returns the count of pixels corrected; the rest
// is the scalar form's. Gives exactly what the scalar form gives.
template <class Means>
LV_TARGET_AVX2 inline unsigned int CorrectLanes(FPixelClass48SRGB* row, unsigned int cols,
                                                const Correction& correction, bool rescale, const Means& means)
{
    alignas(32) int32_t lanes[9][kBigChunk];
    int32_t* const p[3] = {lanes[0], lanes[1], lanes[2]};
    int32_t* const m[3] = {lanes[3], lanes[4], lanes[5]};
    int32_t* const out[3] = {lanes[6], lanes[7], lanes[8]};
    const CorrectionLanes k(correction);
    const unsigned int whole = cols & ~7u;
    for (unsigned int x0 = 0; x0 < whole; x0 += kBigChunk)
    {
        const unsigned int n = std::min(kBigChunk, whole - x0);
        Lanes::Split(row + x0, int(n), p[0], p[1], p[2]);
        means(x0, n, m);
        for (unsigned int i = 0; i < n; i += 8)
        {
            __m256i pc[3], mc[3];
            for (int ch = 0; ch < 3; ++ch)
            {
                pc[ch] = _mm256_load_si256(reinterpret_cast<const __m256i*>(p[ch] + i));
                mc[ch] = _mm256_load_si256(reinterpret_cast<const __m256i*>(m[ch] + i));
            }
            k.CorrectEight(pc, mc, rescale, out, i);
        }
        Lanes::JoinNarrow(row + x0, int(n), out[0], out[1], out[2]);
    }
    return whole;
}

// m[i] = (m[i] + times × add[i]) >> shift for i < n (a multiple of 8);
// without `add`, m[i] >> shift.
LV_TARGET_AVX2 inline void CombineLanes(int32_t* m, const int32_t* add, int times, int shift, unsigned int n)
{
    for (unsigned int i = 0; i < n; i += 8)
    {
        auto* lane = reinterpret_cast<__m256i*>(m + i);
        __m256i v = _mm256_load_si256(lane);
        if (add != nullptr)
        {
            const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(add + i));
            v = _mm256_add_epi32(v, times == 2 ? _mm256_add_epi32(a, a) : a);
        }
        _mm256_store_si256(lane, _mm256_srai_epi32(v, shift));
    }
}

// The wide mean's means: the running mean holds 16-pixel sums, >> 4 gives
// a mean per pixel.
struct BigMeans
{
    const FPixelClass48SRGB* mean;
    LV_TARGET_AVX2 void operator()(unsigned int x0, unsigned int n, int32_t* const (&m)[3]) const
    {
        Lanes::Split(mean + x0, int(n), m[0], m[1], m[2]);
        for (int ch = 0; ch < 3; ++ch)
            CombineLanes(m[ch], nullptr, 1, 4, n);
    }
};

LV_TARGET_AVX2 void CorrectBigLanes(FPixelClass48SRGB* row, const FPixelClass48SRGB* mean, unsigned int cols,
                                    const Correction& correction)
{
    const unsigned int done = CorrectLanes(row, cols, correction, true, BigMeans{mean});
    if (done < cols)
        CorrectBigPixels(row + done, mean + done, cols - done, correction);
}

// The means of the row blurs from their rings of filtered rows: the sum of
// the five rows for the 5 x 5 blur, (s0 + 2 s1 + s2) >> 2 for the 3 x 3 one.
struct RingMeans
{
    FPixelClass48SRGB* const* ring;
    bool small;
    LV_TARGET_AVX2 void operator()(unsigned int x0, unsigned int n, int32_t* const (&m)[3]) const
    {
        alignas(32) int32_t slot[3][kBigChunk];
        const unsigned int slots = small ? kChromaBlurSmallRing : kChromaBlurRing;
        Lanes::Split(ring[0] + x0, int(n), m[0], m[1], m[2]);
        for (unsigned int r = 1; r < slots; ++r)
        {
            Lanes::Split(ring[r] + x0, int(n), slot[0], slot[1], slot[2]);
            // The 3 x 3 blur weighs its middle row twice and divides by 4
            // with its last.
            const int times = small && r == 1 ? 2 : 1;
            const int shift = small && r == 2 ? 2 : 0;
            for (int ch = 0; ch < 3; ++ch)
                CombineLanes(m[ch], slot[ch], times, shift, n);
        }
    }
};

LV_TARGET_AVX2 unsigned int CorrectRowLanes(FPixelClass48SRGB* row, FPixelClass48SRGB* const* ring,
                                            unsigned int cols, const Correction& correction)
{
    return CorrectLanes(row, cols, correction, true, RingMeans{ring, false});
}

LV_TARGET_AVX2 unsigned int CorrectSmallLanes(FPixelClass48SRGB* row, FPixelClass48SRGB* const* ring,
                                              unsigned int cols, const Correction& correction)
{
    return CorrectLanes(row, cols, correction, false, RingMeans{ring, true});
}
#endif

// Corrects a row against the running mean.
void CorrectBigRow(FPixelClass48SRGB* row, const FPixelClass48SRGB* mean, unsigned int cols,
                   const Correction& correction)
{
#if LV_PIXEL_AVX2
    if (UseAvx2Kernels())
    {
        CorrectBigLanes(row, mean, cols, correction);
        return;
    }
#endif
    CorrectBigPixels(row, mean, cols, correction);
}
} // namespace ChromaBlurWork

void ChromaBlurRowBig(FPixelClass48SRGB* row, int y, double horizontalRadius, double verticalRadius, FColorFloat,
                      unsigned int regulariser, FPixelClass48SRGB* grid, FPixelClass48SRGB* work,
                      unsigned int cols, const FCLUT* table, unsigned short shift)
{
    using namespace ChromaBlurWork;
    CheckBig(horizontalRadius, verticalRadius, y, grid, work);
    if (row == nullptr)
        throw FExceptionPixelProc2("ChromaBlurRowBig: no row.");
    Correction correction("ChromaBlurRowBig", table, shift);
    correction.SetRegulariser(regulariser, 1, 1);
    if (cols == 0)
        return;
    AdvanceBigMean(y, BigCoefficients(horizontalRadius, verticalRadius), grid, work, cols);
    CorrectBigRow(row, work, cols, correction);
}

// --- whole-image passes on row bands --------------------------------------------------

namespace ChromaBlurWork
{
// The rows of a band and copies of the uncorrected rows next to it that
// the band reads (the neighbouring bands correct them meanwhile).
struct PassBand
{
    unsigned int first = 0;
    unsigned int last = 0;
    FPixelClass48SRGB* above = nullptr; // rows first − reach .. first − 1, clamped to the image
    FPixelClass48SRGB* below = nullptr; // rows last + 1 .. last + reach, clamped
};

struct Pass
{
    FPixmapTemplate<FPixelClass48SRGB>* image;
    unsigned int cols;
    int rows;
    int reach; // rows above and below a destination row that its mean reads
    std::vector<PassBand> bands;
    // Every band's copies, `reach` rows above and `reach` below it, band
    // after band: in image memory, so that a later pass over a large image
    // takes a block that an earlier one freed instead of faulting in fresh
    // pages for the copies of its many bands.
    FWorkBuffer<FPixelClass48SRGB> copies;
    const FCLUT* table;
    unsigned int regulariser;
    unsigned short shift;

    Pass(FPixmapTemplate<FPixelClass48SRGB>* pixmap, int neighbourRows, unsigned int threads)
        : image(pixmap), cols(static_cast<unsigned int>(pixmap->GetCols())), rows(pixmap->GetRows()),
          reach(neighbourRows), table(nullptr), regulariser(0), shift(0)
    {
        const unsigned int count = CountThreadedPixBands(static_cast<unsigned int>(rows), threads);
        bands.resize(count);
        const std::size_t rowsPerBand = 2 * std::size_t(reach);
        copies = FWorkBuffer<FPixelClass48SRGB>(std::size_t(count) * rowsPerBand * cols);
        for (unsigned int i = 0; i < count; ++i)
        {
            GetThreadedPixBandRows(static_cast<unsigned int>(rows), threads, i, bands[i].first, bands[i].last);
            bands[i].above = copies.data() + std::size_t(i) * rowsPerBand * cols;
            bands[i].below = bands[i].above + std::size_t(reach) * cols;
        }
        // Every copy is made before any band corrects a row; each band's on
        // a band of its own (the copies of fine bands are many).
        DoThreadedPix(&CopyNeighbours, this, nullptr, count, nullptr, count);
    }

    // The copies of the rows next to bands first .. last.
    static void CopyNeighbours(FThreadedPixBand* range)
    {
        Pass& pass = *static_cast<Pass*>(range->m_pArg1);
        const std::size_t cols = pass.cols;
        for (unsigned int i = range->m_uiFirstRow; i <= range->m_uiLastRow; ++i)
        {
            const PassBand& band = pass.bands[i];
            for (int k = 0; k < pass.reach; ++k)
            {
                std::memcpy(static_cast<void*>(band.above + std::size_t(k) * cols),
                            pass.Row(int(band.first) - pass.reach + k), sizeof(FPixelClass48SRGB) * cols);
                std::memcpy(static_cast<void*>(band.below + std::size_t(k) * cols),
                            pass.Row(int(band.last) + 1 + k), sizeof(FPixelClass48SRGB) * cols);
            }
        }
    }

    // Image row s, clamped to the image.
    FPixelClass48SRGB* Row(int s) const { return image->GetPixelRow(std::clamp(s, 0, rows - 1)); }

    const PassBand& BandOf(const FThreadedPixBand* band) const
    {
        for (const PassBand& b : bands)
            if (b.first == band->m_uiFirstRow)
                return b;
        throw FExceptionPixelProc2("ChromaBlur: a band that the pass did not make.");
    }

    // The uncorrected source row s for a band: its own rows from the image,
    // the others from the copies.
    const FPixelClass48SRGB* Source(const PassBand& band, int s) const
    {
        if (s < int(band.first))
            return band.above + std::size_t(s - (int(band.first) - reach)) * cols;
        if (s > int(band.last))
            return band.below + std::size_t(s - int(band.last) - 1) * cols;
        return Row(s);
    }
};

// Runs one ring pass (slots = 2 × reach + 1) over the band's rows: the ring
// is filled with the filtered rows first − reach .. first + reach − 1 (with
// no row to correct), then each further source row corrects the row reach
// rows above it. The rows above the top and below the bottom are the top and
// bottom rows, as in a pass over the whole image.
template <void (*RowFunction)(const FPixelClass48SRGB*, FPixelClass48SRGB*, FColorFloat, unsigned int,
                              FPixelClass48SRGB**, unsigned int, const FCLUT*, unsigned short)>
void DoRingBand(FThreadedPixBand* threadBand)
{
    const Pass& pass = *static_cast<const Pass*>(threadBand->m_pArg1);
    const PassBand& band = pass.BandOf(threadBand);
    const unsigned int slots = 2 * unsigned(pass.reach) + 1;
    std::vector<FPixelClass48SRGB> buffer(std::size_t(slots) * pass.cols, FPixelClass48SRGB{0, 0, 0});
    FPixelClass48SRGB* ring[kChromaBlurRing];
    for (unsigned int i = 0; i < slots; ++i)
        ring[i] = buffer.data() + std::size_t(i) * pass.cols;
    for (int s = int(band.first) - pass.reach; s <= int(band.last) + pass.reach; ++s)
    {
        const int d = s - pass.reach;
        RowFunction(pass.Source(band, s), d >= int(band.first) ? pass.Row(d) : nullptr, FColorFloat{},
                    pass.regulariser, ring, pass.cols, pass.table, pass.shift);
    }
}

// The wide mean on column bands: the running mean of a column depends only
// on the smoothed grid rows above it, so with every smoothed grid row made
// first, each band of columns runs down the whole image on its own.
struct BigPass
{
    FPixmapTemplate<FPixelClass48SRGB>* image;
    unsigned int cols;
    const FPixelClass48SRGB* grid;
    FPixelClass48SRGB* smoothedRows; // one per group of 4 rows
    BigCoefficients k;
    const Correction* correction;
};

// "Rows" of the band: grid rows.
void DoSmoothGridRows(FThreadedPixBand* band)
{
    const BigPass& pass = *static_cast<const BigPass*>(band->m_pArg1);
    const unsigned int gridCols = ChromaBlurGridCells(pass.cols);
    for (unsigned int g = band->m_uiFirstRow; g <= band->m_uiLastRow; ++g)
        SmoothGridRow(pass.grid + std::size_t(g) * gridCols, pass.smoothedRows + std::size_t(g) * pass.cols,
                      pass.cols, pass.k);
}

// "Rows" of the band: image columns.
void DoBigColumns(FThreadedPixBand* band)
{
    const BigPass& pass = *static_cast<const BigPass*>(band->m_pArg1);
    const unsigned int x0 = band->m_uiFirstRow;
    const unsigned int count = band->m_uiLastRow - x0 + 1;
    std::vector<FPixelClass48SRGB> mean(count);
    PrimeRunningMean(mean.data(), pass.smoothedRows + x0, count, pass.k);
    for (int y = 0; y < pass.image->GetRows(); ++y)
    {
        StepRunningMean(mean.data(), pass.smoothedRows + std::size_t(y / 4) * pass.cols + x0, count, pass.k);
        CorrectBigRow(pass.image->GetPixelRow(y) + x0, mean.data(), count, *pass.correction);
    }
}

#if LV_PIXEL_AVX2
// Writes eight corrected pixels at column x of a row of `cols` pixels (the
// lanes past its end are left out).
LV_TARGET_AVX2 inline void JoinCorrected(FPixelClass48SRGB* row, unsigned int x, unsigned int cols,
                                         const __m256i (&result)[3])
{
    if (x + 8 <= cols)
    {
        Lanes::JoinEightSaturated(row + x, result);
        return;
    }
    FPixelClass48SRGB eight[8];
    Lanes::JoinEightSaturated(eight, result);
    std::copy(eight, eight + (cols - x), row + x);
}

// Pixels x0 .. x0 + count − 1 of a row (count <= 8) into eight lanes per
// channel, the lanes past count holding copies of the last pixel: nothing
// past the run is read.
LV_TARGET_AVX2 inline void SplitPartial(const FPixelClass48SRGB* row, unsigned int count, __m256i (&channels)[3])
{
    if (count == 8)
    {
        Lanes::SplitEight(row, channels);
        return;
    }
    FPixelClass48SRGB eight[8];
    std::copy(row, row + count, eight);
    std::fill(eight + count, eight + 8, row[count - 1]);
    Lanes::SplitEight(eight, channels);
}

// A strip's (or a column band's) piece of the next row, which lies a whole
// row further on, where the processor does not look ahead by itself: asked
// for while this row is worked on, a line for each eight of its columns, it
// arrives meanwhile. Asked for all at once, its lines filled the
// processor's queue of misses and held up the row's first columns.
struct RowAhead
{
    const char* begin = nullptr; // null: no row follows
    std::size_t bytes = 0;

    // The line of columns x .. x + 7 (48 bytes: every line is asked for).
    LV_TARGET_AVX2 inline __attribute__((always_inline)) void Ask(std::size_t x) const
    {
        if (begin != nullptr && x * sizeof(FPixelClass48SRGB) < bytes)
            _mm_prefetch(begin + x * sizeof(FPixelClass48SRGB), _MM_HINT_T0);
    }
    // The piece's last line, which the last eight may end before.
    LV_TARGET_AVX2 inline void Finish() const
    {
        if (begin != nullptr)
            _mm_prefetch(begin + bytes - 1, _MM_HINT_T0);
    }
};

// Writes sixteen corrected pixels (16-bit lanes, one register a channel)
// at column x of a row of `cols` pixels, leaving out the lanes past its end.
LV_TARGET_AVX2 inline void JoinCorrectedShort(FPixelClass48SRGB* row, unsigned int x, unsigned int cols,
                                              const __m256i (&result)[3])
{
    FPixelClass48SRGB sixteen[16];
    FPixelClass48SRGB* out = x + 16 <= cols ? row + x : sixteen;
    __m256i shuffled[3];
    for (int ch = 0; ch < 3; ++ch)
    {
        const __m128i mask = Lanes::PixelShuffleMask(Lanes::kPixelShuffles.join[ch]);
        shuffled[ch] = _mm256_shuffle_epi8(result[ch], _mm256_set_m128i(mask, mask));
    }
    Lanes::JoinEightShuffled(out, _mm256_castsi256_si128(shuffled[0]), _mm256_castsi256_si128(shuffled[1]),
                             _mm256_castsi256_si128(shuffled[2]));
    Lanes::JoinEightShuffled(out + 8, _mm256_extracti128_si256(shuffled[0], 1),
                             _mm256_extracti128_si256(shuffled[1], 1), _mm256_extracti128_si256(shuffled[2], 1));
    if (out == sixteen)
        std::copy(sixteen, sixteen + (cols - x), row + x);
}

// A register of lanes (16 or 32 bits each) of a plane.
template <class Lane>
LV_TARGET_AVX2 inline __m256i Load(const Lane* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
template <class Lane>
LV_TARGET_AVX2 inline void Store(Lane* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Lanes 8 · half .. 8 · half + 7 of sixteen 16-bit lanes, sign-extended to
// 32 bits.
LV_TARGET_AVX2 inline __m256i WidenHalf(__m256i v, unsigned int half)
{
    return _mm256_cvtepi16_epi32(half == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1));
}

// The pixels x .. x + count − 1 of a row (count <= 16) as sixteen 16-bit
// lanes per channel, the lanes past count holding copies of the last
// pixel: nothing past the run is read.
LV_TARGET_AVX2 inline void SplitPartialShort(const FPixelClass48SRGB* row, unsigned int count, __m256i (&channels)[3])
{
    if (count == 16)
    {
        Lanes::SplitSixteenShort(row, channels);
        return;
    }
    FPixelClass48SRGB sixteen[16];
    std::copy(row, row + count, sixteen);
    std::fill(sixteen + count, sixteen + 16, row[count - 1]);
    Lanes::SplitSixteenShort(sixteen, channels);
}

// The 32-bit lanes of sixteen 16-bit values, in the order of the 16-bit
// unpacks: lanes 0 .. 3 and 8 .. 11 in `low`, 4 .. 7 and 12 .. 15 in `high`
// (a 32-bit pack of the two puts them back in order).
LV_TARGET_AVX2 inline void WidenUnpacked(__m256i v, __m256i& low, __m256i& high)
{
    low = _mm256_srai_epi32(_mm256_unpacklo_epi16(v, v), 16);
    high = _mm256_srai_epi32(_mm256_unpackhi_epi16(v, v), 16);
}

// The wide mean's column band in 16-bit lanes, sixteen columns at a time:
// the running mean, its smoothed grid rows and the pixels of a row all
// hold 16-bit values, and so, where the factors of the means' rescaling
// lie below 2^19, do the rescaled means (at most 2048 · 8 + 1024 in
// magnitude). Each lane computes what StepRunningMean and the vector form
// of CorrectBigRow compute for its pixel, so the band's pixels are the
// same. "Rows" of the band: groups of sixteen columns, so that only the
// image's last group may hold fewer pixels than its lanes.
//
// A row takes two loops, as FilterAndCorrect5 does: the running mean's
// step, the pixels' lanes and the factors of the means' rescaling first,
// then the corrections.
//
// - The step (a2 · h + b2 · v) >> 8 takes the pairs (h, v) of the 16-bit
//   unpacks and one multiply-add of each pair with (a2, b2), exact in 32
//   bits for coefficients within 16 bits; the 32-bit pack saturates as
//   StepRunningMean does.
// - The factor f of a pixel (a division in 32 bits, Estimated and
//   PutRight) comes from L and T in the unpacks' order; the pixels' sums
//   need 32 bits, the means' (16-pixel sums >> 4, within ±2048) do not.
// - Where every factor of the sixteen lies below 2^19 (the common case of
//   Rescale with small means), f = fh · 2^16 + fl with fh = (f + 2^15) >> 16
//   (at most 8) and fl its low 16 bits read with their sign (−2^15 .. 2^15
//   − 1), and (m · f + 2^15) >> 16 = m · fh + ((m · fl + 2^15) >> 16): the
//   high half of m · fl, plus one where the top bit of its low half is set.
//   Every product and sum lies within 16 bits.
// - The corrections then take CorrectSmallShort where every difference is
//   small; any other sixteen is widened and corrected eight lanes at a
//   time, and a sixteen whose factors are not all small is rescaled by
//   Rescale in 32 bits.
LV_TARGET_AVX2 void DoBigColumnsLanes(FThreadedPixBand* band)
{
    const BigPass& pass = *static_cast<const BigPass*>(band->m_pArg1);
    const unsigned int x0 = 16 * band->m_uiFirstRow;
    const unsigned int count = std::min(16 * (band->m_uiLastRow + 1), pass.cols) - x0;
    const std::size_t width = (count + 15) & ~15u;
    // Planes of `width` lanes: the smoothed grid row, the running mean and
    // the row's pixels, three each, then the factors' two halves.
    FWorkBuffer<int16_t> lanes(11 * width);
    int16_t* const smoothed = lanes.data();
    int16_t* const mean = smoothed + 3 * width;
    int16_t* const pixels = mean + 3 * width;
    int16_t* const factorHigh = pixels + 3 * width;
    int16_t* const factorLow = factorHigh + width;
    // Whether the sixteen's factors all lie below 2^19.
    FWorkBuffer<uint8_t> small(width / 16);
    const CorrectionLanes k(*pass.correction);
    const ChromaBlurRescale::Lanes& rescaling = k.rescaling;
    const bool narrow = rescaling.Narrow();
    // (a2, b2) in every pair of 16-bit lanes.
    const __m256i coefficients =
        _mm256_set1_epi32(int32_t(uint32_t(uint16_t(pass.k.a2)) | (uint32_t(uint16_t(pass.k.b2)) << 16)));
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i lowHalf = _mm256_set1_epi32(0xFFFF);
    const __m256i half = _mm256_set1_epi32(32768);
    const int rows = pass.image->GetRows();
    for (int y = 0; y < rows; ++y)
    {
        if (y % 4 == 0)
        {
            // The group's smoothed grid row, its lanes past the band copies
            // of its last column; the next group's piece is asked for now.
            const FPixelClass48SRGB* h = pass.smoothedRows + std::size_t(y / 4) * pass.cols + x0;
            RowAhead ahead;
            if (y + 4 < rows)
                ahead = RowAhead{reinterpret_cast<const char*>(h + pass.cols), count * sizeof(FPixelClass48SRGB)};
            for (std::size_t x = 0; x < width; x += 16)
            {
                ahead.Ask(x);
                ahead.Ask(x + 8);
                __m256i c[3];
                SplitPartialShort(h + x, std::min<unsigned int>(16, count - unsigned(x)), c);
                for (std::size_t ch = 0; ch < 3; ++ch)
                {
                    Store(smoothed + ch * width + x, c[ch]);
                    if (y == 0)
                    {
                        // The mean starts where a repeated first row settles.
                        const __m256i settledLow = SettledStateLanes(pass.k.a2, pass.k.b2, WidenHalf(c[ch], 0), true);
                        const __m256i settledHigh = SettledStateLanes(pass.k.a2, pass.k.b2, WidenHalf(c[ch], 1), true);
                        Store(mean + ch * width + x,
                              _mm256_permute4x64_epi64(_mm256_packs_epi32(settledLow, settledHigh), 0xD8));
                    }
                }
            }
            ahead.Finish();
        }
        FPixelClass48SRGB* row = pass.image->GetPixelRow(y) + x0;
        // The band's piece of the next row, which starts a new page of the
        // image for every row, asked for as this row is corrected.
        RowAhead ahead;
        if (y + 1 < rows)
            ahead = RowAhead{reinterpret_cast<const char*>(pass.image->GetPixelRow(y + 1) + x0),
                             count * sizeof(FPixelClass48SRGB)};
        for (std::size_t x = 0; x < width; x += 16)
        {
            ahead.Ask(x);
            ahead.Ask(x + 8);
            __m256i mc[3];
            for (std::size_t ch = 0; ch < 3; ++ch)
            {
                const __m256i h = Load(smoothed + ch * width + x);
                int16_t* const at = mean + ch * width + x;
                const __m256i v = Load(at);
                const __m256i low = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(h, v), coefficients), 8);
                const __m256i high = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(h, v), coefficients), 8);
                const __m256i next = _mm256_packs_epi32(low, high);
                Store(at, next);
                // 16-pixel sums: >> 4 gives a mean per pixel.
                mc[ch] = _mm256_srai_epi16(next, 4);
            }
            __m256i pc[3];
            SplitPartialShort(row + x, std::min<unsigned int>(16, count - unsigned(x)), pc);
            for (std::size_t ch = 0; ch < 3; ++ch)
                Store(pixels + ch * width + x, pc[ch]);
            if (!narrow)
            {
                small[x / 16] = 0;
                continue;
            }
            // L and T in 32 bits: the pixels' sum from a multiply-add of the
            // (red, green) pairs and blue widened, the means' sum (within
            // 3 · 2048) in 16 bits.
            const __m256i redGreenLow = _mm256_madd_epi16(_mm256_unpacklo_epi16(pc[0], pc[1]), ones);
            const __m256i redGreenHigh = _mm256_madd_epi16(_mm256_unpackhi_epi16(pc[0], pc[1]), ones);
            __m256i blueLow, blueHigh, meanLow, meanHigh;
            WidenUnpacked(pc[2], blueLow, blueHigh);
            WidenUnpacked(_mm256_add_epi16(_mm256_add_epi16(mc[0], mc[1]), mc[2]), meanLow, meanHigh);
            const auto lowEstimate = rescaling.Estimated(_mm256_add_epi32(redGreenLow, blueLow), meanLow);
            const auto highEstimate = rescaling.Estimated(_mm256_add_epi32(redGreenHigh, blueHigh), meanHigh);
            const __m256i fLow = ChromaBlurRescale::Lanes::PutRight(lowEstimate.q0, lowEstimate.l, lowEstimate.t);
            const __m256i fHigh = ChromaBlurRescale::Lanes::PutRight(highEstimate.q0, highEstimate.l, highEstimate.t);
            // The factor is never above q0, which is at least 0 where
            // neither L < 0 nor T <= K.
            const __m256i outside = _mm256_or_si256(
                _mm256_or_si256(_mm256_srli_epi32(lowEstimate.q0, 19), lowEstimate.darkOrBelowK),
                _mm256_or_si256(_mm256_srli_epi32(highEstimate.q0, 19), highEstimate.darkOrBelowK));
            small[x / 16] = _mm256_testz_si256(outside, outside) ? 1 : 0;
            Store(factorLow + x, _mm256_packus_epi32(_mm256_and_si256(fLow, lowHalf), _mm256_and_si256(fHigh, lowHalf)));
            Store(factorHigh + x, _mm256_packs_epi32(_mm256_srli_epi32(_mm256_add_epi32(fLow, half), 16),
                                                     _mm256_srli_epi32(_mm256_add_epi32(fHigh, half), 16)));
        }
        ahead.Finish();
        for (std::size_t x = 0; x < width; x += 16)
        {
            __m256i pc[3], mc[3];
            for (std::size_t ch = 0; ch < 3; ++ch)
            {
                pc[ch] = Load(pixels + ch * width + x);
                mc[ch] = _mm256_srai_epi16(Load(mean + ch * width + x), 4);
            }
            const bool smallFactors = small[x / 16] != 0;
            __m256i result[3];
            if (smallFactors)
            {
                const __m256i fh = Load(factorHigh + x);
                const __m256i fl = Load(factorLow + x);
                for (int ch = 0; ch < 3; ++ch)
                {
                    const __m256i rounded = _mm256_add_epi16(_mm256_mulhi_epi16(mc[ch], fl),
                                                             _mm256_srli_epi16(_mm256_mullo_epi16(mc[ch], fl), 15));
                    mc[ch] = _mm256_add_epi16(_mm256_mullo_epi16(mc[ch], fh), rounded);
                }
                if (k.CorrectSmallShort(pc, mc, result))
                {
                    JoinCorrectedShort(row, unsigned(x), count, result);
                    continue;
                }
            }
            for (unsigned int part = 0; part < 2 && unsigned(x) + 8 * part < count; ++part)
            {
                __m256i pc8[3], mc8[3];
                for (int ch = 0; ch < 3; ++ch)
                {
                    pc8[ch] = WidenHalf(pc[ch], part);
                    mc8[ch] = WidenHalf(mc[ch], part);
                }
                if (!smallFactors)
                    rescaling.Rescale<true>(pc8, mc8);
                k.CorrectRescaled(pc8, mc8, result);
                JoinCorrected(row, unsigned(x) + 8 * part, count, result);
            }
        }
    }
}

// The horizontal smoothing of the grid rows eight at a time: lane i of a
// register holds grid row 8g + i (the lanes past the grid's last row repeat
// it), and both recursions of SmoothGridRow run down the columns with one
// step for eight rows. The cells are turned into that form by 8 x 8
// transposes, and so are the smoothed rows back into pixels. Every lane
// computes what SmoothGridRow computes for its row, in the same order of
// writes, so the smoothed rows are the same. SmoothGridRow limits what it
// stores to 16 bits, which changes nothing: with a1 + b1 = 256 each step
// (a1·g + b1·v) >> 8 stays within the range of the 16-bit cells and state
// it starts from, and the lanes leave the limiting out.
class GridRowLanes
{
public:
    LV_TARGET_AVX2 GridRowLanes(const BigPass& pass)
        : m_Pass(pass), m_uiGridCols(ChromaBlurGridCells(pass.cols)),
          m_uiGridRows(ChromaBlurGridCells(static_cast<unsigned int>(pass.image->GetRows()))),
          m_Cells(3 * 8 * std::size_t(m_uiGridCols)), m_Smoothed(3 * 8 * std::size_t(pass.cols))
    {
    }

    // Smooths grid rows 8 · group .. 8 · group + 7 (those of the grid) into
    // the pass's smoothed rows.
    LV_TARGET_AVX2 void Run(unsigned int group)
    {
        const unsigned int first = 8 * group;
        const unsigned int count = std::min(8u, m_uiGridRows - first);
        LoadCells(first, count);
        const unsigned int cols = m_Pass.cols;
        const unsigned int last = cols - 1;
        const __m256i a = _mm256_set1_epi32(m_Pass.k.a1);
        const __m256i b = _mm256_set1_epi32(m_Pass.k.b1);
        // Right to left over the cells, each spread over its four columns,
        // from the state a repeated last cell settles on.
        __m256i v[3];
        for (int ch = 0; ch < 3; ++ch)
            v[ch] = Settled(Load(Cell(m_uiGridCols - 1, ch)));
        for (unsigned int bx = m_uiGridCols; bx-- > 0;)
        {
            __m256i ag[3];
            for (int ch = 0; ch < 3; ++ch)
                ag[ch] = _mm256_mullo_epi32(a, Load(Cell(bx, ch)));
            for (int j = 3; j >= 0; --j)
            {
                const unsigned int x = std::min(4 * bx + unsigned(j), last);
                for (int ch = 0; ch < 3; ++ch)
                {
                    v[ch] = _mm256_srai_epi32(_mm256_add_epi32(ag[ch], _mm256_mullo_epi32(b, v[ch])), 8);
                    Store(Column(x, ch), v[ch]);
                }
            }
        }
        // Left to right over the columns, from the state a repeated first
        // column settles on.
        for (int ch = 0; ch < 3; ++ch)
            v[ch] = Settled(Load(Column(0, ch)));
        for (unsigned int x = 0; x < cols; ++x)
            for (int ch = 0; ch < 3; ++ch)
            {
                int32_t* at = Column(x, ch);
                v[ch] = _mm256_srai_epi32(
                    _mm256_add_epi32(_mm256_mullo_epi32(a, Load(at)), _mm256_mullo_epi32(b, v[ch])), 8);
                Store(at, v[ch]);
            }
        StoreRows(first, count);
    }

private:
    int32_t* Cell(unsigned int bx, int ch) { return m_Cells.data() + (3 * std::size_t(bx) + std::size_t(ch)) * 8; }
    int32_t* Column(unsigned int x, int ch)
    {
        return m_Smoothed.data() + (3 * std::size_t(x) + std::size_t(ch)) * 8;
    }

    // SettledState of each lane, without saturation.
    LV_TARGET_AVX2 __m256i Settled(__m256i x) const
    {
        return SettledStateLanes(m_Pass.k.a1, m_Pass.k.b1, x, false);
    }

    // The cells of grid rows first .. first + count − 1 into lanes.
    LV_TARGET_AVX2 void LoadCells(unsigned int first, unsigned int count)
    {
        for (unsigned int bx = 0; bx < m_uiGridCols; bx += 8)
        {
            const unsigned int n = std::min(8u, m_uiGridCols - bx);
            __m256 block[3][8];
            for (unsigned int i = 0; i < 8; ++i)
            {
                const unsigned int row = first + std::min(i, count - 1);
                __m256i c[3];
                SplitPartial(m_Pass.grid + std::size_t(row) * m_uiGridCols + bx, n, c);
                for (int ch = 0; ch < 3; ++ch)
                    block[ch][i] = _mm256_castsi256_ps(c[ch]);
            }
            for (int ch = 0; ch < 3; ++ch)
            {
                Lanes::Transpose8(block[ch]);
                for (unsigned int j = 0; j < n; ++j)
                    Store(Cell(bx + j, ch), _mm256_castps_si256(block[ch][j]));
            }
        }
    }

    // The smoothed columns back into the pixels of the rows.
    LV_TARGET_AVX2 void StoreRows(unsigned int first, unsigned int count)
    {
        const unsigned int cols = m_Pass.cols;
        for (unsigned int x = 0; x < cols; x += 8)
        {
            const unsigned int n = std::min(8u, cols - x);
            __m256 block[3][8];
            for (int ch = 0; ch < 3; ++ch)
            {
                for (unsigned int j = 0; j < 8; ++j)
                    block[ch][j] = _mm256_castsi256_ps(Load(Column(x + std::min(j, n - 1), ch)));
                Lanes::Transpose8(block[ch]);
            }
            for (unsigned int i = 0; i < count; ++i)
            {
                const __m256i c[3] = {_mm256_castps_si256(block[0][i]), _mm256_castps_si256(block[1][i]),
                                      _mm256_castps_si256(block[2][i])};
                JoinCorrected(m_Pass.smoothedRows + std::size_t(first + i) * cols, x, cols, c);
            }
        }
    }

    const BigPass& m_Pass;
    unsigned int m_uiGridCols;
    unsigned int m_uiGridRows;
    FWorkBuffer<int32_t> m_Cells;    // per cell and channel, eight rows
    FWorkBuffer<int32_t> m_Smoothed; // per column and channel, eight rows
};

// "Rows" of the band: groups of eight grid rows.
LV_TARGET_AVX2 void DoSmoothGridRowsLanes(FThreadedPixBand* band)
{
    GridRowLanes lanes(*static_cast<const BigPass*>(band->m_pArg1));
    for (unsigned int group = band->m_uiFirstRow; group <= band->m_uiLastRow; ++group)
        lanes.Run(group);
}

// Columns of a strip of the ring passes in lanes: a band runs down its rows
// once for each strip, so that its ring (nine planes of a strip's width for
// the 5 x 5 blur) stays in the processor's nearer caches instead of
// spanning whole rows.
constexpr unsigned int kRingStrip = 512;

// The ring passes in 32-bit lanes. DoRingBand hands each source row to the
// row function, whose vector form splits the ring's rows into lanes again
// for every row it corrects (five times each for the 5 x 5 blur). Here each
// source row is split once: filtered in that form into a ring of filtered
// rows (the 5 x 5 blur also keeps the ring's sums, moved on row by row),
// and kept until the row `reach` rows below it is filtered, when it is
// corrected against the ring's mean lane by lane and joined back into the
// image. Every lane computes what the row functions compute for its
// pixel, so the image is the one DoRingBand makes.
//
// Every row of the ring (a slot) holds three planes, one per channel, a
// fixed kStride lanes apart: the loops reach a channel through one pointer
// to the slot and a constant offset. The 5 x 5 blur's lanes hold 32 bits
// (Lane int32_t: its sums and rescaled means need them), the 3 x 3 blur's
// 16 (int16_t: every value it computes before the correction's table
// entries lies within 16 bits), sixteen to a register.
template <class Lane>
class LaneRingOf
{
public:
    using LaneType = Lane;
    // Lanes a register holds.
    static constexpr unsigned int kLanes = 32 / sizeof(Lane);
    // Lanes before column 0 and after the row's last whole register, which
    // the horizontal filters read: copies of the first and last pixel.
    static constexpr unsigned int kMargin = kLanes;
    // Lanes from one channel's plane to the next.
    static constexpr unsigned int kStride = kMargin + kRingStrip + kMargin;

    // With `sums`, one more slot: the running sums of the filtered slots
    // (FilterAndCorrect5). A pass writes every slot before it reads it.
    LaneRingOf(unsigned int sourceSlots, unsigned int filteredSlots, bool sums)
        : m_uiSourceSlots(sourceSlots), m_uiFilteredSlots(filteredSlots),
          m_Buffer(std::size_t(sourceSlots + filteredSlots + (sums ? 1 : 0)) * 3 * kStride)
    {
    }

    unsigned int Width() const { return m_uiWidth; }

    // Starts a strip of `cols` columns (at most kRingStrip).
    void Start(unsigned int cols) { m_uiWidth = (cols + kLanes - 1) & ~(kLanes - 1); }

    // Source slot `slot` at column 0 of its first channel, and filtered slot.
    Lane* Source(unsigned int slot) { return Slot(slot); }
    Lane* Filtered(unsigned int slot) { return Slot(m_uiSourceSlots + slot); }
    // The sum of every filtered slot.
    Lane* Sums() { return Slot(m_uiSourceSlots + m_uiFilteredSlots); }

    // Splits the strip's columns x0 .. x0 + Width() − 1 of `row`, an image
    // row of `rowCols` pixels, into source slot `slot`, and into the right
    // margin the row's columns next to them. The left margin takes, after
    // the first strip, the kMargin lanes per channel at `left` (the strip
    // before has corrected the image's columns there meanwhile: it kept
    // them as it split them); in the first strip, copies of the row's first
    // pixel; past the row's end, copies of its last. `keep`, when not null,
    // receives the strip's last kMargin lanes per channel for the next strip.
    LV_TARGET_AVX2 void Split(const FPixelClass48SRGB* row, unsigned int x0, unsigned int rowCols, unsigned int slot,
                              const Lane* left, Lane* keep)
    {
        Lane* const source = Source(slot);
        Lane* planes[3] = {source, source + kStride, source + 2 * kStride};
        const unsigned int end = std::min(rowCols, x0 + m_uiWidth + kMargin);
        const std::ptrdiff_t tail = std::ptrdiff_t(end) - std::ptrdiff_t(x0);
        Lanes::Split(row + x0, int(end - x0), planes[0], planes[1], planes[2]);
        static_assert(kMargin * sizeof(Lane) == 32, "a margin is one register of lanes");
        for (int ch = 0; ch < 3; ++ch)
        {
            Lane* plane = planes[ch];
            if (x0 == 0)
                std::fill(plane - kMargin, plane, plane[0]);
            else
                Store(plane - kMargin, Load(left + ch * kMargin));
            if (tail < std::ptrdiff_t(m_uiWidth + kMargin))
                std::fill(plane + tail, plane + m_uiWidth + kMargin, plane[tail - 1]);
            if (keep != nullptr)
                Store(keep + ch * kMargin, Load(plane + m_uiWidth - kMargin));
        }
    }

    // (sum + 2) >> 2 saturated to 16 bits, as the row filters store it
    // (32-bit lanes).
    static LV_TARGET_AVX2 inline __m256i Narrow(__m256i sum)
    {
        const __m256i v = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(2)), 2);
        return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_set1_epi32(-32768)), _mm256_set1_epi32(32767));
    }

private:
    Lane* Slot(unsigned int slot) { return m_Buffer.data() + std::size_t(slot) * 3 * kStride + kMargin; }

    unsigned int m_uiWidth = 0;
    unsigned int m_uiSourceSlots;
    unsigned int m_uiFilteredSlots;
    FWorkBuffer<Lane> m_Buffer;
};
using LaneRing = LaneRingOf<int32_t>;
using ShortLaneRing = LaneRingOf<int16_t>;

// How a row step of the 5 x 5 ring moves the sums on: the new row in
// place of the one its slot holds, or, for the first rows of a strip,
// whose slots hold nothing yet, the new row added (kRingAdd), or the sums
// started with it (kRingFirst).
enum RingSums
{
    kRingReplace,
    kRingAdd,
    kRingFirst
};

// One row step of the 5 x 5 ring in lanes, eight columns at a time: the
// 5-tap filter of source slot `source` into filtered slot `filtered` (with
// the margins' copies every column takes the middle columns' formula,
// which at the ends is the clamped ends' one), the sums moved on with it
// (after filtered row i the sums hold rows i − 4 .. i of the strip, the
// 5 x 5 blur's vertical sums), then, with kCorrect, the correction of
// `row`, whose source is slot `own`, against those sums. The correction
// takes two loops: the first finds the factors of the means' rescaling
// as it filters, the second rescales the means and corrects the pixels.
// Each eight's division then has long finished when its factor is used,
// where one loop had every eight wait for it. Both loops take sixteen
// columns a step; the second corrects them in 16-bit lanes where it can
// (CorrectSmallShort), as the 3 x 3 blur does.
template <bool kCorrect, RingSums kSums>
LV_TARGET_AVX2 void FilterAndCorrect5(const int32_t* __restrict source, int32_t* __restrict filtered,
                                      int32_t* __restrict sums, const int32_t* __restrict own,
                                      FPixelClass48SRGB* row, unsigned int width, unsigned int cols,
                                      const CorrectionLanes& k, const RowAhead& ahead)
{
    constexpr std::size_t s = LaneRing::kStride;
    using L = LaneRing;
    using Rescaling = ChromaBlurRescale::Lanes;
    alignas(32) int32_t factors[kCorrect ? kRingStrip : 8];
    Rescaling::Common common[kCorrect ? kRingStrip / 8 : 1];
    // One eight of columns: filtered, summed and, with kCorrect, its factors.
    const auto filterEight = [&](std::size_t x) LV_TARGET_AVX2 {
        __m256i mc[3];
        for (std::size_t ch = 0; ch < 3; ++ch)
        {
            const int32_t* p = source + ch * s + x;
            const __m256i f = L::Narrow(_mm256_add_epi32(
                _mm256_add_epi32(_mm256_add_epi32(Load(p - 2), Load(p - 1)),
                                 _mm256_add_epi32(Load(p), Load(p + 1))),
                Load(p + 2)));
            if constexpr (kSums == kRingReplace)
                mc[ch] = _mm256_add_epi32(_mm256_sub_epi32(Load(sums + ch * s + x), Load(filtered + ch * s + x)), f);
            else if constexpr (kSums == kRingAdd)
                mc[ch] = _mm256_add_epi32(Load(sums + ch * s + x), f);
            else
                mc[ch] = f;
            Store(sums + ch * s + x, mc[ch]);
            Store(filtered + ch * s + x, f);
        }
        if constexpr (kCorrect)
        {
            const __m256i pc[3] = {Load(own + x), Load(own + s + x), Load(own + 2 * s + x)};
            __m256i factor;
            common[x / 8] = k.rescaling.CommonFactor(pc, mc, factor);
            Store(factors + x, factor);
        }
    };
    // Two eights a step, which halves the step's own work.
    std::size_t x = 0;
    for (; x + 16 <= width; x += 16)
    {
        ahead.Ask(x);
        ahead.Ask(x + 8);
        filterEight(x);
        filterEight(x + 8);
    }
    if (x < width)
    {
        ahead.Ask(x);
        filterEight(x);
    }
    ahead.Finish();
    if constexpr (kCorrect)
    {
        x = 0;
        // An eight of columns in 32-bit lanes.
        const auto eight = [&](std::size_t at) LV_TARGET_AVX2 {
            const __m256i pc[3] = {Load(own + at), Load(own + s + at), Load(own + 2 * s + at)};
            __m256i mc[3] = {Load(sums + at), Load(sums + s + at), Load(sums + 2 * s + at)};
            k.rescaling.RescaleWith(common[at / 8], Load(factors + at), pc, mc);
            __m256i result[3];
            k.CorrectRescaled(pc, mc, result);
            JoinCorrected(row, unsigned(at), cols, result);
        };
        // Sixteen columns at a time where both eights take one product a
        // channel (kCommonSmall): the rescaled means then lie within 16 bits
        // (|m · f| + 32768 < 2^31, so (m · f + 32768) >> 16 lies within
        // −32768 .. 32767) and are packed there with the pixels, exactly;
        // their differences take their entries from registers where all
        // sixteen are small (CorrectSmallShort), and the pixels are
        // corrected there and put back into column order once (the packing
        // leaves columns 0 .. 3 and 8 .. 11 in the low half). A channel at
        // a time, so that the lanes fit the registers. Any other sixteen is
        // corrected eight at a time.
        for (; x + 16 <= width; x += 16)
        {
            const bool oneProduct =
                common[x / 8] == Rescaling::kCommonSmall && common[x / 8 + 1] == Rescaling::kCommonSmall;
            if (k.small && oneProduct)
            {
                const __m256i f0 = Load(factors + x), f1 = Load(factors + x + 8);
                __m256i pixels[3], means[3], result[3];
                for (std::size_t ch = 0; ch < 3; ++ch)
                {
                    pixels[ch] = _mm256_packs_epi32(Load(own + ch * s + x), Load(own + ch * s + x + 8));
                    means[ch] = _mm256_packs_epi32(Rescaling::ScaledSmall(Load(sums + ch * s + x), f0),
                                                   Rescaling::ScaledSmall(Load(sums + ch * s + x + 8), f1));
                }
                if (k.CorrectSmallShort(pixels, means, result))
                {
                    for (int ch = 0; ch < 3; ++ch)
                        result[ch] = _mm256_permute4x64_epi64(result[ch], 0xD8);
                    JoinCorrectedShort(row, unsigned(x), cols, result);
                    continue;
                }
            }
            eight(x);
            eight(x + 8);
        }
        for (; x < width; x += 8)
            eight(x);
    }
}

// floor((a + b) / 2) of sixteen 16-bit lanes, without leaving 16 bits:
// a + b = (a XOR b) + 2 (a AND b).
LV_TARGET_AVX2 inline __m256i FloorAverage(__m256i a, __m256i b)
{
    return _mm256_add_epi16(_mm256_and_si256(a, b), _mm256_srai_epi16(_mm256_xor_si256(a, b), 1));
}

// floor((a + b + 1) / 2) of sixteen 16-bit lanes: a OR b = (a AND b) +
// (a XOR b), less floor((a XOR b) / 2).
LV_TARGET_AVX2 inline __m256i CeilAverage(__m256i a, __m256i b)
{
    return _mm256_sub_epi16(_mm256_or_si256(a, b), _mm256_srai_epi16(_mm256_xor_si256(a, b), 1));
}

// One row step of the 3 x 3 ring in 16-bit lanes, sixteen columns at a
// time: the 1-2-1 filter of source slot `source` into filtered slot
// `filtered`, then, with kCorrect, the correction of `row` (source slot
// `own`, filtered slot `middle`, the slot above it `above`) against
// (above + 2 middle + new) >> 2. The filter's (l + 2c + r + 2) >> 2 is
// floor((floor((l + r) / 2) + c + 1) / 2) and the mean's
// (a + 2m + n) >> 2 is floor((floor((a + n) / 2) + m) / 2) (a half that
// the inner floor drops never changes the outer one), each within 16 bits.
// The correction takes the table entries of differences below 16 from
// registers as CorrectRescaled does, all sixteen lanes in 16 bits; any
// other sixteen goes through CorrectRescaled, eight lanes at a time.
template <bool kCorrect>
LV_TARGET_AVX2 void FilterAndCorrect3(const int16_t* __restrict source, int16_t* __restrict filtered,
                                      const int16_t* __restrict above, const int16_t* __restrict middle,
                                      const int16_t* __restrict own, FPixelClass48SRGB* row, unsigned int width,
                                      unsigned int cols, const CorrectionLanes& k, const RowAhead& ahead)
{
    constexpr std::size_t s = ShortLaneRing::kStride;
    for (std::size_t x = 0; x < width; x += 16)
    {
        ahead.Ask(x);
        ahead.Ask(x + 8);
        __m256i mc[3];
        for (std::size_t ch = 0; ch < 3; ++ch)
        {
            const int16_t* p = source + ch * s + x;
            const __m256i f = CeilAverage(FloorAverage(Load(p - 1), Load(p + 1)), Load(p));
            Store(filtered + ch * s + x, f);
            if constexpr (kCorrect)
                mc[ch] = FloorAverage(FloorAverage(Load(above + ch * s + x), f), Load(middle + ch * s + x));
        }
        if constexpr (kCorrect)
        {
            const __m256i pc[3] = {Load(own + x), Load(own + s + x), Load(own + 2 * s + x)};
            __m256i result[3];
            if (k.CorrectSmallShort(pc, mc, result))
            {
                JoinCorrectedShort(row, unsigned(x), cols, result);
                continue;
            }
            for (unsigned int half = 0; half < 2 && x + 8 * half < cols; ++half)
            {
                __m256i pc8[3], mc8[3];
                for (int ch = 0; ch < 3; ++ch)
                {
                    pc8[ch] = WidenHalf(pc[ch], half);
                    mc8[ch] = WidenHalf(mc[ch], half);
                }
                k.CorrectRescaled(pc8, mc8, result);
                JoinCorrected(row, unsigned(x) + 8 * half, cols, result);
            }
        }
    }
    ahead.Finish();
}

// One band of the 5 x 5 (kSmall false) or 3 x 3 ring pass in lanes, over
// the same rows as DoRingBand, strip by strip.
template <bool kSmall>
LV_TARGET_AVX2 void DoRingBandLanes(FThreadedPixBand* threadBand)
{
    const Pass& pass = *static_cast<const Pass*>(threadBand->m_pArg1);
    const PassBand& band = pass.BandOf(threadBand);
    // The rows above and below a corrected row that its mean reads, known
    // to the compiler.
    constexpr unsigned int reach = kSmall ? 1 : 2;
    constexpr unsigned int slots = 2 * reach + 1;
    if (pass.reach != int(reach))
        throw FExceptionPixelProc2("ChromaBlur: a ring pass of another reach.");
    Correction correction(kSmall ? "ChromaBlurRowSmall" : "ChromaBlurRow", pass.table, pass.shift);
    if (!kSmall)
        correction.SetRegulariser(pass.regulariser, 25, 4);
    const CorrectionLanes k(correction);
    using Ring = std::conditional_t<kSmall, ShortLaneRing, LaneRing>;
    using Lane = typename Ring::LaneType;
    Ring ring(reach + 1, slots, !kSmall);
    // The last columns of every source row (a margin's) as the strip before
    // split them, and as this strip splits them, per step.
    const unsigned int steps = band.last - band.first + 1 + 2 * reach;
    const unsigned int edgeLanes = 3 * Ring::kMargin;
    FWorkBuffer<Lane> edges(2 * std::size_t(steps) * edgeLanes);
    Lane* before = edges.data();
    Lane* kept = edges.data() + std::size_t(steps) * edgeLanes;
    for (unsigned int strip = 0; strip < pass.cols; strip += kRingStrip)
    {
        const unsigned int stripCols = std::min(kRingStrip, pass.cols - strip);
        const bool last = strip + stripCols == pass.cols;
        ring.Start(stripCols);
        // Step i takes source row first − reach + i into source slot
        // i mod (reach + 1) and its filtered row into filtered slot
        // i mod slots.
        unsigned int i = 0;
        for (int s = int(band.first) - pass.reach; s <= int(band.last) + pass.reach; ++s, ++i)
        {
            ring.Split(pass.Source(band, s), strip, pass.cols, i % (reach + 1), before + std::size_t(i) * edgeLanes,
                       last ? nullptr : kept + std::size_t(i) * edgeLanes);
            // The strip's piece of the next source row, asked for as this
            // row is filtered.
            RowAhead ahead;
            if (s < int(band.last) + pass.reach)
                ahead = RowAhead{reinterpret_cast<const char*>(pass.Source(band, s + 1) + strip),
                                 std::size_t(stripCols) * sizeof(FPixelClass48SRGB)};
            // Row d, if it is the band's, was the source of step i − reach.
            const int d = s - pass.reach;
            const bool correct = d >= int(band.first);
            const Lane* source = ring.Source(i % (reach + 1));
            Lane* filtered = ring.Filtered(i % slots);
            const Lane* own = ring.Source((i + 1) % (reach + 1));
            FPixelClass48SRGB* row = correct ? pass.Row(d) + strip : nullptr;
            if constexpr (kSmall)
            {
                // The filtered rows of d − 1 (step i − 2's) and of d (step i − 1's).
                const Lane* above = ring.Filtered((i + 1) % slots);
                const Lane* middle = ring.Filtered((i + 2) % slots);
                const unsigned int width = ring.Width();
                if (correct)
                    FilterAndCorrect3<true>(source, filtered, above, middle, own, row, width, stripCols, k, ahead);
                else
                    FilterAndCorrect3<false>(source, filtered, above, middle, own, row, width, stripCols, k, ahead);
            }
            else
            {
                // The strip's first rows fill the ring's slots.
                int32_t* const sums = ring.Sums();
                const unsigned int width = ring.Width();
                if (i == 0)
                    FilterAndCorrect5<false, kRingFirst>(source, filtered, sums, own, row, width, stripCols, k, ahead);
                else if (i < slots && correct)
                    FilterAndCorrect5<true, kRingAdd>(source, filtered, sums, own, row, width, stripCols, k, ahead);
                else if (i < slots)
                    FilterAndCorrect5<false, kRingAdd>(source, filtered, sums, own, row, width, stripCols, k, ahead);
                else if (correct)
                    FilterAndCorrect5<true, kRingReplace>(source, filtered, sums, own, row, width, stripCols, k, ahead);
                else
                    FilterAndCorrect5<false, kRingReplace>(source, filtered, sums, own, row, width, stripCols, k,
                                                           ahead);
            }
        }
        std::swap(before, kept);
    }
}
#endif

void CheckImage(const char* function, const FPixmapTemplate<FPixelClass48SRGB>* image, int minCols)
{
    if (image == nullptr)
        throw FExceptionPixelProc2(FString("%s: no image.", function));
    if (image->GetRows() > 0 && image->GetCols() < minCols)
        throw FExceptionPixelProc2(
            FString("%s: rows need at least %d columns, not %d.", function, minCols, image->GetCols()));
}

// A ring pass of `reach` rows above and below over the image, on bands.
template <void (*RowFunction)(const FPixelClass48SRGB*, FPixelClass48SRGB*, FColorFloat, unsigned int,
                              FPixelClass48SRGB**, unsigned int, const FCLUT*, unsigned short)>
void RunRingPass(const char* function, FPixmapTemplate<FPixelClass48SRGB>* image, int reach, int minCols,
                 unsigned int regulariser, const FCLUT* table, unsigned short shift, unsigned int bands)
{
    CheckImage(function, image, minCols);
    const Correction check(function, table, shift);
    if (image->GetRows() <= 0)
        return;
    Pass pass(image, reach, bands);
    pass.table = table;
    pass.regulariser = regulariser;
    pass.shift = shift;
    FThreadedPixFunction band = &DoRingBand<RowFunction>;
#if LV_PIXEL_AVX2
    if (UseAvx2Kernels())
        band = RowFunction == &ChromaBlurRowSmall ? &DoRingBandLanes<true> : &DoRingBandLanes<false>;
#endif
    DoThreadedPix(band, &pass, nullptr, static_cast<unsigned int>(pass.rows), nullptr, bands);
}
} // namespace ChromaBlurWork

void ChromaBlurImageSmall(FPixmapTemplate<FPixelClass48SRGB>* image, const FCLUT* table, unsigned short shift,
                          unsigned int bands)
{
    using namespace ChromaBlurWork;
    RunRingPass<&ChromaBlurRowSmall>("ChromaBlurImageSmall", image, 1, 2, 0, table, shift, bands);
}

void ChromaBlurImage(FPixmapTemplate<FPixelClass48SRGB>* image, unsigned int regulariser, const FCLUT* table,
                     unsigned short shift, unsigned int bands)
{
    using namespace ChromaBlurWork;
    RunRingPass<&ChromaBlurRow>("ChromaBlurImage", image, 2, 4, regulariser, table, shift, bands);
}

void ChromaBlurImageBig(FPixmapTemplate<FPixelClass48SRGB>* image, double horizontalRadius, double verticalRadius,
                        unsigned int regulariser, const FCLUT* table, unsigned short shift, unsigned int bands)
{
    using namespace ChromaBlurWork;
    CheckImage("ChromaBlurImageBig", image, 1);
    Correction correction("ChromaBlurImageBig", table, shift);
    correction.SetRegulariser(regulariser, 1, 1);
    CheckRadius("ChromaBlurImageBig", horizontalRadius);
    CheckRadius("ChromaBlurImageBig", verticalRadius);
    if (image->GetRows() <= 0 || image->GetCols() <= 0)
        return;
    const unsigned int cols = static_cast<unsigned int>(image->GetCols());
    const unsigned int groups = ChromaBlurGridCells(static_cast<unsigned int>(image->GetRows()));
    // Both buffers are written whole before they are read: left
    // uninitialised, in image memory.
    FWorkBuffer<FPixelClass48SRGB> grid(std::size_t(ChromaBlurGridCells(cols)) * groups);
    GridFill fill{image, 0, 0, grid.get()};
    PrepareGrid("ChromaBlurImageBig", image, verticalRadius, grid.get(), fill);
    FillGrid(fill, bands);
    FWorkBuffer<FPixelClass48SRGB> smoothedRows(std::size_t(groups) * cols);
    BigPass pass{image, cols, grid.get(), smoothedRows.get(), BigCoefficients(horizontalRadius, verticalRadius),
                 &correction};
    FThreadedPixFunction smooth = &DoSmoothGridRows;
    unsigned int smoothUnits = groups;
#if LV_PIXEL_AVX2
    if (UseAvx2Kernels())
    {
        smooth = &DoSmoothGridRowsLanes;
        smoothUnits = (groups + 7) / 8;
    }
#endif
    // One band a thread where the rows are smoothed in lanes: a band keeps
    // its lanes of cells and smoothed columns (half a megabyte for a wide
    // image) in the processor's cache from one group of grid rows to the
    // next, where fine bands each took and warmed their own.
    DoThreadedPix(smooth, &pass, nullptr, smoothUnits, nullptr,
                  smooth == &DoSmoothGridRows ? bands : CountThreadedPixThreads(smoothUnits, bands));
    FThreadedPixFunction columns = &DoBigColumns;
    unsigned int columnUnits = cols;
#if LV_PIXEL_AVX2
    if (UseAvx2Kernels())
    {
        columns = &DoBigColumnsLanes;
        columnUnits = (cols + 15) / 16;
    }
#endif
    // Half as many column bands as row bands, each twice as wide: a column
    // band walks down the whole image, a piece of each row in turn, and a
    // wider piece is read in a longer run and costs its band's set-up and
    // its rows' steps half as often. kFineBands still gives every count of
    // cores up to eight an even share.
    DoThreadedPix(columns, &pass, nullptr, columnUnits, nullptr, std::max(1u, bands / 2));
}

void ChromaBlur8b(FPixmap_Display* pixmap, FColorInt thresholds, unsigned int strength)
{
    using namespace ChromaBlurWork;
    if (pixmap == nullptr)
        throw FExceptionPixelProc2("ChromaBlur8b: no pixmap.");
    const int cols = pixmap->GetCols();
    const int rows = pixmap->GetRows();
    if (cols < 4)
        throw FExceptionPixelProc2(FString("ChromaBlur8b: rows need at least 4 columns, not %d.", cols));
    if (rows <= 0)
        return;

    const FCLUT* table = GetTanhLUT(FColorFloat{double(thresholds.R), double(thresholds.G), double(thresholds.B)},
                                    FColorFloat{1.0, 1.0, 1.0});
    const unsigned int n = static_cast<unsigned int>(cols);
    // Ring of 5, a source row and a centre row.
    std::unique_ptr<FPixelClass48SRGB[]> buffers(new FPixelClass48SRGB[7 * static_cast<std::size_t>(n)]());
    FPixelClass48SRGB* ring[kChromaBlurRing];
    for (unsigned int i = 0; i < kChromaBlurRing; ++i)
        ring[i] = buffers.get() + i * static_cast<std::size_t>(n);
    FPixelClass48SRGB* source = buffers.get() + 5 * static_cast<std::size_t>(n);
    FPixelClass48SRGB* centre = buffers.get() + 6 * static_cast<std::size_t>(n);
    const unsigned int regulariser =
        static_cast<unsigned int>(std::min<uint64_t>(10ull * strength, 0xFFFFFFFFull));

    for (int y = 0; y <= rows + 1; ++y)
    {
        const int yc = y - 2;
        if (yc >= 0)
        {
            const FPixelClass32ARGB* in = pixmap->GetPixelRow(yc);
            for (unsigned int x = 0; x < n; ++x)
            {
                centre[x].R = static_cast<int16_t>((in[x].R * in[x].R) >> 2);
                centre[x].G = static_cast<int16_t>((in[x].G * in[x].G) >> 2);
                centre[x].B = static_cast<int16_t>((in[x].B * in[x].B) >> 2);
            }
        }
        const FPixelClass32ARGB* in = pixmap->GetPixelRow(std::min(y, rows - 1));
        for (unsigned int x = 0; x < n; ++x)
        {
            source[x].R = static_cast<int16_t>((in[x].R * in[x].R) >> 4);
            source[x].G = static_cast<int16_t>((in[x].G * in[x].G) >> 4);
            source[x].B = static_cast<int16_t>((in[x].B * in[x].B) >> 4);
        }
        if (y == 2)
        {
            std::memcpy(static_cast<void*>(ring[0]), ring[2], sizeof(FPixelClass48SRGB) * n);
            std::memcpy(static_cast<void*>(ring[1]), ring[2], sizeof(FPixelClass48SRGB) * n);
        }
        ChromaBlurRow(source, yc >= 0 ? centre : nullptr, FColorFloat{}, regulariser, ring, n, table, 3);
        if (yc >= 0)
        {
            FPixelClass32ARGB* out = pixmap->GetPixelRow(yc);
            const auto back = [](int16_t v) -> uint8_t {
                if (v <= 0)
                    return 0;
                return static_cast<uint8_t>(std::min(std::trunc(std::sqrt(4.0 * v)), 255.0));
            };
            for (unsigned int x = 0; x < n; ++x)
            {
                out[x].A = 255;
                out[x].R = back(centre[x].R);
                out[x].G = back(centre[x].G);
                out[x].B = back(centre[x].B);
            }
        }
    }
}
} // namespace FPixelProc2
