/*
 * Turns raw and dark rows into signed differences, either directly or after looking both up in
 * per-channel curves. The Prepare functions come first: one checks that the three images match,
 * the other derives an offset per column and channel from the dark image. The row functions then
 * work on bare pointers without checks of their own. With curves, an AVX2 loop takes whole groups
 * of 8 pixels where it can, and a scalar loop finishes the row by the same arithmetic.
 */
#include "Linearize.h"

#include <algorithm>
#include <cstdint>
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
// Both curve paths read all three tables, so a missing table or a size of 0 selects the plain
// subtraction for the whole row.
bool HasCurves(const FCLUT* curves)
{
    return curves != nullptr && curves->GetSize() != 0 && curves->m_pRed != nullptr &&
           curves->m_pGreen != nullptr && curves->m_pBlue != nullptr;
}

void SubtractRow(const FPixelClass48RGB* dark, const FPixelClass48RGB* raw, int cols, FPixelClass48SRGB* out)
{
    for (int i = 0; i < cols; ++i)
    {
        // The difference of two unsigned 16-bit samples does not fit 16 bits, so it is formed in
        // 32 and then limited: 40000 - 100 = 39900 is stored as 32767.
        out[i].R = Arith::Saturate16(int32_t(raw[i].R) - int32_t(dark[i].R));
        out[i].G = Arith::Saturate16(int32_t(raw[i].G) - int32_t(dark[i].G));
        out[i].B = Arith::Saturate16(int32_t(raw[i].B) - int32_t(dark[i].B));
    }
}

// The curves do not hold negative inputs in their upper half, so an index
// is limited to the table instead of wrapping.
inline int32_t Index(int32_t value, int32_t top)
{
    return value < 0 ? 0 : (value > top ? top : value);
}

#if LV_PIXEL_AVX2
// The curves as one gather base: the entry of channel c and index i lies at
// red + channel[c] + i (in entries). False when the three tables are not so
// placed that every entry is reachable with 32-bit indices.
bool GatherBase(const FCLUT& curves, int32_t channel[3])
{
    // The tables may be separate allocations, so their distances are taken between integer
    // addresses, not by pointer subtraction. A green table 2048 bytes after the red one gives
    // channel[1] = 1024 entries.
    const intptr_t red = reinterpret_cast<intptr_t>(curves.m_pRed);
    const intptr_t tables[3] = {red, reinterpret_cast<intptr_t>(curves.m_pGreen),
                                reinterpret_cast<intptr_t>(curves.m_pBlue)};
    const intptr_t limit = (intptr_t(1) << 30);
    for (int c = 0; c < 3; ++c)
    {
        const intptr_t bytes = tables[c] - red;
        if (bytes % 2 != 0 || bytes / 2 > limit || bytes / 2 < -limit)
            return false;
        channel[c] = static_cast<int32_t>(bytes / 2);
    }
    // With the distance at most 2^30 and an index at most 2^30 - 1, their sum reaches 2^31 - 1 at
    // the most and still fits a signed 32-bit lane.
    return curves.GetSize() >= 2 && curves.GetSize() <= (1u << 30);
}

// One vector of 8 interleaved values (channels R, G, B, R, ... starting at
// `phase`) looked up in their channels' curves; every index limited to
// 0 .. top.
LV_TARGET_AVX2 inline __attribute__((always_inline)) __m256i CurveGather(const short* base, __m256i values,
                                                                         __m256i channelBase, __m256i top)
{
    // The same limits as in Index, so that both forms read the same entry for inputs outside the
    // table.
    const __m256i index = _mm256_min_epi32(_mm256_max_epi32(values, _mm256_setzero_si256()), top);
    return Lanes::GatherEntry(base, index, channelBase);
}

// The row with curves on its interleaved values, 24 (8 pixels) at a time;
// returns the number of pixels done (the caller does the rest).
LV_TARGET_AVX2 int CurveRowGathered(const FPixelClass48RGB* dark, const FPixelClass48RGB* raw, int cols,
                                    const FCLUT& curves, const int32_t channel[3], FPixelClass48SRGB* out,
                                    const FPixelClass48SRGB* offsets)
{
    const short* base = curves.m_pRed;
    const __m256i top = _mm256_set1_epi32(static_cast<int32_t>(curves.GetSize() - 1));
    // The channel of value 8v + e of a group of 24 is (8v + e) mod 3.
    const int32_t r = channel[0], g = channel[1], b = channel[2];
    // Three vectors of 8 values hold 8 whole pixels, but each starts at another channel: the
    // second begins at value 8, and 8 mod 3 = 2 is blue.
    const __m256i channelBase[3] = {_mm256_setr_epi32(r, g, b, r, g, b, r, g),
                                    _mm256_setr_epi32(b, r, g, b, r, g, b, r),
                                    _mm256_setr_epi32(g, b, r, g, b, r, g, b)};
    const auto* rawValues = reinterpret_cast<const unsigned char*>(raw);
    const auto* darkValues = reinterpret_cast<const unsigned char*>(dark);
    const auto* offsetValues = reinterpret_cast<const unsigned char*>(offsets);
    auto* outValues = reinterpret_cast<unsigned char*>(out);
    int done = 0;
    // Only whole groups are taken, because each one loads and stores 48 bytes; up to 7 pixels
    // remain for the caller.
    for (; done + 8 <= cols; done += 8)
    {
        const std::size_t at = static_cast<std::size_t>(done) * 6;
        for (int v = 0; v < 3; ++v)
        {
            const std::size_t byte = at + 16 * static_cast<std::size_t>(v);
            __m256i rawV = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rawValues + byte)));
            __m256i darkV =
                _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(darkValues + byte)));
            // The offsets are signed and therefore sign-extended, unlike the samples. Raw and dark
            // get the same offset, which moves both along the curve before the lookup.
            if (offsets != nullptr)
            {
                const __m256i offsetV =
                    _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(offsetValues + byte)));
                rawV = _mm256_add_epi32(rawV, offsetV);
                darkV = _mm256_add_epi32(darkV, offsetV);
            }
            const __m256i difference = _mm256_sub_epi32(CurveGather(base, rawV, channelBase[v], top),
                                                        CurveGather(base, darkV, channelBase[v], top));
            // Saturated to 16 bits by the pack.
            const __m256i packed = _mm256_packs_epi32(difference, difference);
            // The pack works within each 128-bit lane, which leaves values 0-3 in quadword 0 and
            // values 4-7 in quadword 2. The selector 0x08 brings these two together in the low
            // half.
            const __m128i narrow = _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(outValues + byte), narrow);
        }
    }
    return done;
}
#endif

// The choice is made at compile time, so the form without offsets never touches the pointer, which
// is null there.
template <bool kOffsets>
void CurveRow(const FPixelClass48RGB* dark, const FPixelClass48RGB* raw, int cols, const FCLUT& curves,
              FPixelClass48SRGB* out, const FPixelClass48SRGB* offsets)
{
    const int32_t top = static_cast<int32_t>(curves.GetSize() - 1);
    const short* red = curves.m_pRed;
    const short* green = curves.m_pGreen;
    const short* blue = curves.m_pBlue;
    for (int i = 0; i < cols; ++i)
    {
        int32_t offR = 0, offG = 0, offB = 0;
        if constexpr (kOffsets)
        {
            offR = offsets[i].R;
            offG = offsets[i].G;
            offB = offsets[i].B;
        }
        // The offset is added before the index is limited: with top = 4095, a sample of 4090 and
        // an offset of 10 read entry 4095.
        out[i].R = Arith::Saturate16(int32_t(red[Index(raw[i].R + offR, top)]) - red[Index(dark[i].R + offR, top)]);
        out[i].G =
            Arith::Saturate16(int32_t(green[Index(raw[i].G + offG, top)]) - green[Index(dark[i].G + offG, top)]);
        out[i].B =
            Arith::Saturate16(int32_t(blue[Index(raw[i].B + offB, top)]) - blue[Index(dark[i].B + offB, top)]);
    }
}

// The row with curves: the gathered form for as many pixels as it takes on
// processors that have it, the scalar form for the rest.
void CurveRowFast(const FPixelClass48RGB* dark, const FPixelClass48RGB* raw, int cols, const FCLUT& curves,
                  FPixelClass48SRGB* out, const FPixelClass48SRGB* offsets)
{
    // Stays 0 when the gathered form is not built, not supported or refused by GatherBase; the
    // scalar loop then does the whole row.
    int done = 0;
#if LV_PIXEL_AVX2
    int32_t channel[3];
    if (UseAvx2Kernels() && GatherBase(curves, channel))
        done = CurveRowGathered(dark, raw, cols, curves, channel, out, offsets);
#endif
    if (offsets == nullptr)
        CurveRow<false>(dark + done, raw + done, cols - done, curves, out + done, nullptr);
    else
        CurveRow<true>(dark + done, raw + done, cols - done, curves, out + done, offsets + done);
}
} // namespace

// The row functions take one column count for all their pointers, so unequal images would be read
// or written past their rows. Null pointers are refused before any size is read, and comparing raw
// with both others makes all three agree.
void PrepareLinearizeAndDarkSubtract(const FPixmapTemplate<FPixelClass48RGB>* dark,
                                     const FPixmapTemplate<FPixelClass48RGB>* raw, const FCLUT* curves,
                                     const FPixmapTemplate<FPixelClass48SRGB>* out)
{
    if (dark == nullptr)
        throw FExceptionPixelProc2("LinearizeAndDarkSubtractImage: dark image pointer is NULL.\n");
    if (raw == nullptr)
        throw FExceptionPixelProc2("LinearizeAndDarkSubtractImage: raw image pointer is NULL.\n");
    if (out == nullptr)
        throw FExceptionPixelProc2("LinearizeAndDarkSubtractImage: out image pointer is NULL.\n");
    if (dark->GetCols() != raw->GetCols() || dark->GetRows() != raw->GetRows())
        throw FExceptionPixelProc2("LinearizeAndDarkSubtractImage: dark and raw are different sizes.\n");
    if (raw->GetCols() != out->GetCols() || raw->GetRows() != out->GetRows())
        throw FExceptionPixelProc2("LinearizeAndDarkSubtractImage: raw and output are different sizes.\n");
}

// Estimates how far each dark column departs from its neighbours. Each column is summed over the
// sampled rows without its extremes, the sums are smoothed across the columns, and the offset is
// the smoothed value less the column's own, scaled to one row. A column darker than its
// surroundings thus gets a positive offset.
void PrepareDarkColumnOffsets(const FPixmapTemplate<FPixelClass48RGB>* dark, FPixelClass48SRGB* offsets,
                              int firstRow, int lastRow, int rowStep, int shift)
{
    if (dark == nullptr || offsets == nullptr || dark->GetCols() <= 0)
        return;
    const int cols = dark->GetCols();
    // Zeroed ahead of the range checks, so that an early return from them leaves offsets that
    // change nothing.
    std::fill(offsets, offsets + cols, FPixelClass48SRGB{0, 0, 0});
    if (rowStep < 1 || firstRow < 0 || lastRow >= dark->GetRows() || firstRow > lastRow)
        return;
    // Rows 2 to 11 in steps of 4 give 9 / 4 + 1 = 3 rows: 2, 6 and 10.
    const int64_t rowsRead = (static_cast<int64_t>(lastRow) - firstRow) / rowStep + 1;
    // Two samples per column are trimmed away, so fewer than three rows would leave nothing to
    // average and a divisor of 0 or less.
    if (rowsRead < 3)
        return;
    // Keeps the shifts of 64-bit values defined. A shift of 0 copies each value unsmoothed, which
    // makes every offset 0.
    shift = std::clamp(shift, 0, 62);

    // Per column and channel: sum, largest and smallest.
    const std::size_t values = static_cast<std::size_t>(cols) * 3;
    std::vector<int64_t> sum(values, 0);
    std::vector<int32_t> largest(values, 0);
    std::vector<int32_t> smallest(values, 4096);
    // The row counter is 64 bits wide so that a large step cannot overflow it past the last row.
    for (int64_t y = firstRow; y <= lastRow; y += rowStep)
    {
        const FPixelClass48RGB* row = dark->GetPixelRow(static_cast<int>(y));
        for (int x = 0; x < cols; ++x)
        {
            const int32_t v[3] = {row[x].R, row[x].G, row[x].B};
            for (int c = 0; c < 3; ++c)
            {
                const std::size_t i = static_cast<std::size_t>(x) * 3 + c;
                sum[i] += v[c];
                largest[i] = std::max(largest[i], v[c]);
                smallest[i] = std::min(smallest[i], v[c]);
            }
        }
    }
    // Dropping the extremes keeps a single outlier from moving the column: samples 60, 64, 64 and
    // 300 sum to 488 and leave 128, or 64 for each of the two remaining rows.
    std::vector<int64_t> trimmed(values);
    for (std::size_t i = 0; i < values; ++i)
        trimmed[i] = sum[i] - largest[i] - smallest[i];

    std::vector<int64_t> smoothed(values);
    for (int c = 0; c < 3; ++c)
    {
        // Starting from the first column's own value spares the filter a ramp up from 0 at the
        // left edge.
        int64_t acc = trimmed[static_cast<std::size_t>(c)];
        for (int x = 0; x < cols; ++x)
        {
            const std::size_t i = static_cast<std::size_t>(x) * 3 + c;
            // Moves the running value by 1 / 2^shift of the gap: with shift 2, from 100 towards
            // 140 it goes to 110.
            acc += (trimmed[i] - acc) >> shift;
            smoothed[i] = acc;
        }
        // The way back carries on from the last value and filters the forward result in place, so
        // that columns on both sides weigh in and the lag of the first pass is countered.
        for (int x = cols - 1; x >= 0; --x)
        {
            const std::size_t i = static_cast<std::size_t>(x) * 3 + c;
            acc += (smoothed[i] - acc) >> shift;
            smoothed[i] = acc;
        }
    }

    // The trimmed sums cover this many rows. With 5 rows read, a smoothed 330 against a trimmed
    // 300 gives 30 / 3 = 10 per sample.
    const int64_t divisor = rowsRead - 2;
    for (int x = 0; x < cols; ++x)
    {
        const std::size_t i = static_cast<std::size_t>(x) * 3;
        offsets[x].R = Arith::Saturate16((smoothed[i] - trimmed[i]) / divisor);
        offsets[x].G = Arith::Saturate16((smoothed[i + 1] - trimmed[i + 1]) / divisor);
        offsets[x].B = Arith::Saturate16((smoothed[i + 2] - trimmed[i + 2]) / divisor);
    }
}

void LinearizeAndDarkSubtractRow(const FPixelClass48RGB* dark, const FPixelClass48RGB* raw, int cols,
                                 const FCLUT* curves, FPixelClass48SRGB* out)
{
    if (!HasCurves(curves))
        SubtractRow(dark, raw, cols, out);
    else
        CurveRowFast(dark, raw, cols, *curves, out, nullptr);
}

void LinearizeAndDarkSubtractRow(const FPixelClass48RGB* dark, const FPixelClass48RGB* raw, int cols,
                                 const FCLUT* curves, FPixelClass48SRGB* out, const FPixelClass48SRGB* offsets)
{
    // Offsets are ignored without curves: added to raw and dark alike, they would cancel in the
    // plain difference.
    if (!HasCurves(curves))
        SubtractRow(dark, raw, cols, out);
    else
        CurveRowFast(dark, raw, cols, *curves, out, offsets);
}
} // namespace FPixelProc2
