#include "RetinexPyramid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "FDebug.h"
#include "FImageMeanParts.h"
#include "PixelArith.h"
#include "PixelSimd.h"
#include "RowBands.h"

#if LV_PIXEL_AVX2
#include <immintrin.h>
#endif

namespace FPixelProc2
{
namespace
{
using Mono = FPixmapTemplate<FPixelClass16SMono>;

int16_t* Row(const Mono* image, int y)
{
    return reinterpret_cast<int16_t*>(image->GetRow(y));
}

// trunc(256 × weight + 0.5), kept within 32 bits; NaN gives 0.
int32_t BlendWeight(double weight)
{
    return Arith::TruncToInt32(256.0 * weight + 0.5);
}

// ---------------------------------------------------------------------------
// SmoothDoubleBlend

#if LV_PIXEL_AVX2
// Eight 16-bit samples, sign-extended to 32 bits.
LV_TARGET_AVX2 inline __m256i WidenEight(const int16_t* p)
{
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Eight 32-bit lanes stored as 16-bit samples, saturated.
LV_TARGET_AVX2 inline void StoreEight(int16_t* p, __m256i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// out[x] = (a[x] + 2 b[x] + c[x]) >> 2 for x below n − n mod 8, in 32-bit
// lanes (the results lie within 16 bits); returns the count done.
LV_TARGET_AVX2 int OneTwoOneEights(const int16_t* a, const int16_t* b, const int16_t* c, int16_t* out, int n)
{
    int x = 0;
    for (; x + 8 <= n; x += 8)
    {
        const __m256i middle = WidenEight(b + x);
        StoreEight(out + x, _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(WidenEight(a + x), WidenEight(c + x)),
                                                               _mm256_add_epi32(middle, middle)),
                                              2));
    }
    return x;
}

// out[x] = (25 near[x] + 9 side[x] − far[x] − other[x]) >> 5 saturated to
// 16 bits, for x below n − n mod 8; returns the count done.
LV_TARGET_AVX2 int QuarterEights(const int16_t* near, const int16_t* side, const int16_t* far, const int16_t* other,
                                 int16_t* out, int n)
{
    int x = 0;
    for (; x + 8 <= n; x += 8)
    {
        const __m256i sum = _mm256_sub_epi32(
            _mm256_sub_epi32(_mm256_add_epi32(_mm256_mullo_epi32(WidenEight(near + x), _mm256_set1_epi32(25)),
                                              _mm256_mullo_epi32(WidenEight(side + x), _mm256_set1_epi32(9))),
                             WidenEight(far + x)),
            WidenEight(other + x));
        StoreEight(out + x, _mm256_srai_epi32(sum, 5));
    }
    return x;
}
#endif

// One smoothed half row: the half image's row i filtered vertically and then
// horizontally with [1 2 1] / 4 (row and column indices clamped to the
// image), with two guard samples at each end repeating its end values.
// `dst` and `work` point at the first data sample of rows of cols + 4.
void SmoothHalfRow(const Mono* half, int i, int16_t* dst, int16_t* work)
{
    const int cols = half->GetCols();
    const int last = half->GetRows() - 1;
    i = std::clamp(i, 0, last);
    const int16_t* above = Row(half, std::max(i - 1, 0));
    const int16_t* centre = Row(half, i);
    const int16_t* below = Row(half, std::min(i + 1, last));
    int x = 0;
#if LV_PIXEL_AVX2
    const bool lanes = UseAvx2Kernels();
    if (lanes)
        x = OneTwoOneEights(above, centre, below, work, cols);
#endif
    for (; x < cols; ++x)
        work[x] = static_cast<int16_t>((above[x] + 2 * centre[x] + below[x]) >> 2);
    work[-1] = work[0];
    work[cols] = work[cols - 1];
    x = 0;
#if LV_PIXEL_AVX2
    if (lanes)
        x = OneTwoOneEights(work - 1, work, work + 1, dst, cols);
#endif
    for (; x < cols; ++x)
        dst[x] = static_cast<int16_t>((work[x - 1] + 2 * work[x] + work[x + 1]) >> 2);
    dst[-2] = dst[-1] = dst[0];
    dst[cols] = dst[cols + 1] = dst[cols - 1];
}

#if LV_PIXEL_AVX2
// (up·wHalf + f·wFull) >> 8 saturated to 16 bits, in 32-bit lanes.
LV_TARGET_AVX2 inline __m256i BlendEight(__m256i up, __m256i f, __m256i wHalf, __m256i wFull)
{
    const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(up, wHalf), _mm256_mullo_epi32(f, wFull));
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(sum, 8), _mm256_set1_epi32(-32768)),
                            _mm256_set1_epi32(32767));
}

// BlendDoubledRow's 32-bit form for its first pairs − pairs mod 8 pairs of
// output columns, eight pairs at a time: the same sums in 32-bit lanes, the
// full row's pairs read as one 32-bit lane each (the even column in its low
// half) less the full row's offset, and each pair's two results saturated
// and put back side by side. Returns the count of pairs done.
LV_TARGET_AVX2 int BlendDoubledPairs(const int16_t* s, const int16_t* full, int16_t* out, int pairs, int32_t wHalf,
                                     int32_t wFull, int32_t fullOffset)
{
    const __m256i half = _mm256_set1_epi32(wHalf), whole = _mm256_set1_epi32(wFull);
    const __m256i offset = _mm256_set1_epi32(fullOffset);
    const __m256i k25 = _mm256_set1_epi32(25), k9 = _mm256_set1_epi32(9);
    int c = 0;
    for (; c + 8 <= pairs; c += 8)
    {
        const __m256i centre = _mm256_mullo_epi32(WidenEight(s + c), k25);
        const __m256i before = WidenEight(s + c - 1), after = WidenEight(s + c + 1);
        const __m256i even = _mm256_srai_epi32(
            _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(centre, _mm256_mullo_epi32(before, k9)), after),
                             WidenEight(s + c - 2)),
            5);
        const __m256i odd = _mm256_srai_epi32(
            _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(centre, _mm256_mullo_epi32(after, k9)), before),
                             WidenEight(s + c + 2)),
            5);
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(full + 2 * c));
        const __m256i fullEven = _mm256_sub_epi32(_mm256_srai_epi32(_mm256_slli_epi32(f, 16), 16), offset);
        const __m256i fullOdd = _mm256_sub_epi32(_mm256_srai_epi32(f, 16), offset);
        const __m256i pair =
            _mm256_or_si256(_mm256_and_si256(BlendEight(even, fullEven, half, whole), _mm256_set1_epi32(0xFFFF)),
                            _mm256_slli_epi32(BlendEight(odd, fullOdd, half, whole), 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * c), pair);
    }
    return c;
}
#endif

// The doubled row at its quarter positions blended with the full row less
// fullOffset: out[2c] from s[c − 2 .. c + 1], out[2c + 1] from
// s[c − 1 .. c + 2], for the first `count` output columns. `full` may be
// `out`.
template <class Acc>
void BlendDoubledRow(const int16_t* s, const int16_t* full, int16_t* out, int count, int32_t wHalf, int32_t wFull,
                     int32_t fullOffset)
{
    const auto blend = [wHalf, wFull](int up, int f) {
        return Arith::Saturate16((static_cast<Acc>(up) * wHalf + static_cast<Acc>(f) * wFull) >> 8);
    };
    const int pairs = count / 2;
    int c = 0;
#if LV_PIXEL_AVX2
    if constexpr (std::is_same_v<Acc, int32_t>)
        if (UseAvx2Kernels())
            c = BlendDoubledPairs(s, full, out, pairs, wHalf, wFull, fullOffset);
#endif
    for (; c < pairs; ++c)
    {
        const int centre = 25 * s[c];
        const int even = (centre + 9 * s[c - 1] - s[c + 1] - s[c - 2]) >> 5;
        const int odd = (centre + 9 * s[c + 1] - s[c - 1] - s[c + 2]) >> 5;
        const int fe = full[2 * c] - fullOffset;
        const int fo = full[2 * c + 1] - fullOffset;
        out[2 * c] = blend(even, fe);
        out[2 * c + 1] = blend(odd, fo);
    }
    if (count % 2 != 0)
    {
        const int c = pairs;
        const int even = (25 * s[c] + 9 * s[c - 1] - s[c + 1] - s[c - 2]) >> 5;
        out[2 * c] = blend(even, full[2 * c] - fullOffset);
    }
}

struct BlendJob
{
    const Mono* half;
    const Mono* full;
    Mono* out;
    int32_t wHalf;
    int32_t wFull;
    const FPyramidRowHook* rowDone = nullptr;  // called after each output row
    int32_t fullOffset = 0;                    // taken from every full sample
};

// Output rows first .. last of a SmoothDoubleBlend, with the six line
// buffers at tmp.
void SmoothDoubleBlendRows(const BlendJob& job, unsigned int band, int first, int last, int16_t* tmp)
{
    const int halfCols = job.half->GetCols();
    const int outCols = job.out->GetCols();
    const std::size_t stride = static_cast<std::size_t>(halfCols) + 4;
    // Buffer pointers at the first data sample; two guards on each side.
    int16_t* buffers[6];
    for (int b = 0; b < 6; ++b)
        buffers[b] = tmp + b * stride + 2;
    int16_t* interp = buffers[5];

    // window[k] holds the smoothed half row j − 2 + k of the current output
    // row (j = y / 2); window[4] is filled on the even row.
    int16_t* window[5] = {buffers[0], buffers[1], buffers[2], buffers[3], buffers[4]};
    const int j0 = first / 2;
    for (int k = 0; k < 4; ++k)
        SmoothHalfRow(job.half, j0 - 2 + k, window[k], interp);
    if (first % 2 != 0)
        SmoothHalfRow(job.half, j0 + 2, window[4], interp);

    const int blended = std::min(outCols, 2 * halfCols);
    const bool wide = std::abs(int64_t(job.wHalf)) > 16384 || std::abs(int64_t(job.wFull)) > 16384;
    for (int y = first; y <= last; ++y)
    {
        const int j = y / 2;
        if (y % 2 == 0)
        {
            if (y != first)
                std::rotate(window, window + 1, window + 5);
            SmoothHalfRow(job.half, j + 2, window[4], interp);
        }
        // Vertical interpolation at j − 1/4 (even rows) or j + 1/4 (odd
        // rows), guards included.
        const bool even = y % 2 == 0;
        const int16_t* near = window[2];
        const int16_t* side = even ? window[1] : window[3];
        const int16_t* farSide = even ? window[0] : window[4];
        const int16_t* farOther = even ? window[3] : window[1];
        int x = -2;
#if LV_PIXEL_AVX2
        if (UseAvx2Kernels())
            x += QuarterEights(near - 2, side - 2, farSide - 2, farOther - 2, interp - 2, halfCols + 4);
#endif
        for (; x < halfCols + 2; ++x)
            interp[x] = Arith::Saturate16((25 * near[x] + 9 * side[x] - farSide[x] - farOther[x]) >> 5);

        const int16_t* fullRow = Row(job.full, y);
        int16_t* outRow = Row(job.out, y);
        if (wide)
            BlendDoubledRow<int64_t>(interp, fullRow, outRow, blended, job.wHalf, job.wFull, job.fullOffset);
        else if (fullRow == outRow)
            BlendDoubledRow<int32_t>(interp, outRow, outRow, blended, job.wHalf, job.wFull, job.fullOffset);
        else
            BlendDoubledRow<int32_t>(interp, fullRow, outRow, blended, job.wHalf, job.wFull, job.fullOffset);
        if (blended > 0)
            std::fill(outRow + blended, outRow + outCols, outRow[blended - 1]);
        if (job.rowDone != nullptr)
            (*job.rowDone)(band, y);
    }
}

void CheckBlendImages(const Mono* half, const Mono* full, const Mono* out, const void* tmp)
{
    if (half == nullptr)
        AssertError(__FILE__, __LINE__, "pInImageHalf != NULL", 0, 0);
    if (full == nullptr)
        AssertError(__FILE__, __LINE__, "pInImageFull != NULL", 0, 0);
    if (out == nullptr)
        AssertError(__FILE__, __LINE__, "pOutImage != NULL", 0, 0);
    if (tmp == nullptr)
        AssertError(__FILE__, __LINE__, "pTmp != NULL", 0, 0);
    if (half->GetCols() <= 0 || half->GetRows() <= 0)
        AssertError(__FILE__, __LINE__, "pInImageHalf is not empty", 0, 0);
    if (full->GetCols() < out->GetCols() || full->GetRows() < out->GetRows())
        AssertError(__FILE__, __LINE__, "pInImageFull covers pOutImage", 0, 0);
}

// SmoothDoubleBlend on bands of output rows: each output row is made from
// the half image, which no band writes, and its own full row, so the rows
// may be cut finely when the scratch has line buffers for each band
// (`available` samples at tmp), else on fewer bands, else on one.
void SmoothDoubleBlendBanded(const BlendJob& job, int16_t* tmp, std::size_t available)
{
    const int rows = job.out->GetRows();
    const std::size_t lines = SmoothDoubleBlendScratch(job.half->GetCols());
    unsigned int bands = RowBandThreads(rows, static_cast<std::size_t>(job.out->GetCols()), kFineBands);
    if (bands * lines > available)
        bands = kThreadedPixBands;
    if (bands * lines > available)
        bands = 1;
    if (bands == 1 || rows < 2)
    {
        SmoothDoubleBlendRows(job, 0, 0, rows - 1, tmp);
        return;
    }
    auto rowRange = [&job, tmp, lines](unsigned int band, int first, int last) {
        SmoothDoubleBlendRows(job, band, first, last, tmp + band * lines);
    };
    RunRowBandsOn(rows, bands, rowRange);
}

// ---------------------------------------------------------------------------
// Downscale2x2

#if LV_PIXEL_AVX2
// o[k] = ((ra[2k] + ra[2k + 1] + rb[2k] + rb[2k + 1]) >> 2) − offset for
// k below count − count mod 8 (count at most 32768), eight at a time: each
// pair of input samples read as one 32-bit lane. Adds the samples written
// to `sum`; returns their count.
LV_TARGET_AVX2 int DownscaleEights(const int16_t* ra, const int16_t* rb, int16_t* o, int count, int32_t offset,
                                   int64_t& sum)
{
    __m256i total = _mm256_setzero_si256();
    const __m256i less = _mm256_set1_epi32(offset);
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ra + 2 * k));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rb + 2 * k));
        const __m256i pairs =
            _mm256_add_epi32(_mm256_add_epi32(_mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16), _mm256_srai_epi32(a, 16)),
                             _mm256_add_epi32(_mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16), _mm256_srai_epi32(b, 16)));
        const __m256i v = _mm256_sub_epi32(_mm256_srai_epi32(pairs, 2), less);
        StoreEight(o + k, v);
        total = _mm256_add_epi32(total, v);
    }
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), total);
    for (const int32_t lane : lanes)
        sum += lane;
    return k;
}
#endif

// One output row from its input rows ra and rb, each sample less `offset`
// (the caller keeps the differences within 16 bits); returns the sum of the
// written samples.
int64_t DownscaleRowPair(const int16_t* ra, const int16_t* rb, int inCols, int16_t* o, int outCols, int32_t offset,
                         bool lanes)
{
    const int n = std::min(inCols / 2, outCols);
    int64_t sum = 0;
    int rowSum = 0;
    // Runs of at most 32768 samples keep the sum within 32 bits.
    for (int k0 = 0; k0 < n; k0 += 32768)
    {
        const int k1 = std::min(n, k0 + 32768);
        int k = k0;
#if LV_PIXEL_AVX2
        if (lanes)
            k += DownscaleEights(ra + 2 * k0, rb + 2 * k0, o + k0, k1 - k0, offset, sum);
#else
        (void)lanes;
#endif
        for (; k < k1; ++k)
        {
            const int v = ((ra[2 * k] + ra[2 * k + 1] + rb[2 * k] + rb[2 * k + 1]) >> 2) - offset;
            o[k] = static_cast<int16_t>(v);
            rowSum += v;
        }
        sum += rowSum;
        rowSum = 0;
    }
    // The extra column of an output wider than half the input: the mean of
    // the input's last two columns (one column read twice when the input
    // has only one).
    if (outCols > n)
    {
        const int left = std::clamp(2 * n - 1, 0, inCols - 1);
        const int right = std::min(2 * n, inCols - 1);
        const int v = ((ra[left] + ra[right] + rb[left] + rb[right]) >> 2) - offset;
        o[n] = static_cast<int16_t>(v);
        sum += v;
    }
    return sum;
}

// Output rows first .. last, each sample less `offset`; returns the sum of
// the written samples.
int64_t Downscale2x2Rows(const Mono* in, Mono* out, int first, int last, int32_t offset)
{
    const int lastIn = in->GetRows() - 1;
    const bool lanes = UseAvx2Kernels();
    int64_t sum = 0;
    for (int r = first; r <= last; ++r)
    {
        const int a = static_cast<int>(std::min<int64_t>(2 * int64_t(r), lastIn));
        const int b = std::min(a + 1, lastIn);
        sum += DownscaleRowPair(Row(in, a), Row(in, b), in->GetCols(), Row(out, r), out->GetCols(), offset, lanes);
    }
    return sum;
}

// ---------------------------------------------------------------------------
// Pyramid levels

struct Level
{
    Mono map;
    double mean;
    std::size_t offset;  // first sample in the scratch
};

std::size_t LevelSamples(int cols, int rows)
{
    return static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
}

void NeedScratch(std::size_t need, std::size_t available)
{
    if (need > available)
        AssertError(__FILE__, __LINE__, "uiNeedSize <= uiTmpSize", 0, 0);
}

void CheckPyramidImages(const Mono* in, const Mono* out)
{
    if (in == nullptr)
        AssertError(__FILE__, __LINE__, "pInImage != NULL", 0, 0);
    if (out == nullptr)
        AssertError(__FILE__, __LINE__, "pOutImage != NULL", 0, 0);
    if (out->GetCols() != in->GetCols() || out->GetRows() != in->GetRows())
        AssertError(__FILE__, __LINE__, "pOutImage is the size of pInImage", 0, 0);
    if (in->GetCols() <= 0 || in->GetRows() <= 0)
        AssertError(__FILE__, __LINE__, "pInImage is not empty", 0, 0);
}

// Downscale2x2 of the input less `offset` (the caller keeps the differences
// within 16 bits): each output sample and the mean less it.
void DownscaleLess(const Mono* pInImage, Mono* pOutImage, double* pfMean, int32_t offset);

// sample × m0 / mean, rounded as trunc(x + 0.5), saturated; a mean of 0
// takes the sample as it is (factor 1).
void ScaleToMean(Mono& level, double levelMean, int m0)
{
    const int cols = level.GetCols();
    for (int y = 0; y < level.GetRows(); ++y)
    {
        int16_t* row = Row(&level, y);
        for (int x = 0; x < cols; ++x)
        {
            const double scaled = levelMean != 0.0 ? row[x] * static_cast<double>(m0) / levelMean : row[x];
            row[x] = static_cast<int16_t>(Arith::TruncClamp(scaled + 0.5, -32768, 32767));
        }
    }
}
} // namespace

int ImageMean(const FPixmapTemplate<FPixelClass16SMono>* pImage, int& iMin, int& iMax)
{
    if (pImage == nullptr)
        AssertError(__FILE__, __LINE__, "pImage != NULL", 0, 0);
    const int cols = pImage->GetCols();
    const int rows = pImage->GetRows();
    if (cols <= 0 || rows <= 0)
        AssertError(__FILE__, __LINE__, "pImage is not empty", 0, 0);

    FImageMeanParts parts(cols, rows);
    auto rowRange = [&](unsigned int band, int first, int last) {
        for (int y = first; y <= last; ++y)
            parts.AddRow(band, y, Row(pImage, y));
    };
    RunRowBands(rows, static_cast<std::size_t>(cols), rowRange, kFineBands);
    return parts.Mean(iMin, iMax);
}

void Downscale2x2(const FPixmapTemplate<FPixelClass16SMono>* pInImage, FPixmapTemplate<FPixelClass16SMono>* pOutImage,
                  double* pfMean)
{
    DownscaleLess(pInImage, pOutImage, pfMean, 0);
}

int64_t Downscale2x2Row(const int16_t* pRowA, const int16_t* pRowB, int iInCols, int16_t* pOut, int iOutCols)
{
    return DownscaleRowPair(pRowA, pRowB, iInCols, pOut, iOutCols, 0, UseAvx2Kernels());
}

double Downscale2x2Mean(int64_t iSum, int iInCols, const FPixmapTemplate<FPixelClass16SMono>& out)
{
    const int cols = out.GetCols();
    const int written = std::min(iInCols / 2, cols) + (cols > iInCols / 2 ? 1 : 0);
    const double samples = static_cast<double>(written) * std::max(out.GetRows(), 0);
    return samples > 0 ? static_cast<double>(iSum) / samples : 0.0;
}

namespace
{
void DownscaleLess(const Mono* pInImage, Mono* pOutImage, double* pfMean, int32_t offset)
{
    if (pInImage == nullptr)
        AssertError(__FILE__, __LINE__, "pInImage != NULL", 0, 0);
    if (pOutImage == nullptr)
        AssertError(__FILE__, __LINE__, "pOutImage != NULL", 0, 0);
    if (pInImage->GetCols() <= 0 || pInImage->GetRows() <= 0)
        AssertError(__FILE__, __LINE__, "pInImage is not empty", 0, 0);
    if (pOutImage->GetCols() < pInImage->GetCols() / 2 || pOutImage->GetRows() < pInImage->GetRows() / 2)
        AssertError(__FILE__, __LINE__, "pOutImage is at least half of pInImage", 0, 0);

    const int rows = pOutImage->GetRows();
    const int cols = pOutImage->GetCols();
    // Each output row is made from its own two input rows; the sum of the
    // samples is exact, so the rows may be cut finely.
    std::vector<int64_t> sums(kFineBands, 0);
    auto rowRange = [&](unsigned int band, int first, int last) {
        sums[band] = Downscale2x2Rows(pInImage, pOutImage, first, last, offset);
    };
    RunRowBands(rows, 4 * std::size_t(cols), rowRange, kFineBands);

    if (pfMean != nullptr)
    {
        int64_t sum = 0;
        for (int64_t s : sums)
            sum += s;
        *pfMean = Downscale2x2Mean(sum, pInImage->GetCols(), *pOutImage);
    }
}
} // namespace

void SmoothDoubleBlend(const FPixmapTemplate<FPixelClass16SMono>* pInImageHalf,
                       const FPixmapTemplate<FPixelClass16SMono>* pInImageFull,
                       FPixmapTemplate<FPixelClass16SMono>* pOutImage, double fHalfWeight, double fFullWeight,
                       FPixelClass16SMono* pTmp)
{
    CheckBlendImages(pInImageHalf, pInImageFull, pOutImage, pTmp);
    if (pOutImage->GetRows() <= 0)
        return;
    const BlendJob job{pInImageHalf, pInImageFull, pOutImage, BlendWeight(fHalfWeight), BlendWeight(fFullWeight)};
    SmoothDoubleBlendRows(job, 0, 0, pOutImage->GetRows() - 1, reinterpret_cast<int16_t*>(pTmp));
}

std::size_t PyramidFilterScratch(int cols, int rows)
{
    std::size_t used = 0;
    std::size_t need = 0;
    while (cols > 1 && rows > 1)
    {
        cols = (cols + 1) / 2;
        rows = (rows + 1) / 2;
        used += LevelSamples(cols, rows);
        // While this level is blended into the next finer one, the levels
        // up to it and its line buffers are in use.
        need = std::max(need, used + SmoothDoubleBlendScratch(cols));
    }
    return need;
}

FPyramidStats PyramidFilter(const FPixmapTemplate<FPixelClass16SMono>* pInImage,
                            FPixmapTemplate<FPixelClass16SMono>* pOutImage, FPixelClass16SMono* pTmp,
                            unsigned int uiTmpSize)
{
    CheckPyramidImages(pInImage, pOutImage);
    int lo = 0;
    int hi = 0;
    return PyramidFilterAtMean(pInImage, pOutImage, pTmp, uiTmpSize, ImageMean(pInImage, lo, hi), nullptr, 0, nullptr);
}

FPyramidStats PyramidFilterAtMean(const FPixmapTemplate<FPixelClass16SMono>* pInImage,
                                  FPixmapTemplate<FPixelClass16SMono>* pOutImage, FPixelClass16SMono* pTmp,
                                  unsigned int uiTmpSize, int m0, const FPyramidRowHook* pRowDone, int iInOffset,
                                  const FPyramidFirstLevel* pFirstLevel)
{
    CheckPyramidImages(pInImage, pOutImage);

    FPyramidStats stats;
    int16_t* scratch = reinterpret_cast<int16_t*>(pTmp);

    std::vector<Level> levels;
    std::size_t used = 0;
    bool statsTaken = false;
    int cols = pInImage->GetCols();
    int rows = pInImage->GetRows();
    while (cols > 1 && rows > 1)
    {
        cols = (cols + 1) / 2;
        rows = (rows + 1) / 2;
        if (levels.empty() && pFirstLevel != nullptr)
        {
            // The caller's halving of the input, outside the scratch.
            const Mono& given = *pFirstLevel->pMap;
            if (given.GetCols() != cols || given.GetRows() != rows)
                AssertError(__FILE__, __LINE__, "pFirstLevel is half of pInImage", 0, 0);
            levels.push_back(Level{Mono(Row(&given, 0), cols, rows, given.GetRowBytes()), pFirstLevel->fMean, used});
        }
        else
        {
            NeedScratch(used + LevelSamples(cols, rows), uiTmpSize);
            if (scratch == nullptr)
                AssertError(__FILE__, __LINE__, "pTmp != NULL", 0, 0);
            levels.push_back(Level{Mono(scratch + used, cols, rows, 2 * cols), 0.0, used});
            Level& level = levels.back();
            if (levels.size() == 1)
                DownscaleLess(pInImage, &level.map, &level.mean, iInOffset);
            else
                Downscale2x2(&levels[levels.size() - 2].map, &level.map, &level.mean);
            used += LevelSamples(cols, rows);
        }
        const Level& level = levels.back();
        if (!statsTaken && cols <= kPyramidStatsWidth)
        {
            stats.iMean = ImageMean(&level.map, stats.iMin, stats.iMax);
            statsTaken = true;
        }
    }

    if (levels.empty())
    {
        // One row or one column: nothing coarser to blend with.
        for (int y = 0; y < pInImage->GetRows(); ++y)
        {
            if (iInOffset != 0)
            {
                const int16_t* in = Row(pInImage, y);
                int16_t* out = Row(pOutImage, y);
                for (int x = 0; x < pInImage->GetCols(); ++x)
                    out[x] = static_cast<int16_t>(in[x] - iInOffset);
            }
            else if (pOutImage != pInImage)
                std::memcpy(Row(pOutImage, y), Row(pInImage, y), 2 * static_cast<std::size_t>(pInImage->GetCols()));
            if (pRowDone != nullptr)
                (*pRowDone)(0, y);
        }
        return stats;
    }

    ScaleToMean(levels.back().map, levels.back().mean, m0);

    for (std::size_t k = 0; k < levels.size(); ++k)
    {
        const std::size_t i = levels.size() - 1 - k;
        Level& level = levels[i];
        const double a = 0.9 * std::pow(0.65, static_cast<double>(k));
        const std::size_t lines = SmoothDoubleBlendScratch(level.map.GetCols());
        NeedScratch(used + lines, uiTmpSize);
        if (i > 0)
        {
            // The finer level in place, brought to the input's mean (as it
            // is when its mean is 0).
            Level& finer = levels[i - 1];
            const double fullWeight = finer.mean != 0.0 ? a * m0 / finer.mean : a;
            const BlendJob job{&level.map, &finer.map, &finer.map, BlendWeight(1.0 - a), BlendWeight(fullWeight)};
            SmoothDoubleBlendBanded(job, scratch + used, uiTmpSize - used);
        }
        else
        {
            const BlendJob job{&level.map,    pInImage, pOutImage, BlendWeight(1.0 - a),
                               BlendWeight(a), pRowDone, iInOffset};
            SmoothDoubleBlendBanded(job, scratch + used, uiTmpSize - used);
        }
        used = level.offset;
    }
    return stats;
}
} // namespace FPixelProc2
