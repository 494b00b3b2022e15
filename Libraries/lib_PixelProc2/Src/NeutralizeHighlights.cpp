#include "NeutralizeHighlights.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "PixelArith.h"
#include "PixelLanes.h"
#include "PixelSimd.h"

namespace FPixelProc2
{
namespace
{
using Arith::Saturate16;
using Arith::StoreClamped;

int RoundHalfUp(double x)
{
    return Arith::TruncToInt32(x + 0.5);
}

// ----- neighbour neutralisation ---------------------------------------------

struct NeighbourParams
{
    int64_t levelR, levelG, levelB;
    int64_t t1, t2;
    int64_t w[3];

    bool IsHighlight(const FPixelClass48SRGB& p) const
    {
        return p.R > levelR + (levelR >> 4) &&
               int64_t(p.G) + p.B > (levelG + (levelG >> 4)) + (levelB + (levelB >> 4));
    }

    // Pulls a neighbour of a highlight toward grey: fully when its G + B
    // falls far short of its red, by a quarter when it falls a little short.
    void Treat(FPixelClass48SRGB& p) const
    {
        const int64_t r = p.R, g = p.G, b = p.B;
        const int64_t sum = r + g + b;
        const int64_t gb = (g + b) * 1024;
        if (gb < t1 * r)
        {
            p.R = Saturate16((sum * w[0]) >> 12);
            p.G = Saturate16((sum * w[1]) >> 12);
            p.B = Saturate16((sum * w[2]) >> 12);
        }
        else if (gb < t2 * r)
        {
            p.R = Saturate16((3 * r + ((sum * w[0]) >> 12)) >> 2);
            p.G = Saturate16((3 * g + ((sum * w[1]) >> 12)) >> 2);
            p.B = Saturate16((3 * b + ((sum * w[2]) >> 12)) >> 2);
        }
    }
};

// False for the early exits shared by both forms.
bool MakeNeighbourParams(const FPixelClass48SRGB* row, const FPixelClass48SRGB* above,
                         const FPixelClass48SRGB* below, int cols, const FColorInt& threshold, const FColorInt& level,
                         const FColorInt& weights, NeighbourParams& params)
{
    if (row == nullptr || above == nullptr || below == nullptr || cols < 5 ||
        int64_t(level.G) - threshold.G <= 99 || level.R == 0)
        return false;
    params.levelR = level.R;
    params.levelG = level.G;
    params.levelB = level.B;
    const int64_t s = params.levelG + params.levelB;
    params.t1 = s * 1280 / params.levelR;
    params.t2 = s * 1028 / params.levelR;
    params.w[0] = weights.R;
    params.w[1] = weights.G;
    params.w[2] = weights.B;
    return true;
}

#if LV_PIXEL_AVX2
// Whether AnyAboveThresholds' 32-bit lanes hold every value: thresholds
// within ±2^29.
bool ToneLanesFit(const int64_t (&thr)[3])
{
    constexpr int64_t kLimit = int64_t(1) << 29;
    return std::all_of(std::begin(thr), std::end(thr), [](int64_t t) { return t >= -kLimit && t <= kLimit; });
}

// Whether any of eight pixels lies above its thresholds as ToneRow tells:
// with d = v − threshold per channel, (min d + max d) >> 1 > 0, that is
// min d + max d ≥ 2.
LV_TARGET_AVX2 bool AnyAboveThresholds(const FPixelClass48SRGB* pixels, const int64_t (&thr)[3])
{
    __m256i c[3];
    Lanes::SplitEight(pixels, c);
    __m256i d[3];
    for (int k = 0; k < 3; ++k)
        d[k] = _mm256_sub_epi32(c[k], _mm256_set1_epi32(static_cast<int32_t>(thr[k])));
    const __m256i low = _mm256_min_epi32(_mm256_min_epi32(d[0], d[1]), d[2]);
    const __m256i high = _mm256_max_epi32(_mm256_max_epi32(d[0], d[1]), d[2]);
    return _mm256_movemask_epi8(_mm256_cmpgt_epi32(_mm256_add_epi32(low, high), _mm256_set1_epi32(1))) != 0;
}

// Whether ScanToChannelAbove may run: every threshold at −32768 or above,
// so that a sample above its threshold is above it in 16 bits too (a
// threshold above 32767 is taken as 32767, above every sample).
bool ScanFits(const int64_t (&thr)[3])
{
    return std::all_of(std::begin(thr), std::end(thr), [](int64_t t) { return t >= -32768; });
}

// The first x from `x` on, in steps of 16, at which one of the 16 pixels
// x .. x + 15 has a channel above its threshold, or at which fewer than 16
// pixels are left before `end`. A pixel with no channel above its
// threshold lies above none of them as ToneRow tells (its largest
// difference is 0 or less, and so is the sum of its smallest and largest),
// so the pixels skipped are left as they are. Sixteen pixels are three
// registers of 16-bit samples, compared with the thresholds in the order
// of their channels.
LV_TARGET_AVX2 int ScanToChannelAbove(const FPixelClass48SRGB* row, int x, int end, const int64_t (&thr)[3])
{
    int16_t t[3];
    for (int c = 0; c < 3; ++c)
        t[c] = static_cast<int16_t>(std::min<int64_t>(thr[c], 32767));
    // Sample k of register j belongs to channel (16 j + k) mod 3.
    __m256i limits[3];
    for (int j = 0; j < 3; ++j)
    {
        alignas(32) int16_t lanes[16];
        for (int k = 0; k < 16; ++k)
            lanes[k] = t[(16 * j + k) % 3];
        limits[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    }
    for (; x + 16 <= end; x += 16)
    {
        const auto* p = reinterpret_cast<const __m256i*>(row + x);
        const __m256i above = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi16(_mm256_loadu_si256(p), limits[0]),
                            _mm256_cmpgt_epi16(_mm256_loadu_si256(p + 1), limits[1])),
            _mm256_cmpgt_epi16(_mm256_loadu_si256(p + 2), limits[2]));
        if (!_mm256_testz_si256(above, above))
            return x;
    }
    return x;
}
#endif

// Pulls row y toward grey above its thresholds (columns 2 .. cols − 3),
// calling fullAt(x) for each pixel fully neutralised; span > 19.
template <class FullAt>
void ToneRow(FPixelClass48SRGB* row, int cols, const FColorInt& threshold, const FColorInt& weights, int64_t span,
             FullAt&& fullAt)
{
    const int64_t thr[3] = {threshold.R, threshold.G, threshold.B};
    const int64_t w[3] = {weights.R, weights.G, weights.B};
    const int64_t inverseSpan = (int64_t(1) << 28) / span;
    // Most pixels of a picture lie below the thresholds: the lanes pass
    // over eight of them at a time (a pixel's pull changes that pixel
    // alone, so testing eight before pulling any tells the same).
#if LV_PIXEL_AVX2
    const bool lanes = UseAvx2Kernels() && ToneLanesFit(thr);
    const bool scan = lanes && ScanFits(thr);
    int skipTo = 2;
#endif
    for (int x = 2; x <= cols - 3; ++x)
    {
#if LV_PIXEL_AVX2
        // Runs of sixteen with no channel above its threshold first, then
        // the next eight tested as ToneRow tells.
        if (scan && x >= skipTo)
        {
            x = ScanToChannelAbove(row, x, cols - 2, thr);
            if (x > cols - 3)
                break;
        }
        if (lanes && x >= skipTo && x + 8 <= cols - 2)
        {
            skipTo = x + 8;
            if (!AnyAboveThresholds(row + x, thr))
            {
                x += 7;
                continue;
            }
        }
#endif
        FPixelClass48SRGB& p = row[x];
        int64_t v[3] = {p.R, p.G, p.B};
        const int64_t d[3] = {v[0] - thr[0], v[1] - thr[1], v[2] - thr[2]};
        const int64_t m = (std::min({d[0], d[1], d[2]}) + std::max({d[0], d[1], d[2]})) >> 1;
        if (m <= 0)
            continue;
        const int64_t sum = v[0] + v[1] + v[2];
        int64_t delta[3];
        for (int c = 0; c < 3; ++c)
            delta[c] = ((sum * w[c]) >> 12) - v[c];
        for (int c = 0; c < 3; ++c)
            if (delta[c] < 0)
            {
                for (int o = 0; o < 3; ++o)
                    if (o != c)
                        delta[o] -= delta[c];
                delta[c] = 0;
            }
        if (m < span)
        {
            int64_t a = 16384 - ((inverseSpan * m) >> 14);
            a = 16384 - ((a * a) >> 14);
            a = (a * a) >> 14;
            for (int c = 0; c < 3; ++c)
                v[c] += (a * delta[c]) >> 14;
        }
        else
        {
            for (int c = 0; c < 3; ++c)
                v[c] += delta[c];
            fullAt(x);
        }
        p.R = Saturate16(v[0]);
        p.G = Saturate16(v[1]);
        p.B = Saturate16(v[2]);
    }
}

void Rotate(uint8_t** ring, int size)
{
    uint8_t* oldest = ring[size - 1];
    for (int k = size - 1; k > 0; --k)
        ring[k] = ring[k - 1];
    ring[0] = oldest;
}
} // namespace

void CalculateNeutralizationValues(const FColorFloat& neutral, const FColorInt& saturation, FColorInt& threshold,
                                   FColorInt& level, FColorInt& weights)
{
    const double n[3] = {neutral.R, neutral.G, neutral.B};
    const int s[3] = {saturation.R, saturation.G, saturation.B};
    double k = 0.0;
    for (int c = 0; c < 3; ++c)
    {
        const double kc = static_cast<double>(int64_t(s[c]) + (s[c] >> 3)) / n[c];
        k = c == 0 ? kc : std::min(k, kc);
    }
    int levels[3];
    for (int c = 0; c < 3; ++c)
        levels[c] = RoundHalfUp(n[c] * k);
    const double total = static_cast<double>(int64_t(levels[0]) + levels[1] + levels[2]);
    const int smallest = std::min({levels[0], levels[1], levels[2]});
    int w[3];
    int t[3];
    for (int c = 0; c < 3; ++c)
    {
        w[c] = RoundHalfUp(static_cast<double>(levels[c]) * 4096.0 / total);
        t[c] = static_cast<int>(Arith::Clamp64(int64_t(levels[c]) - smallest / 2, INT32_MIN, INT32_MAX));
    }
    level = FColorInt{levels[0], levels[1], levels[2]};
    weights = FColorInt{w[0], w[1], w[2]};
    threshold = FColorInt{t[0], t[1], t[2]};
}

void CalculateNeutralizationValues(const FColorFloat& neutral, const FColorInt& saturation, FColorInt& threshold,
                                   FColorInt& level, FColorInt& weights, float f1, float f2)
{
    CalculateNeutralizationValues(neutral, saturation, threshold, level, weights);
    const auto scale = [&](double factor) {
        threshold = FColorInt{RoundHalfUp(threshold.R * factor), RoundHalfUp(threshold.G * factor),
                              RoundHalfUp(threshold.B * factor)};
    };
    scale(f2 < 1.0f ? 1.6 : 1.8);
    if (f1 > 2.0f)
        scale(0.5);
    else if (f1 > 1.0f)
        scale(1.0 - (static_cast<double>(f1) - 1.0) / 2.0);
}

void NeutralizeNeighborsRow1(FPixelClass48SRGB* row, FPixelClass48SRGB* above, FPixelClass48SRGB* below, int cols,
                             const FColorInt& threshold, const FColorInt& level, const FColorInt& weights)
{
    NeighbourParams params;
    if (!MakeNeighbourParams(row, above, below, cols, threshold, level, weights, params))
        return;
    for (int x = 2; x <= cols - 3; ++x)
    {
        if (!params.IsHighlight(row[x]))
            continue;
        params.Treat(above[x - 1]);
        params.Treat(above[x]);
        params.Treat(above[x + 1]);
        params.Treat(row[x - 1]);
        params.Treat(row[x + 1]);
        params.Treat(below[x - 1]);
        params.Treat(below[x]);
        params.Treat(below[x + 1]);
    }
}

void NeutralizeNeighborsRow2(FPixelClass48SRGB* row, FPixelClass48SRGB* above, FPixelClass48SRGB* below, int cols,
                             const FColorInt& threshold, const FColorInt& level, const FColorInt& weights)
{
    NeighbourParams params;
    if (!MakeNeighbourParams(row, above, below, cols, threshold, level, weights, params))
        return;
    for (int x = 2; x <= cols - 3; ++x)
    {
        const bool highlightBelow = params.IsHighlight(below[x]);
        if (params.IsHighlight(above[x]))
        {
            params.Treat(above[x - 2]);
            params.Treat(above[x - 1]);
            params.Treat(above[x + 1]);
            params.Treat(above[x + 2]);
            for (int dx = -2; dx <= 2; ++dx)
                params.Treat(row[x + dx]);
            params.Treat(below[x - 1]);
            params.Treat(below[x]);
            params.Treat(below[x + 1]);
        }
        if (highlightBelow)
        {
            for (int dx = -2; dx <= 2; ++dx)
                params.Treat(row[x + dx]);
            params.Treat(above[x - 1]);
            params.Treat(above[x]);
            params.Treat(above[x + 1]);
        }
    }
}

void NeutralizeHighlightsTone(FPixelClass48SRGB* row, int cols, const FColorInt& threshold, const FColorInt& level,
                              const FColorInt& weights, std::vector<int>& full)
{
    const int64_t span = int64_t(level.G) - threshold.G;
    if (cols < 5 || row == nullptr || span <= 19)
        return;
    ToneRow(row, cols, threshold, weights, span, [&full](int x) { full.push_back(x); });
}

void NeutralizeHighlightsRow(FPixelClass48SRGB* row, FPixelClass48SRGB* row1, FPixelClass48SRGB* row2,
                             FPixelClass48SRGB* row3, FPixelClass48SRGB* row4, FPixelClass48SRGB** outputRing,
                             uint8_t** flags3, uint8_t** flags5, bool fullNeutralization, int cols,
                             const FColorInt& threshold, const FColorInt& level, const FColorInt& weights,
                             const std::vector<int>* toned, bool* keptRing)
{
    if (cols < 5 || row == nullptr || outputRing == nullptr || flags3 == nullptr || flags5 == nullptr)
        return;
    const std::size_t n = static_cast<std::size_t>(cols);

    // Step 1: the cleared flag rows become the newest (three-row flags at
    // position k belong to row y + 1 − k, five-row flags to row y + 2 − k);
    // the oldest output buffer becomes the newest.
    std::memset(flags3[2], 0, n);
    std::memset(flags5[4], 0, n);
    Rotate(flags3, 3);
    Rotate(flags5, 5);
    {
        FPixelClass48SRGB* oldest = outputRing[2];
        outputRing[2] = outputRing[1];
        outputRing[1] = outputRing[0];
        outputRing[0] = oldest;
    }
    // Whether the buffer made two calls ago stands for its row's own values
    // (the newest buffer's flag is set below where that holds).
    bool doneKept = false;
    if (keptRing != nullptr)
    {
        doneKept = keptRing[1];
        keptRing[2] = keptRing[1];
        keptRing[1] = keptRing[0];
        keptRing[0] = false;
    }

    const int64_t span = int64_t(level.G) - threshold.G;
    if (span <= 19)
        return;

    // Step 3: row y toward grey above its thresholds (unless it was pulled
    // already); each pixel fully neutralised flags its neighbourhood.
    const auto flag = [flags3, flags5](int x) {
        for (int k = 0; k < 3; ++k)
            std::memset(flags3[k] + x - 1, 1, 3);
        std::memset(flags5[0] + x - 1, 1, 3);
        std::memset(flags5[4] + x - 1, 1, 3);
        for (int k = 1; k <= 3; ++k)
            std::memset(flags5[k] + x - 2, 1, 5);
    };
    if (toned == nullptr)
        ToneRow(row, cols, threshold, weights, span, flag);
    else
        for (const int x : *toned)
            flag(x);

    // Step 4: until five rows exist, row y − 2 passes through unchanged.
    if (row1 == nullptr || row2 == nullptr || row3 == nullptr || row4 == nullptr)
    {
        if (row2 != nullptr)
            std::memcpy(outputRing[0], row2, n * sizeof(FPixelClass48SRGB));
        else
            std::memset(outputRing[0], 0, n * sizeof(FPixelClass48SRGB));
        return;
    }

    const auto grey = [](const FPixelClass48SRGB& p) { return ((int64_t(p.R) + p.G + p.B) * 1365) >> 12; };

    // Most rows of a picture have no flag set in columns 2 .. cols − 3, and
    // the steps below then only copy.
    const std::size_t inner = n - 4;
    const auto anyFlag = [inner](const uint8_t* flags) {
        uint8_t any = 0;
        for (std::size_t x = 2; x < inner + 2; ++x)
            any |= flags[x];
        return any != 0;
    };

    // Step 5: the flagged pixels of row y − 1 toward grey.
    if (anyFlag(flags3[2]))
        for (int x = 2; x <= cols - 3; ++x)
        {
            if (flags3[2][x] == 0)
                continue;
            FPixelClass48SRGB& p = row1[x];
            const int64_t g = grey(p);
            if (fullNeutralization)
            {
                p.R = p.G = p.B = StoreClamped(g);
            }
            else
            {
                p.R = StoreClamped((p.R + g) / 2);
                p.G = StoreClamped((p.G + g) / 2);
                p.B = StoreClamped((p.B + g) / 2);
            }
        }

    // Step 6: with full neutralisation, row y's pixels flagged so far.
    if (fullNeutralization && anyFlag(flags3[1]))
        for (int x = 2; x <= cols - 3; ++x)
            if (flags3[1][x] != 0)
            {
                FPixelClass48SRGB& p = row[x];
                p.R = p.G = p.B = Saturate16(grey(p));
            }

    // Steps 7 and 8: row y − 2 into the newest output buffer, and the buffer
    // made two calls ago into row y − 4.
    FPixelClass48SRGB* out = outputRing[0];
    const FPixelClass48SRGB* done = outputRing[2];
    const FPixelClass48SRGB* window[5] = {row, row1, row2, row3, row4};
    if (!anyFlag(flags5[4]))
    {
        if (keptRing != nullptr)
            keptRing[0] = true;
        else
            std::memcpy(out + 2, row2 + 2, inner * sizeof(FPixelClass48SRGB));
        if (!doneKept)
            std::memcpy(row4 + 2, done + 2, inner * sizeof(FPixelClass48SRGB));
        return;
    }
    for (int x = 2; x <= cols - 3; ++x)
    {
        const FPixelClass48SRGB& p = row2[x];
        if (flags5[4][x] == 0)
        {
            out[x] = p;
        }
        else
        {
            int64_t sum[3] = {0, 0, 0};
            for (int k = 0; k < 5; ++k)
            {
                const int reach = (k == 0 || k == 4) ? 1 : 2;
                for (int dx = -reach; dx <= reach; ++dx)
                {
                    const FPixelClass48SRGB& q = window[k][x + dx];
                    sum[0] += q.R;
                    sum[1] += q.G;
                    sum[2] += q.B;
                }
            }
            int64_t mean[3];
            for (int c = 0; c < 3; ++c)
                mean[c] = (sum[c] * 195) >> 12;
            const int64_t shift = ((int64_t(p.R) + p.G + p.B) - (mean[0] + mean[1] + mean[2])) >> 2;
            out[x].R = StoreClamped(mean[0] + shift);
            out[x].G = StoreClamped(mean[1] + shift);
            out[x].B = StoreClamped(mean[2] + shift);
        }
        if (!doneKept)
            row4[x] = done[x];
    }
}
} // namespace FPixelProc2
