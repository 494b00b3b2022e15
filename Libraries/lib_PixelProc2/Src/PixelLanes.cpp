/*
 * Takes rows of three-channel 16-bit pixels apart into one array per channel, looks such arrays up
 * in tables, and puts rows together again, eight values per step with AVX2. The loops that handle
 * pixels or table values share one shape: whole blocks of eight go through the vector helpers of
 * the header, then a scalar loop finishes the rest, so no load or store passes the end of a row.
 * Both loops must give equal results, or a value would depend on its column.
 */
#include "PixelLanes.h"

#if LV_PIXEL_AVX2
#include <immintrin.h>

namespace FPixelProc2::Lanes
{
namespace
{
// The channels of eight pixels into r, g, b, as 32- or 16-bit values.
LV_TARGET_AVX2 inline void StoreEight(const FPixelClass48SRGB* pixels, int32_t* r, int32_t* g, int32_t* b)
{
    __m256i channels[3];
    SplitEight(pixels, channels);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r), channels[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(g), channels[1]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b), channels[2]);
}
LV_TARGET_AVX2 inline void StoreEight(const FPixelClass48SRGB* pixels, int16_t* r, int16_t* g, int16_t* b)
{
    // Short lanes need only 128-bit stores: eight 16-bit values fill one such vector, and a wider
    // store would overrun the block.
    __m128i channels[3];
    SplitEightShort(pixels, channels);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r), channels[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g), channels[1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b), channels[2]);
}

// Eight pixels at a time through the split shuffles; the pixels past the
// last whole eight one by one.
template <class Lane>
LV_TARGET_AVX2 inline void SplitRow(const FPixelClass48SRGB* row, int cols, Lane* r, Lane* g, Lane* b)
{
    int i = 0;
    // With cols = 19, blocks start at 0 and 8, and the scalar loop takes pixels 16 to 18; a row
    // under eight pixels is wholly scalar.
    for (; i + 8 <= cols; i += 8)
        StoreEight(row + i, r + i, g + i, b + i);
    for (; i < cols; ++i)
    {
        r[i] = row[i].R;
        g[i] = row[i].G;
        b[i] = row[i].B;
    }
}
} // namespace

LV_TARGET_AVX2 void Split(const FPixelClass48SRGB* row, int cols, int32_t* r, int32_t* g, int32_t* b)
{
    SplitRow(row, cols, r, g, b);
}

LV_TARGET_AVX2 void Split(const FPixelClass48SRGB* row, int cols, int16_t* r, int16_t* g, int16_t* b)
{
    SplitRow(row, cols, r, g, b);
}

LV_TARGET_AVX2 void Join(FPixelClass48SRGB* row, int cols, const int16_t* r, const int16_t* g, const int16_t* b)
{
    int i = 0;
    for (; i + 8 <= cols; i += 8)
    {
        const __m128i red = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
        const __m128i green = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
        const __m128i blue = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // Each channel is first shuffled into position order, because the blends inside
        // JoinEightShuffled select by position and cannot move a value.
        JoinEightShuffled(row + i, _mm_shuffle_epi8(red, PixelShuffleMask(kPixelShuffles.join[0])),
                          _mm_shuffle_epi8(green, PixelShuffleMask(kPixelShuffles.join[1])),
                          _mm_shuffle_epi8(blue, PixelShuffleMask(kPixelShuffles.join[2])));
    }
    for (; i < cols; ++i)
    {
        row[i].R = r[i];
        row[i].G = g[i];
        row[i].B = b[i];
    }
}

LV_TARGET_AVX2 void JoinNarrow(FPixelClass48SRGB* row, int cols, const int32_t* r, const int32_t* g,
                               const int32_t* b)
{
    int i = 0;
    // Values within 16 bits come through the saturating join unchanged.
    for (; i + 8 <= cols; i += 8)
    {
        const __m256i channels[3] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i)),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + i)),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i))};
        JoinEightSaturated(row + i, channels);
    }
    for (; i < cols; ++i)
    {
        // The cast wraps where the vector join saturates: 40000 would become -25536 here but 32767
        // above, so callers must keep lanes within 16 bits.
        row[i].R = static_cast<int16_t>(r[i]);
        row[i].G = static_cast<int16_t>(g[i]);
        row[i].B = static_cast<int16_t>(b[i]);
    }
}

LV_TARGET_AVX2 void Prefetch(const void* begin, std::size_t bytes)
{
    const char* p = static_cast<const char*>(begin);
    // One hint per 64-byte cache line; zero bytes issue none.
    for (std::size_t at = 0; at < bytes; at += 64)
        _mm_prefetch(p + at, _MM_HINT_T0);
}

LV_TARGET_AVX2 void Lookup(const short* table, uint32_t mask, int32_t low, int32_t high, const int32_t* in,
                           const int32_t* minus, bool subtract, int32_t* out, int count)
{
    const __m256i vLow = _mm256_set1_epi32(low);
    const __m256i vHigh = _mm256_set1_epi32(high);
    const __m256i vMask = _mm256_set1_epi32(static_cast<int32_t>(mask));
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        // The input is loaded before the store and kept apart from v, so out may be the same array
        // as in.
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        __m256i v = input;
        if (minus != nullptr)
            v = _mm256_sub_epi32(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(minus + i)));
        // The signed clamp comes before the mask, which then wraps negative values into the upper
        // part of the table: with low = -2048 and mask = 4095, -5 becomes entry 4091.
        const __m256i index = _mm256_and_si256(_mm256_min_epi32(_mm256_max_epi32(v, vLow), vHigh), vMask);
        const __m256i entry = GatherEntry(table, index);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), subtract ? _mm256_sub_epi32(input, entry) : entry);
    }
    for (; i < count; ++i)
    {
        int32_t v = in[i] - (minus != nullptr ? minus[i] : 0);
        v = v < low ? low : (v > high ? high : v);
        const int32_t entry = table[static_cast<uint32_t>(v) & mask];
        // The entry is taken from in[i] itself, not from the clamped difference that chose it.
        out[i] = subtract ? in[i] - entry : entry;
    }
}
} // namespace FPixelProc2::Lanes
#endif
