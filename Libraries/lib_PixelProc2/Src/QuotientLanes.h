// The truncated quotient of 32-bit integers in eight lanes, in single
// precision with one step of correction.
#pragma once

#include "PixelSimd.h"

#if LV_PIXEL_AVX2
#include <immintrin.h>

namespace FPixelProc2::Lanes
{
// trunc(n / d) for eight lanes of any 32-bit n and d within 256 .. 32767,
// as the integer or double-precision quotient truncates: the single-
// precision quotient lies within 1 of n / d there (each of its two
// roundings errs by at most 2^-24 of a quotient below 2^23), so its
// truncation is off by at most one, which the remainder n − q·d (exact in
// 32 bits, whatever q·d wraps to) sets right.
LV_TARGET_AVX2 inline __attribute__((always_inline)) __m256i TruncatedQuotient(__m256i n, __m256i d)
{
    const __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(d)));
    const __m256i r = _mm256_sub_epi32(n, _mm256_mullo_epi32(q, d));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
    // The remainder lies within 0 .. d − 1 for n of 0 or more, within
    // 1 − d .. 0 below; outside it q is one too high or one too low.
    const __m256i negative = _mm256_cmpgt_epi32(zero, n);
    const __m256i tooHigh =
        _mm256_blendv_epi8(_mm256_cmpgt_epi32(zero, r), _mm256_cmpgt_epi32(one, _mm256_add_epi32(r, d)), negative);
    const __m256i tooLow =
        _mm256_blendv_epi8(_mm256_cmpgt_epi32(r, _mm256_sub_epi32(d, one)), _mm256_cmpgt_epi32(r, zero), negative);
    // The masks are −1 where they hold.
    return _mm256_sub_epi32(_mm256_add_epi32(q, tooHigh), tooLow);
}
} // namespace FPixelProc2::Lanes
#endif
