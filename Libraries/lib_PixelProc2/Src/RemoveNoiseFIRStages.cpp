#include "RemoveNoiseFIRStages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "DoThreadedPix.h"
#include "FWorkBuffer.h"
#include "PixelArith.h"
#include "PixelLanes.h"
#include "PixelSimd.h"

#if LV_PIXEL_AVX2
#include <immintrin.h>
#endif

namespace FPixelProc2::NoiseFIR
{
namespace
{
// Below this the decay weighs nothing against the pixel itself (1 / a would
// only approach the float range).
constexpr float kMinDecay = 1e-30f;

// trunc(v) limited to 0 .. last; NaN gives 0.
inline unsigned int TableIndex(float v, unsigned int last)
{
    return static_cast<unsigned int>(Arith::TruncClamp(v, 0, last));
}

// trunc(v) limited to ±2^62; NaN gives 0.
inline int64_t TruncToInt64(float v)
{
    constexpr int64_t kLimit = int64_t(1) << 62;
    return Arith::TruncClamp(v, -kLimit, kLimit);
}

// --- the two-sided exponential filters -----------------------------------------
//
// The filters run along rows and write their results transposed. A band
// takes a block of kBlockRows source rows at a time and lays it out position
// by position, so that X[j × stride + l] is the block's column j. The
// recursions then run over all lanes of a position at once (independent
// chains the compiler turns into vector operations), and the result at
// position j is the run of pixels that destination row j takes at columns
// r0 .. r0 + count − 1. Every lane computes what the formula gives for its
// own row, in the same order, so the layout does not change a bit.
//
// The plain filter lays a position out pixel by pixel (lane b × channels +
// c holds channel c of block row b), which is already the destination's
// order. The steered filter lays it out channel by channel (lane c ×
// kBlockRows + b): its weights and normalisations depend on the row only,
// not on the channel, so they are kept once per row (kBlockRows lanes a
// position) and applied to each channel's lanes as they are.

// Source rows per block.
constexpr unsigned int kBlockRows = 16;

// Positions a gather lays out per source row before it moves to the next
// row: the block's part they fill stays in the first-level cache, where the
// whole block, a megabyte and more for a long row, does not.
constexpr unsigned int kGatherTile = 64;

// Rows ahead whose pixels a column walk asks the processor to fetch: a
// walk down a column takes a new row every few pixels, which the hardware
// does not foresee in time.
constexpr unsigned int kColumnAhead = 8;

// Rows ahead whose run a walk down the steering map's columns asks for: the
// walk copies a run a row and nothing else, so that the rows kColumnAhead
// on would come too late.
constexpr unsigned int kSteeringAhead = 48;

// Positions of a block that the final blend takes at a time, as soon as the
// forward sweeps have made them.
constexpr unsigned int kBlendRun = 32;

// The lane loops of the two filters. Each is compiled twice, as it stands
// and for AVX2 (eight lanes at once); the operations of every lane are the
// same in both, so are the results.
//
// A block's positions are a whole row or a part of one (a section of the
// image's columns, whose neighbours' sums are carried in): RowPart tells
// which. Where the part does not open the row, runP (and runN) hold on
// entry the forward sums of the position before it; where it does not close
// the row, the position after it (index n of Y, and of M) holds the
// backward sums of the position after it. Every sum is then formed by the
// operations, in the order, that the whole row takes: a row made part by
// part is the same to the bit.
struct RowPart
{
    bool opens = true;   // the first position is the row's first
    bool closes = true;  // the last position is the row's last
    // Where the forward sums after a position are wanted as well (the
    // next part starts after it): that position, and where they go.
    std::size_t keepAfter = SIZE_MAX;
    float* keptP = nullptr;
    float* keptN = nullptr;
};

// Plain filter of decay a with the weights w of MakeBook:
// P[0] = x[0], P[j] = a P[j − 1] + x[j]; Q[n − 1] = x[n − 1],
// Q[j] = a Q[j + 1] + x[j]; y[j] = (x[j] / a + P[j − 1] + Q[j + 1]) × w[j],
// the terms of P and Q falling away at the ends. Y holds Q until the
// forward sweep overwrites it; y[j] needs only Q[j + 1], which is still there.
template <unsigned int kStride>
inline __attribute__((always_inline)) void PlainBackward(const float* __restrict X, float* __restrict Y,
                                                         unsigned int n, float a, bool closes)
{
    std::size_t j = n;
    if (closes)
    {
        const std::size_t last = std::size_t(n - 1) * kStride;
        for (unsigned int l = 0; l < kStride; ++l)
            Y[last + l] = X[last + l];
        j = n - 1;
    }
    while (j-- > 0)
    {
        const float* xj = X + j * kStride;
        const float* q1 = Y + (j + 1) * kStride;
        float* yj = Y + j * kStride;
        for (unsigned int l = 0; l < kStride; ++l)
            yj[l] = a * q1[l] + xj[l];
    }
}

// The plain filter's forward sweep over positions first .. end − 1, none
// of them the row's first or last.
template <unsigned int kStride>
inline __attribute__((always_inline)) void PlainForward(const float* __restrict X, float* __restrict Y,
                                                        float* __restrict runP, const float* w, float a,
                                                        std::size_t first, std::size_t end)
{
    for (std::size_t j = first; j < end; ++j)
    {
        const float* xj = X + j * kStride;
        const float* q1 = Y + (j + 1) * kStride;
        float* yj = Y + j * kStride;
        const float wj = w[j];
        for (unsigned int l = 0; l < kStride; ++l)
        {
            yj[l] = (xj[l] / a + runP[l] + q1[l]) * wj;
            runP[l] = a * runP[l] + xj[l];
        }
    }
}

// The plain filter's row's first position, which starts the forward sums,
// and its last, which has no backward sums after it.
template <unsigned int kStride>
inline __attribute__((always_inline)) void PlainOpen(const float* __restrict X, float* __restrict Y,
                                                     float* __restrict runP, const float* w, float a)
{
    for (unsigned int l = 0; l < kStride; ++l)
    {
        runP[l] = X[l];
        Y[l] = (X[l] / a + Y[kStride + l]) * w[0];
    }
}

template <unsigned int kStride>
inline __attribute__((always_inline)) void PlainClose(const float* __restrict X, float* __restrict Y,
                                                      const float* __restrict runP, unsigned int n, const float* w,
                                                      float a)
{
    const std::size_t last = std::size_t(n - 1) * kStride;
    for (unsigned int l = 0; l < kStride; ++l)
        Y[last + l] = (X[last + l] / a + runP[l]) * w[n - 1];
}

#if LV_PIXEL_AVX2
// The plain filter's sweeps written out in AVX2 operations, kStride / 8
// vectors a position: the sums a sweep carries from one position to the
// next stay in registers, where the loops above, as the compiler makes
// them, store each position's sums and load them again for the next
// (a store and a load in the chain of every position). Each lane is
// formed by the same operations, in the same order, as the loops above:
// the results are theirs to the bit.
template <unsigned int kStride>
LV_TARGET_AVX2 inline void PlainBackwardAvx2(const float* __restrict X, float* __restrict Y, unsigned int n, float a,
                                             bool closes)
{
    static_assert(kStride % 8 == 0);
    constexpr unsigned int kVectors = kStride / 8;
    __m256 q[kVectors];
    std::size_t j = n;
    if (closes)
    {
        const std::size_t last = std::size_t(n - 1) * kStride;
        for (unsigned int v = 0; v < kVectors; ++v)
        {
            q[v] = _mm256_loadu_ps(X + last + 8 * v);
            _mm256_storeu_ps(Y + last + 8 * v, q[v]);
        }
        j = n - 1;
    }
    else
        for (unsigned int v = 0; v < kVectors; ++v)
            q[v] = _mm256_loadu_ps(Y + std::size_t(n) * kStride + 8 * v);
    const __m256 va = _mm256_set1_ps(a);
    while (j-- > 0)
    {
        const float* xj = X + j * kStride;
        float* yj = Y + j * kStride;
        for (unsigned int v = 0; v < kVectors; ++v)
        {
            q[v] = _mm256_add_ps(_mm256_mul_ps(va, q[v]), _mm256_loadu_ps(xj + 8 * v));
            _mm256_storeu_ps(yj + 8 * v, q[v]);
        }
    }
}

template <unsigned int kStride>
LV_TARGET_AVX2 inline void PlainForwardAvx2(const float* __restrict X, float* __restrict Y, float* __restrict runP,
                                            const float* w, float a, std::size_t first, std::size_t end)
{
    static_assert(kStride % 8 == 0);
    constexpr unsigned int kVectors = kStride / 8;
    __m256 p[kVectors];
    for (unsigned int v = 0; v < kVectors; ++v)
        p[v] = _mm256_loadu_ps(runP + 8 * v);
    const __m256 va = _mm256_set1_ps(a);
    for (std::size_t j = first; j < end; ++j)
    {
        const float* xj = X + j * kStride;
        const float* q1 = Y + (j + 1) * kStride;
        float* yj = Y + j * kStride;
        const __m256 wj = _mm256_set1_ps(w[j]);
        for (unsigned int v = 0; v < kVectors; ++v)
        {
            const __m256 x = _mm256_loadu_ps(xj + 8 * v);
            const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_div_ps(x, va), p[v]), _mm256_loadu_ps(q1 + 8 * v));
            _mm256_storeu_ps(yj + 8 * v, _mm256_mul_ps(sum, wj));
            p[v] = _mm256_add_ps(_mm256_mul_ps(va, p[v]), x);
        }
    }
    for (unsigned int v = 0; v < kVectors; ++v)
        _mm256_storeu_ps(runP + 8 * v, p[v]);
}
#endif

// The plain sweeps in the form a caller compiled for AVX2 (kVector) or not
// takes.
template <unsigned int kStride, bool kVector>
inline __attribute__((always_inline)) void PlainBackwardOf(const float* __restrict X, float* __restrict Y,
                                                           unsigned int n, float a, bool closes)
{
#if LV_PIXEL_AVX2
    if constexpr (kVector)
    {
        PlainBackwardAvx2<kStride>(X, Y, n, a, closes);
        return;
    }
#endif
    PlainBackward<kStride>(X, Y, n, a, closes);
}

template <unsigned int kStride, bool kVector>
inline __attribute__((always_inline)) void PlainForwardOf(const float* __restrict X, float* __restrict Y,
                                                          float* __restrict runP, const float* w, float a,
                                                          std::size_t first, std::size_t end)
{
#if LV_PIXEL_AVX2
    if constexpr (kVector)
    {
        PlainForwardAvx2<kStride>(X, Y, runP, w, a, first, end);
        return;
    }
#endif
    PlainForward<kStride>(X, Y, runP, w, a, first, end);
}

// The forward sweep of whole rows over positions j0 .. j1 − 1, after the
// backward sweep: the rows' first and last positions where the range holds
// them. Ranges swept in order, one after the other, are the sweep of the
// whole rows, to the bit.
template <unsigned int kStride, bool kVector = false>
inline __attribute__((always_inline)) void PlainForwardRange(const float* __restrict X, float* __restrict Y,
                                                             float* __restrict runP, unsigned int n, const float* w,
                                                             float a, std::size_t j0, std::size_t j1)
{
    std::size_t first = j0;
    if (j0 == 0)
    {
        PlainOpen<kStride>(X, Y, runP, w, a);
        first = 1;
    }
    const std::size_t end = std::min<std::size_t>(j1, n - 1);
    if (first < end)
        PlainForwardOf<kStride, kVector>(X, Y, runP, w, a, first, end);
    if (j1 == n)
        PlainClose<kStride>(X, Y, runP, n, w, a);
}

template <unsigned int kStride, bool kVector = false>
inline __attribute__((always_inline)) void PlainLanes(const float* __restrict X, float* __restrict Y,
                                                      float* __restrict runP, unsigned int n, const float* w,
                                                      float a, const RowPart& part)
{
    PlainBackwardOf<kStride, kVector>(X, Y, n, a, part.closes);
    std::size_t first = 0;
    if (part.opens)
    {
        PlainOpen<kStride>(X, Y, runP, w, a);
        first = 1;
    }
    const std::size_t end = part.closes ? n - 1 : n;
    if (part.keepAfter < n)
    {
        const std::size_t split = std::max(first, std::min(end, part.keepAfter + 1));
        PlainForwardOf<kStride, kVector>(X, Y, runP, w, a, first, split);
        std::copy(runP, runP + kStride, part.keptP);
        first = split;
    }
    PlainForwardOf<kStride, kVector>(X, Y, runP, w, a, first, end);
    if (part.closes)
        PlainClose<kStride>(X, Y, runP, n, w, a);
}

// Steered filter: the weight of step j is a × s[j], and the filter keeps
// its own normalisations N (forward) and M (backward, held in M):
// y[j] = (x[j] / a + P[j − 1] + Q[j + 1]) / (N[j − 1] + M[j + 1] + 1 / a).
// S, M, runN and the weights hold one lane per row (kBlockRows a position),
// X, Y and runP kChannels × kBlockRows.
template <unsigned int kChannels>
inline __attribute__((always_inline)) void SteeredBackward(const float* __restrict X, const float* __restrict S,
                                                           float* __restrict Y, float* __restrict M,
                                                           unsigned int n, float a, bool closes)
{
    constexpr unsigned int kRows = kBlockRows;
    constexpr unsigned int kStride = kRows * kChannels;
    std::size_t j = n;
    if (closes)
    {
        const std::size_t last = std::size_t(n - 1) * kStride;
        const std::size_t lastRow = std::size_t(n - 1) * kRows;
        for (unsigned int l = 0; l < kStride; ++l)
            Y[last + l] = X[last + l];
        for (unsigned int b = 0; b < kRows; ++b)
            M[lastRow + b] = 1.0f;
        j = n - 1;
    }
    float w[kRows];
    while (j-- > 0)
    {
        const std::size_t o = j * kStride;
        const std::size_t s = j * kRows;
        for (unsigned int b = 0; b < kRows; ++b)
        {
            w[b] = a * S[s + b];
            M[s + b] = w[b] * M[s + kRows + b] + 1.0f;
        }
        for (unsigned int c = 0; c < kChannels; ++c)
            for (unsigned int b = 0; b < kRows; ++b)
            {
                const std::size_t i = o + c * kRows + b;
                Y[i] = w[b] * Y[i + kStride] + X[i];
            }
    }
}

// The steered filter's forward sweep over positions first .. end − 1, none
// of them the row's first or last.
template <unsigned int kChannels>
inline __attribute__((always_inline)) void SteeredForward(const float* __restrict X, const float* __restrict S,
                                                          float* __restrict Y, const float* __restrict M,
                                                          float* __restrict runP, float* __restrict runN, float a,
                                                          std::size_t first, std::size_t end)
{
    constexpr unsigned int kRows = kBlockRows;
    constexpr unsigned int kStride = kRows * kChannels;
    const float inverse = 1.0f / a;
    float w[kRows];
    float d[kRows];
    for (std::size_t j = first; j < end; ++j)
    {
        const std::size_t o = j * kStride;
        const std::size_t s = j * kRows;
        for (unsigned int b = 0; b < kRows; ++b)
        {
            d[b] = runN[b] + M[s + kRows + b] + inverse;
            w[b] = a * S[s + b];
        }
        for (unsigned int c = 0; c < kChannels; ++c)
            for (unsigned int b = 0; b < kRows; ++b)
            {
                const unsigned int l = c * kRows + b;
                const float out = (X[o + l] / a + runP[l] + Y[o + kStride + l]) / d[b];
                runP[l] = w[b] * runP[l] + X[o + l];
                Y[o + l] = out;
            }
        for (unsigned int b = 0; b < kRows; ++b)
            runN[b] = w[b] * runN[b] + 1.0f;
    }
}

// The steered filter's row's first position and its last (see PlainOpen).
template <unsigned int kChannels>
inline __attribute__((always_inline)) void SteeredOpen(const float* __restrict X, float* __restrict Y,
                                                       const float* __restrict M, float* __restrict runP,
                                                       float* __restrict runN, float a)
{
    constexpr unsigned int kRows = kBlockRows;
    constexpr unsigned int kStride = kRows * kChannels;
    const float inverse = 1.0f / a;
    for (unsigned int b = 0; b < kRows; ++b)
        runN[b] = 1.0f;
    for (unsigned int c = 0; c < kChannels; ++c)
        for (unsigned int b = 0; b < kRows; ++b)
        {
            const unsigned int l = c * kRows + b;
            runP[l] = X[l];
            Y[l] = (X[l] / a + Y[kStride + l]) / (inverse + M[kRows + b]);
        }
}

template <unsigned int kChannels>
inline __attribute__((always_inline)) void SteeredClose(const float* __restrict X, float* __restrict Y,
                                                        const float* __restrict runP,
                                                        const float* __restrict runN, unsigned int n, float a)
{
    constexpr unsigned int kRows = kBlockRows;
    constexpr unsigned int kStride = kRows * kChannels;
    const float inverse = 1.0f / a;
    const std::size_t last = std::size_t(n - 1) * kStride;
    for (unsigned int c = 0; c < kChannels; ++c)
        for (unsigned int b = 0; b < kRows; ++b)
        {
            const unsigned int l = c * kRows + b;
            Y[last + l] = (X[last + l] / a + runP[l]) / (inverse + runN[b]);
        }
}

#if LV_PIXEL_AVX2
// The steered filter's sweeps written out in AVX2 operations (see
// PlainBackwardAvx2): two vectors of rows a position for the weights and
// normalisations, kChannels × 2 for the channels, the carried sums in
// registers; the same operations in the same order as the loops above.
template <unsigned int kChannels>
LV_TARGET_AVX2 inline void SteeredBackwardAvx2(const float* __restrict X, const float* __restrict S,
                                               float* __restrict Y, float* __restrict M, unsigned int n, float a,
                                               bool closes)
{
    static_assert(kBlockRows == 16);
    constexpr unsigned int kRows = kBlockRows;
    constexpr unsigned int kStride = kRows * kChannels;
    constexpr unsigned int kVectors = kStride / 8;
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 q[kVectors];
    __m256 m[2];
    std::size_t j = n;
    if (closes)
    {
        const std::size_t last = std::size_t(n - 1) * kStride;
        const std::size_t lastRow = std::size_t(n - 1) * kRows;
        for (unsigned int v = 0; v < kVectors; ++v)
        {
            q[v] = _mm256_loadu_ps(X + last + 8 * v);
            _mm256_storeu_ps(Y + last + 8 * v, q[v]);
        }
        for (unsigned int h = 0; h < 2; ++h)
        {
            m[h] = one;
            _mm256_storeu_ps(M + lastRow + 8 * h, one);
        }
        j = n - 1;
    }
    else
    {
        for (unsigned int v = 0; v < kVectors; ++v)
            q[v] = _mm256_loadu_ps(Y + std::size_t(n) * kStride + 8 * v);
        for (unsigned int h = 0; h < 2; ++h)
            m[h] = _mm256_loadu_ps(M + std::size_t(n) * kRows + 8 * h);
    }
    const __m256 va = _mm256_set1_ps(a);
    while (j-- > 0)
    {
        const std::size_t o = j * kStride;
        const std::size_t s = j * kRows;
        __m256 w[2];
        for (unsigned int h = 0; h < 2; ++h)
        {
            w[h] = _mm256_mul_ps(va, _mm256_loadu_ps(S + s + 8 * h));
            m[h] = _mm256_add_ps(_mm256_mul_ps(w[h], m[h]), one);
            _mm256_storeu_ps(M + s + 8 * h, m[h]);
        }
        for (unsigned int c = 0; c < kChannels; ++c)
            for (unsigned int h = 0; h < 2; ++h)
            {
                const unsigned int v = 2 * c + h;
                q[v] = _mm256_add_ps(_mm256_mul_ps(w[h], q[v]), _mm256_loadu_ps(X + o + 8 * v));
                _mm256_storeu_ps(Y + o + 8 * v, q[v]);
            }
    }
}

template <unsigned int kChannels>
LV_TARGET_AVX2 inline void SteeredForwardAvx2(const float* __restrict X, const float* __restrict S,
                                              float* __restrict Y, const float* __restrict M,
                                              float* __restrict runP, float* __restrict runN, float a,
                                              std::size_t first, std::size_t end)
{
    static_assert(kBlockRows == 16);
    constexpr unsigned int kRows = kBlockRows;
    constexpr unsigned int kStride = kRows * kChannels;
    constexpr unsigned int kVectors = kStride / 8;
    const float inverse = 1.0f / a;
    const __m256 va = _mm256_set1_ps(a);
    const __m256 vInverse = _mm256_set1_ps(inverse);
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 p[kVectors];
    __m256 rn[2];
    for (unsigned int v = 0; v < kVectors; ++v)
        p[v] = _mm256_loadu_ps(runP + 8 * v);
    for (unsigned int h = 0; h < 2; ++h)
        rn[h] = _mm256_loadu_ps(runN + 8 * h);
    for (std::size_t j = first; j < end; ++j)
    {
        const std::size_t o = j * kStride;
        const std::size_t s = j * kRows;
        __m256 d[2], w[2];
        for (unsigned int h = 0; h < 2; ++h)
        {
            d[h] = _mm256_add_ps(_mm256_add_ps(rn[h], _mm256_loadu_ps(M + s + kRows + 8 * h)), vInverse);
            w[h] = _mm256_mul_ps(va, _mm256_loadu_ps(S + s + 8 * h));
        }
        for (unsigned int c = 0; c < kChannels; ++c)
            for (unsigned int h = 0; h < 2; ++h)
            {
                const unsigned int v = 2 * c + h;
                const __m256 x = _mm256_loadu_ps(X + o + 8 * v);
                const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_div_ps(x, va), p[v]),
                                                 _mm256_loadu_ps(Y + o + kStride + 8 * v));
                p[v] = _mm256_add_ps(_mm256_mul_ps(w[h], p[v]), x);
                _mm256_storeu_ps(Y + o + 8 * v, _mm256_div_ps(sum, d[h]));
            }
        for (unsigned int h = 0; h < 2; ++h)
            rn[h] = _mm256_add_ps(_mm256_mul_ps(w[h], rn[h]), one);
    }
    for (unsigned int v = 0; v < kVectors; ++v)
        _mm256_storeu_ps(runP + 8 * v, p[v]);
    for (unsigned int h = 0; h < 2; ++h)
        _mm256_storeu_ps(runN + 8 * h, rn[h]);
}
#endif

// The steered sweeps in the form a caller compiled for AVX2 (kVector) or
// not takes.
template <unsigned int kChannels, bool kVector>
inline __attribute__((always_inline)) void SteeredBackwardOf(const float* __restrict X, const float* __restrict S,
                                                             float* __restrict Y, float* __restrict M,
                                                             unsigned int n, float a, bool closes)
{
#if LV_PIXEL_AVX2
    if constexpr (kVector)
    {
        SteeredBackwardAvx2<kChannels>(X, S, Y, M, n, a, closes);
        return;
    }
#endif
    SteeredBackward<kChannels>(X, S, Y, M, n, a, closes);
}

template <unsigned int kChannels, bool kVector>
inline __attribute__((always_inline)) void SteeredForwardOf(const float* __restrict X, const float* __restrict S,
                                                            float* __restrict Y, const float* __restrict M,
                                                            float* __restrict runP, float* __restrict runN, float a,
                                                            std::size_t first, std::size_t end)
{
#if LV_PIXEL_AVX2
    if constexpr (kVector)
    {
        SteeredForwardAvx2<kChannels>(X, S, Y, M, runP, runN, a, first, end);
        return;
    }
#endif
    SteeredForward<kChannels>(X, S, Y, M, runP, runN, a, first, end);
}

// The steered filter's forward sweep of whole rows over positions j0 .. j1
// − 1 (see PlainForwardRange).
template <unsigned int kChannels, bool kVector = false>
inline __attribute__((always_inline)) void SteeredForwardRange(const float* __restrict X, const float* __restrict S,
                                                               float* __restrict Y, const float* __restrict M,
                                                               float* __restrict runP, float* __restrict runN,
                                                               unsigned int n, float a, std::size_t j0,
                                                               std::size_t j1)
{
    std::size_t first = j0;
    if (j0 == 0)
    {
        SteeredOpen<kChannels>(X, Y, M, runP, runN, a);
        first = 1;
    }
    const std::size_t end = std::min<std::size_t>(j1, n - 1);
    if (first < end)
        SteeredForwardOf<kChannels, kVector>(X, S, Y, M, runP, runN, a, first, end);
    if (j1 == n)
        SteeredClose<kChannels>(X, Y, runP, runN, n, a);
}

template <unsigned int kChannels, bool kVector = false>
inline __attribute__((always_inline)) void SteeredLanes(const float* __restrict X, const float* __restrict S,
                                                        float* __restrict Y, float* __restrict M,
                                                        float* __restrict runP, float* __restrict runN,
                                                        unsigned int n, float a, const RowPart& part)
{
    constexpr unsigned int kRows = kBlockRows;
    constexpr unsigned int kStride = kRows * kChannels;
    SteeredBackwardOf<kChannels, kVector>(X, S, Y, M, n, a, part.closes);
    std::size_t first = 0;
    if (part.opens)
    {
        SteeredOpen<kChannels>(X, Y, M, runP, runN, a);
        first = 1;
    }
    const std::size_t end = part.closes ? n - 1 : n;
    if (part.keepAfter < n)
    {
        const std::size_t split = std::max(first, std::min(end, part.keepAfter + 1));
        SteeredForwardOf<kChannels, kVector>(X, S, Y, M, runP, runN, a, first, split);
        std::copy(runP, runP + kStride, part.keptP);
        std::copy(runN, runN + kRows, part.keptN);
        first = split;
    }
    SteeredForwardOf<kChannels, kVector>(X, S, Y, M, runP, runN, a, first, end);
    if (part.closes)
        SteeredClose<kChannels>(X, Y, runP, runN, n, a);
}

template <unsigned int kStride>
void PlainScalar(const float* X, float* Y, float* runP, unsigned int n, const float* w, float a, const RowPart& part)
{
    PlainLanes<kStride>(X, Y, runP, n, w, a, part);
}

template <unsigned int kChannels>
void SteeredScalar(const float* X, const float* S, float* Y, float* M, float* runP, float* runN, unsigned int n,
                   float a, const RowPart& part)
{
    SteeredLanes<kChannels>(X, S, Y, M, runP, runN, n, a, part);
}

// The sweeps of whole rows one at a time (backward, then forward range by
// range), for a caller that reads each range as soon as it is made.
template <unsigned int kStride>
void PlainSweepsScalar(const float* X, float* Y, float* runP, unsigned int n, const float* w, float a,
                       std::size_t j0, std::size_t j1, bool backward)
{
    if (backward)
        PlainBackward<kStride>(X, Y, n, a, true);
    else
        PlainForwardRange<kStride>(X, Y, runP, n, w, a, j0, j1);
}

template <unsigned int kChannels>
void SteeredSweepsScalar(const float* X, const float* S, float* Y, float* M, float* runP, float* runN,
                         unsigned int n, float a, std::size_t j0, std::size_t j1, bool backward)
{
    if (backward)
        SteeredBackward<kChannels>(X, S, Y, M, n, a, true);
    else
        SteeredForwardRange<kChannels>(X, S, Y, M, runP, runN, n, a, j0, j1);
}

#if LV_PIXEL_AVX2
template <unsigned int kStride>
LV_TARGET_AVX2 void PlainSweepsAvx2(const float* X, float* Y, float* runP, unsigned int n, const float* w, float a,
                                    std::size_t j0, std::size_t j1, bool backward)
{
    if (backward)
        PlainBackwardAvx2<kStride>(X, Y, n, a, true);
    else
        PlainForwardRange<kStride, true>(X, Y, runP, n, w, a, j0, j1);
}

template <unsigned int kChannels>
LV_TARGET_AVX2 void SteeredSweepsAvx2(const float* X, const float* S, float* Y, float* M, float* runP, float* runN,
                                      unsigned int n, float a, std::size_t j0, std::size_t j1, bool backward)
{
    if (backward)
        SteeredBackwardAvx2<kChannels>(X, S, Y, M, n, a, true);
    else
        SteeredForwardRange<kChannels, true>(X, S, Y, M, runP, runN, n, a, j0, j1);
}

template <unsigned int kStride>
LV_TARGET_AVX2 void PlainAvx2(const float* X, float* Y, float* runP, unsigned int n, const float* w, float a,
                              const RowPart& part)
{
    PlainLanes<kStride, true>(X, Y, runP, n, w, a, part);
}

template <unsigned int kChannels>
LV_TARGET_AVX2 void SteeredAvx2(const float* X, const float* S, float* Y, float* M, float* runP, float* runN,
                                unsigned int n, float a, const RowPart& part)
{
    SteeredLanes<kChannels, true>(X, S, Y, M, runP, runN, n, a, part);
}
#endif

// The filter passes cut their bands from whole blocks, so that only the
// image's last block can be short: DoThreadedPix is given the count of
// blocks, and a band's "rows" are the blocks it takes.
unsigned int BlockCount(unsigned int rows)
{
    return (rows + kBlockRows - 1) / kBlockRows;
}

// The source rows of the blocks of a band, last inclusive.
void BlockBandRows(const FThreadedPixBand* band, unsigned int rows, unsigned int& first, unsigned int& last)
{
    first = band->m_uiFirstRow * kBlockRows;
    last = std::min(rows - 1, band->m_uiLastRow * kBlockRows + kBlockRows - 1);
}

// Where channel c of block row b lies within a position: channel by
// channel (planar) or pixel by pixel.
template <unsigned int kChannels, bool kPlanar>
struct LaneLayout
{
    static constexpr unsigned int kStride = kBlockRows * kChannels;
    static constexpr unsigned int kChannelStep = kPlanar ? kBlockRows : 1;
    static constexpr unsigned int Lane(unsigned int b, unsigned int c)
    {
        return kPlanar ? c * kBlockRows + b : b * kChannels + c;
    }
};

// Rows r0 + b of a float image of kChannels values a pixel.
template <unsigned int kChannels>
struct FloatRowsSource
{
    const unsigned char* base;
    std::size_t rowBytes;
    unsigned int r0;

    template <class Px>
    FloatRowsSource(const FPixmapTemplate<Px>* map, unsigned int firstRow)
        : base(reinterpret_cast<const unsigned char*>(map->GetPixelRow(0))),
          rowBytes(static_cast<std::size_t>(map->GetRowBytes())), r0(firstRow)
    {
    }
    const float* Row(unsigned int b) const
    {
        return reinterpret_cast<const float*>(base + std::size_t(r0 + b) * rowBytes);
    }
    float One(unsigned int b, unsigned int j, unsigned int c) const { return Row(b)[std::size_t(j) * kChannels + c]; }
#if LV_PIXEL_AVX2
    LV_TARGET_AVX2 inline __attribute__((always_inline)) void Eight(unsigned int b, unsigned int j,
                                                                    __m256 (&v)[kChannels][8], unsigned int slot) const
    {
        const float* at = Row(b) + std::size_t(j) * kChannels;
        if constexpr (kChannels == 1)
            v[0][slot] = _mm256_loadu_ps(at);
        else
        {
            __m256 channels[3];
            Lanes::SplitEightFloats(_mm256_loadu_ps(at), _mm256_loadu_ps(at + 8), _mm256_loadu_ps(at + 16), channels);
            for (unsigned int c = 0; c < 3; ++c)
                v[c][slot] = channels[c];
        }
    }
#endif
};

// Channel c of a pixel.
inline int16_t Channel(const FPixelClass48SRGB& p, unsigned int c)
{
    return c == 0 ? p.R : (c == 1 ? p.G : p.B);
}

// Asks for the pixels of a row's next run, which a gather reads after the
// other rows of the block: the block's rows are too many and their runs too
// short for the processor to foresee. Into the second-level cache, where they
// stay while the other rows' runs pass through the first. A prefetch past
// the row or the image reads nothing that matters and never faults.
inline void PrefetchRun(const FPixelClass48SRGB* next, unsigned int count)
{
    const char* from = reinterpret_cast<const char*>(next);
    const std::size_t bytes = std::size_t(count) * sizeof(FPixelClass48SRGB);
    for (std::size_t k = 0; k < bytes + 63; k += 64)
        __builtin_prefetch(from + k, 0, 2);
}

// The log ratio of rows r0 + b of the working image to the reference.
struct LogRatioRowsSource
{
    const LogRatioSource& ratio;
    unsigned int r0;

    float One(unsigned int b, unsigned int j, unsigned int c) const
    {
        const int row = static_cast<int>(r0 + b);
        return ratio.logTbl[Channel(ratio.working->GetPixelRow(row)[j], c)] -
               ratio.logTbl[Channel(ratio.reference->GetPixelRow(row)[j], c)];
    }
    // One(b, j, c) for positions j0 .. j1 − 1 into lane[j × stride +
    // c × kBlockRows].
    void Run(unsigned int b, unsigned int j0, unsigned int j1, float* lane, std::size_t stride) const
    {
        const FPixelClass48SRGB* w = ratio.working->GetPixelRow(static_cast<int>(r0 + b));
        const FPixelClass48SRGB* ref = ratio.reference->GetPixelRow(static_cast<int>(r0 + b));
        const float* t = ratio.logTbl;
        PrefetchRun(w + j1, j1 - j0);
        PrefetchRun(ref + j1, j1 - j0);
        for (unsigned int j = j0; j < j1; ++j)
        {
            float* at = lane + std::size_t(j) * stride;
            at[0] = t[w[j].R] - t[ref[j].R];
            at[kBlockRows] = t[w[j].G] - t[ref[j].G];
            at[2 * kBlockRows] = t[w[j].B] - t[ref[j].B];
        }
    }
#if LV_PIXEL_AVX2
    LV_TARGET_AVX2 inline __attribute__((always_inline)) void Eight(unsigned int b, unsigned int j, __m256 (&v)[3][8],
                                                                    unsigned int slot) const
    {
        __m256i w[3], ref[3];
        Lanes::SplitEight(ratio.working->GetPixelRow(static_cast<int>(r0 + b)) + j, w);
        Lanes::SplitEight(ratio.reference->GetPixelRow(static_cast<int>(r0 + b)) + j, ref);
        for (unsigned int c = 0; c < 3; ++c)
            v[c][slot] = _mm256_sub_ps(Lanes::LoadEntries(ratio.logTbl, w[c]), Lanes::LoadEntries(ratio.logTbl, ref[c]));
    }
#endif
};

// The powered reference of rows r0 + b.
struct PowerRowsSource
{
    const PowerSource& power;
    unsigned int r0;

    float One(unsigned int b, unsigned int j, unsigned int c) const
    {
        return power.powTbl[Channel(power.reference->GetPixelRow(static_cast<int>(r0 + b))[j], c)];
    }
    // One(b, j, c) for positions j0 .. j1 − 1 (see LogRatioRowsSource::Run).
    void Run(unsigned int b, unsigned int j0, unsigned int j1, float* lane, std::size_t stride) const
    {
        const FPixelClass48SRGB* ref = power.reference->GetPixelRow(static_cast<int>(r0 + b));
        const float* t = power.powTbl;
        PrefetchRun(ref + j1, j1 - j0);
        for (unsigned int j = j0; j < j1; ++j)
        {
            float* at = lane + std::size_t(j) * stride;
            at[0] = t[ref[j].R];
            at[kBlockRows] = t[ref[j].G];
            at[2 * kBlockRows] = t[ref[j].B];
        }
    }
#if LV_PIXEL_AVX2
    LV_TARGET_AVX2 inline __attribute__((always_inline)) void Eight(unsigned int b, unsigned int j, __m256 (&v)[3][8],
                                                                    unsigned int slot) const
    {
        __m256i ref[3];
        Lanes::SplitEight(power.reference->GetPixelRow(static_cast<int>(r0 + b)) + j, ref);
        for (unsigned int c = 0; c < 3; ++c)
            v[c][slot] = Lanes::LoadEntries(power.powTbl, ref[c]);
    }
#endif
};

// Lays kBlockRows rows out by position, kChannels values a pixel, channel
// by channel: lane c × kBlockRows + b of position j takes
// source.One(b, j, c), channel c of pixel j of block row b, for the count
// rows the block has; the others take 0, so that no lane ever holds what the
// memory held before. Tile by tile, row by row within a tile.
template <unsigned int kChannels, class Source>
inline void GatherLanes(float* data, unsigned int n, unsigned int count, const Source& source)
{
    constexpr unsigned int kStride = kBlockRows * kChannels;
    for (unsigned int j0 = 0; j0 < n; j0 += kGatherTile)
    {
        const unsigned int j1 = std::min(n, j0 + kGatherTile);
        for (unsigned int b = 0; b < kBlockRows; ++b)
            for (unsigned int j = j0; j < j1; ++j)
                for (unsigned int c = 0; c < kChannels; ++c)
                    data[std::size_t(j) * kStride + c * kBlockRows + b] = b < count ? source.One(b, j, c) : 0.0f;
    }
}

// GatherLanes of a source of pixels looked up in a table (the log ratio,
// the powered reference), a row's run of a tile at a time (Run), each value
// written straight to its lane: a look-up is a load of its own either way,
// and values written one by one need no transposing, which the eight-lane
// form spends more on than the look-ups. The values are those GatherLanes
// lays out.
template <class Source>
void GatherTable(float* data, unsigned int n, unsigned int count, const Source& source)
{
    constexpr unsigned int kStride = kBlockRows * 3;
    for (unsigned int j0 = 0; j0 < n; j0 += kGatherTile)
    {
        const unsigned int j1 = std::min(n, j0 + kGatherTile);
        for (unsigned int b = 0; b < kBlockRows; ++b)
            if (b < count)
                source.Run(b, j0, j1, data + b, kStride);
            else
                for (unsigned int j = j0; j < j1; ++j)
                    for (unsigned int c = 0; c < 3; ++c)
                        data[std::size_t(j) * kStride + c * kBlockRows + b] = 0.0f;
    }
}

#if LV_PIXEL_AVX2
// GatherLanes of a planar layout eight positions at a time: `source` gives
// row b's values of positions j .. j + 7, one vector per channel
// (Eight(b, j, v, slot) fills v[c][slot]), and each channel's 8 x 8 block
// of rows and positions is transposed into the positions' lanes. The last
// positions, fewer than eight, value by value (One(b, j, c)). The values are
// those GatherLanes lays out, moved in other groups.
template <unsigned int kChannels, class Source>
LV_TARGET_AVX2 inline __attribute__((always_inline)) void GatherLanesAvx2(float* data, unsigned int n,
                                                                          unsigned int count, const Source& source)
{
    constexpr unsigned int kStride = kBlockRows * kChannels;
    const unsigned int whole = n & ~7u;
    // Eight rows at a time along the whole row: the fewer rows read side by
    // side, the better the processor's prefetch follows them.
    for (unsigned int b0 = 0; b0 < kBlockRows; b0 += 8)
        for (unsigned int j = 0; j < whole; j += 8)
        {
            __m256 v[kChannels][8];
            for (unsigned int b = 0; b < 8; ++b)
            {
                if (b0 + b < count)
                    source.Eight(b0 + b, j, v, b);
                else
                    for (unsigned int c = 0; c < kChannels; ++c)
                        v[c][b] = _mm256_setzero_ps();
            }
            for (unsigned int c = 0; c < kChannels; ++c)
            {
                Lanes::Transpose8(v[c]);
                for (unsigned int k = 0; k < 8; ++k)
                    _mm256_storeu_ps(data + std::size_t(j + k) * kStride + c * kBlockRows + b0, v[c][k]);
            }
        }
    for (unsigned int j = whole; j < n; ++j)
        for (unsigned int c = 0; c < kChannels; ++c)
            for (unsigned int b = 0; b < kBlockRows; ++b)
                data[std::size_t(j) * kStride + c * kBlockRows + b] = b < count ? source.One(b, j, c) : 0.0f;
}

template <unsigned int kChannels, class Source>
LV_TARGET_AVX2 void GatherAvx2(float* data, unsigned int n, unsigned int count, const Source& source)
{
    GatherLanesAvx2<kChannels>(data, n, count, source);
}

// Scatter of a planar block of three channels into float RGB columns:
// each position's eight rows at a time joined into their pixels.
LV_TARGET_AVX2 void ScatterRGBAvx2(const float* data, unsigned int n, unsigned int count,
                                   const FPixmapTemplate<FPixelClassFlt32RGB>* destination, unsigned int r0)
{
    constexpr unsigned int kStride = 3 * kBlockRows;
    // A whole block writes whole cache lines of each destination row, which
    // no pass reads before the block is done: where they are aligned it
    // writes them past the cache (no read of the lines it overwrites, no
    // eviction of the data it reads).
    const bool stream = count == kBlockRows && destination->GetRowBytes() % 32 == 0 &&
                        reinterpret_cast<std::uintptr_t>(destination->GetPixelRow(0) + r0) % 32 == 0;
    for (unsigned int j = 0; j < n; ++j)
    {
        if (!stream && j + kColumnAhead < n)
        {
            const auto* ahead = destination->GetPixelRow(static_cast<int>(j + kColumnAhead)) + r0;
            __builtin_prefetch(ahead, 1);
            __builtin_prefetch(ahead + count - 1, 1);
        }
        float* out = reinterpret_cast<float*>(destination->GetPixelRow(static_cast<int>(j)) + r0);
        const float* in = data + std::size_t(j) * kStride;
        for (unsigned int b0 = 0; b0 < count; b0 += 8)
        {
            const __m256 channels[3] = {_mm256_loadu_ps(in + b0), _mm256_loadu_ps(in + kBlockRows + b0),
                                        _mm256_loadu_ps(in + 2 * kBlockRows + b0)};
            __m256 v[3];
            Lanes::JoinEightFloats(channels, v[0], v[1], v[2]);
            if (stream)
                for (unsigned int k = 0; k < 3; ++k)
                    _mm256_stream_ps(out + 3 * b0 + 8 * k, v[k]);
            else if (b0 + 8 <= count)
                for (unsigned int k = 0; k < 3; ++k)
                    _mm256_storeu_ps(out + 3 * b0 + 8 * k, v[k]);
            else
            {
                float pixels[24];
                for (unsigned int k = 0; k < 3; ++k)
                    _mm256_storeu_ps(pixels + 8 * k, v[k]);
                std::copy(pixels, pixels + 3 * (count - b0), out + 3 * b0);
            }
        }
    }
    // The streamed lines are written before the band is seen to end.
    _mm_sfence();
}
#endif

// --- column blocks ---------------------------------------------------------------
//
// A pass along the rows whose result a pass down the columns smooths can
// write it straight in the layout of the column pass's blocks, which then
// smooths it where it lies instead of gathering it: block g (columns 16 g ..
// 16 g + 15 of the rows' n positions) takes rows × 48 floats, one after the
// other, row j's at (g × rows + j) × 48, with channel c of column 16 g + i at
// c × 16 + i. The columns past n in the last block hold 0, as a gather
// leaves the lanes past its count.

// The floats of the column blocks of rows of n positions, `rows` of them.
std::size_t ColumnBlockFloats(unsigned int n, unsigned int rows)
{
    return std::size_t((n + kBlockRows - 1) / kBlockRows) * rows * 3 * kBlockRows;
}

// Writes a block of one channel (n positions of source rows r0 .. r0 +
// count − 1) into mono column blocks of `rows` rows at `out`: block g takes
// rows × 16 floats, row j's at (g × rows + j) × 16.
void ScatterMonoColumnBlocks(const float* data, unsigned int n, unsigned int count, float* out, unsigned int rows,
                             unsigned int r0)
{
    for (unsigned int g = 0; g * kBlockRows < n; ++g)
    {
        float* at = out + (std::size_t(g) * rows + r0) * kBlockRows;
        for (unsigned int b = 0; b < count; ++b)
            for (unsigned int i = 0; i < kBlockRows; ++i)
            {
                const unsigned int j = g * kBlockRows + i;
                at[std::size_t(b) * kBlockRows + i] = j < n ? data[std::size_t(j) * kBlockRows + b] : 0.0f;
            }
    }
}

// Writes a planar block of three channels (n positions of source rows r0 ..
// r0 + count − 1) into the column blocks of `rows` rows at `out`.
void ScatterColumnBlocks(const float* data, unsigned int n, unsigned int count, float* out, unsigned int rows,
                         unsigned int r0)
{
    constexpr unsigned int kStride = 3 * kBlockRows;
    for (unsigned int g = 0; g * kBlockRows < n; ++g)
    {
        float* at = out + (std::size_t(g) * rows + r0) * kStride;
        for (unsigned int b = 0; b < count; ++b)
            for (unsigned int c = 0; c < 3; ++c)
                for (unsigned int i = 0; i < kBlockRows; ++i)
                {
                    const unsigned int j = g * kBlockRows + i;
                    at[std::size_t(b) * kStride + c * kBlockRows + i] =
                        j < n ? data[std::size_t(j) * kStride + c * kBlockRows + b] : 0.0f;
                }
    }
}

#if LV_PIXEL_AVX2
// The same, each channel's 16 x 16 block of positions and rows transposed
// eight by eight. A row's three channels of a block, whole cache lines
// where the blocks are aligned, are written past the cache: the column
// pass reads them only after the whole section is made.
LV_TARGET_AVX2 void ScatterColumnBlocksAvx2(const float* data, unsigned int n, unsigned int count, float* out,
                                            unsigned int rows, unsigned int r0)
{
    constexpr unsigned int kStride = 3 * kBlockRows;
    const bool stream = reinterpret_cast<std::uintptr_t>(out) % 32 == 0;
    alignas(32) float rowsOfBlock[kBlockRows][kStride];
    for (unsigned int g = 0; g * kBlockRows < n; ++g)
    {
        for (unsigned int c = 0; c < 3; ++c)
            for (unsigned int half = 0; half < 2; ++half)
                for (unsigned int b0 = 0; b0 < count; b0 += 8)
                {
                    __m256 v[8];
                    for (unsigned int i = 0; i < 8; ++i)
                    {
                        const unsigned int j = g * kBlockRows + half * 8 + i;
                        v[i] = j < n ? _mm256_loadu_ps(data + std::size_t(j) * kStride + c * kBlockRows + b0)
                                     : _mm256_setzero_ps();
                    }
                    Lanes::Transpose8(v);
                    for (unsigned int i = 0; i < 8; ++i)
                        _mm256_store_ps(&rowsOfBlock[b0 + i][c * kBlockRows + half * 8], v[i]);
                }
        float* at = out + (std::size_t(g) * rows + r0) * kStride;
        for (unsigned int b = 0; b < count; ++b)
            for (unsigned int k = 0; k < kStride; k += 8)
            {
                const __m256 v = _mm256_load_ps(&rowsOfBlock[b][k]);
                if (stream)
                    _mm256_stream_ps(at + std::size_t(b) * kStride + k, v);
                else
                    _mm256_storeu_ps(at + std::size_t(b) * kStride + k, v);
            }
    }
    // The streamed lines are written before the band is seen to end.
    _mm_sfence();
}

// ScatterMonoColumnBlocks with the 16 x 16 block of positions and rows
// transposed eight by eight. A row of a block is a whole cache line where
// the blocks are aligned: it is written past the cache, both halves one
// after the other, as the column blocks of three channels are.
LV_TARGET_AVX2 void ScatterMonoColumnBlocksAvx2(const float* data, unsigned int n, unsigned int count, float* out,
                                                unsigned int rows, unsigned int r0)
{
    const bool stream = reinterpret_cast<std::uintptr_t>(out) % 32 == 0;
    for (unsigned int g = 0; g * kBlockRows < n; ++g)
    {
        float* at = out + (std::size_t(g) * rows + r0) * kBlockRows;
        for (unsigned int b0 = 0; b0 < count; b0 += 8)
        {
            __m256 v[2][8];
            for (unsigned int half = 0; half < 2; ++half)
            {
                for (unsigned int i = 0; i < 8; ++i)
                {
                    const unsigned int j = g * kBlockRows + half * 8 + i;
                    v[half][i] =
                        j < n ? _mm256_loadu_ps(data + std::size_t(j) * kBlockRows + b0) : _mm256_setzero_ps();
                }
                Lanes::Transpose8(v[half]);
            }
            for (unsigned int i = 0; i < 8 && b0 + i < count; ++i)
                for (unsigned int half = 0; half < 2; ++half)
                {
                    float* to = at + std::size_t(b0 + i) * kBlockRows + half * 8;
                    if (stream)
                        _mm256_stream_ps(to, v[half][i]);
                    else
                        _mm256_storeu_ps(to, v[half][i]);
                }
        }
    }
    // The streamed lines are written before the band is seen to end.
    _mm_sfence();
}
#endif

// A run of floats in a block's buffer.
struct LaneRun
{
    float* p = nullptr;
    std::size_t count = 0;
    float* data() const { return p; }
    std::size_t size() const { return count; }
    float& operator[](std::size_t i) const { return p[i]; }
};

// One band's block buffers: the source (X), the result (Y, holding the
// backward sums first) and, for the steered filter, the steering values
// and backward normalisations per row.
template <class Px, bool kPlanar>
struct Block
{
    static constexpr unsigned int kChannels = sizeof(Px) / sizeof(float);
    using Layout = LaneLayout<kChannels, kPlanar>;
    static constexpr unsigned int kStride = Layout::kStride;
    unsigned int n;
    // One buffer in image memory for the four runs: a band takes the block
    // that an earlier band or pass freed, where four buffers the size of
    // the smaller runs would come from the heap, whose pages the process
    // may give back and fault in again band after band. Not cleared: the
    // sweeps write every lane of y and norm from x and steer, and the
    // gathers write every lane of those (zeros in the lanes of rows a short
    // block lacks). y and norm have a position more, n, for the backward
    // sums after a part of a row (RowPart).
    FWorkBuffer<float> buffer;
    LaneRun x, y, steer, norm;
    float runP[kStride];
    float runN[kBlockRows];

    // `ownSource` false: the block's source runs are laid out elsewhere
    // already, and x is pointed at them (UseSource) instead of having room
    // of its own.
    Block(unsigned int length, bool steered, bool ownSource = true)
        : n(length), buffer((2 * std::size_t(length) + 1) * (kStride + (steered ? kBlockRows : 0)) -
                            (ownSource ? 0 : std::size_t(length) * kStride))
    {
        float* at = buffer.data();
        const auto take = [&at](std::size_t count) {
            const LaneRun run{at, count};
            at += count;
            return run;
        };
        x = ownSource ? take(std::size_t(length) * kStride) : LaneRun{nullptr, std::size_t(length) * kStride};
        y = take(std::size_t(length + 1) * kStride);
        steer = take(steered ? std::size_t(length) * kBlockRows : 0);
        norm = take(steered ? std::size_t(length + 1) * kBlockRows : 0);
    }

    // Lays out the values that `source` gives (One and Eight) for the count
    // rows the block has, into `data`; `vector` picks the AVX2 form.
    template <unsigned int kSourceChannels, class Source>
    void GatherFrom(float* data, const Source& source, unsigned int count, bool vector)
    {
        static_assert(kPlanar, "the blocks are laid out channel by channel");
#if LV_PIXEL_AVX2
        if (vector)
        {
            GatherAvx2<kSourceChannels>(data, n, count, source);
            return;
        }
#endif
        (void)vector;
        GatherLanes<kSourceChannels>(data, n, count, source);
    }

    // Takes the source runs laid out at `data` (n positions) as x.
    void UseSource(const float* data) { x.p = const_cast<float*>(data); }

    // Lays source rows r0 .. r0 + count − 1 out by position.
    void Gather(const FPixmapTemplate<Px>* source, unsigned int r0, unsigned int count, bool vector)
    {
        GatherFrom<kChannels>(x.data(), FloatRowsSource<kChannels>(source, r0), count, vector);
    }

    // Lays out the log ratio of the working image to the reference,
    // looked up in the log table, instead of rows of a float image.
    void GatherLogRatio(const LogRatioSource& ratio, unsigned int r0, unsigned int count, bool vector)
    {
        if (vector)
            GatherTable(x.data(), n, count, LogRatioRowsSource{ratio, r0});
        else
            GatherFrom<3>(x.data(), LogRatioRowsSource{ratio, r0}, count, false);
    }

    // Lays out the powered reference, looked up in the power table,
    // instead of rows of a float image.
    void GatherPower(const PowerSource& power, unsigned int r0, unsigned int count, bool vector)
    {
        if (vector)
            GatherTable(x.data(), n, count, PowerRowsSource{power, r0});
        else
            GatherFrom<3>(x.data(), PowerRowsSource{power, r0}, count, false);
    }

    // Lays the steering rows out, one lane a row.
    void GatherSteering(const MonoMap* steering, unsigned int r0, unsigned int count, bool vector)
    {
        GatherFrom<1>(steer.data(), FloatRowsSource<1>(steering, r0), count, vector);
    }

    // Lays out columns r0 .. r0 + count − 1 of a map in the working image's
    // orientation as the steering lanes: position j takes row j's run of
    // them (zeros in the lanes past count), as GatherSteering takes them
    // from the map's transposed rows.
    void GatherColumns(const MonoMap* map, unsigned int r0, unsigned int count)
    {
        for (unsigned int j = 0; j < n; ++j)
        {
            if (j + kSteeringAhead < n)
                __builtin_prefetch(map->GetPixelRow(static_cast<int>(j + kSteeringAhead)) + r0);
            const FPixelClassFlt32Mono* row = map->GetPixelRow(static_cast<int>(j)) + r0;
            float* lanes = steer.data() + std::size_t(j) * kBlockRows;
            static_assert(sizeof(FPixelClassFlt32Mono) == sizeof(float));
            // A whole block's run is one copy of a fixed size, which the
            // compiler makes a few wide moves.
            if (count == kBlockRows)
            {
                std::memcpy(lanes, row, kBlockRows * sizeof(float));
                continue;
            }
            for (unsigned int b = 0; b < count; ++b)
                lanes[b] = row[b].V;
            for (unsigned int b = count; b < kBlockRows; ++b)
                lanes[b] = 0.0f;
        }
    }

    // Writes `data` (a position-major block of count rows, kOutChannels
    // values a pixel laid out as kDataPlanar tells) as columns r0 .. r0 +
    // count − 1 of `destination`.
    template <unsigned int kOutChannels, bool kDataPlanar, class Dst>
    void Scatter(const float* data, unsigned int count, const FPixmapTemplate<Dst>* destination, unsigned int r0,
                 bool vector) const
    {
        static_assert(sizeof(Dst) == kOutChannels * sizeof(float));
#if LV_PIXEL_AVX2
        if constexpr (kOutChannels == 3 && kDataPlanar)
            if (vector)
            {
                ScatterRGBAvx2(data, n, count, destination, r0);
                return;
            }
#endif
        (void)vector;
        using DataLayout = LaneLayout<kOutChannels, kDataPlanar>;
        constexpr unsigned int kDataStride = DataLayout::kStride;
        for (unsigned int j = 0; j < n; ++j)
        {
            if (j + kColumnAhead < n)
            {
                const auto* ahead = destination->GetPixelRow(static_cast<int>(j + kColumnAhead)) + r0;
                __builtin_prefetch(ahead, 1);
                __builtin_prefetch(ahead + count - 1, 1);
            }
            float* out = reinterpret_cast<float*>(destination->GetPixelRow(static_cast<int>(j)) + r0);
            const float* in = data + std::size_t(j) * kDataStride;
            for (unsigned int b = 0; b < count; ++b)
                for (unsigned int c = 0; c < kOutChannels; ++c)
                    out[b * kOutChannels + c] = in[DataLayout::Lane(b, c)];
        }
    }

    // Plain filter of decay a with the weights of MakeBook (see
    // PlainLanes) over every lane: the lanes of rows that a short last block
    // does not fill hold zeros and are never written out. `vector` picks
    // the AVX2 form; `part` tells where the positions lie in the rows (w
    // holds the weights of the block's positions).
    void SmoothPlain(const float* w, float a, bool vector, const RowPart& part = RowPart{})
    {
        if (a == 0.0f)
        {
            std::memcpy(y.data(), x.data(), sizeof(float) * x.size());
            return;
        }
#if LV_PIXEL_AVX2
        if (vector)
        {
            PlainAvx2<kStride>(x.data(), y.data(), runP, n, w, a, part);
            return;
        }
#endif
        PlainScalar<kStride>(x.data(), y.data(), runP, n, w, a, part);
    }

    // The plain filter of whole rows in steps (see PlainSweepsScalar): the
    // backward sweep (`backward`), or the forward sweep over positions j0
    // .. j1 − 1, the ranges taken in order after the backward sweep. The
    // result is SmoothPlain's.
    void SmoothPlainStep(const float* w, float a, bool vector, bool backward, std::size_t j0 = 0,
                         std::size_t j1 = 0)
    {
        if (a == 0.0f)
        {
            if (!backward)
                std::memcpy(y.data() + j0 * kStride, x.data() + j0 * kStride, sizeof(float) * (j1 - j0) * kStride);
            return;
        }
#if LV_PIXEL_AVX2
        if (vector)
        {
            PlainSweepsAvx2<kStride>(x.data(), y.data(), runP, n, w, a, j0, j1, backward);
            return;
        }
#endif
        PlainSweepsScalar<kStride>(x.data(), y.data(), runP, n, w, a, j0, j1, backward);
    }

    // The steered filter of whole rows in the same steps; the result is
    // SmoothSteered's.
    void SmoothSteeredStep(float a, bool vector, bool backward, std::size_t j0 = 0, std::size_t j1 = 0)
    {
        static_assert(kPlanar, "the steered filter keeps its weights per row");
        if (a == 0.0f)
        {
            if (!backward)
                std::memcpy(y.data() + j0 * kStride, x.data() + j0 * kStride, sizeof(float) * (j1 - j0) * kStride);
            return;
        }
#if LV_PIXEL_AVX2
        if (vector)
        {
            SteeredSweepsAvx2<kChannels>(x.data(), steer.data(), y.data(), norm.data(), runP, runN, n, a, j0, j1,
                                         backward);
            return;
        }
#endif
        SteeredSweepsScalar<kChannels>(x.data(), steer.data(), y.data(), norm.data(), runP, runN, n, a, j0, j1,
                                       backward);
    }

    // Steered filter (see SteeredLanes).
    void SmoothSteered(float a, bool vector, const RowPart& part = RowPart{})
    {
        static_assert(kPlanar, "the steered filter keeps its weights per row");
        if (a == 0.0f)
        {
            std::memcpy(y.data(), x.data(), sizeof(float) * x.size());
            return;
        }
#if LV_PIXEL_AVX2
        if (vector)
        {
            SteeredAvx2<kChannels>(x.data(), steer.data(), y.data(), norm.data(), runP, runN, n, a, part);
            return;
        }
#endif
        SteeredScalar<kChannels>(x.data(), steer.data(), y.data(), norm.data(), runP, runN, n, a, part);
    }
};

struct Prob1Record
{
    const float* weights;
    float a;
    bool vector;                // the AVX2 form
    const PowerSource* power;   // read instead of the source image, or null
};

// The plain filter over a band of rows, for float RGB and mono images.
template <class Px>
void DoPlain(FThreadedPixBand* band)
{
    const auto* source = static_cast<const FPixmapTemplate<Px>*>(band->m_pArg1);
    auto* destination = static_cast<FPixmapTemplate<Px>*>(band->m_pArg2);
    const auto& record = *static_cast<const Prob1Record*>(band->m_pExtra);
    // The source rows are as long as the destination is high.
    Block<Px, true> block(static_cast<unsigned int>(destination->GetRows()), false);
    unsigned int first = 0, last = 0;
    const unsigned int rows =
        static_cast<unsigned int>(record.power != nullptr ? record.power->reference->GetRows() : source->GetRows());
    BlockBandRows(band, rows, first, last);
    for (unsigned int r0 = first; r0 <= last; r0 += kBlockRows)
    {
        const unsigned int count = std::min(kBlockRows, last - r0 + 1);
        if constexpr (std::is_same_v<Px, FPixelClassFlt32RGB>)
        {
            if (record.power != nullptr)
                block.GatherPower(*record.power, r0, count, record.vector);
            else
                block.Gather(source, r0, count, record.vector);
        }
        else
            block.Gather(source, r0, count, record.vector);
        block.SmoothPlain(record.weights, record.a, record.vector);
        block.template Scatter<Block<Px, true>::kChannels, true>(block.y.data(), count, destination, r0,
                                                                 record.vector);
    }
}

void DoFIR_RGB_Prob1(FThreadedPixBand* band)
{
    DoPlain<FPixelClassFlt32RGB>(band);
}

struct SteeredRecord
{
    const MonoMap* copy;
    const MonoMap* steering;
    float a;
    const LogRatioSource* logRatio;
    bool vector; // the AVX2 form
};

void DoFIR_RGB(FThreadedPixBand* band)
{
    const auto* source = static_cast<const RGBMap*>(band->m_pArg1);
    auto* destination = static_cast<RGBMap*>(band->m_pArg2);
    const auto& record = *static_cast<const SteeredRecord*>(band->m_pExtra);
    using RGBBlock = Block<FPixelClassFlt32RGB, true>;
    // The source rows are as long as the destination is high.
    RGBBlock block(static_cast<unsigned int>(destination->GetRows()), true);
    const unsigned int rows = static_cast<unsigned int>(
        record.logRatio != nullptr ? record.logRatio->working->GetRows() : source->GetRows());
    unsigned int first = 0, last = 0;
    BlockBandRows(band, rows, first, last);
    for (unsigned int r0 = first; r0 <= last; r0 += kBlockRows)
    {
        const unsigned int count = std::min(kBlockRows, last - r0 + 1);
        if (record.logRatio != nullptr)
            block.GatherLogRatio(*record.logRatio, r0, count, record.vector);
        else
            block.Gather(source, r0, count, record.vector);
        block.GatherSteering(record.steering, r0, count, record.vector);
        block.SmoothSteered(record.a, record.vector);
        block.template Scatter<RGBBlock::kChannels, true>(block.y.data(), count, destination, r0, record.vector);
        if (record.copy != nullptr)
            block.template Scatter<1, true>(block.steer.data(), count, record.copy, r0, record.vector);
    }
}

#if LV_PIXEL_AVX2
// table[channel c] of the eight pixels at `pixels` (values within the
// table), each index read from the pixel itself: a load and an insertion an
// entry, where indexes taken out of the lanes of split channels cost an
// extraction more.
LV_TARGET_AVX2 inline __attribute__((always_inline)) __m256 ChannelEntries(const float* table,
                                                                           const FPixelClass48SRGB* pixels,
                                                                           unsigned int c)
{
    const int16_t* values = &pixels[0].R + c;
    const auto entry = [&](unsigned int i) { return Lanes::EntryBits(table[values[3 * i]]); };
    __m128i low = _mm_cvtsi32_si128(entry(0));
    low = _mm_insert_epi32(low, entry(1), 1);
    low = _mm_insert_epi32(low, entry(2), 2);
    low = _mm_insert_epi32(low, entry(3), 3);
    __m128i high = _mm_cvtsi32_si128(entry(4));
    high = _mm_insert_epi32(high, entry(5), 1);
    high = _mm_insert_epi32(high, entry(6), 2);
    high = _mm_insert_epi32(high, entry(7), 3);
    return _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1));
}
#endif

// The blend of the final stage, pixel by pixel (see FinalStage).
class FinalBlend
{
public:
    FinalBlend(const FinalTables& tables, float g1, float g2) : m_Tables(tables), m_fK(TableScale())
    {
        const float gainProduct = std::min(7.0f, g1) * g2 * 4096.0f;
        m_iGq = TruncToInt64(gainProduct);
        m_fGq = static_cast<float>(m_iGq);
        m_bLanes = m_iGq >= -kLaneLimit && m_iGq < kLaneLimit;
        // The weights below which a sum (2 × pixel − E) × k + Gq × E fits
        // 32 bits whatever the pixel (16 bits) and the estimate (at most the
        // table's largest entry, at most 2^16 − 1): |2 × pixel − E| is at
        // most 2^16 + that entry.
        int64_t largest = 0;
        if (tables.expTbl != nullptr)
            largest = *std::max_element(tables.expTbl, tables.expTbl + uiNumExpTblEntries);
        const int64_t room = (kLaneLimit - 1) - largest * (m_iGq < 0 ? -m_iGq : m_iGq);
        m_fNarrowLimit =
            m_bLanes && room > 0 ? static_cast<float>(room / ((int64_t(1) << 16) + largest)) : 0.0f;
    }

    void operator()(FPixelClass48SRGB& out, const FPixelClass48SRGB& ref, float ratioR, float ratioG, float ratioB,
                    float probability) const
    {
        const int64_t eR = Estimate(ref.R, ratioR);
        const int64_t eG = Estimate(ref.G, ratioG);
        const int64_t eB = Estimate(ref.B, ratioB);
        float u = probability > 1.0f ? 0.0f : 1.0f - probability;
        u = u * m_Tables.powTbl[(ref.R + 2 * ref.G + ref.B) >> 2];
        u = u * m_fGq;
        const int64_t weight = TruncToInt64(u);
        out.R = Blend(out.R, eR, weight);
        out.G = Blend(out.G, eG, weight);
        out.B = Blend(out.B, eB, weight);
    }

#if LV_PIXEL_AVX2
    // BlendEight's constants in vectors, made once for the many calls of a
    // run of pixels.
    struct EightConstants
    {
        bool lanes;
        const float* powTbl;
        const float* logTbl;
        const uint16_t* expTbl;
        __m256 gq;
        __m256 laneLimit;
        __m256 narrowLimit;
        __m256 minusK;
        __m256 lastIndex;
        __m256i gqLanes;
    };
    LV_TARGET_AVX2 EightConstants Constants() const
    {
        return EightConstants{m_bLanes,
                              m_Tables.powTbl,
                              m_Tables.logTbl,
                              m_Tables.expTbl,
                              _mm256_set1_ps(m_fGq),
                              _mm256_set1_ps(float(kLaneLimit)),
                              _mm256_set1_ps(m_fNarrowLimit),
                              _mm256_set1_ps(-m_fK),
                              _mm256_set1_ps(float(uiNumExpTblEntries - 1)),
                              _mm256_set1_epi32(static_cast<int32_t>(m_iGq))};
    }

    // The same for eight pixels at once: out[i], ref[i] and probability[i]
    // for i < 8, the smoothed log ratios of channel c at ratio[c × kBlockRows
    // + i]. The lanes hold the weights, the table's estimates (16-bit
    // entries) and 2 × pixel − estimate in 32 bits and form the products and
    // sums in 64 bits, as the pixel-by-pixel blend does, or in 32 bits where
    // the weights keep them there, so the results are the same to the bit.
    // Returns false, leaving the pixels alone, when a value leaves what the
    // lanes hold (a weight of 2^31 or more or NaN, Gq beyond 32 bits): the
    // caller then blends those pixels one by one.
    LV_TARGET_AVX2 inline __attribute__((always_inline)) bool BlendEight(const EightConstants& k,
                                                                          FPixelClass48SRGB* out,
                                                                          const FPixelClass48SRGB* ref,
                                                                          const float* ratio,
                                                                          const float* probability) const
    {
        if (!k.lanes)
            return false;
        __m256i refs[3];
        Lanes::SplitEight(ref, refs);

        // The weight, 0 where the probability exceeds 1.
        const __m256 one = _mm256_set1_ps(1.0f);
        const __m256 p = _mm256_loadu_ps(probability);
        __m256 u = _mm256_andnot_ps(_mm256_cmp_ps(p, one, _CMP_GT_OQ), _mm256_sub_ps(one, p));
        const __m256i luminance = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_add_epi32(refs[0], _mm256_slli_epi32(refs[1], 1)), refs[2]), 2);
        u = _mm256_mul_ps(u, Lanes::LoadEntries(k.powTbl, luminance));
        u = _mm256_mul_ps(u, k.gq);
        const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), u);
        if (_mm256_movemask_ps(_mm256_cmp_ps(magnitude, k.laneLimit, _CMP_LT_OQ)) != 0xFF)
            return false;
        const __m256i weight = _mm256_cvttps_epi32(u);
        // Weights this small keep every sum within 32 bits (the estimates
        // are 16-bit entries): the sums are then formed in 32-bit lanes,
        // exactly, eight at a time.
        const bool narrow = _mm256_movemask_ps(_mm256_cmp_ps(magnitude, k.narrowLimit, _CMP_LT_OQ)) == 0xFF;

        // The estimates, the exponent limited to the table as TableIndex
        // limits it (NaN and anything below 0 give 0).
        const __m256 zero = _mm256_setzero_ps();
        __m256i estimates[3];
        for (int c = 0; c < 3; ++c)
        {
            const __m256 sum =
                _mm256_add_ps(ChannelEntries(k.logTbl, ref, c), _mm256_loadu_ps(ratio + c * kBlockRows));
            const __m256 exponent = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(sum, k.minusK), zero), k.lastIndex);
            estimates[c] = Lanes::LoadEntries(k.expTbl, _mm256_cvttps_epi32(exponent));
        }

        // out = ((2 w − E) × k + Gq × E) >> 13 limited to the output range:
        // the sums are limited first, to the sums whose shift gives the
        // limits, so that the shifted value fits the low 32 bits of its
        // lane, where a logical shift leaves what an arithmetic one does.
        __m256i pixels[3];
        Lanes::SplitEight(out, pixels);
        const __m256i gq = k.gqLanes;
        __m256i results[3];
        if (narrow)
        {
            // The arithmetic shift of an exact sum is the 64-bit one; the
            // limits then apply to the shifted value.
            const __m256i lowest = _mm256_set1_epi32(kOutputMin);
            const __m256i highest = _mm256_set1_epi32(kOutputMax);
            for (int c = 0; c < 3; ++c)
            {
                const __m256i e = estimates[c];
                const __m256i difference = _mm256_sub_epi32(_mm256_slli_epi32(pixels[c], 1), e);
                const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(difference, weight), _mm256_mullo_epi32(e, gq));
                results[c] = _mm256_max_epi32(_mm256_min_epi32(_mm256_srai_epi32(sum, kBlendShift), highest), lowest);
            }
            Lanes::JoinEightSaturated(out, results);
            return true;
        }
        const __m256i lowestSum = _mm256_set1_epi64x(int64_t(kOutputMin) * kBlendUnit);
        const __m256i highestSum = _mm256_set1_epi64x(int64_t(kOutputMax) * kBlendUnit + kBlendUnit - 1);
        const __m256i weightOdd = _mm256_srli_epi64(weight, 32);
        for (int c = 0; c < 3; ++c)
        {
            const __m256i e = estimates[c];
            const __m256i difference = _mm256_sub_epi32(_mm256_slli_epi32(pixels[c], 1), e);
            const __m256i even = _mm256_add_epi64(_mm256_mul_epi32(difference, weight), _mm256_mul_epi32(e, gq));
            const __m256i odd = _mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(difference, 32), weightOdd),
                                                 _mm256_mul_epi32(_mm256_srli_epi64(e, 32), gq));
            results[c] = _mm256_blend_epi32(LimitAndShift(even, lowestSum, highestSum),
                                            _mm256_slli_epi64(LimitAndShift(odd, lowestSum, highestSum), 32), 0xAA);
        }
        Lanes::JoinEightSaturated(out, results);
        return true;
    }

private:
    static LV_TARGET_AVX2 __m256i LimitAndShift(__m256i sum, __m256i lowest, __m256i highest)
    {
        sum = _mm256_blendv_epi8(sum, lowest, _mm256_cmpgt_epi64(lowest, sum));
        sum = _mm256_blendv_epi8(sum, highest, _mm256_cmpgt_epi64(sum, highest));
        return _mm256_srli_epi64(sum, kBlendShift);
    }
#endif

private:
    // The blend's fixed point: 13 fractional bits.
    static constexpr int kBlendShift = 13;
    static constexpr int64_t kBlendUnit = int64_t(1) << kBlendShift;
    // The lanes' 32-bit limit.
    static constexpr int64_t kLaneLimit = int64_t(1) << 31;

    int64_t Estimate(int16_t ref, float smoothedLog) const
    {
        const float sum = m_Tables.logTbl[ref] + smoothedLog;
        // The exponent in single precision: the product of two floats is
        // exact in double, so the float product, rounded once from it, is
        // the double product rounded to float, and the eight-pixel form
        // multiplies eight floats at once instead of widening them.
        const float e = sum * -m_fK;
        return m_Tables.expTbl[TableIndex(e, uiNumExpTblEntries - 1)];
    }
    int16_t Blend(int16_t w, int64_t e, int64_t weight) const
    {
        // A weight near its limit of 2^62 with a large Gq takes the sum
        // beyond 64 bits: it wraps there, as the processor's products do,
        // in unsigned arithmetic, where the wrap is defined.
        const uint64_t sum = uint64_t(2 * int64_t(w) - e) * uint64_t(weight) + uint64_t(m_iGq) * uint64_t(e);
        const int64_t out = static_cast<int64_t>(sum) >> kBlendShift;
        return static_cast<int16_t>(std::clamp<int64_t>(out, kOutputMin, kOutputMax));
    }

    FinalTables m_Tables;
    float m_fK;
    int64_t m_iGq = 0;
    float m_fGq = 0.0f;
    bool m_bLanes = false; // Gq fits the lanes of BlendEight
    // The weights below this (in magnitude) are blended in 32-bit lanes;
    // 0 where none are.
    float m_fNarrowLimit = 0.0f;
};

struct SteeredFinalRecord
{
    const MonoMap* steering;  // in the working image's orientation
    float a;
    bool vector; // the AVX2 form
    Image48* working;
    const Image48* reference;
    // The probability smoothed along the working image's rows, transposed,
    // and the plain filter that smooths it down the columns.
    const MonoMap* probabilityRows;
    const float* probabilityWeights;
    float probabilityDecay;
    const FinalBlend* blend;
    // The source as column blocks of `columns` positions instead of a
    // transposed image, or null.
    const float* columnBlocks = nullptr;
    unsigned int columns = 0;
    // The probability smoothed along the rows as mono column blocks instead
    // of probabilityRows, or null.
    const float* probabilityBlocks = nullptr;
};

// Position j of a run of a block's positions for the blend: the working and
// reference rows from column r0, and the position's probability and log
// ratios in the blocks. Making it asks for the rows kColumnAhead positions
// further on, which the blend reads next.
template <class RGBBlock, class MonoBlock>
struct BlendRow
{
    BlendRow(const SteeredFinalRecord& record, const RGBBlock& block, const MonoBlock& probability, unsigned int r0,
             unsigned int count, unsigned int j)
        : out(record.working->GetPixelRow(static_cast<int>(j)) + r0),
          ref(record.reference->GetPixelRow(static_cast<int>(j)) + r0),
          prob(probability.y.data() + std::size_t(j) * MonoBlock::kStride),
          ratio(block.y.data() + std::size_t(j) * RGBBlock::kStride)
    {
        if (j + kColumnAhead < block.n)
        {
            const int ahead = static_cast<int>(j + kColumnAhead);
            __builtin_prefetch(record.working->GetPixelRow(ahead) + r0, 1);
            __builtin_prefetch(record.working->GetPixelRow(ahead) + r0 + count - 1, 1);
            __builtin_prefetch(record.reference->GetPixelRow(ahead) + r0);
            __builtin_prefetch(record.reference->GetPixelRow(ahead) + r0 + count - 1);
        }
    }
    FPixelClass48SRGB* out;
    const FPixelClass48SRGB* ref;
    const float* prob;
    const float* ratio;
};

#if LV_PIXEL_AVX2
// The blend of a run of a block's positions (BlendRun) eight pixels at a
// time where their values fit the lanes (BlendEight), the others one by
// one.
template <class RGBBlock, class MonoBlock>
LV_TARGET_AVX2 void BlendRunAvx2(const SteeredFinalRecord& record, const RGBBlock& block, const MonoBlock& probability,
                                 unsigned int r0, unsigned int count, unsigned int j0, unsigned int j1)
{
    const FinalBlend& blend = *record.blend;
    const FinalBlend::EightConstants constants = blend.Constants();
    for (unsigned int j = j0; j < j1; ++j)
    {
        const BlendRow<RGBBlock, MonoBlock> row(record, block, probability, r0, count, j);
        unsigned int b = 0;
        for (; b + 8 <= count; b += 8)
            if (!blend.BlendEight(constants, row.out + b, row.ref + b, row.ratio + b, row.prob + b))
                break;
        for (; b < count; ++b)
            blend(row.out[b], row.ref[b], row.ratio[b], row.ratio[kBlockRows + b], row.ratio[2 * kBlockRows + b],
                  row.prob[b]);
    }
}
#endif

// Blends positions j0 .. j1 − 1 of a block of DoFIR_RGB_Final: working rows
// j0 .. j1 − 1, columns r0 .. r0 + count − 1.
template <class RGBBlock, class MonoBlock>
void BlendRun(const SteeredFinalRecord& record, const RGBBlock& block, const MonoBlock& probability, unsigned int r0,
              unsigned int count, unsigned int j0, unsigned int j1)
{
#if LV_PIXEL_AVX2
    if (record.vector)
    {
        BlendRunAvx2(record, block, probability, r0, count, j0, j1);
        return;
    }
#endif
    for (unsigned int j = j0; j < j1; ++j)
    {
        const BlendRow<RGBBlock, MonoBlock> row(record, block, probability, r0, count, j);
        for (unsigned int b = 0; b < count; ++b)
            (*record.blend)(row.out[b], row.ref[b], row.ratio[b], row.ratio[kBlockRows + b],
                            row.ratio[2 * kBlockRows + b], row.prob[b]);
    }
}


// The steered filter over a band of transposed rows, each block blended
// into the working image where the plain pass would have scattered it:
// position j of a block is working row j, lane b its column r0 + b. The
// block's steering values are the working image's columns r0 .. r0 + 15 of
// the steering map, and its probabilities those columns of the smoothed
// probability, which the plain filter makes down the columns in the same
// block: the working image's orientation is never written out for either.
void DoFIR_RGB_Final(FThreadedPixBand* band)
{
    const auto* source = static_cast<const RGBMap*>(band->m_pArg1);
    const auto& record = *static_cast<const SteeredFinalRecord*>(band->m_pExtra);
    using RGBBlock = Block<FPixelClassFlt32RGB, true>;
    using MonoBlock = Block<FPixelClassFlt32Mono, true>;
    const bool laidOut = record.columnBlocks != nullptr;
    const bool probabilityLaidOut = record.probabilityBlocks != nullptr;
    RGBBlock block(static_cast<unsigned int>(record.working->GetRows()), true, !laidOut);
    MonoBlock probability(block.n, false, !probabilityLaidOut);
    const unsigned int rows = block.n;
    unsigned int first = 0, last = 0;
    BlockBandRows(band, laidOut ? record.columns : static_cast<unsigned int>(source->GetRows()), first, last);
    for (unsigned int r0 = first; r0 <= last; r0 += kBlockRows)
    {
        const unsigned int count = std::min(kBlockRows, last - r0 + 1);
        if (laidOut)
            block.UseSource(record.columnBlocks + std::size_t(r0 / kBlockRows) * rows * RGBBlock::kStride);
        else
            block.Gather(source, r0, count, record.vector);
        block.GatherColumns(record.steering, r0, count);
        if (probabilityLaidOut)
            probability.UseSource(record.probabilityBlocks + std::size_t(r0 / kBlockRows) * rows * kBlockRows);
        else
            probability.Gather(record.probabilityRows, r0, count, record.vector);
        block.SmoothSteeredStep(record.a, record.vector, true);
        probability.SmoothPlainStep(record.probabilityWeights, record.probabilityDecay, record.vector, true);
        // The forward sweeps run by run of positions, each run blended as
        // soon as it is made, while it is in the first-level cache.
        for (unsigned int j0 = 0; j0 < rows; j0 += kBlendRun)
        {
            const unsigned int j1 = std::min(rows, j0 + kBlendRun);
            block.SmoothSteeredStep(record.a, record.vector, false, j0, j1);
            probability.SmoothPlainStep(record.probabilityWeights, record.probabilityDecay, record.vector, false,
                                        j0, j1);
            BlendRun(record, block, probability, r0, count, j0, j1);
        }
    }
}

// --- edge maps -----------------------------------------------------------------------

struct DiZenzoRecord
{
    double* sums;    // per row: the sum of the gradient
    double* squares; // per row: the sum of its squares
    bool vector;     // the AVX2 forms
    // A powered reference instead of a float image, or null.
    const PowerSource* power;
};

// The colour gradient of pixel c (0 < c < cols − 1) of a row from the rows
// above and below (flat channel values): per channel (left − right)² +
// (up − down)², the square root of their sum.
inline float Gradient(const float* above, const float* here, const float* below, unsigned int c)
{
    float sq[3];
    for (std::size_t i = 0, k = 3 * std::size_t(c); i < 3; ++i, ++k)
    {
        const float dx = here[k - 3] - here[k + 3];
        const float dy = above[k] - below[k];
        sq[i] = dx * dx + dy * dy;
    }
    return std::sqrt((sq[0] + sq[1]) + sq[2]);
}

// Adds values c .. n − 1 of a row (fewer than four) to the parts 0, 1, ...
// of a row's sums and gives the sums of the four parts, in a fixed order.
inline void FinishRowSums(const FPixelClassFlt32Mono* row, unsigned int c, unsigned int n, double (&s)[4],
                          double (&q)[4], double& sum, double& squares)
{
    for (unsigned int i = 0; c < n; ++c, ++i)
    {
        const double v = row[c].V;
        s[i] += v;
        q[i] += v * v;
    }
    sum = (s[0] + s[1]) + (s[2] + s[3]);
    squares = (q[0] + q[1]) + (q[2] + q[3]);
}

// The sums of a row's values and squares, in double, in four interleaved
// parts (so that the additions overlap) added in a fixed order.
void SumRow(const FPixelClassFlt32Mono* row, unsigned int n, double& sum, double& squares)
{
    double s[4] = {0.0, 0.0, 0.0, 0.0}, q[4] = {0.0, 0.0, 0.0, 0.0};
    unsigned int c = 0;
    for (; c + 4 <= n; c += 4)
        for (unsigned int i = 0; i < 4; ++i)
        {
            const double v = row[c + i].V;
            s[i] += v;
            q[i] += v * v;
        }
    FinishRowSums(row, c, n, s, q, sum, squares);
}

#if LV_PIXEL_AVX2
// Gradient for pixels 1 .. cols − 2 of a row, eight at a time with the same
// arithmetic lane by lane; returns the first pixel it left.
LV_TARGET_AVX2 unsigned int GradientEights(const float* above, const float* here, const float* below,
                                           unsigned int cols, FPixelClassFlt32Mono* o)
{
    unsigned int c = 1;
    for (; c + 9 <= cols; c += 8)
    {
        const std::size_t k = 3 * std::size_t(c);
        __m256 sq[3];
        for (std::size_t i = 0; i < 3; ++i)
        {
            const __m256 dx = _mm256_sub_ps(_mm256_loadu_ps(here + k - 3 + 8 * i), _mm256_loadu_ps(here + k + 3 + 8 * i));
            const __m256 dy = _mm256_sub_ps(_mm256_loadu_ps(above + k + 8 * i), _mm256_loadu_ps(below + k + 8 * i));
            sq[i] = _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
        }
        __m256 channels[3];
        Lanes::SplitEightFloats(sq[0], sq[1], sq[2], channels);
        _mm256_storeu_ps(&o[c].V,
                         _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(channels[0], channels[1]), channels[2])));
    }
    return c;
}

// SumRow with its four parts in the four lanes of a vector of doubles.
LV_TARGET_AVX2 void SumRowAvx2(const FPixelClassFlt32Mono* row, unsigned int n, double& sum, double& squares)
{
    __m256d s4 = _mm256_setzero_pd(), q4 = _mm256_setzero_pd();
    unsigned int c = 0;
    for (; c + 4 <= n; c += 4)
    {
        const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(&row[c].V));
        s4 = _mm256_add_pd(s4, v);
        q4 = _mm256_add_pd(q4, _mm256_mul_pd(v, v));
    }
    alignas(32) double s[4], q[4];
    _mm256_store_pd(s, s4);
    _mm256_store_pd(q, q4);
    FinishRowSums(row, c, n, s, q, sum, squares);
}

// SumRowAvx2 of two rows at once: the sums of a row are a chain of
// additions, each waiting for the last, which the other row's fill.
LV_TARGET_AVX2 void SumTwoRowsAvx2(const FPixelClassFlt32Mono* rowA, const FPixelClassFlt32Mono* rowB, unsigned int n,
                                   double& sumA, double& squaresA, double& sumB, double& squaresB)
{
    __m256d sA = _mm256_setzero_pd(), qA = _mm256_setzero_pd();
    __m256d sB = _mm256_setzero_pd(), qB = _mm256_setzero_pd();
    unsigned int c = 0;
    for (; c + 4 <= n; c += 4)
    {
        const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(&rowA[c].V));
        const __m256d b = _mm256_cvtps_pd(_mm_loadu_ps(&rowB[c].V));
        sA = _mm256_add_pd(sA, a);
        qA = _mm256_add_pd(qA, _mm256_mul_pd(a, a));
        sB = _mm256_add_pd(sB, b);
        qB = _mm256_add_pd(qB, _mm256_mul_pd(b, b));
    }
    alignas(32) double s[4], q[4];
    _mm256_store_pd(s, sA);
    _mm256_store_pd(q, qA);
    FinishRowSums(rowA, c, n, s, q, sumA, squaresA);
    _mm256_store_pd(s, sB);
    _mm256_store_pd(q, qB);
    FinishRowSums(rowB, c, n, s, q, sumB, squaresB);
}
#endif

// The gradient of pixels 1 .. cols − 2 of a row (flat channel values of it
// and of the rows above and below) into o[1 .. cols − 2].
void GradientRow(const float* above, const float* here, const float* below, unsigned int cols,
                 FPixelClassFlt32Mono* o, bool vector)
{
    unsigned int c = 1;
#if LV_PIXEL_AVX2
    if (vector)
        c = GradientEights(above, here, below, cols, o);
#endif
    (void)vector;
    for (; c + 1 < cols; ++c)
        o[c].V = Gradient(above, here, below, c);
}

void RowSums(const FPixelClassFlt32Mono* row, unsigned int cols, bool vector, double& sum, double& squares)
{
#if LV_PIXEL_AVX2
    if (vector)
    {
        SumRowAvx2(row, cols, sum, squares);
        return;
    }
#endif
    (void)vector;
    SumRow(row, cols, sum, squares);
}

// RowSums of rows a and b of a map, into their slots of sums and squares.
void RowSumsTwo(const MonoMap* map, unsigned int a, unsigned int b, bool vector, double* sums, double* squares)
{
    const FPixelClassFlt32Mono* rowA = map->GetPixelRow(static_cast<int>(a));
    const FPixelClassFlt32Mono* rowB = map->GetPixelRow(static_cast<int>(b));
    const unsigned int cols = static_cast<unsigned int>(map->GetCols());
#if LV_PIXEL_AVX2
    if (vector)
    {
        SumTwoRowsAvx2(rowA, rowB, cols, sums[a], squares[a], sums[b], squares[b]);
        return;
    }
#endif
    RowSums(rowA, cols, vector, sums[a], squares[a]);
    RowSums(rowB, cols, vector, sums[b], squares[b]);
}

// Sums the rows of a band two at a time (RowSumsTwo), as they are made:
// Add(r) after row r, Finish() after the band's last row.
class RowSumPairs
{
public:
    RowSumPairs(const MonoMap* map, bool vector, double* sums, double* squares)
        : m_pMap(map), m_bVector(vector), m_pSums(sums), m_pSquares(squares)
    {
    }
    void Add(unsigned int r)
    {
        if (!m_bPending)
        {
            m_uiPending = r;
            m_bPending = true;
            return;
        }
        RowSumsTwo(m_pMap, m_uiPending, r, m_bVector, m_pSums, m_pSquares);
        m_bPending = false;
    }
    void Finish()
    {
        if (m_bPending)
            RowSums(m_pMap->GetPixelRow(static_cast<int>(m_uiPending)), static_cast<unsigned int>(m_pMap->GetCols()),
                    m_bVector, m_pSums[m_uiPending], m_pSquares[m_uiPending]);
        m_bPending = false;
    }

private:
    const MonoMap* m_pMap;
    bool m_bVector;
    double* m_pSums;
    double* m_pSquares;
    unsigned int m_uiPending = 0;
    bool m_bPending = false;
};

// Row r of the powered reference, powTbl[value] per channel, as flat
// channel values.
void PowerRow(const PowerSource& power, unsigned int r, unsigned int cols, float* out)
{
    const FPixelClass48SRGB* in = power.reference->GetPixelRow(static_cast<int>(r));
    const float* t = power.powTbl;
    for (unsigned int c = 0; c < cols; ++c)
    {
        out[3 * c] = t[in[c].R];
        out[3 * c + 1] = t[in[c].G];
        out[3 * c + 2] = t[in[c].B];
    }
}

void DoDiZenzo(FThreadedPixBand* band)
{
    const auto* source = static_cast<const RGBMap*>(band->m_pArg1);
    auto* out = static_cast<MonoMap*>(band->m_pArg2);
    const auto& record = *static_cast<const DiZenzoRecord*>(band->m_pExtra);
    const unsigned int cols = static_cast<unsigned int>(out->GetCols());
    const unsigned int rows = static_cast<unsigned int>(out->GetRows());
    const unsigned int first = std::max(band->m_uiFirstRow, 1u);
    const unsigned int last = std::min(band->m_uiLastRow, rows - 2);
    // A powered reference is made three rows at a time, each row once: row
    // k in powered[k mod 3].
    FWorkBuffer<float> powered(record.power != nullptr ? 9 * std::size_t(cols) : 0);
    RowSumPairs sums(out, record.vector, record.sums, record.squares);
    const auto poweredRow = [&](unsigned int k) { return powered.data() + (k % 3) * 3 * std::size_t(cols); };
    if (record.power != nullptr && first <= last)
        for (unsigned int k = first - 1; k <= first; ++k)
            PowerRow(*record.power, k, cols, poweredRow(k));
    for (unsigned int r = first; r <= last; ++r)
    {
        const float* above;
        const float* here;
        const float* below;
        if (record.power != nullptr)
        {
            PowerRow(*record.power, r + 1, cols, poweredRow(r + 1));
            above = poweredRow(r - 1);
            here = poweredRow(r);
            below = poweredRow(r + 1);
        }
        else
        {
            above = &source->GetPixelRow(static_cast<int>(r - 1))[0].R;
            here = &source->GetPixelRow(static_cast<int>(r))[0].R;
            below = &source->GetPixelRow(static_cast<int>(r + 1))[0].R;
        }
        FPixelClassFlt32Mono* o = out->GetPixelRow(static_cast<int>(r));
        GradientRow(above, here, below, cols, o, record.vector);
        o[0] = o[1];
        o[cols - 1] = o[cols - 2];
        sums.Add(r);
    }
    sums.Finish();
}

// The local mean's second pass, down the columns, and its gradients: a band
// of the column blocks of a section's local mean half done (its "rows" the
// section's columns, taken 16 at a time) smooths them down their length
// where they lie and takes the gradients of each block's inner columns
// straight from the smoothed block, run by run of positions as soon as the
// forward sweep has made them, while they are in the first-level cache: the
// local mean is never written out as an image of pixels. The columns of a
// block's edges need their neighbours' columns: each block keeps its first
// two and last two columns (EdgeColumns), whose gradients a pass over the
// rows takes once every block is done. Pass column x is map column
// imageFirst + x; the section's pass holds the columns beside the section's
// own, whose gradients (its first and last) are not taken: they are another
// section's, or made afterwards at the image's edges as DoDiZenzo makes them.
// Rows 1 .. rows − 2.
struct LocalMeanColumnsRecord
{
    const float* halfDone;  // column blocks of the section's columns
    unsigned int columns;
    unsigned int rows;
    const float* weights;  // of the plain filter down the columns
    float a;
    bool vector;
    MonoMap* out;
    unsigned int imageFirst;
    // Per block of columns, per row, kEdgeColumns pixels of 3 floats: a
    // block's rows follow each other, so that the pass down its columns
    // writes them in order.
    float* edges;
};

// The columns a block keeps for the gradients at its edges: lanes 0, 1,
// count − 2 and count − 1 (the lanes it has, for a short block).
constexpr unsigned int kEdgeColumns = 4;

float* EdgePixels(const LocalMeanColumnsRecord& record, unsigned int row, unsigned int block)
{
    return record.edges + (std::size_t(block) * record.rows + row) * kEdgeColumns * 3;
}

// The gradient at a column from its left and right neighbours and the
// pixels above and below it, three channels each (see Gradient).
inline float GradientOf(const float* left, const float* right, const float* above, const float* below)
{
    float sq[3];
    for (unsigned int c = 0; c < 3; ++c)
    {
        const float dx = left[c] - right[c];
        const float dy = above[c] - below[c];
        sq[c] = dx * dx + dy * dy;
    }
    return std::sqrt((sq[0] + sq[1]) + sq[2]);
}

// The gradients of lanes 1 .. count − 2 of positions j0 .. j1 − 1 of a
// smoothed planar block (each position's neighbours made) into columns x0 +
// 1 .. x0 + count − 2 of rows j0 .. j1 − 1 of `o` (a map's row 0 at its
// pass column 0, rowFloats apart).
void BlockGradients(const float* y, unsigned int count, unsigned int j0, unsigned int j1, float* o,
                    std::size_t rowFloats)
{
    constexpr unsigned int kStride = 3 * kBlockRows;
    for (unsigned int j = j0; j < j1; ++j)
    {
        const float* here = y + std::size_t(j) * kStride;
        const float* up = here - kStride;
        const float* down = here + kStride;
        float* row = o + std::size_t(j) * rowFloats;
        for (unsigned int b = 1; b + 1 < count; ++b)
        {
            float left[3], right[3], above[3], below[3];
            for (unsigned int c = 0; c < 3; ++c)
            {
                left[c] = here[c * kBlockRows + b - 1];
                right[c] = here[c * kBlockRows + b + 1];
                above[c] = up[c * kBlockRows + b];
                below[c] = down[c * kBlockRows + b];
            }
            row[b] = GradientOf(left, right, above, below);
        }
    }
}

#if LV_PIXEL_AVX2
// BlockGradients of a whole block, eight lanes at a time with the same
// arithmetic lane by lane: lanes 1 .. 8 and 7 .. 14 (the two in the middle
// taken twice, alike).
LV_TARGET_AVX2 void BlockGradientsAvx2(const float* y, unsigned int j0, unsigned int j1, float* o,
                                       std::size_t rowFloats)
{
    constexpr unsigned int kStride = 3 * kBlockRows;
    for (unsigned int j = j0; j < j1; ++j)
    {
        const float* here = y + std::size_t(j) * kStride;
        float* row = o + std::size_t(j) * rowFloats;
        for (const unsigned int first : {1u, 7u})
        {
            __m256 sq[3];
            for (unsigned int c = 0; c < 3; ++c)
            {
                const float* at = here + c * kBlockRows + first;
                const __m256 dx = _mm256_sub_ps(_mm256_loadu_ps(at - 1), _mm256_loadu_ps(at + 1));
                const __m256 dy = _mm256_sub_ps(_mm256_loadu_ps(at - kStride), _mm256_loadu_ps(at + kStride));
                sq[c] = _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
            }
            _mm256_storeu_ps(row + first, _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(sq[0], sq[1]), sq[2])));
        }
    }
}
#endif

void DoLocalMeanColumns(FThreadedPixBand* band)
{
    const auto& record = *static_cast<const LocalMeanColumnsRecord*>(band->m_pExtra);
    const unsigned int rows = record.rows;
    const std::size_t rowFloats = std::size_t(record.out->GetRowBytes()) / sizeof(float);
    float* o = &record.out->GetPixelRow(0)[record.imageFirst].V;
    using RGBBlock = Block<FPixelClassFlt32RGB, true>;
    constexpr unsigned int kStride = RGBBlock::kStride;
    RGBBlock block(rows, false, false);
    unsigned int first = 0, last = 0;
    BlockBandRows(band, record.columns, first, last);
    for (unsigned int x0 = first; x0 <= last; x0 += kBlockRows)
    {
        const unsigned int count = std::min(kBlockRows, last - x0 + 1);
        block.UseSource(record.halfDone + std::size_t(x0 / kBlockRows) * rows * kStride);
        block.SmoothPlainStep(record.weights, record.a, record.vector, true);
        const unsigned int lanes[kEdgeColumns] = {0, std::min(1u, count - 1), count >= 2 ? count - 2 : 0, count - 1};
        // Row j's gradients once the forward sweep has made row j + 1.
        unsigned int next = 1;
        for (unsigned int j0 = 0; j0 < rows; j0 += kBlendRun)
        {
            const unsigned int j1 = std::min(rows, j0 + kBlendRun);
            block.SmoothPlainStep(record.weights, record.a, record.vector, false, j0, j1);
            for (unsigned int j = j0; j < j1; ++j)
            {
                float* to = EdgePixels(record, j, x0 / kBlockRows);
                const float* from = block.y.data() + std::size_t(j) * kStride;
                for (unsigned int side = 0; side < kEdgeColumns; ++side)
                    for (unsigned int c = 0; c < 3; ++c)
                        to[3 * side + c] = from[c * kBlockRows + lanes[side]];
            }
            const unsigned int end = j1 - 1;
            if (next >= end)
                continue;
#if LV_PIXEL_AVX2
            if (record.vector && count == kBlockRows)
                BlockGradientsAvx2(block.y.data(), next, end, o + x0, rowFloats);
            else
#endif
                BlockGradients(block.y.data(), count, next, end, o + x0, rowFloats);
            next = end;
        }
    }
}

// The gradients of the columns at the edges between a section's blocks of
// columns, from the columns the blocks kept: a band of the edges, rows 1 ..
// rows − 2 of each. The last column of block g − 1 (pass column 16 g − 1)
// and the first of block g (16 g, where it is not the pass's last).
void DoLocalMeanEdgeGradients(FThreadedPixBand* band)
{
    const auto& record = *static_cast<const LocalMeanColumnsRecord*>(band->m_pExtra);
    const unsigned int rows = record.rows;
    const std::size_t rowFloats = std::size_t(record.out->GetRowBytes()) / sizeof(float);
    float* o = &record.out->GetPixelRow(0)[record.imageFirst].V;
    const auto at = [&](unsigned int block, unsigned int side, unsigned int r) {
        return EdgePixels(record, r, block) + 3 * side;
    };
    // A band's "rows" are the edges, edge e between blocks e and e + 1:
    // each edge's rows in order, as its blocks keep them.
    for (unsigned int g = band->m_uiFirstRow + 1; g <= band->m_uiLastRow + 1; ++g)
    {
        const unsigned int x = g * kBlockRows;
        const bool inner = x + 1 < record.columns;
        for (unsigned int j = 1; j + 1 < rows; ++j)
        {
            float* row = o + std::size_t(j) * rowFloats;
            row[x - 1] = GradientOf(at(g - 1, 2, j), at(g, 0, j), at(g - 1, 3, j - 1), at(g - 1, 3, j + 1));
            if (inner)
                row[x] = GradientOf(at(g - 1, 3, j), at(g, 1, j), at(g, 0, j - 1), at(g, 0, j + 1));
        }
    }
}

struct RowSumsRecord
{
    std::vector<double>* sums;
    std::vector<double>* squares;
    bool vector;
};

// Rows 1 .. rows − 2 of an edge map: its first and last columns take their
// inner neighbours, then the row's sums.
void DoEdgeMapRowEnds(FThreadedPixBand* band)
{
    auto* out = static_cast<MonoMap*>(band->m_pArg1);
    const auto& record = *static_cast<const RowSumsRecord*>(band->m_pExtra);
    const unsigned int cols = static_cast<unsigned int>(out->GetCols());
    const unsigned int rows = static_cast<unsigned int>(out->GetRows());
    RowSumPairs sums(out, record.vector, record.sums->data(), record.squares->data());
    for (unsigned int r = std::max(band->m_uiFirstRow, 1u); r <= std::min(band->m_uiLastRow, rows - 2); ++r)
    {
        FPixelClassFlt32Mono* o = out->GetPixelRow(static_cast<int>(r));
        o[0] = o[1];
        o[cols - 1] = o[cols - 2];
        sums.Add(r);
    }
    sums.Finish();
}

struct TableRecord
{
    ExpTblEntry* table;
    float scale;  // 0.5 σ locality
    bool flat;    // σ counts as 0
    float k;
    float steepness;
    float offset;
};

void DoProbabilityTable(FThreadedPixBand* band)
{
    const auto& record = *static_cast<const TableRecord*>(band->m_pExtra);
    for (unsigned int i = band->m_uiFirstRow; i <= band->m_uiLastRow; ++i)
    {
        float th;
        if (record.flat)
            th = i == 0 ? 0.0f : -1.0f;
        else
            th = std::tanh(-(static_cast<float>(i) / record.k) / record.scale);
        const float sum = th + 1.0f - record.offset;
        record.table[i].fProbability =
            static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(record.steepness) * sum)));
    }
}

// arg1: the gradient map that becomes the probability map; arg2: the
// table; extra: a map whose values it takes where they are larger, or none.
struct LookupRecord
{
    const ExpTblEntry* table;
    const MonoMap* other; // or null
    bool vector;          // the AVX2 form
    // Where `other` holds gradients: their probability table (null: it
    // holds probabilities).
    const ExpTblEntry* otherTable = nullptr;
};

#if LV_PIXEL_AVX2
// The look-up and the larger value for the first cols − cols mod 8 pixels
// of a row, eight at a time with the same arithmetic; returns their count.
LV_TARGET_AVX2 unsigned int LookupEights(FPixelClassFlt32Mono* o, const FPixelClassFlt32Mono* m, unsigned int cols,
                                         const ExpTblEntry* table, const ExpTblEntry* mTable, float half)
{
    const __m256 vHalf = _mm256_set1_ps(half);
    const __m256 lastIndex = _mm256_set1_ps(float(uiNumExpTblEntries - 1));
    const __m256 zero = _mm256_setzero_ps();
    const unsigned int whole = cols & ~7u;
    for (unsigned int c = 0; c < whole; c += 8)
    {
        // TableIndex: NaN and anything below 0 give 0 (max takes its second
        // operand for NaN), the last entry limits.
        const __m256 at = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(vHalf, _mm256_loadu_ps(&o[c].V)), zero), lastIndex);
        __m256 p = Lanes::LoadEntries(reinterpret_cast<const float*>(table), _mm256_cvttps_epi32(at));
        if (m != nullptr)
        {
            __m256 larger = _mm256_loadu_ps(&m[c].V);
            if (mTable != nullptr)
            {
                const __m256 mAt = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(vHalf, larger), zero), lastIndex);
                larger = Lanes::LoadEntries(reinterpret_cast<const float*>(mTable), _mm256_cvttps_epi32(mAt));
            }
            p = _mm256_blendv_ps(p, larger, _mm256_cmp_ps(p, larger, _CMP_LT_OQ));
        }
        _mm256_storeu_ps(&o[c].V, p);
    }
    return whole;
}
#endif

void DoProbabilityLookup(FThreadedPixBand* band)
{
    auto* out = static_cast<MonoMap*>(band->m_pArg1);
    const auto& record = *static_cast<const LookupRecord*>(band->m_pExtra);
    const ExpTblEntry* table = record.table;
    const MonoMap* other = record.other;
    const float half = 0.5f * TableScale();
    const unsigned int cols = static_cast<unsigned int>(out->GetCols());
    for (unsigned int r = band->m_uiFirstRow; r <= band->m_uiLastRow; ++r)
    {
        FPixelClassFlt32Mono* o = out->GetPixelRow(static_cast<int>(r));
        const FPixelClassFlt32Mono* m = other != nullptr ? other->GetPixelRow(static_cast<int>(r)) : nullptr;
        unsigned int first = 0;
#if LV_PIXEL_AVX2
        if (record.vector)
            first = LookupEights(o, m, cols, table, record.otherTable, half);
#endif
        for (unsigned int c = first; c < cols; ++c)
            o[c].V = table[TableIndex(half * o[c].V, uiNumExpTblEntries - 1)].fProbability;
        if (m != nullptr)
            for (unsigned int c = first; c < cols; ++c)
            {
                const float larger =
                    record.otherTable != nullptr
                        ? record.otherTable[TableIndex(half * m[c].V, uiNumExpTblEntries - 1)].fProbability
                        : m[c].V;
                o[c].V = o[c].V < larger ? larger : o[c].V;
            }
    }
}

struct ExpTableRecord
{
    uint16_t* table;
    int scale;
};

void DoExpTable(FThreadedPixBand* band)
{
    const auto& record = *static_cast<const ExpTableRecord*>(band->m_pExtra);
    const float k = TableScale();
    for (unsigned int i = band->m_uiFirstRow; i <= band->m_uiLastRow; ++i)
    {
        const float exponent = -(static_cast<float>(i) / k);
        record.table[i] = static_cast<uint16_t>(std::trunc(2.0 * std::exp(double(exponent)) * record.scale));
    }
}
// arg1: the image; arg2: the scale.
// Clamps every channel of row r of an image to 1 .. scale − 1. Nearly
// every value is in range already: a run of them is written only where one
// is not, so that the row's lines that are only read stay clean instead of
// being written back whole.
void BindRow(Image48* image, unsigned int r, int scale)
{
    const int16_t lowest = 1;
    const int16_t highest = static_cast<int16_t>(scale - 1);
    const std::size_t values = 3 * static_cast<std::size_t>(image->GetCols());
    constexpr std::size_t kRun = 32;
    int16_t* v = &image->GetPixelRow(static_cast<int>(r))[0].R;
    std::size_t k = 0;
    for (; k + kRun <= values; k += kRun)
    {
        int16_t clamped[kRun];
        int16_t changed = 0;
        for (std::size_t i = 0; i < kRun; ++i)
        {
            clamped[i] = std::clamp(v[k + i], lowest, highest);
            changed |= static_cast<int16_t>(clamped[i] ^ v[k + i]);
        }
        if (changed != 0)
            std::memcpy(v + k, clamped, sizeof(clamped));
    }
    for (; k < values; ++k)
        v[k] = std::clamp(v[k], lowest, highest);
}

void DoBindRange(FThreadedPixBand* band)
{
    auto* image = static_cast<Image48*>(band->m_pArg1);
    const int scale = *static_cast<const int*>(band->m_pArg2);
    for (unsigned int r = band->m_uiFirstRow; r <= band->m_uiLastRow; ++r)
        BindRow(image, r, scale);
}

// --- column sections -------------------------------------------------------------------
//
// A pass along the rows whose result a pass down the columns reads is made
// section by section of the image's columns, and each section's result is
// read before the next is made: one section of it is held at a time instead
// of the whole image. A section's rows carry in the sums of the positions
// beside it (RowPart): the forward sums as the section before it left them,
// and the backward sums from the rows' ends, which a backward sweep over the
// positions right of the first section takes first. The result is then the
// one the whole rows give, to the bit.

// The sections of `cols` columns: up to `wanted` of them, a whole number of
// blocks of columns each, the last one taking what is left.
struct Sections
{
    unsigned int cols = 0;
    unsigned int width = 0;
    unsigned int count = 1;
    unsigned int First(unsigned int k) const { return k * width; }
    unsigned int End(unsigned int k) const { return std::min(cols, (k + 1) * width); }
};

Sections SectionsOf(unsigned int cols, unsigned int wanted)
{
    const unsigned int blocks = BlockCount(cols);
    const unsigned int count = std::clamp(wanted, 1u, std::max(blocks, 1u));
    const unsigned int perSection = (blocks + count - 1) / count;
    Sections sections;
    sections.cols = cols;
    sections.width = perSection * kBlockRows;
    sections.count = (blocks + perSection - 1) / perSection;
    return sections;
}

// Columns first .. end − 1 of a map, as a map of their own.
template <class Px>
FPixmapTemplate<Px> ColumnsOf(const FPixmapTemplate<Px>* map, unsigned int first, unsigned int end)
{
    return FPixmapTemplate<Px>(map->GetPixelRow(0) + first, static_cast<int>(end - first), map->GetRows(),
                               map->GetRowBytes());
}

// The sums that the sections' rows carry in, per block of rows: the
// backward sums after each section whose pass ends before the rows do (P
// and, for the steered filter, its normalisation M, kBlockRows lanes), and
// the forward sums that the section made last leaves for the next.
class SectionSums
{
public:
    SectionSums(unsigned int blocks, unsigned int sections, unsigned int stride, unsigned int normLanes)
        : m_uiSections(sections), m_uiStride(stride), m_uiNormLanes(normLanes),
          m_Backward(std::size_t(blocks) * sections * (stride + normLanes)),
          m_Forward(std::size_t(blocks) * (stride + normLanes)), m_Ends(sections, 0)
    {
    }

    // Section k's pass ends at position `end`, before the rows do.
    void SetEnd(unsigned int k, unsigned int end) { m_Ends[k] = end; }
    // The first position after a section whose backward sums are wanted
    // (0: none are).
    unsigned int FirstEnd() const
    {
        for (const unsigned int end : m_Ends)
            if (end != 0)
                return end;
        return 0;
    }

    // The sections whose pass ends before the rows do, by their ends from
    // the last to the first: the backward sweep meets them in that order.
    std::vector<std::pair<unsigned int, unsigned int>> EndsFromTheLast() const
    {
        std::vector<std::pair<unsigned int, unsigned int>> ends;
        for (unsigned int k = m_uiSections; k-- > 0;)
            if (m_Ends[k] != 0)
                ends.emplace_back(m_Ends[k], k);
        return ends;
    }

    // Keeps the backward sums of row `lane` of block b after section k: the
    // channels' (stride / kBlockRows of them) and, for the steered filter, M.
    void SetBackward(unsigned int b, unsigned int k, unsigned int lane, const float (&sums)[4])
    {
        float* to = Backward(b, k);
        for (unsigned int c = 0; c < m_uiStride / kBlockRows; ++c)
            to[c * kBlockRows + lane] = sums[c];
        if (m_uiNormLanes != 0)
            to[m_uiStride + lane] = sums[3];
    }

    // Sets `block` up for section k's pass over positions first .. end − 1
    // of rows of n positions, rows of block b: the sums it carries in, and
    // where the forward sums go that the next section, from position
    // `nextFirst` on (n: none), carries in.
    template <class B>
    RowPart Enter(B& block, unsigned int b, unsigned int k, unsigned int first, unsigned int end, unsigned int n,
                  unsigned int nextFirst)
    {
        RowPart part;
        part.opens = first == 0;
        part.closes = end == n;
        float* forward = Forward(b);
        if (!part.opens)
        {
            std::copy_n(forward, m_uiStride, block.runP);
            if (m_uiNormLanes != 0)
                std::copy_n(forward + m_uiStride, m_uiNormLanes, block.runN);
        }
        if (!part.closes)
        {
            const float* backward = Backward(b, k);
            const std::size_t at = end - first;
            std::copy_n(backward, m_uiStride, block.y.data() + at * m_uiStride);
            if (m_uiNormLanes != 0)
                std::copy_n(backward + m_uiStride, m_uiNormLanes, block.norm.data() + at * m_uiNormLanes);
        }
        if (nextFirst < n)
        {
            part.keepAfter = nextFirst - 1 - first;
            part.keptP = forward;
            part.keptN = forward + m_uiStride;
        }
        return part;
    }

private:
    float* Backward(unsigned int b, unsigned int k)
    {
        return m_Backward.data() + (std::size_t(b) * m_uiSections + k) * (m_uiStride + m_uiNormLanes);
    }
    float* Forward(unsigned int b) { return m_Forward.data() + std::size_t(b) * (m_uiStride + m_uiNormLanes); }

    unsigned int m_uiSections;
    unsigned int m_uiStride;
    unsigned int m_uiNormLanes;
    std::vector<float> m_Backward;
    std::vector<float> m_Forward;
    std::vector<unsigned int> m_Ends;
};

// One section's pass along the rows (or the backward sweep before the
// sections): positions first .. end − 1 of rows of n positions, whose
// sources are seen from position `first` on.
struct SectionPassRecord
{
    SectionSums* sums;
    unsigned int section;
    unsigned int first;
    unsigned int end;
    unsigned int n;
    unsigned int nextFirst;  // the next section's first position, or n
    float a;
    bool vector;             // the AVX2 form
    unsigned int rows = 0;   // of the images (the backward sweep's)
    // The steered pass's sources: the log ratio and the steering map.
    const LogRatioSource* ratio = nullptr;
    const MonoMap* steering = nullptr;
    // The plain pass's: the powered reference, and the weights of whole
    // rows.
    const PowerSource* power = nullptr;
    const float* weights = nullptr;
    // Images whose rows the backward sweep clamps (BindRow) before it reads
    // them, or none.
    const BindImages* bind = nullptr;
};

// The backward sums at the sections' ends, row by row: each row is swept
// from its end back to the first section's end, and the sums at each end go
// to the row's lane of its block's sums. A row's sums are four values (three
// channels and, for the steered filter, M), and kEndRows rows are swept at
// once so that their chains overlap; no block is laid out, which the sweep
// would read only once. Each sum is formed by the operations of the lane
// loops' backward sweep, in the same order. The sweep reads whole rows of
// the images: position j is column j.
constexpr unsigned int kEndRows = 4;

// The steered filter's sums of a row: the log ratio and the steering map.
struct SteeredEndRow
{
    const FPixelClass48SRGB* working = nullptr;
    const FPixelClass48SRGB* reference = nullptr;
    const FPixelClassFlt32Mono* steering = nullptr;
    const float* logTbl = nullptr;

    SteeredEndRow() = default;
    SteeredEndRow(const SectionPassRecord& record, unsigned int r)
        : working(record.ratio->working->GetPixelRow(static_cast<int>(r))),
          reference(record.ratio->reference->GetPixelRow(static_cast<int>(r))),
          steering(record.steering->GetPixelRow(static_cast<int>(r))), logTbl(record.ratio->logTbl)
    {
    }
    void Start(unsigned int j, float (&q)[4]) const
    {
        q[0] = logTbl[working[j].R] - logTbl[reference[j].R];
        q[1] = logTbl[working[j].G] - logTbl[reference[j].G];
        q[2] = logTbl[working[j].B] - logTbl[reference[j].B];
        q[3] = 1.0f;
    }
    void Step(unsigned int j, float a, float (&q)[4]) const
    {
        const float x0 = logTbl[working[j].R] - logTbl[reference[j].R];
        const float x1 = logTbl[working[j].G] - logTbl[reference[j].G];
        const float x2 = logTbl[working[j].B] - logTbl[reference[j].B];
        const float w = a * steering[j].V;
        q[3] = w * q[3] + 1.0f;
        q[0] = w * q[0] + x0;
        q[1] = w * q[1] + x1;
        q[2] = w * q[2] + x2;
    }
};

// The plain filter's sums of a row: the powered reference.
struct PlainEndRow
{
    const FPixelClass48SRGB* reference = nullptr;
    const float* powTbl = nullptr;

    PlainEndRow() = default;
    PlainEndRow(const SectionPassRecord& record, unsigned int r)
        : reference(record.power->reference->GetPixelRow(static_cast<int>(r))), powTbl(record.power->powTbl)
    {
    }
    void Start(unsigned int j, float (&q)[4]) const
    {
        q[0] = powTbl[reference[j].R];
        q[1] = powTbl[reference[j].G];
        q[2] = powTbl[reference[j].B];
        q[3] = 0.0f;
    }
    void Step(unsigned int j, float a, float (&q)[4]) const
    {
        q[0] = a * q[0] + powTbl[reference[j].R];
        q[1] = a * q[1] + powTbl[reference[j].G];
        q[2] = a * q[2] + powTbl[reference[j].B];
    }
};

// The plain filter's sums of a row of a mono map: the steering map, whose
// smoothing along the rows is the probability of the final blend.
struct MonoEndRow
{
    const FPixelClassFlt32Mono* values = nullptr;

    MonoEndRow() = default;
    MonoEndRow(const SectionPassRecord& record, unsigned int r)
        : values(record.steering->GetPixelRow(static_cast<int>(r)))
    {
    }
    void Start(unsigned int j, float (&q)[4]) const
    {
        q[0] = values[j].V;
        q[1] = q[2] = q[3] = 0.0f;
    }
    void Step(unsigned int j, float a, float (&q)[4]) const { q[0] = a * q[0] + values[j].V; }
};

// Rows r .. r + kCount − 1, all of block b.
template <class Row, unsigned int kCount>
void SectionEndsOfRows(const SectionPassRecord& record, const std::vector<std::pair<unsigned int, unsigned int>>& ends,
                       unsigned int r)
{
    const unsigned int b = r / kBlockRows;
    const unsigned int lane = r % kBlockRows;
    Row rows[kCount];
    float q[kCount][4];
    for (unsigned int i = 0; i < kCount; ++i)
    {
        rows[i] = Row(record, r + i);
        rows[i].Start(record.n - 1, q[i]);
    }
    std::size_t next = 0;
    const auto keep = [&](unsigned int j) {
        for (; next < ends.size() && ends[next].first == j; ++next)
            for (unsigned int i = 0; i < kCount; ++i)
                record.sums->SetBackward(b, ends[next].second, lane + i, q[i]);
    };
    keep(record.n - 1);
    for (unsigned int j = record.n - 1; j-- > record.first;)
    {
        for (unsigned int i = 0; i < kCount; ++i)
            rows[i].Step(j, record.a, q[i]);
        keep(j);
    }
}

#if LV_PIXEL_AVX2
// The end sums of eight rows at once, one lane a row: the same operations,
// in the same order, as SectionEndsOfRows makes for each row, with the
// carried sums in registers (four rows of scalar sums run out of them).
// The rows' values are taken eight positions at a time: Run(j0, x, s)
// fills x[c][k] and s[k] with channel c and the steering of position j0 +
// k of the eight rows, One(j, x, s) those of position j alone, which the
// sweep takes where fewer than eight are left. kChannels channels, and
// with kSteered the weights a × steering and the normalisation M (the
// fourth sum), else the weight a. The sweep reads sixteen runs and more at
// once, going backwards, which the processor does not foresee: each run
// asks for its pixels kEndAhead positions to the left.
constexpr unsigned int kEndAhead = 64;

struct SteeredEndEight
{
    static constexpr unsigned int kChannels = 3;
    static constexpr bool kSteered = true;
    const FPixelClass48SRGB* working[8];
    const FPixelClass48SRGB* reference[8];
    const float* steering[8];
    const float* logTbl;

    SteeredEndEight(const SectionPassRecord& record, unsigned int r) : logTbl(record.ratio->logTbl)
    {
        for (unsigned int i = 0; i < 8; ++i)
        {
            const int row = static_cast<int>(r + i);
            working[i] = record.ratio->working->GetPixelRow(row);
            reference[i] = record.ratio->reference->GetPixelRow(row);
            steering[i] = &record.steering->GetPixelRow(row)[0].V;
        }
    }
    LV_TARGET_AVX2 inline __attribute__((always_inline)) void Run(unsigned int j0, __m256 (&x)[3][8],
                                                                  __m256 (&s)[8]) const
    {
        // The look-ups one by one, each value stored in its lane: a vector
        // insertion of a look-up costs more than the store.
        alignas(32) float v[3][8][8];
        for (unsigned int i = 0; i < 8; ++i)
        {
            const FPixelClass48SRGB* w = working[i] + j0;
            const FPixelClass48SRGB* ref = reference[i] + j0;
            __builtin_prefetch(w - kEndAhead);
            __builtin_prefetch(ref - kEndAhead);
            __builtin_prefetch(steering[i] + j0 - kEndAhead);
            for (unsigned int k = 0; k < 8; ++k)
            {
                v[0][k][i] = logTbl[w[k].R] - logTbl[ref[k].R];
                v[1][k][i] = logTbl[w[k].G] - logTbl[ref[k].G];
                v[2][k][i] = logTbl[w[k].B] - logTbl[ref[k].B];
            }
            s[i] = _mm256_loadu_ps(steering[i] + j0);
        }
        for (unsigned int c = 0; c < 3; ++c)
            for (unsigned int k = 0; k < 8; ++k)
                x[c][k] = _mm256_load_ps(v[c][k]);
        Lanes::Transpose8(s);
    }
    LV_TARGET_AVX2 inline __attribute__((always_inline)) void One(unsigned int j, __m256 (&x)[3], __m256& s) const
    {
        alignas(32) float v[4][8];
        for (unsigned int i = 0; i < 8; ++i)
        {
            const FPixelClass48SRGB& w = working[i][j];
            const FPixelClass48SRGB& ref = reference[i][j];
            v[0][i] = logTbl[w.R] - logTbl[ref.R];
            v[1][i] = logTbl[w.G] - logTbl[ref.G];
            v[2][i] = logTbl[w.B] - logTbl[ref.B];
            v[3][i] = steering[i][j];
        }
        for (unsigned int c = 0; c < 3; ++c)
            x[c] = _mm256_load_ps(v[c]);
        s = _mm256_load_ps(v[3]);
    }
};

struct PlainEndEight
{
    static constexpr unsigned int kChannels = 3;
    static constexpr bool kSteered = false;
    const FPixelClass48SRGB* reference[8];
    const float* powTbl;

    PlainEndEight(const SectionPassRecord& record, unsigned int r) : powTbl(record.power->powTbl)
    {
        for (unsigned int i = 0; i < 8; ++i)
            reference[i] = record.power->reference->GetPixelRow(static_cast<int>(r + i));
    }
    LV_TARGET_AVX2 inline __attribute__((always_inline)) void Run(unsigned int j0, __m256 (&x)[3][8],
                                                                  __m256 (&)[8]) const
    {
        alignas(32) float v[3][8][8];
        for (unsigned int i = 0; i < 8; ++i)
        {
            const FPixelClass48SRGB* ref = reference[i] + j0;
            __builtin_prefetch(ref - kEndAhead);
            for (unsigned int k = 0; k < 8; ++k)
            {
                v[0][k][i] = powTbl[ref[k].R];
                v[1][k][i] = powTbl[ref[k].G];
                v[2][k][i] = powTbl[ref[k].B];
            }
        }
        for (unsigned int c = 0; c < 3; ++c)
            for (unsigned int k = 0; k < 8; ++k)
                x[c][k] = _mm256_load_ps(v[c][k]);
    }
    LV_TARGET_AVX2 inline __attribute__((always_inline)) void One(unsigned int j, __m256 (&x)[3], __m256&) const
    {
        alignas(32) float v[3][8];
        for (unsigned int i = 0; i < 8; ++i)
        {
            const FPixelClass48SRGB& ref = reference[i][j];
            v[0][i] = powTbl[ref.R];
            v[1][i] = powTbl[ref.G];
            v[2][i] = powTbl[ref.B];
        }
        for (unsigned int c = 0; c < 3; ++c)
            x[c] = _mm256_load_ps(v[c]);
    }
};

struct MonoEndEight
{
    static constexpr unsigned int kChannels = 1;
    static constexpr bool kSteered = false;
    const float* values[8];

    MonoEndEight(const SectionPassRecord& record, unsigned int r)
    {
        for (unsigned int i = 0; i < 8; ++i)
            values[i] = &record.steering->GetPixelRow(static_cast<int>(r + i))[0].V;
    }
    LV_TARGET_AVX2 inline __attribute__((always_inline)) void Run(unsigned int j0, __m256 (&x)[1][8],
                                                                  __m256 (&)[8]) const
    {
        for (unsigned int i = 0; i < 8; ++i)
        {
            __builtin_prefetch(values[i] + j0 - kEndAhead);
            x[0][i] = _mm256_loadu_ps(values[i] + j0);
        }
        Lanes::Transpose8(x[0]);
    }
    LV_TARGET_AVX2 inline __attribute__((always_inline)) void One(unsigned int j, __m256 (&x)[1], __m256&) const
    {
        alignas(32) float v[8];
        for (unsigned int i = 0; i < 8; ++i)
            v[i] = values[i][j];
        x[0] = _mm256_load_ps(v);
    }
};

template <class Row>
struct EndEightOf;
template <>
struct EndEightOf<SteeredEndRow>
{
    using Type = SteeredEndEight;
};
template <>
struct EndEightOf<PlainEndRow>
{
    using Type = PlainEndEight;
};
template <>
struct EndEightOf<MonoEndRow>
{
    using Type = MonoEndEight;
};

// The sums of eight rows, lane by lane, and where they go.
template <unsigned int kChannels, bool kSteered>
struct EightEndSums
{
    __m256 q[kChannels];
    __m256 m;
    __m256 a;

    LV_TARGET_AVX2 inline __attribute__((always_inline)) void Step(const __m256* x, __m256 s)
    {
        if constexpr (kSteered)
        {
            const __m256 w = _mm256_mul_ps(a, s);
            m = _mm256_add_ps(_mm256_mul_ps(w, m), _mm256_set1_ps(1.0f));
            for (unsigned int c = 0; c < kChannels; ++c)
                q[c] = _mm256_add_ps(_mm256_mul_ps(w, q[c]), x[c]);
        }
        else
        {
            (void)s;
            for (unsigned int c = 0; c < kChannels; ++c)
                q[c] = _mm256_add_ps(_mm256_mul_ps(a, q[c]), x[c]);
        }
    }

    // Keeps the sums after position j where a section ends there (ends
    // from `next` on, by their positions from the last).
    LV_TARGET_AVX2 inline __attribute__((always_inline)) void Keep(
        const SectionPassRecord& record, const std::vector<std::pair<unsigned int, unsigned int>>& ends,
        std::size_t& next, unsigned int b, unsigned int lane, unsigned int j) const
    {
        if (next >= ends.size() || ends[next].first != j)
            return;
        alignas(32) float v[4][8] = {};
        for (unsigned int c = 0; c < kChannels; ++c)
            _mm256_store_ps(v[c], q[c]);
        if constexpr (kSteered)
            _mm256_store_ps(v[3], m);
        for (; next < ends.size() && ends[next].first == j; ++next)
            for (unsigned int i = 0; i < 8; ++i)
            {
                const float sums[4] = {v[0][i], v[1][i], v[2][i], v[3][i]};
                record.sums->SetBackward(b, ends[next].second, lane + i, sums);
            }
    }
};

// Rows r .. r + 7, all of block b.
template <class Eight>
LV_TARGET_AVX2 void SectionEndsOfEightRows(const SectionPassRecord& record,
                                           const std::vector<std::pair<unsigned int, unsigned int>>& ends,
                                           unsigned int r)
{
    constexpr unsigned int kChannels = Eight::kChannels;
    const unsigned int b = r / kBlockRows;
    const unsigned int lane = r % kBlockRows;
    const Eight rows(record, r);
    EightEndSums<kChannels, Eight::kSteered> sums;
    sums.a = _mm256_set1_ps(record.a);
    sums.m = _mm256_set1_ps(1.0f);
    {
        __m256 s;
        rows.One(record.n - 1, sums.q, s);
    }
    std::size_t next = 0;
    sums.Keep(record, ends, next, b, lane, record.n - 1);
    // Position j − 1 is the next to take, down to record.first.
    unsigned int j = record.n - 1;
    while (j > record.first)
    {
        if (j - record.first >= 8)
        {
            __m256 x[kChannels][8];
            __m256 s[8];
            rows.Run(j - 8, x, s);
            for (unsigned int k = 8; k-- > 0;)
            {
                __m256 xk[kChannels];
                for (unsigned int c = 0; c < kChannels; ++c)
                    xk[c] = x[c][k];
                sums.Step(xk, s[k]);
                sums.Keep(record, ends, next, b, lane, j - 8 + k);
            }
            j -= 8;
        }
        else
        {
            __m256 x[kChannels];
            __m256 s;
            rows.One(j - 1, x, s);
            sums.Step(x, s);
            sums.Keep(record, ends, next, b, lane, j - 1);
            --j;
        }
    }
}
#endif

template <class Row>
void DoSectionEnds(FThreadedPixBand* band)
{
    const auto& record = *static_cast<const SectionPassRecord*>(band->m_pExtra);
    const auto ends = record.sums->EndsFromTheLast();
    unsigned int first = 0, last = 0;
    BlockBandRows(band, record.rows, first, last);
    // Rows r .. r + count − 1 of the images to clamp, just before they are
    // read, while the sweep finds them in the cache.
    const auto bind = [&](unsigned int r, unsigned int count) {
        if (record.bind != nullptr)
            for (Image48* image : record.bind->images)
                if (image != nullptr)
                    for (unsigned int i = 0; i < count; ++i)
                        BindRow(image, r + i, record.bind->scale);
    };
    // A band starts on a block, whose rows kEndRows and 8 divide.
    unsigned int r = first;
#if LV_PIXEL_AVX2
    if (record.vector)
        for (; r + 8 <= last + 1; r += 8)
        {
            bind(r, 8);
            SectionEndsOfEightRows<typename EndEightOf<Row>::Type>(record, ends, r);
        }
#endif
    for (; r + kEndRows <= last + 1; r += kEndRows)
    {
        bind(r, kEndRows);
        SectionEndsOfRows<Row, kEndRows>(record, ends, r);
    }
    for (; r <= last; ++r)
    {
        bind(r, 1);
        SectionEndsOfRows<Row, 1>(record, ends, r);
    }
}

// Writes a smoothed block of count rows (n positions from r0 on) as the
// column blocks of `rows` rows at `destination` (mono blocks for a
// one-channel block); `vector` picks the AVX2 form.
template <bool kMono>
void ScatterSectionBlock(const float* data, unsigned int n, unsigned int count, float* destination, unsigned int rows,
                         unsigned int r0, bool vector)
{
#if LV_PIXEL_AVX2
    if (vector)
    {
        if constexpr (kMono)
            ScatterMonoColumnBlocksAvx2(data, n, count, destination, rows, r0);
        else
            ScatterColumnBlocksAvx2(data, n, count, destination, rows, r0);
        return;
    }
#endif
    (void)vector;
    if constexpr (kMono)
        ScatterMonoColumnBlocks(data, n, count, destination, rows, r0);
    else
        ScatterColumnBlocks(data, n, count, destination, rows, r0);
}

// The rows of one band of a section's pass: each run of block rows is
// gathered (`gather`), smoothed with the sums the section's rows carry in
// from both sides (`smooth`), and written as the column blocks of the
// section's columns (mono blocks for a one-channel block).
template <bool kMono, class BlockT, class Gather, class Smooth>
void SectionBandRows(FThreadedPixBand* band, BlockT& block, unsigned int rows, Gather gather, Smooth smooth)
{
    auto* destination = static_cast<float*>(band->m_pArg2);
    const auto& record = *static_cast<const SectionPassRecord*>(band->m_pExtra);
    unsigned int first = 0, last = 0;
    BlockBandRows(band, rows, first, last);
    for (unsigned int r0 = first; r0 <= last; r0 += kBlockRows)
    {
        const unsigned int count = std::min(kBlockRows, last - r0 + 1);
        gather(r0, count);
        const RowPart part = record.sums->Enter(block, r0 / kBlockRows, record.section, record.first, record.end,
                                                record.n, record.nextFirst);
        smooth(part);
        ScatterSectionBlock<kMono>(block.y.data(), block.n, count, destination, rows, r0, record.vector);
    }
}

// One section of the steered filter of the log ratio and of the plain
// filter of the steering map (the probability along the rows), written as
// the column blocks and the mono column blocks of the section's columns:
// the steering rows, laid out once a block, are the steered filter's
// weights and the plain filter's source, whose lanes they fill alike.
struct SteeredSectionRecord
{
    const SectionPassRecord* steered;  // the log ratio and the steering map
    const SectionPassRecord* plain;    // the steering map's smoothing
    float* steeredBlocks;
    float* plainBlocks;
};

void DoSteeredSection(FThreadedPixBand* band)
{
    const auto& both = *static_cast<const SteeredSectionRecord*>(band->m_pExtra);
    const SectionPassRecord& record = *both.steered;
    const SectionPassRecord& plain = *both.plain;
    Block<FPixelClassFlt32RGB, true> block(record.end - record.first, true);
    Block<FPixelClassFlt32Mono, true> probability(block.n, false, false);
    probability.UseSource(block.steer.data());
    const unsigned int rows = static_cast<unsigned int>(record.ratio->working->GetRows());
    unsigned int first = 0, last = 0;
    BlockBandRows(band, rows, first, last);
    for (unsigned int r0 = first; r0 <= last; r0 += kBlockRows)
    {
        const unsigned int count = std::min(kBlockRows, last - r0 + 1);
        block.GatherSteering(record.steering, r0, count, record.vector);
        const RowPart plainPart =
            plain.sums->Enter(probability, r0 / kBlockRows, plain.section, plain.first, plain.end, plain.n,
                              plain.nextFirst);
        probability.SmoothPlain(plain.weights + plain.first, plain.a, plain.vector, plainPart);
        ScatterSectionBlock<true>(probability.y.data(), probability.n, count, both.plainBlocks, rows, r0,
                                  plain.vector);
        block.GatherLogRatio(*record.ratio, r0, count, record.vector);
        const RowPart part = record.sums->Enter(block, r0 / kBlockRows, record.section, record.first, record.end,
                                                record.n, record.nextFirst);
        block.SmoothSteered(record.a, record.vector, part);
        ScatterSectionBlock<false>(block.y.data(), block.n, count, both.steeredBlocks, rows, r0, record.vector);
    }
}

// One section of the plain filter of the powered reference, written as the
// column blocks of its columns.
void DoPlainSection(FThreadedPixBand* band)
{
    const auto& record = *static_cast<const SectionPassRecord*>(band->m_pExtra);
    Block<FPixelClassFlt32RGB, true> block(record.end - record.first, false);
    SectionBandRows<false>(
        band, block, static_cast<unsigned int>(record.power->reference->GetRows()),
        [&](unsigned int r0, unsigned int count) { block.GatherPower(*record.power, r0, count, record.vector); },
        [&](const RowPart& part) { block.SmoothPlain(record.weights + record.first, record.a, record.vector, part); });
}

} // namespace

float TableScale()
{
    return static_cast<float>(static_cast<double>(1u << (uiPrecisionBits - 1)) / std::log(2.0));
}

int ImgScale(float g2)
{
    if (!(g2 > 0.0f))
        return 0;
    const float scale = (9000.0f / g2) * 4.0f;
    if (!(scale < static_cast<float>(kMaxImgScale)))
        return kMaxImgScale;
    return static_cast<int>(scale);
}

float Decay(float proportion, unsigned int cols, unsigned int rows)
{
    const float length = static_cast<float>((cols + rows) / 4);
    const float a = 1.0f / std::exp(static_cast<float>(std::log(2.0)) / (length * proportion));
    return a >= kMinDecay ? a : 0.0f;
}

void BindRange(Image48* image, int scale, unsigned int bands)
{
    DoThreadedPix(&DoBindRange, image, &scale, static_cast<unsigned int>(image->GetRows()), nullptr, bands);
}

void MakeProbabilityTable(ExpTblEntry* table, float sigma, float locality, float steepness, float offset,
                          unsigned int bands)
{
    TableRecord record{table, 0.5f * sigma * locality, false, TableScale(), steepness, offset};
    record.flat = !(std::isfinite(sigma) && sigma > 0.0f && std::isfinite(record.scale) && record.scale > 0.0f);
    DoThreadedPix(&DoProbabilityTable, nullptr, nullptr, uiNumExpTblEntries, &record, bands);
}

namespace
{
void FinishEdgeMap(MonoMap* out, std::vector<double>& sums, std::vector<double>& squares, float locality,
                   float steepness, float offset, ExpTblEntry* table, unsigned int bands, const MonoMap* larger,
                   const ExpTblEntry* largerTable = nullptr, bool lookUp = true);

// MakeEdgeMap of a float image or, with `power`, of the powered reference.
void EdgeMapOf(MonoMap* out, const RGBMap* source, const PowerSource* power, float locality, float steepness,
               float offset, ExpTblEntry* table, unsigned int bands, const MonoMap* larger,
               const ExpTblEntry* largerTable = nullptr)
{
    const unsigned int rows = static_cast<unsigned int>(out->GetRows());
    std::vector<double> sums(rows), squares(rows);
    DiZenzoRecord record{sums.data(), squares.data(), UseAvx2Kernels(), power};
    DoThreadedPix(&DoDiZenzo, const_cast<RGBMap*>(source), out, rows, &record, bands);
    FinishEdgeMap(out, sums, squares, locality, steepness, offset, table, bands, larger, largerTable);
}

// The rest of an edge map whose rows 1 .. rows − 2 hold their gradients and
// row sums: rows 0 and rows − 1, σ and the probabilities (without lookUp,
// only their table). `larger` holds probabilities, or with `largerTable`
// gradients whose probabilities that table gives.
void FinishEdgeMap(MonoMap* out, std::vector<double>& sums, std::vector<double>& squares, float locality,
                   float steepness, float offset, ExpTblEntry* table, unsigned int bands, const MonoMap* larger,
                   const ExpTblEntry* largerTable, bool lookUp)
{
    const unsigned int cols = static_cast<unsigned int>(out->GetCols());
    const unsigned int rows = static_cast<unsigned int>(out->GetRows());
    // Rows 0 and rows − 1 copy their inner neighbours, like the columns.
    std::memcpy(out->GetPixelRow(0), out->GetPixelRow(1), sizeof(FPixelClassFlt32Mono) * cols);
    std::memcpy(out->GetPixelRow(static_cast<int>(rows - 1)), out->GetPixelRow(static_cast<int>(rows - 2)),
                sizeof(FPixelClassFlt32Mono) * cols);
    sums[0] = sums[1];
    squares[0] = squares[1];
    sums[rows - 1] = sums[rows - 2];
    squares[rows - 1] = squares[rows - 2];

    // Row by row in order, so that the sum does not depend on the bands.
    double sum = 0.0, sumSquares = 0.0;
    for (unsigned int r = 0; r < rows; ++r)
    {
        sum += sums[r];
        sumSquares += squares[r];
    }
    const double count = static_cast<double>(cols) * static_cast<double>(rows);
    const double variance = (sumSquares - sum * sum / count) / (count - 1.0);
    const float sigma =
        std::isfinite(variance) && variance > 0.0 ? std::sqrt(static_cast<float>(variance)) : 0.0f;

    MakeProbabilityTable(table, sigma, locality, steepness, offset, bands);
    if (!lookUp)
        return;
    LookupRecord lookup{table, larger, UseAvx2Kernels(), largerTable};
    DoThreadedPix(&DoProbabilityLookup, out, nullptr, rows, &lookup, bands);
}
} // namespace

void MakeEdgeMap(MonoMap* out, const RGBMap* source, float locality, float steepness, float offset,
                 ExpTblEntry* table, unsigned int bands, const MonoMap* larger)
{
    EdgeMapOf(out, source, nullptr, locality, steepness, offset, table, bands, larger);
}

void MakeEdgeMap(MonoMap* out, const PowerSource& source, float locality, float steepness, float offset,
                 ExpTblEntry* table, unsigned int bands, const MonoMap* larger)
{
    EdgeMapOf(out, nullptr, &source, locality, steepness, offset, table, bands, larger);
}

void MakeEdgeMap(MonoMap* out, const PowerSource& source, float locality, float steepness, float offset,
                 ExpTblEntry* table, unsigned int bands, const MonoMap* largerGradients,
                 const ExpTblEntry* largerTable)
{
    EdgeMapOf(out, nullptr, &source, locality, steepness, offset, table, bands, largerGradients, largerTable);
}

void MakeLocalMeanEdgeMap(MonoMap* out, const PowerSource& source, const float* rowWeights,
                          const float* columnWeights, float a, float locality, float steepness, float offset,
                          ExpTblEntry* table, unsigned int bands, unsigned int sections, const BindImages& bind,
                          bool gradientsOnly)
{
    const unsigned int cols = static_cast<unsigned int>(out->GetCols());
    const unsigned int rows = static_cast<unsigned int>(out->GetRows());
    const bool vector = UseAvx2Kernels();
    const Sections layout = SectionsOf(cols, sections);
    // Section k's gradients read the local mean of the column before it and
    // of the one after it too: its pass along the rows covers them.
    const auto passFirst = [&](unsigned int k) { return std::max(layout.First(k), 1u) - 1; };
    const auto passEnd = [&](unsigned int k) { return std::min(layout.End(k) + 1, cols); };
    SectionSums sums(BlockCount(rows), layout.count, 3 * kBlockRows, 0);
    for (unsigned int k = 0; k < layout.count; ++k)
        if (passEnd(k) < cols)
            sums.SetEnd(k, passEnd(k));
    // The images to clamp are clamped row by row by the backward sweep,
    // the first pass to read them, or else by a pass of their own.
    if (const unsigned int firstEnd = sums.FirstEnd(); firstEnd != 0 && a != 0.0f)
    {
        SectionPassRecord record{&sums, 0, firstEnd, cols, cols, cols, a, vector, rows};
        record.power = &source;
        record.bind = &bind;
        DoThreadedPix(&DoSectionEnds<PlainEndRow>, nullptr, nullptr, BlockCount(rows), &record, bands);
    }
    else
        for (Image48* image : bind.images)
            if (image != nullptr)
                BindRange(image, bind.scale, bands);
    // Each section's local mean half done (along the rows only, as the
    // column blocks of the pass down its columns), in a buffer that every
    // section takes in turn, and then whole block by block, each block's
    // gradients taken as it is made; the columns at the blocks' edges wait
    // in a buffer of four columns a block for the gradients between blocks.
    FWorkBuffer<float> halfDone(ColumnBlockFloats(layout.width + 2, rows));
    FWorkBuffer<float> edges(std::size_t(BlockCount(layout.width + 2)) * kEdgeColumns * rows * 3);
    for (unsigned int k = 0; k < layout.count; ++k)
    {
        const unsigned int first = passFirst(k), end = passEnd(k);
        const Image48 columns = ColumnsOf(source.reference, first, end);
        const PowerSource power{&columns, source.powTbl};
        SectionPassRecord record{&sums, k, first, end, cols, k + 1 < layout.count ? passFirst(k + 1) : cols,
                                 a,     vector};
        record.power = &power;
        record.weights = rowWeights;
        DoThreadedPix(&DoPlainSection, nullptr, halfDone.data(), BlockCount(rows), &record, bands);
        LocalMeanColumnsRecord down{halfDone.data(), end - first, rows,  columnWeights, a,
                                    vector,          out,         first, edges.data()};
        DoThreadedPix(&DoLocalMeanColumns, nullptr, nullptr, BlockCount(end - first), &down, bands);
        if (BlockCount(end - first) > 1)
            DoThreadedPix(&DoLocalMeanEdgeGradients, nullptr, nullptr, BlockCount(end - first) - 1, &down, bands);
    }
    std::vector<double> rowSums(rows), squares(rows);
    RowSumsRecord rowSumsRecord{&rowSums, &squares, vector};
    DoThreadedPix(&DoEdgeMapRowEnds, out, nullptr, rows, &rowSumsRecord, bands);
    FinishEdgeMap(out, rowSums, squares, locality, steepness, offset, table, bands, nullptr, nullptr, !gradientsOnly);
}

void MakeBook(float* weights, unsigned int n, float a, float* forward, float* backward)
{
    forward[0] = 1.0f;
    for (unsigned int i = 1; i < n; ++i)
        forward[i] = a * forward[i - 1] + 1.0f;
    backward[n - 1] = 1.0f;
    for (unsigned int i = n - 1; i-- > 0;)
        backward[i] = a * backward[i + 1] + 1.0f;
    const float inverse = 1.0f / a;
    weights[0] = 1.0f / (inverse + backward[1]);
    weights[n - 1] = 1.0f / (inverse + forward[n - 2]);
    for (unsigned int i = 1; i + 1 < n; ++i)
        weights[i] = 1.0f / (forward[i - 1] + backward[i + 1] + inverse);
}

void FIR_RGB_Prob1(const RGBMap* source, RGBMap* destination, const float* weights, float a, unsigned int bands)
{
    Prob1Record record{weights, a, UseAvx2Kernels(), nullptr};
    DoThreadedPix(&DoFIR_RGB_Prob1, const_cast<RGBMap*>(source), destination,
                  BlockCount(static_cast<unsigned int>(source->GetRows())), &record, bands);
}

void FIR_RGB_Prob1(const PowerSource& source, RGBMap* destination, const float* weights, float a,
                   unsigned int bands)
{
    Prob1Record record{weights, a, UseAvx2Kernels(), &source};
    DoThreadedPix(&DoFIR_RGB_Prob1, nullptr, destination,
                  BlockCount(static_cast<unsigned int>(source.reference->GetRows())), &record, bands);
}

void FIR_Mono_Prob1_PreComputedBookKeeping(const MonoMap* source, MonoMap* destination, const float* weights,
                                           float a, unsigned int bands)
{
    Prob1Record record{weights, a, UseAvx2Kernels(), nullptr};
    DoThreadedPix(&DoPlain<FPixelClassFlt32Mono>, const_cast<MonoMap*>(source), destination,
                  BlockCount(static_cast<unsigned int>(source->GetRows())), &record, bands);
}

std::size_t MonoColumnBlockFloats(unsigned int n, unsigned int rows)
{
    return std::size_t((n + kBlockRows - 1) / kBlockRows) * rows * kBlockRows;
}

void FIR_RGB(const RGBMap* source, RGBMap* destination, const MonoMap* steering, MonoMap* steeringCopy, float a,
             unsigned int bands)
{
    SteeredRecord record{steeringCopy, steering, a, nullptr, UseAvx2Kernels()};
    DoThreadedPix(&DoFIR_RGB, const_cast<RGBMap*>(source), destination,
                  BlockCount(static_cast<unsigned int>(source->GetRows())), &record, bands);
}

void FIR_RGB(const LogRatioSource& source, RGBMap* destination, const MonoMap* steering, MonoMap* steeringCopy,
             float a, unsigned int bands)
{
    SteeredRecord record{steeringCopy, steering, a, &source, UseAvx2Kernels()};
    DoThreadedPix(&DoFIR_RGB, nullptr, destination, BlockCount(static_cast<unsigned int>(source.working->GetRows())),
                  &record, bands);
}

void FillLogTable(float* logTbl, int scale)
{
    for (int i = 0; i < scale; ++i)
        logTbl[i] = static_cast<float>(
            std::log(static_cast<double>(static_cast<float>(i) / static_cast<float>(scale)) + 1e-12));
}

void FillPowTable(float* powTbl, int scale, double exponent)
{
    for (int i = 0; i < scale; ++i)
        powTbl[i] = static_cast<float>(
            std::pow(static_cast<double>(static_cast<float>(i) / static_cast<float>(scale)), exponent));
}

void FillFinalTables(float* powTbl, uint16_t* expTbl, int scale)
{
    FillPowTable(powTbl, scale, static_cast<double>(0.2f));
    ExpTableRecord record{expTbl, scale};
    DoThreadedPix(&DoExpTable, nullptr, nullptr, uiNumExpTblEntries, &record, kFineBands);
}

void FinalStage(Image48* working, const Image48* reference, const RGBMap* logRatio, const MonoMap* probability,
                const FinalTables& tables, float g1, float g2, unsigned int first, unsigned int last)
{
    const FinalBlend blend(tables, g1, g2);
    const unsigned int cols = static_cast<unsigned int>(working->GetCols());
    for (unsigned int r = first; r <= last; ++r)
    {
        FPixelClass48SRGB* out = working->GetPixelRow(static_cast<int>(r));
        const FPixelClass48SRGB* ref = reference->GetPixelRow(static_cast<int>(r));
        const FPixelClassFlt32RGB* ratio = logRatio->GetPixelRow(static_cast<int>(r));
        const FPixelClassFlt32Mono* prob = probability->GetPixelRow(static_cast<int>(r));
        for (unsigned int c = 0; c < cols; ++c)
            blend(out[c], ref[c], ratio[c].R, ratio[c].G, ratio[c].B, prob[c].V);
    }
}

void FIR_RGB_Final(const RGBMap* source, const MonoMap* steering, float a, Image48* working, const Image48* reference,
                   const MonoMap* probabilityRows, const float* probabilityWeights, float probabilityDecay,
                   const FinalTables& tables, float g1, float g2, unsigned int bands)
{
    const FinalBlend blend(tables, g1, g2);
    SteeredFinalRecord record{steering,        a,
                              UseAvx2Kernels(), working,
                              reference,       probabilityRows,
                              probabilityWeights, probabilityDecay,
                              &blend};
    DoThreadedPix(&DoFIR_RGB_Final, const_cast<RGBMap*>(source), nullptr,
                  BlockCount(static_cast<unsigned int>(source->GetRows())), &record, bands);
}

namespace
{
// FIR_RGB_Final of a source laid out as the column blocks of `columns`
// positions, with the probability rows laid out as mono column blocks.
void FinalOfColumnBlocks(const float* columnBlocks, unsigned int columns, const MonoMap* steering, float a,
                         Image48* working, const Image48* reference, const float* probabilityBlocks,
                         const float* probabilityWeights, float probabilityDecay, const FinalTables& tables,
                         float g1, float g2, unsigned int bands)
{
    const FinalBlend blend(tables, g1, g2);
    SteeredFinalRecord record{steering,        a,
                              UseAvx2Kernels(), working,
                              reference,       nullptr,
                              probabilityWeights, probabilityDecay,
                              &blend,          columnBlocks,
                              columns,         probabilityBlocks};
    DoThreadedPix(&DoFIR_RGB_Final, nullptr, nullptr, BlockCount(columns), &record, bands);
}
} // namespace

void FIR_RGB_Final(Image48* working, const Image48* reference, const MonoMap* steering, float a,
                   float probabilityDecay, const float* probabilityRowWeights, const float* probabilityWeights,
                   const FinalTables& tables, float g1, float g2, unsigned int bands, unsigned int sections)
{
    const unsigned int cols = static_cast<unsigned int>(working->GetCols());
    const unsigned int rows = static_cast<unsigned int>(working->GetRows());
    const bool vector = UseAvx2Kernels();
    const Sections layout = SectionsOf(cols, sections);
    SectionSums sums(BlockCount(rows), layout.count, 3 * kBlockRows, kBlockRows);
    SectionSums probabilitySums(BlockCount(rows), layout.count, kBlockRows, 0);
    for (unsigned int k = 0; k + 1 < layout.count; ++k)
    {
        sums.SetEnd(k, layout.End(k));
        probabilitySums.SetEnd(k, layout.End(k));
    }
    // The backward sums are taken before any section is blended: they read
    // the working image as it came.
    if (const unsigned int firstEnd = sums.FirstEnd(); firstEnd != 0 && a != 0.0f)
    {
        const LogRatioSource ratio{working, reference, tables.logTbl};
        SectionPassRecord record{&sums, 0, firstEnd, cols, cols, cols, a, vector, rows};
        record.ratio = &ratio;
        record.steering = steering;
        DoThreadedPix(&DoSectionEnds<SteeredEndRow>, nullptr, nullptr, BlockCount(rows), &record, bands);
    }
    if (const unsigned int firstEnd = probabilitySums.FirstEnd(); firstEnd != 0 && probabilityDecay != 0.0f)
    {
        SectionPassRecord record{&probabilitySums, 0, firstEnd, cols, cols, cols, probabilityDecay, vector, rows};
        record.steering = steering;
        DoThreadedPix(&DoSectionEnds<MonoEndRow>, nullptr, nullptr, BlockCount(rows), &record, bands);
    }
    // Each section's probability and log ratio smoothed along the rows, in
    // buffers that every section takes in turn, laid out as the blocks of
    // the pass down its columns, which smooths and blends them where they
    // lie. A section's blend writes only its own columns of the working
    // image, which the sections after it do not read.
    FWorkBuffer<float> probabilityBlocks(MonoColumnBlockFloats(layout.width, rows));
    FWorkBuffer<float> smoothed(ColumnBlockFloats(layout.width, rows));
    for (unsigned int k = 0; k < layout.count; ++k)
    {
        const unsigned int first = layout.First(k), end = layout.End(k);
        Image48 workingColumns = ColumnsOf(working, first, end);
        const Image48 referenceColumns = ColumnsOf(reference, first, end);
        const MonoMap steeringColumns = ColumnsOf(steering, first, end);
        SectionPassRecord probabilityRecord{&probabilitySums, k, first, end, cols, end, probabilityDecay, vector};
        probabilityRecord.weights = probabilityRowWeights;
        const LogRatioSource ratio{&workingColumns, &referenceColumns, tables.logTbl};
        SectionPassRecord record{&sums, k, first, end, cols, end, a, vector};
        record.ratio = &ratio;
        record.steering = &steeringColumns;
        SteeredSectionRecord both{&record, &probabilityRecord, smoothed.data(), probabilityBlocks.data()};
        DoThreadedPix(&DoSteeredSection, nullptr, nullptr, BlockCount(rows), &both, bands);
        FinalOfColumnBlocks(smoothed.data(), end - first, &steeringColumns, a, &workingColumns, &referenceColumns,
                            probabilityBlocks.data(), probabilityWeights, probabilityDecay, tables, g1, g2, bands);
    }
}
} // namespace FPixelProc2::NoiseFIR
