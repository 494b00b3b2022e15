// The brightness rescaling of the chroma blurs' local means. A pixel P and
// its local mean M (one value per channel) give
//     L = c + P_R + P_G + P_B,   T = K + M_R + M_G + M_B,
// with the regulariser c (below 1 counts as 1) and K = c × numerator /
// denominator (at least 1), and the factor
//     f = floor(65536 · L / T)       where T > K,
//     f = floor(65536 / K) · L       where T <= K,
//     f = 0                          where L < 0;
// each channel of the mean becomes (M · f + 32768) >> 16.
//
// The scalar form, in 64-bit integers, is the reference. The eight-lane
// forms give the same values for the operands the blurs hand over: pixel
// channels of 16 bits and means of at most kMeanLimit in magnitude (a sum of
// five rows of 16-bit values). The narrow form works in 32-bit lanes with
// one single-precision division per eight pixels; it applies to a pass whose
// regulariser and K are at most 2^23 (Narrow()) and tells which lanes lie
// beyond its range, where the wide form, in doubles, takes over.
#pragma once

#include <algorithm>
#include <cstdint>

#include "PixelSimd.h"

#if LV_PIXEL_AVX2
#include <immintrin.h>
#endif

namespace FPixelProc2
{
class ChromaBlurRescale
{
public:
    // The largest magnitude of one channel of a mean.
    static constexpr int64_t kMeanLimit = 5 * 32768;
    // The largest magnitude of a mean of Lanes::Rescale<true>.
    static constexpr int64_t kSmallMeanLimit = 2048;

    ChromaBlurRescale() = default;
    // Throws nothing: every c gives a factor (numerator >= denominator >= 1).
    ChromaBlurRescale(unsigned int c, int64_t numerator, int64_t denominator)
        : m_iRegulariser(std::max<int64_t>(c, 1)),
          m_iK(std::max<int64_t>(m_iRegulariser * numerator / denominator, 1)), m_iUnitOverK(65536 / m_iK)
    {
    }

    int64_t Regulariser() const { return m_iRegulariser; }
    int64_t K() const { return m_iK; }
    int64_t UnitOverK() const { return m_iUnitOverK; }

    // The factor f of a pixel whose channels add up to `pixelSum` and
    // whose mean's add up to `meanSum`.
    int64_t Factor(int64_t pixelSum, int64_t meanSum) const
    {
        const int64_t l = m_iRegulariser + pixelSum;
        if (l < 0)
            return 0;
        const int64_t t = m_iK + meanSum;
        return t > m_iK ? DivideNonNegative(l * 65536, t) : m_iUnitOverK * l;
    }

    // A channel of the mean rescaled by the factor f.
    static int64_t Scaled(int64_t mean, int64_t f) { return (mean * f + 32768) >> 16; }

    // n / d rounded toward zero for n >= 0 and d > 0, both below 2^53: the
    // double quotient is within one unit of the exact one, and one comparison
    // puts it right. Much cheaper than a 64-bit integer division.
    static int64_t DivideNonNegative(int64_t n, int64_t d)
    {
        // The rounded quotient is never below the exact one when that is an
        // integer or more, so it can only be one too large.
        const int64_t q = static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(d));
        return q * d > n ? q - 1 : q;
    }

#if LV_PIXEL_AVX2
    // The rescaling of eight pixels, in vector registers.
    class Lanes
    {
    public:
        LV_TARGET_AVX2 explicit Lanes(const ChromaBlurRescale& rescale)
        {
            m_bNarrow = rescale.m_iRegulariser <= kNarrowLimit && rescale.m_iK <= kNarrowLimit;
            const auto narrow = [](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)); };
            m_c = _mm256_set1_epi32(narrow(rescale.m_iRegulariser));
            m_k = _mm256_set1_epi32(narrow(rescale.m_iK));
            m_kPlusOne = _mm256_set1_epi32(narrow(rescale.m_iK + 1));
            m_unitOverK = _mm256_set1_epi32(narrow(rescale.m_iUnitOverK));
            // f = floor(65536 / K) · L stays below 2^29 for L up to this.
            m_largestL = _mm256_set1_epi32(
                rescale.m_iUnitOverK > 0 ? narrow((kFactorLimit - 1) / rescale.m_iUnitOverK) : INT32_MAX);
            m_cWide = _mm256_set1_pd(static_cast<double>(rescale.m_iRegulariser));
            m_kWide = _mm256_set1_pd(static_cast<double>(rescale.m_iK));
            m_unitOverKWide = _mm256_set1_pd(static_cast<double>(rescale.m_iUnitOverK));
        }

        // Whether the narrow form applies to this pass.
        bool Narrow() const { return m_bNarrow; }

        // The factors of eight pixels in 32-bit lanes (Narrow() only): the
        // lanes of `beyond` that are all ones hold no factor, and the wide
        // form must rescale those pixels.
        //
        // Why it is exact: with c and K at most 2^23, |L| and |T| stay below
        // 2^24 (|pixelSum| <= 3 · 2^15, |meanSum| <= 3 · kMeanLimit < 2^19),
        // so L, T and N = 65536 · L are exact in single precision, and the
        // division rounds Q = N / T correctly to q. Where q < 2^24, Q < 2^24
        // too, and floor(Q) and floor(Q) + 1, integers of at most 2^24, are
        // floats: rounding is monotonic, so floor(Q) <= q <= floor(Q) + 1,
        // and q0 = trunc(q) is floor(Q) or floor(Q) + 1. The remainder
        // N − q0 · T then lies in [−T, T), within 32 bits, so the 32-bit
        // wrapping products give it exactly, and its sign says whether q0
        // is one too large. Where T <= K, floor(65536 / K) · L is an exact
        // 32-bit product for L up to m_largestL. Either factor is below 2^29.
        LV_TARGET_AVX2 inline __attribute__((always_inline)) __m256i Factor(__m256i pixelSum, __m256i meanSum,
                                                                           __m256i& beyond) const
        {
            const __m256i l = _mm256_add_epi32(m_c, pixelSum);
            const __m256i t = _mm256_add_epi32(m_k, meanSum);
            const __m256 q = _mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(l), _mm256_set1_ps(65536.0f)),
                                           _mm256_cvtepi32_ps(t));
            const __m256i q0 = _mm256_cvttps_epi32(q);
            const __m256i remainder = _mm256_sub_epi32(_mm256_slli_epi32(l, 16), _mm256_mullo_epi32(q0, t));
            const __m256i quotient = _mm256_add_epi32(q0, _mm256_srai_epi32(remainder, 31));
            const __m256i above = _mm256_cmpgt_epi32(t, m_k);
            const __m256i f = _mm256_blendv_epi8(_mm256_mullo_epi32(m_unitOverK, l), quotient, above);
            // A quotient of 2^24 or more where T > K, a product beyond 2^29
            // where T <= K (L < 0 makes neither).
            const __m256i bigQuotient =
                _mm256_castps_si256(_mm256_cmp_ps(q, _mm256_set1_ps(16777216.0f), _CMP_GE_OQ));
            beyond = _mm256_or_si256(_mm256_and_si256(above, bigQuotient),
                                     _mm256_andnot_si256(above, _mm256_cmpgt_epi32(l, m_largestL)));
            return _mm256_andnot_si256(_mm256_srai_epi32(l, 31), f);
        }

        // Eight means rescaled by narrow factors f: |m| <= kMeanLimit < 2^18
        // and f < 2^29 make m · f + 32768 an exact 64-bit product below 2^47,
        // and its bits 16 .. 47 the result, which lies within 2^31.
        static LV_TARGET_AVX2 inline __attribute__((always_inline)) __m256i Scaled(__m256i m, __m256i f)
        {
            const __m256i half = _mm256_set1_epi64x(32768);
            // Pixels 0, 2, 4, 6 in the low halves of the 64-bit lanes, 1, 3,
            // 5, 7 moved there.
            const __m256i even = _mm256_add_epi64(_mm256_mul_epi32(m, f), half);
            const __m256i odd = _mm256_add_epi64(
                _mm256_mul_epi32(_mm256_srli_epi64(m, 32), _mm256_srli_epi64(f, 32)), half);
            // The low 32 bits of a shift right by 16, the high 32 of a shift
            // left by 16: the same bits whatever the shifts bring in.
            return _mm256_blend_epi32(_mm256_srli_epi64(even, 16), _mm256_slli_epi64(odd, 16), 0xAA);
        }

        // The same for factors below 2^24, in 32-bit lanes: with f split
        // into fh · 2^12 + fl (fl < 2^12), (m · f + 2^15) >> 16 is
        // (m · fh + ((m · fl + 2^15) >> 12)) >> 4, as floor((a + y) / n) =
        // floor((a + floor(y)) / n) for whole a and n; |m| < 2^18 and fh,
        // fl < 2^12 keep every product and sum within 2^31.
        static LV_TARGET_AVX2 inline __attribute__((always_inline)) __m256i ScaledBelow24(__m256i m, __m256i f)
        {
            const __m256i high = _mm256_mullo_epi32(m, _mm256_srli_epi32(f, 12));
            const __m256i low = _mm256_mullo_epi32(m, _mm256_and_si256(f, _mm256_set1_epi32(0xFFF)));
            const __m256i lowPart = _mm256_srai_epi32(_mm256_add_epi32(low, _mm256_set1_epi32(32768)), 12);
            return _mm256_srai_epi32(_mm256_add_epi32(high, lowPart), 4);
        }

        // The factors of four pixels in doubles, for any pass: with
        // L = c + P_R + P_G + P_B below 2^33 and |T − K| below 2^20, L · 65536,
        // the quotient and its check q · T all stay below 2^53, so every step
        // is exact or rounds as the scalar form's double division does. f is
        // 0 where L < 0.
        LV_TARGET_AVX2 inline __m256d WideFactor(__m128i pixelSum, __m128i meanSum) const
        {
            const __m256d l = _mm256_add_pd(m_cWide, _mm256_cvtepi32_pd(pixelSum));
            const __m256d t = _mm256_add_pd(m_kWide, _mm256_cvtepi32_pd(meanSum));
            const __m256d n = _mm256_mul_pd(l, _mm256_set1_pd(65536.0));
            __m256d q = _mm256_round_pd(_mm256_div_pd(n, t), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            const __m256d tooLarge = _mm256_cmp_pd(_mm256_mul_pd(q, t), n, _CMP_GT_OQ);
            q = _mm256_sub_pd(q, _mm256_and_pd(tooLarge, _mm256_set1_pd(1.0)));
            const __m256d f =
                _mm256_blendv_pd(_mm256_mul_pd(m_unitOverKWide, l), q, _mm256_cmp_pd(t, m_kWide, _CMP_GT_OQ));
            return _mm256_blendv_pd(f, _mm256_setzero_pd(), _mm256_cmp_pd(l, _mm256_setzero_pd(), _CMP_LT_OQ));
        }

        // Eight means rescaled by wide factors (pixels 0 .. 3 and 4 .. 7):
        // |m| < 2^18 and f < 2^33, so the product is exact, and the division
        // by 2^16 and the floor are too. The result is limited to ±2^30
        // before it becomes an integer: beyond that a blur's table index is
        // at its limit either way (|pixel| <= 2^15), and the 32-bit lane
        // keeps its sign.
        static LV_TARGET_AVX2 inline __m256i WideScaled(__m256i m, __m256d fLow, __m256d fHigh)
        {
            const __m256d half = _mm256_set1_pd(32768.0);
            const __m256d unit = _mm256_set1_pd(1.0 / 65536.0);
            const __m256d top = _mm256_set1_pd(1073741824.0);
            const __m256d bottom = _mm256_set1_pd(-1073741824.0);
            const __m256d low = _mm256_floor_pd(_mm256_mul_pd(
                _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(m)), fLow), half), unit));
            const __m256d high = _mm256_floor_pd(_mm256_mul_pd(
                _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(m, 1)), fHigh), half),
                unit));
            return _mm256_set_m128i(_mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(high, bottom), top)),
                                    _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(low, bottom), top)));
        }

        // What the common case of Rescale (and CommonFactor) starts from:
        // L and T, the truncated estimate q0 of 65536 · L / T, and the
        // lanes that leave the common case whatever q0 is (L < 0, T <= K).
        struct Estimate
        {
            __m256i l, t, q0, darkOrBelowK;
        };
        LV_TARGET_AVX2 inline __attribute__((always_inline)) Estimate Estimated(__m256i pixelSum,
                                                                               __m256i meanSum) const
        {
            Estimate e;
            e.l = _mm256_add_epi32(m_c, pixelSum);
            e.t = _mm256_add_epi32(m_k, meanSum);
            const __m256 q = _mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(e.l), _mm256_set1_ps(65536.0f)),
                                           _mm256_cvtepi32_ps(e.t));
            e.q0 = _mm256_cvttps_epi32(q);
            e.darkOrBelowK = _mm256_or_si256(_mm256_srli_epi32(e.l, 31), _mm256_cmpgt_epi32(m_kPlusOne, e.t));
            return e;
        }

        // The quotient q0 of 65536 · l / t put right by the sign of its
        // remainder (Factor's proof: q0 is the floor or one above it).
        static LV_TARGET_AVX2 inline __attribute__((always_inline)) __m256i PutRight(__m256i q0, __m256i l, __m256i t)
        {
            const __m256i remainder = _mm256_sub_epi32(_mm256_slli_epi32(l, 16), _mm256_mullo_epi32(q0, t));
            return _mm256_add_epi32(q0, _mm256_srai_epi32(remainder, 31));
        }

        // The same for factors below 2^19 and means of at most
        // kSmallMeanLimit in magnitude: |m · f| < 2^30, so one 32-bit
        // product and the rounding stay within 32 bits. So they do for
        // factors of at most kOneProductFactor and means of at most
        // kMeanLimit: |m · f| + 32768 < 2^31.
        static LV_TARGET_AVX2 inline __attribute__((always_inline)) __m256i ScaledSmall(__m256i m, __m256i f)
        {
            return _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(m, f), _mm256_set1_epi32(32768)), 16);
        }

        // The three means of eight pixels rescaled to the pixels' brightness
        // (pc, one register a channel), in place: the narrow form where it
        // applies to every pixel, the wide one otherwise. kSmallMeans
        // promises means of at most kSmallMeanLimit in magnitude (the wide
        // blur's, from 16-bit sums of 16 pixels), whose common factors need
        // one product a channel instead of two.
        template <bool kSmallMeans = false>
        LV_TARGET_AVX2 inline __attribute__((always_inline)) void Rescale(const __m256i (&pc)[3],
                                                                         __m256i (&mc)[3]) const
        {
            const __m256i pixelSum = _mm256_add_epi32(_mm256_add_epi32(pc[0], pc[1]), pc[2]);
            const __m256i meanSum = _mm256_add_epi32(_mm256_add_epi32(mc[0], mc[1]), mc[2]);
            if (m_bNarrow)
            {
                // The common case first: every lane has T > K, L >= 0 and a
                // rounded quotient below 2^24 (Factor's proof), so its factor
                // is the quotient put right, below 2^24; and below 2^19 where
                // the rounded quotient is (the factor is never above it).
                const Estimate e = Estimated(pixelSum, meanSum);
                const __m256i l = e.l, t = e.t, q0 = e.q0, darkOrBelowK = e.darkOrBelowK;
                if constexpr (kSmallMeans)
                {
                    const __m256i outside = _mm256_or_si256(_mm256_srli_epi32(q0, 19), darkOrBelowK);
                    if (_mm256_testz_si256(outside, outside))
                    {
                        const __m256i f = PutRight(q0, l, t);
                        for (int ch = 0; ch < 3; ++ch)
                            mc[ch] = ScaledSmall(mc[ch], f);
                        return;
                    }
                }
                const __m256i outside = _mm256_or_si256(_mm256_srli_epi32(q0, 24), darkOrBelowK);
                if (_mm256_testz_si256(outside, outside))
                {
                    const __m256i f = PutRight(q0, l, t);
                    for (int ch = 0; ch < 3; ++ch)
                        mc[ch] = ScaledBelow24(mc[ch], f);
                    return;
                }
                __m256i beyond;
                const __m256i f = Factor(pixelSum, meanSum, beyond);
                if (_mm256_testz_si256(beyond, beyond))
                {
                    for (int ch = 0; ch < 3; ++ch)
                        mc[ch] = Scaled(mc[ch], f);
                    return;
                }
            }
            const __m256d fLow = WideFactor(_mm256_castsi256_si128(pixelSum), _mm256_castsi256_si128(meanSum));
            const __m256d fHigh =
                WideFactor(_mm256_extracti128_si256(pixelSum, 1), _mm256_extracti128_si256(meanSum, 1));
            for (int ch = 0; ch < 3; ++ch)
                mc[ch] = WideScaled(mc[ch], fLow, fHigh);
        }

        // Rescale in two halves, for loops that find the factors of a piece
        // of a row before they rescale its means (the division's result is
        // then long ready when the second half needs it): the factor of the
        // common case of Rescale and which of its forms applies to the
        // eight pixels (kCommonSmall, kCommonBelow24), or kCommonNone when
        // only Rescale itself gives the means.
        // kCommonSmall: the factors lie below 2^19 with kSmallMeans, else
        // at or below kOneProductFactor; either way ScaledSmall applies.
        enum Common
        {
            kCommonNone,
            kCommonSmall,
            kCommonBelow24
        };
        // The largest factor that ScaledSmall takes with means of up to
        // kMeanLimit. The 5 x 5 blur's factors lie near 65536 · 4 / 25 =
        // 10486 wherever a pixel is about as bright as its mean, within it.
        static constexpr int32_t kOneProductFactor = int32_t((INT32_MAX - 32768) / kMeanLimit);
        template <bool kSmallMeans = false>
        LV_TARGET_AVX2 inline __attribute__((always_inline)) Common CommonFactor(const __m256i (&pc)[3],
                                                                                const __m256i (&mc)[3],
                                                                                __m256i& f) const
        {
            if (!m_bNarrow)
            {
                f = _mm256_setzero_si256();
                return kCommonNone;
            }
            const __m256i pixelSum = _mm256_add_epi32(_mm256_add_epi32(pc[0], pc[1]), pc[2]);
            const __m256i meanSum = _mm256_add_epi32(_mm256_add_epi32(mc[0], mc[1]), mc[2]);
            const Estimate e = Estimated(pixelSum, meanSum);
            const __m256i q0 = e.q0, darkOrBelowK = e.darkOrBelowK;
            f = PutRight(q0, e.l, e.t);
            if constexpr (kSmallMeans)
            {
                const __m256i outside = _mm256_or_si256(_mm256_srli_epi32(q0, 19), darkOrBelowK);
                if (_mm256_testz_si256(outside, outside))
                    return kCommonSmall;
            }
            else
            {
                // The factor is never above q0, which is at least 0 where
                // neither L < 0 nor T <= K.
                const __m256i outside =
                    _mm256_or_si256(_mm256_cmpgt_epi32(q0, _mm256_set1_epi32(kOneProductFactor)), darkOrBelowK);
                if (_mm256_testz_si256(outside, outside))
                    return kCommonSmall;
            }
            const __m256i outside = _mm256_or_si256(_mm256_srli_epi32(q0, 24), darkOrBelowK);
            return _mm256_testz_si256(outside, outside) ? kCommonBelow24 : kCommonNone;
        }

        // The second half: the means rescaled by the factor of CommonFactor,
        // or by Rescale where it found none. Gives what Rescale gives.
        template <bool kSmallMeans = false>
        LV_TARGET_AVX2 inline __attribute__((always_inline)) void RescaleWith(Common common, __m256i f,
                                                                             const __m256i (&pc)[3],
                                                                             __m256i (&mc)[3]) const
        {
            if (common == kCommonSmall)
                for (int ch = 0; ch < 3; ++ch)
                    mc[ch] = ScaledSmall(mc[ch], f);
            else if (common == kCommonBelow24)
                for (int ch = 0; ch < 3; ++ch)
                    mc[ch] = ScaledBelow24(mc[ch], f);
            else
                Rescale<kSmallMeans>(pc, mc);
        }

    private:
        static constexpr int64_t kNarrowLimit = int64_t(1) << 23;
        static constexpr int64_t kFactorLimit = int64_t(1) << 29;

        bool m_bNarrow;
        __m256i m_c, m_k, m_kPlusOne, m_unitOverK, m_largestL;
        __m256d m_cWide, m_kWide, m_unitOverKWide;
    };
#endif

private:
    int64_t m_iRegulariser = 1;
    int64_t m_iK = 1;
    int64_t m_iUnitOverK = 65536;
};
} // namespace FPixelProc2
