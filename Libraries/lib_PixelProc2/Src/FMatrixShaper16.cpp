#include "FMatrixShaper16.h"

#include <lcms2.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "FGlobalTransformClass.h"
#include "MatrixShaperProfile.h"
#include "PixelLanes.h"

namespace FPixelProc2
{
namespace
{
// Points each channel at the first earlier table equal to its own.
void Share(const std::vector<float> (&tables)[3], const float* (&of)[3])
{
    for (int c = 0; c < 3; ++c)
    {
        of[c] = tables[c].data();
        for (int earlier = 0; earlier < c; ++earlier)
            if (tables[earlier] == tables[c])
            {
                of[c] = tables[earlier].data();
                break;
            }
    }
}
} // namespace

const FMatrixShaper16* FMatrixShaper16::Get(FColorSpace inSpace, FColorSpace outSpace)
{
    static std::mutex mutex;
    static std::map<std::pair<FColorSpace, FColorSpace>, std::unique_ptr<FMatrixShaper16>> made;
    std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_pair(inSpace, outSpace);
    if (const auto found = made.find(key); found != made.end())
        return found->second.get();
    std::unique_ptr<FMatrixShaper16> shaper(new FMatrixShaper16);
    FGlobalTransformClass& registry = FGlobalTransformClass::Instance();
    if (!shaper->Build(registry.GetProfile(inSpace), registry.GetProfile(outSpace)))
        shaper.reset();
    return (made[key] = std::move(shaper)).get();
}

bool FMatrixShaper16::Build(void* inHandle, void* outHandle)
{
    auto* in = static_cast<cmsHPROFILE>(inHandle);
    auto* out = static_cast<cmsHPROFILE>(outHandle);
    double matrix[3][3];
    if (!MatrixShaperProfile::AreMatrixShapers(in, out) || !MatrixShaperProfile::Matrix(in, out, matrix))
        return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_Mat[r][c] = static_cast<float>(matrix[r][c]);
    for (int c = 0; c < 3; ++c)
    {
        const cmsToneCurve* inCurve = MatrixShaperProfile::Curve(in, c);
        const cmsToneCurve* outCurve = MatrixShaperProfile::Curve(out, c);
        if (inCurve == nullptr || outCurve == nullptr)
            return false;
        m_In[c].resize(65536);
        for (int v = 0; v < 65536; ++v)
        {
            const float y = cmsEvalToneCurveFloat(inCurve, static_cast<cmsFloat32Number>(v / 65535.0));
            if (!std::isfinite(y))
                return false;
            m_In[c][v] = y;
        }
        cmsToneCurve* inverse = cmsReverseToneCurve(outCurve);
        if (inverse == nullptr)
            return false;
        const auto tabulate = [inverse](std::vector<float>& table, double end) {
            table.resize(kOutSteps + 1);
            for (int i = 0; i <= kOutSteps; ++i)
            {
                const float value =
                    cmsEvalToneCurveFloat(inverse, static_cast<cmsFloat32Number>(end * i / kOutSteps));
                table[i] = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
            }
        };
        tabulate(m_Out[c], 1.0);
        tabulate(m_Low[c], kLowEnd);
        cmsFreeToneCurve(inverse);
    }
    Share(m_In, m_InOf);
    Share(m_Out, m_OutOf);
    Share(m_Low, m_LowOf);
    return true;
}

inline void FMatrixShaper16::Convert(const std::uint16_t in[3], std::uint32_t out[3]) const
{
    const float r = m_InOf[0][in[0]], g = m_InOf[1][in[1]], b = m_InOf[2][in[2]];
    for (int c = 0; c < 3; ++c)
    {
        float l = m_Mat[c][0] * r + m_Mat[c][1] * g + m_Mat[c][2] * b;
        // Limited to 0 .. 1 (NaN to 0), then read between two steps of the
        // table that covers it.
        l = l > 0.0f ? (l < 1.0f ? l : 1.0f) : 0.0f;
        const bool low = l < static_cast<float>(kLowEnd);
        const float at = low ? l * static_cast<float>(kOutSteps / kLowEnd) : l * kOutSteps;
        int step = static_cast<int>(at);
        step = step < kOutSteps ? step : kOutSteps - 1;
        const float* table = (low ? m_LowOf[c] : m_OutOf[c]) + step;
        const float value = table[0] + (at - static_cast<float>(step)) * (table[1] - table[0]);
        out[c] = static_cast<std::uint32_t>(value * 65535.0f + 0.5f);
    }
}

#if LV_PIXEL_AVX2
namespace
{
// Entries step and step + 1 of each lane's output table: the low table where
// bit k of lowBits is set, else the whole one. The two entries lie side by
// side, so each lane reads them as one 64-bit word; t0 receives the first of
// each pair, t1 the second.
LV_TARGET_AVX2 inline __attribute__((always_inline)) void LoadSteps(const float* whole, const float* low, __m256i step,
                                                                    unsigned int lowBits, __m256& t0, __m256& t1)
{
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), step);
    __m128i pair[8];
    for (int k = 0; k < 8; ++k)
        pair[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(((lowBits >> k) & 1u ? low : whole) + at[k]));
    // (first, second) of lanes k and k + 1 side by side, then the firsts
    // and the seconds of four lanes each.
    const __m128 p01 = _mm_castsi128_ps(_mm_unpacklo_epi64(pair[0], pair[1]));
    const __m128 p23 = _mm_castsi128_ps(_mm_unpacklo_epi64(pair[2], pair[3]));
    const __m128 p45 = _mm_castsi128_ps(_mm_unpacklo_epi64(pair[4], pair[5]));
    const __m128 p67 = _mm_castsi128_ps(_mm_unpacklo_epi64(pair[6], pair[7]));
    t0 = _mm256_set_m128(_mm_shuffle_ps(p45, p67, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
    t1 = _mm256_set_m128(_mm_shuffle_ps(p45, p67, _MM_SHUFFLE(3, 1, 3, 1)), _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
}
} // namespace

LV_TARGET_AVX2 void FMatrixShaper16::LinearEightTo8(const __m256 (&linear)[3], std::uint8_t* out) const
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 lowEnd = _mm256_set1_ps(static_cast<float>(kLowEnd));
    const __m256 lowScale = _mm256_set1_ps(static_cast<float>(kOutSteps / kLowEnd));
    const __m256 outScale = _mm256_set1_ps(static_cast<float>(kOutSteps));
    const __m256i lastStep = _mm256_set1_epi32(kOutSteps - 1);
    // Four pixels' bytes R, G, B in each 128-bit half, then the halves'
    // twelve bytes side by side.
    const __m256i packBytes = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                                               6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i packHalves = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    __m256i bytes = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c)
    {
        __m256 l = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m_Mat[c][0]), linear[0]),
                                               _mm256_mul_ps(_mm256_set1_ps(m_Mat[c][1]), linear[1])),
                                 _mm256_mul_ps(_mm256_set1_ps(m_Mat[c][2]), linear[2]));
        // max first, so that NaN gives 0 as in Convert.
        l = _mm256_min_ps(_mm256_max_ps(l, zero), one);
        const __m256 low = _mm256_cmp_ps(l, lowEnd, _CMP_LT_OQ);
        const __m256 at = _mm256_blendv_ps(_mm256_mul_ps(l, outScale), _mm256_mul_ps(l, lowScale), low);
        const __m256i step = _mm256_min_epi32(_mm256_cvttps_epi32(at), lastStep);
        __m256 t0, t1;
        LoadSteps(m_OutOf[c], m_LowOf[c], step, static_cast<unsigned int>(_mm256_movemask_ps(low)), t0, t1);
        const __m256 value =
            _mm256_add_ps(t0, _mm256_mul_ps(_mm256_sub_ps(at, _mm256_cvtepi32_ps(step)), _mm256_sub_ps(t1, t0)));
        const __m256i word = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(value, _mm256_set1_ps(65535.0f)),
                                                               _mm256_set1_ps(0.5f)));
        // EightOf16 in 32-bit lanes, which wrap as its unsigned arithmetic does.
        const __m256i eight = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(word, _mm256_set1_epi32(65281)), _mm256_set1_epi32(8388608)), 24);
        bytes = _mm256_or_si256(bytes, _mm256_slli_epi32(eight, 8 * c));
    }
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, packBytes), packHalves);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
}

LV_TARGET_AVX2 int FMatrixShaper16::RowTo8Eights(const std::uint16_t* rgb, int columns, std::uint8_t* out) const
{
    const __m256i codeMask = _mm256_set1_epi32(0xFFFF);
    const int whole = columns & ~7;
    for (int x = 0; x < whole; x += 8)
    {
        __m256i codes[3];
        Lanes::SplitEight(reinterpret_cast<const FPixelClass48SRGB*>(rgb + 3 * x), codes);
        __m256 linear[3];
        for (int c = 0; c < 3; ++c)
            linear[c] = Lanes::LoadEntries(m_InOf[c], _mm256_and_si256(codes[c], codeMask));
        LinearEightTo8(linear, out + 3 * x);
    }
    return whole;
}
#endif

void FMatrixShaper16::RowTo8(const std::uint16_t* rgb, int columns, std::uint8_t* out) const
{
    int done = 0;
#if LV_PIXEL_AVX2
    if (UseAvx2Kernels())
        done = RowTo8Eights(rgb, columns, out);
#endif
    rgb += 3 * done;
    out += 3 * done;
    for (int x = done; x < columns; ++x, rgb += 3, out += 3)
    {
        std::uint32_t words[3];
        Convert(rgb, words);
        for (int c = 0; c < 3; ++c)
            out[c] = MatrixShaperProfile::EightOf16(words[c]);
    }
}

void FMatrixShaper16::RowTo16(const std::uint16_t* rgb, int columns, std::uint16_t* out) const
{
    for (int x = 0; x < columns; ++x, rgb += 3, out += 3)
    {
        std::uint32_t words[3];
        Convert(rgb, words);
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<std::uint16_t>(words[c]);
    }
}

void FMatrixShaper16::RowToARGB(const std::uint16_t* rgb, int columns, std::uint8_t* out) const
{
    for (int x = 0; x < columns; ++x, rgb += 3, out += 4)
    {
        std::uint32_t words[3];
        Convert(rgb, words);
        out[0] = 255;
        for (int c = 0; c < 3; ++c)
            out[c + 1] = MatrixShaperProfile::EightOf16(words[c]);
    }
}
} // namespace FPixelProc2
