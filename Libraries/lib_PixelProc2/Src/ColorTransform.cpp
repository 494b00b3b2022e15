#include "ColorTransform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "FColorMatrixUtils.h"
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
using Arith::Clamp64;

constexpr int64_t kBlackLimit = int64_t(1) << 24;
// Columns per piece of a row in lanes.
constexpr int kLanePiece = 512;

const FCLUT& ZeroCurves()
{
    static const FCLUT zeros(2);
    return zeros;
}

#if LV_PIXEL_AVX2
using Lanes::JoinEightSaturated;
using Lanes::SplitEight;

// c = pixel − black, per channel.
LV_TARGET_AVX2 void SplitLessBlack(const FPixelClass48SRGB* row, int cols, int32_t* r, int32_t* g, int32_t* b,
                                   const int32_t (&black)[3])
{
    for (int i = 0; i < cols; ++i)
    {
        r[i] = row[i].R - black[0];
        g[i] = row[i].G - black[1];
        b[i] = row[i].B - black[2];
    }
}

LV_TARGET_AVX2 void MeanLanes(const int32_t* r, const int32_t* g, const int32_t* b, int32_t* m, int cols)
{
    for (int i = 0; i < cols; ++i)
        m[i] = (r[i] + 2 * g[i] + b[i]) >> 2;
}

// One output channel: clamp((k0·x + k1·y + k2·z + round) >> shift).
LV_TARGET_AVX2 void MatrixLanes(const int32_t* x, const int32_t* y, const int32_t* z, int32_t* out, int cols,
                                int32_t k0, int32_t k1, int32_t k2, int shift, int64_t round, int32_t lower,
                                int32_t upper)
{
    for (int i = 0; i < cols; ++i)
    {
        const int64_t sum = (int64_t(k0) * x[i] + int64_t(k1) * y[i] + int64_t(k2) * z[i] + round) >> shift;
        out[i] = static_cast<int32_t>(sum < lower ? lower : (sum > upper ? upper : sum));
    }
}

// The same in 32 bits when |k0·x + k1·y + k2·z| + round stays below 2^31.
LV_TARGET_AVX2 void MatrixLanesDirect(const int32_t* x, const int32_t* y, const int32_t* z, int32_t* out, int cols,
                                      int32_t k0, int32_t k1, int32_t k2, int shift, int32_t round, int32_t lower,
                                      int32_t upper)
{
    for (int i = 0; i < cols; ++i)
    {
        const int32_t sum = (k0 * x[i] + k1 * y[i] + k2 * z[i] + round) >> shift;
        out[i] = sum < lower ? lower : (sum > upper ? upper : sum);
    }
}

// The largest |entry| of a table.
LV_TARGET_AVX2 int32_t MaxAbsEntry(const short* table, unsigned int count)
{
    int32_t largest = 0;
    for (unsigned int i = 0; i < count; ++i)
    {
        const int32_t v = table[i] < 0 ? -table[i] : table[i];
        largest = v > largest ? v : largest;
    }
    return largest;
}

// The same in 32 bits, for |x|, |y|, |z| < 2^17, |k| < 2^19 and
// 7 ≤ shift ≤ 30: with x = xh·128 + xl (0 ≤ xl < 128), the sum is
// 128·S1 + S2 with S1 = Σk·xh and S2 = Σk·xl, and
// (128·S1 + S2 + round) >> shift = (S1 + ((S2 + round) >> 7)) >> (shift − 7).
LV_TARGET_AVX2 void MatrixLanes32(const int32_t* x, const int32_t* y, const int32_t* z, int32_t* out, int cols,
                                  int32_t k0, int32_t k1, int32_t k2, int shift, int32_t round, int32_t lower,
                                  int32_t upper)
{
    const int high = shift - 7;
    for (int i = 0; i < cols; ++i)
    {
        const int32_t s1 = k0 * (x[i] >> 7) + k1 * (y[i] >> 7) + k2 * (z[i] >> 7);
        const int32_t s2 = k0 * (x[i] & 127) + k1 * (y[i] & 127) + k2 * (z[i] & 127);
        const int32_t sum = (s1 + ((s2 + round) >> 7)) >> high;
        out[i] = sum < lower ? lower : (sum > upper ? upper : sum);
    }
}

// The copy row: c3 saturated to 16 bits.
LV_TARGET_AVX2 void JoinSaturated(FPixelClass48SRGB* row, int cols, const int32_t* r, const int32_t* g,
                                  const int32_t* b)
{
    const auto saturate = [](int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); };
    for (int i = 0; i < cols; ++i)
    {
        row[i].R = saturate(r[i]);
        row[i].G = saturate(g[i]);
        row[i].B = saturate(b[i]);
    }
}

// The table index of eight values: clamp(v, low, high) AND mask.
LV_TARGET_AVX2 inline __m256i IndexOf(__m256i v, __m256i low, __m256i high, __m256i mask)
{
    return _mm256_and_si256(_mm256_min_epi32(_mm256_max_epi32(v, low), high), mask);
}

// Whether the sixteen entries from p on are all 0.
LV_TARGET_AVX2 inline bool SixteenZeros(const short* p)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_testz_si256(v, v) != 0;
}

// The least K from which every look-up of the table gives 0: entry
// index(v) is 0 for every |v| >= K, index(v) = clamp(v, −lim, lim) AND mask,
// for a table of mask + 1 entries and lim below half of them; INT32_MAX
// when the entries at ±lim are not 0 (no such K). A table whose entries
// fade out, as the tanh tables do, gives 0 to every value far from 0, and
// the look-ups of such values can be left out.
LV_TARGET_AVX2 int32_t ZeroFrom(const short* table, uint32_t mask, int32_t lim)
{
    // Entries k and −k from k = lim down (a table has a power of 2 entries:
    // they lie at k and mask + 1 − k), sixteen at a time first; then one by
    // one.
    int32_t k = lim;
    while (k >= 16 && SixteenZeros(table + (k - 15)) && SixteenZeros(table + (mask + 1 - uint32_t(k))))
        k -= 16;
    while (k >= 0 && table[uint32_t(k) & mask] == 0 && table[uint32_t(-k) & mask] == 0)
        --k;
    return k == lim ? INT32_MAX : k + 1;
}

// Bit ch set where some value of channel ch lies nearer 0 than the
// channel's zero end, so that its look-up is needed.
LV_TARGET_AVX2 inline uint8_t NearBits(const __m256i (&v)[3], const __m256i (&zeroFrom)[3])
{
    unsigned int bits = 0;
    for (int ch = 0; ch < 3; ++ch)
    {
        const __m256i nearer = _mm256_cmpgt_epi32(zeroFrom[ch], _mm256_abs_epi32(v[ch]));
        bits |= unsigned(_mm256_testz_si256(nearer, nearer) == 0) << ch;
    }
    return static_cast<uint8_t>(bits);
}

// The whole transform on groups of eight pixels, taken apart and put
// together in registers, when every output channel's sum stays in 32 bits
// (the conditions of MatrixLanesDirect). Handles the first cols − cols mod 8
// pixels and returns their count.
LV_TARGET_AVX2 int TransformDirectEights(FPixelClass48SRGB* row, FPixelClass48SRGB* copy, int cols,
                                         const int64_t (&k)[9], int shift, int32_t round, const short* const (&lut)[3],
                                         uint32_t mask, int32_t lim, const int32_t (&black)[3], int32_t lower,
                                         int32_t upper)
{
    const __m256i vLim = _mm256_set1_epi32(lim);
    const __m256i vMask = _mm256_set1_epi32(static_cast<int32_t>(mask));
    const __m256i vLower = _mm256_set1_epi32(lower);
    const __m256i vUpper = _mm256_set1_epi32(upper);
    const __m256i vRound = _mm256_set1_epi32(round);
    const __m128i vShift = _mm_cvtsi32_si128(shift);
    __m256i vBlack[3], vK[9];
    for (int c = 0; c < 3; ++c)
        vBlack[c] = _mm256_set1_epi32(black[c]);
    for (int i = 0; i < 9; ++i)
        vK[i] = _mm256_set1_epi32(static_cast<int32_t>(k[i]));
    // A channel of a group of eight whose values all lie at or beyond its
    // table's zero end skips its look-up: one bit a channel in `near` for
    // each group, set where the look-up is needed.
    __m256i vZeroFrom[3];
    for (int c = 0; c < 3; ++c)
        vZeroFrom[c] = _mm256_set1_epi32(ZeroFrom(lut[c], mask, lim));
    alignas(32) uint8_t near[kLanePiece / 8];
    // Three loops over pieces of the row, each storing what the next
    // reads: c and its table indices; the first look-ups, c1 and the
    // indices of c1 − mean; the second look-ups, the matrix and both
    // stores. The look-ups read their indices one by one from memory, and
    // each loop's steps depend on little within one group of eight, so the
    // processor overlaps the groups.
    alignas(32) int32_t lanes[6][kLanePiece];
    int32_t* const values[3] = {lanes[0], lanes[1], lanes[2]};  // c, then c1
    int32_t* const indices[3] = {lanes[3], lanes[4], lanes[5]}; // of c, then of c1 − mean
    const __m256i vLow = _mm256_sub_epi32(_mm256_setzero_si256(), vLim);
    const auto at = [](int32_t* p) { return reinterpret_cast<__m256i*>(p); };
    const int whole = cols & ~7;
    for (int first = 0; first < whole; first += kLanePiece)
    {
        const int n = std::min(whole - first, kLanePiece);
        Lanes::Prefetch(row + first + n, static_cast<std::size_t>(std::min(cols - first - n, kLanePiece)) * 6);
        for (int i = 0; i < n; i += 8)
        {
            __m256i c[3];
            SplitEight(row + first + i, c);
            for (int ch = 0; ch < 3; ++ch)
            {
                c[ch] = _mm256_sub_epi32(c[ch], vBlack[ch]);
                _mm256_store_si256(at(values[ch] + i), c[ch]);
                _mm256_store_si256(at(indices[ch] + i), IndexOf(c[ch], vLow, vLim, vMask));
            }
            near[i / 8] = NearBits(c, vZeroFrom);
        }
        for (int i = 0; i < n; i += 8)
        {
            __m256i c1[3], d[3];
            for (int ch = 0; ch < 3; ++ch)
            {
                c1[ch] = _mm256_load_si256(at(values[ch] + i));
                if ((near[i / 8] >> ch & 1) != 0)
                    c1[ch] = _mm256_sub_epi32(c1[ch], Lanes::LoadEntriesAt(lut[ch], indices[ch] + i));
            }
            const __m256i mean =
                _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(c1[0], _mm256_slli_epi32(c1[1], 1)), c1[2]), 2);
            for (int ch = 0; ch < 3; ++ch)
            {
                d[ch] = _mm256_sub_epi32(c1[ch], mean);
                _mm256_store_si256(at(values[ch] + i), c1[ch]);
                _mm256_store_si256(at(indices[ch] + i), IndexOf(d[ch], vLow, vLim, vMask));
            }
            near[i / 8] = NearBits(d, vZeroFrom);
        }
        for (int i = 0; i < n; i += 8)
        {
            __m256i c3[3], out[3];
            for (int ch = 0; ch < 3; ++ch)
            {
                c3[ch] = _mm256_load_si256(at(values[ch] + i));
                if ((near[i / 8] >> ch & 1) != 0)
                    c3[ch] = _mm256_sub_epi32(c3[ch], Lanes::LoadEntriesAt(lut[ch], indices[ch] + i));
            }
            for (int o = 0; o < 3; ++o)
            {
                const __m256i sum = _mm256_add_epi32(
                    _mm256_add_epi32(_mm256_mullo_epi32(vK[3 * o], c3[0]), _mm256_mullo_epi32(vK[3 * o + 1], c3[1])),
                    _mm256_add_epi32(_mm256_mullo_epi32(vK[3 * o + 2], c3[2]), vRound));
                out[o] = _mm256_min_epi32(_mm256_max_epi32(_mm256_sra_epi32(sum, vShift), vLower), vUpper);
            }
            if (copy != nullptr)
                JoinEightSaturated(copy + first + i, c3);
            JoinEightSaturated(row + first + i, out);
        }
    }
    return whole;
}
#endif

struct TransformBuffers
{
    std::vector<int32_t> values;  // c and c3, c1, the mean, the output
};

// The row in 32-bit lanes; false when the processor lacks them (the caller
// then runs the scalar form).
bool TransformRowInLanes(FPixelClass48SRGB* row, FPixelClass48SRGB* copy, int cols, const int64_t (&k)[9],
                         int shift, int64_t round, const FCLUT& curves, int32_t lim, const int32_t (&black)[3],
                         int32_t lower, int32_t upper)
{
#if LV_PIXEL_AVX2
    if (!UseAvx2Kernels() || curves.GetSize() < 2)
        return false;
    // |c3| < 2^17 when |black| < 2^14: |c| < 2^16, each look-up at most 2^15.
    bool narrow = shift >= 7 && shift <= 30 && std::abs(black[0]) < (1 << 14) && std::abs(black[1]) < (1 << 14) &&
                  std::abs(black[2]) < (1 << 14);
    for (const int64_t coef : k)
        narrow = narrow && coef > -(int64_t(1) << 19) && coef < (int64_t(1) << 19);
    const short* lut[3] = {curves.m_pRed, curves.m_pGreen, curves.m_pBlue};
    const uint32_t mask = curves.GetMask();

    // |c3| ≤ |pixel − black| + 2·(the largest entry). An entry counts 2^15
    // first; only when that rules out 32-bit sums are small tables (as the
    // tanh tables) read for their largest entry.
    const int64_t largestBlack =
        std::max({std::abs(int64_t(black[0])), std::abs(int64_t(black[1])), std::abs(int64_t(black[2]))});
    bool direct[3];
    const auto findDirect = [&](int64_t entryBound) {
        const int64_t valueBound = 32768 + largestBlack + 2 * entryBound;
        bool all = true;
        for (int i = 0; i < 3; ++i)
        {
            direct[i] = shift <= 30 &&
                        (std::abs(k[3 * i]) + std::abs(k[3 * i + 1]) + std::abs(k[3 * i + 2])) * valueBound + round <
                            (int64_t(1) << 31);
            all = all && direct[i];
        }
        return all;
    };
    bool allDirect = findDirect(32768);
    if (!allDirect && curves.GetSize() <= 8192)
        allDirect = findDirect(std::max({MaxAbsEntry(lut[0], curves.GetSize()),
                                         MaxAbsEntry(lut[1], curves.GetSize()),
                                         MaxAbsEntry(lut[2], curves.GetSize())}));
    // With 32-bit sums everywhere, whole groups of eight pixels run in
    // registers; the rest of the row goes through the lanes below.
    int done = 0;
    if (allDirect && curves.GetSize() % 2 == 0 && mask == curves.GetSize() - 1)
        done = TransformDirectEights(row, copy, cols, k, shift, static_cast<int32_t>(round), lut, mask, lim, black,
                                     lower, upper);

    // The row in pieces whose lanes stay in the first-level cache.
    thread_local TransformBuffers buffers;
    buffers.values.resize(10 * kLanePiece);
    int32_t* c[3];
    int32_t* c1[3];
    int32_t* out[3];
    for (int ch = 0; ch < 3; ++ch)
    {
        c[ch] = buffers.values.data() + ch * kLanePiece;
        c1[ch] = buffers.values.data() + (3 + ch) * kLanePiece;
        out[ch] = buffers.values.data() + (7 + ch) * kLanePiece;
    }
    int32_t* mean = buffers.values.data() + 6 * kLanePiece;
    for (int first = done; first < cols; first += kLanePiece)
    {
        const int n = std::min(cols - first, kLanePiece);
        SplitLessBlack(row + first, n, c[0], c[1], c[2], black);
        Lanes::Prefetch(row + first + n, static_cast<std::size_t>(std::min(cols - first - n, kLanePiece)) * 6);
        for (int ch = 0; ch < 3; ++ch)
            Lanes::Lookup(lut[ch], mask, -lim, lim, c[ch], nullptr, true, c1[ch], n);
        MeanLanes(c1[0], c1[1], c1[2], mean, n);
        // c3 replaces c.
        for (int ch = 0; ch < 3; ++ch)
            Lanes::Lookup(lut[ch], mask, -lim, lim, c1[ch], mean, true, c[ch], n);
        for (int i = 0; i < 3; ++i)
        {
            const int32_t k0 = static_cast<int32_t>(k[3 * i]), k1 = static_cast<int32_t>(k[3 * i + 1]),
                          k2 = static_cast<int32_t>(k[3 * i + 2]);
            if (direct[i])
                MatrixLanesDirect(c[0], c[1], c[2], out[i], n, k0, k1, k2, shift, static_cast<int32_t>(round), lower,
                                  upper);
            else if (narrow)
                MatrixLanes32(c[0], c[1], c[2], out[i], n, k0, k1, k2, shift, static_cast<int32_t>(round), lower,
                              upper);
            else
                MatrixLanes(c[0], c[1], c[2], out[i], n, k0, k1, k2, shift, round, lower, upper);
        }
        if (copy != nullptr)
            JoinSaturated(copy + first, n, c[0], c[1], c[2]);
        Lanes::JoinNarrow(row + first, n, out[0], out[1], out[2]);
    }
    return true;
#else
    (void)row, (void)copy, (void)cols, (void)k, (void)shift, (void)round, (void)curves, (void)lim, (void)black,
        (void)lower, (void)upper;
    return false;
#endif
}

template <bool kCopy>
void TransformRow(FPixelClass48SRGB* row, FPixelClass48SRGB* copy, int cols, const FColorMatrixFix& matrix,
                  const FCLUT& table, const FColorInt& black, int64_t lower, int64_t upper)
{
    const FCLUT& curves = table.GetSize() != 0 && table.m_pRed != nullptr && table.m_pGreen != nullptr &&
                                  table.m_pBlue != nullptr
                              ? table
                              : ZeroCurves();
    const int32_t lim = static_cast<int32_t>(std::clamp<int64_t>(int64_t(curves.GetSize() / 2) - 1, 0, 32767));
    const uint32_t mask = curves.GetMask();
    const short* lut[3] = {curves.m_pRed, curves.m_pGreen, curves.m_pBlue};
    const int32_t blk[3] = {static_cast<int32_t>(Clamp64(black.R, -kBlackLimit, kBlackLimit)),
                            static_cast<int32_t>(Clamp64(black.G, -kBlackLimit, kBlackLimit)),
                            static_cast<int32_t>(Clamp64(black.B, -kBlackLimit, kBlackLimit))};
    const int shift = std::clamp(matrix.m_iShift, 0, 62);
    const int64_t round = shift > 0 ? int64_t(1) << (shift - 1) : 0;
    int64_t k[9];
    for (int i = 0; i < 9; ++i)
        k[i] = matrix.m_iCoef[i];
    if (TransformRowInLanes(row, kCopy ? copy : nullptr, cols, k, shift, round, curves, lim, blk,
                            static_cast<int32_t>(lower), static_cast<int32_t>(upper)))
        return;
    const auto look = [&](int c, int32_t v) -> int32_t {
        const int32_t i = v < -lim ? -lim : (v > lim ? lim : v);
        return lut[c][static_cast<uint32_t>(i) & mask];
    };

    for (int x = 0; x < cols; ++x)
    {
        FPixelClass48SRGB& p = row[x];
        const int32_t c[3] = {p.R - blk[0], p.G - blk[1], p.B - blk[2]};
        const int32_t c1[3] = {c[0] - look(0, c[0]), c[1] - look(1, c[1]), c[2] - look(2, c[2])};
        const int32_t m = (c1[0] + 2 * c1[1] + c1[2]) >> 2;
        const int64_t c3[3] = {c1[0] - look(0, c1[0] - m), c1[1] - look(1, c1[1] - m), c1[2] - look(2, c1[2] - m)};
        int64_t out[3];
        for (int i = 0; i < 3; ++i)
            out[i] = Clamp64((k[3 * i] * c3[0] + k[3 * i + 1] * c3[1] + k[3 * i + 2] * c3[2] + round) >> shift,
                             lower, upper);
        if constexpr (kCopy)
        {
            copy[x].R = Arith::Saturate16(c3[0]);
            copy[x].G = Arith::Saturate16(c3[1]);
            copy[x].B = Arith::Saturate16(c3[2]);
        }
        p.R = static_cast<int16_t>(out[0]);
        p.G = static_cast<int16_t>(out[1]);
        p.B = static_cast<int16_t>(out[2]);
    }
}
} // namespace

FColorMatrix CalculateCAM2RIMMMatrix(const FColorMatrix& cam2xyz, const FColorFloat& neutral, double scale,
                                     double mix)
{
    FColorMatrix p =
        FColorMatrixUtils::CreateColorSpaceWhitePoint(kColorSpaceROMMRGB, kWhitePointD65) * cam2xyz;

    if (neutral.R >= 0.0 && neutral.G >= 0.0 && neutral.B >= 0.0)
    {
        FColorFloat n = p * neutral;
        const double l0 = 0.3 * n.R + 0.55 * n.G + 0.15 * n.B;
        if (l0 > 0.0 && std::isfinite(l0) && std::isfinite(n.R) && std::isfinite(n.G) && std::isfinite(n.B))
        {
            const double floor = l0 / 4.0;
            n.R = std::max(n.R, floor);
            n.G = std::max(n.G, floor);
            n.B = std::max(n.B, floor);
            const double l = 0.3 * n.R + 0.55 * n.G + 0.15 * n.B;
            p = FColorMatrix::Diagonal(l / n.R, l / n.G, l / n.B) * p;
        }
    }

    FColorMatrix s;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s.m[i][j] = i == j ? 1.0 - 2.0 * mix : mix;
    p = s * p;

    for (auto& r : p.m)
        for (double& v : r)
            v *= scale;
    return p;
}

void ColorMatrixTransformRow(FPixelClass48SRGB* row, int cols, const FColorMatrixFix& matrix, const FCLUT& curves,
                             const FColorInt& black)
{
    if (row == nullptr)
        return;
    TransformRow<false>(row, nullptr, cols, matrix, curves, black, -500, 24000);
}

void ColorMatrixTransformRowWithK7Copy(FPixelClass48SRGB* row, FPixelClass48SRGB* copy, int cols,
                                       const FColorMatrixFix& matrix, const FCLUT& curves, const FColorInt& black,
                                       int lower, int upper)
{
    if (row == nullptr || copy == nullptr)
        return;
    // The output clamp stays inside the 16-bit channel.
    const int64_t lo = Clamp64(lower, -32768, 32767);
    const int64_t hi = Clamp64(upper, lo, 32767);
    TransformRow<true>(row, copy, cols, matrix, curves, black, lo, hi);
}
} // namespace FPixelProc2
