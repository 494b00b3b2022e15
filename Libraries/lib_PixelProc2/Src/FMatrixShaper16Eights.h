// The eight-pixel conversions of FMatrixShaper16 into bytes, written out in
// the loops that call them: a row loop keeps their constants and the
// pixels' values in registers instead of passing them through memory for a
// call every eight pixels.
#pragma once

#include "FMatrixShaper16.h"
#include "PixelLanes.h"

#if LV_PIXEL_AVX2
#include <immintrin.h>

namespace FPixelProc2
{
// Adds the three products in the order Convert uses, since another order could round differently
// and move a result into a neighbouring step.
LV_TARGET_AVX2 inline void FMatrixShaper16::MixEight(const __m256 (&linear)[3], __m256 (&mixed)[3]) const
{
    for (int c = 0; c < 3; ++c)
        mixed[c] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m_Mat[c][0]), linear[0]),
                                               _mm256_mul_ps(_mm256_set1_ps(m_Mat[c][1]), linear[1])),
                                 _mm256_mul_ps(_mm256_set1_ps(m_Mat[c][2]), linear[2]));
}

// Gives each product's limited value and its index into the byte table: the step itself for the
// whole table, or kOutSteps plus the step for the low one. The choice of table follows WordOf,
// because mixed lanes are later worked out there from the same limited value.
LV_TARGET_AVX2 inline void FMatrixShaper16::MixedEightSteps(const __m256 (&mixed)[3], __m256 (&limited)[3],
                                                            __m256i (&steps)[3]) const
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 lowEnd = _mm256_set1_ps(static_cast<float>(kLowEnd));
    const __m256 lowScale = _mm256_set1_ps(static_cast<float>(kOutSteps / kLowEnd));
    const __m256 outScale = _mm256_set1_ps(static_cast<float>(kOutSteps));
    const __m256i lastStep = _mm256_set1_epi32(kOutSteps - 1);
    const __m256i lowHalf = _mm256_set1_epi32(kOutSteps);
    for (int c = 0; c < 3; ++c)
    {
        // max first, so that NaN gives 0 as in WordOf.
        const __m256 l = _mm256_min_ps(_mm256_max_ps(mixed[c], zero), one);
        const __m256 low = _mm256_cmp_ps(l, lowEnd, _CMP_LT_OQ);
        const __m256 at = _mm256_blendv_ps(_mm256_mul_ps(l, outScale), _mm256_mul_ps(l, lowScale), low);
        // A product of 1 gives at = kOutSteps; without this limit its index would land in the low
        // table's entries.
        const __m256i step = _mm256_min_epi32(_mm256_cvttps_epi32(at), lastStep);
        // low is all ones where the comparison held, so the AND adds kOutSteps in those lanes and
        // 0 in the others.
        steps[c] = _mm256_add_epi32(step, _mm256_and_si256(_mm256_castps_si256(low), lowHalf));
        limited[c] = l;
    }
}

// Packs the table entries of eight pixels into 24 bytes at out. limited must hold the products the
// entries were looked up for, as lanes marked kMixedStep are worked out again from them.
LV_TARGET_AVX2 inline void FMatrixShaper16::EntriesEightTo8(__m256i (&entries)[3], const __m256 (&limited)[3],
                                                            std::uint8_t* out) const
{
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    // Four pixels' bytes R, G, B in each 128-bit half, then the halves'
    // twelve bytes side by side.
    const __m256i packBytes = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                                               6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i packHalves = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    __m256i bytes = _mm256_setzero_si256();
    unsigned int steps = 0; // bit 8c + k: lane k of channel c lies in a mixed step
    for (int c = 0; c < 3; ++c)
    {
        const __m256i entry = entries[c];
        steps |= static_cast<unsigned int>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(entry, byteMask))))
                 << (8 * c);
        // Each lane becomes R | G << 8 | B << 16. A mixed lane gets only the low byte of its mark
        // here, which the loop below replaces.
        bytes = _mm256_or_si256(bytes, _mm256_slli_epi32(_mm256_and_si256(entry, byteMask), 8 * c));
    }
    if (steps != 0)
    {
        // The few products in steps of more than one byte, one by one.
        alignas(32) std::uint32_t lanes[8];
        alignas(32) float values[3][8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), bytes);
        for (int c = 0; c < 3; ++c)
            _mm256_store_ps(values[c], limited[c]);
        // Clearing the lowest set bit each round visits just the mixed lanes. Bit 19, for example,
        // gives c = 2 and k = 3: the blue byte of the fourth pixel.
        for (; steps != 0; steps &= steps - 1)
        {
            const int bit = __builtin_ctz(steps);
            const int c = bit >> 3, k = bit & 7;
            lanes[k] = (lanes[k] & ~(0xFFu << (8 * c))) | (std::uint32_t(ByteOf(c, values[c][k])) << (8 * c));
        }
        bytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    }
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, packBytes), packHalves);
    // The two stores write 16 and 8 bytes, exactly eight pixels, so nothing beyond them is
    // touched.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
}

LV_TARGET_AVX2 inline void FMatrixShaper16::MixedEightTo8(const __m256 (&mixed)[3], std::uint8_t* out) const
{
    __m256 limited[3];
    __m256i entries[3];
    MixedEightSteps(mixed, limited, entries);
    // entries holds step indices up to here and the looked-up table entries afterwards.
    for (int c = 0; c < 3; ++c)
        entries[c] = Lanes::LoadEntries(m_BytesOf[c], entries[c]);
    EntriesEightTo8(entries, limited, out);
}

// Finishes the conversion from values and indices kept in memory, as LinearEightSteps or
// MixedEightSteps gave them. Each limited[c] must be 32-byte aligned for the aligned load, and its
// eight values must belong to the indices in steps[c].
LV_TARGET_AVX2 inline void FMatrixShaper16::StepsEightTo8(const float* const (&limited)[3],
                                                          const std::int32_t* const (&steps)[3],
                                                          std::uint8_t* out) const
{
    __m256i entries[3];
    __m256 values[3];
    for (int c = 0; c < 3; ++c)
    {
        entries[c] = Lanes::LoadEntriesAt(m_BytesOf[c], steps[c]);
        values[c] = _mm256_load_ps(limited[c]);
    }
    EntriesEightTo8(entries, values, out);
}

LV_TARGET_AVX2 inline void FMatrixShaper16::LinearEightTo8(const __m256 (&linear)[3], std::uint8_t* out) const
{
    __m256 mixed[3];
    MixEight(linear, mixed);
    MixedEightTo8(mixed, out);
}

// Stops before the byte lookup, so that a caller can store the results and pass them to
// StepsEightTo8 later.
LV_TARGET_AVX2 inline void FMatrixShaper16::LinearEightSteps(const __m256 (&linear)[3], __m256 (&limited)[3],
                                                             __m256i (&steps)[3]) const
{
    __m256 mixed[3];
    MixEight(linear, mixed);
    MixedEightSteps(mixed, limited, steps);
}
} // namespace FPixelProc2
#endif
