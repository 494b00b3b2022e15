#include "Denoise.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "BilateralTable.h"
#include "BlackOffset.h"
#include "ChromaFilters.h"
#include "ColorTransform.h"
#include "DoThreadedPix.h"
#include "DownUpSample.h"
#include "FOwnedPixmap.h"
#include "FRowEnlarger.h"
#include "GlobalLUTs.h"
#include "LumaDiffusion.h"
#include "PeakClipRow.h"
#include "PixelSimd.h"
#include "PixmapChecks.h"
#include "RowBands.h"

namespace FPixelProc2
{
namespace
{
using RGBImage = FPixmapTemplate<FPixelClassFlt32RGB>;
using MonoImage = FPixmapTemplate<FPixelClassFlt32Mono>;
using WorkImage = FPixmapTemplate<FPixelClass48SRGB>;

// Output values above this are stored as it.
constexpr double kOutputLimit = 24000.0;
// The coring works on values of the range of the images; values beyond are
// held here before integer arithmetic, far outside any table.
constexpr double kCoringRange = 268435456.0;  // 2^28

[[noreturn]] void Refuse(const char* fault)
{
    RefuseInput("Denoise", fault);
}

bool PositiveFinite(double v)
{
    return std::isfinite(v) && v > 0.0;
}

// Times the phases into a DenoisePhaseTimes when one is given.
class PhaseClock
{
public:
    explicit PhaseClock(DenoisePhaseTimes* times) : m_pTimes(times), m_Start(Now()) {}

    // Adds the time since the last lap to `field`.
    void Lap(double DenoisePhaseTimes::*field)
    {
        if (m_pTimes == nullptr)
            return;
        const auto now = Now();
        m_pTimes->*field += std::chrono::duration<double>(now - m_Start).count();
        m_Start = now;
    }

private:
    static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
    DenoisePhaseTimes* m_pTimes;
    std::chrono::steady_clock::time_point m_Start;
};

struct LumaWeights
{
    float kR, kG, kB;
    float Of(float r, float g, float b) const { return kR * r + kG * g + kB * b; }
};

// What the output pass reads. The chroma image and the peak-clipped luma
// are made row by row inside the pass, each row once, from the filtered
// reduced image and the diffused luma, which no band writes.
struct OutputJob
{
    WorkImage* image;
    const RGBImage* filtered;  // the filtered reduced image
    int factor;
    const MonoImage* diffused;  // the diffused luma
    LumaWeights k;
    float epsilon;
    double strength;  // k of s = 1 + k·(p − 1)
    float offset[3];  // the chroma offsets o′
    double matrix[3][3];
    const FCLUT* coring;
};

// trunc(x) within ±2^28 (NaN gives the lower end): the values stay far from
// the limits of the 32-bit arithmetic below, in which the sum of a pixel's
// three cored values, one of them doubled, never overflows.
inline int32_t Whole(double x)
{
    return static_cast<int32_t>(std::min(kCoringRange, std::max(-kCoringRange, x)));
}

// The coring table of the output pass, indexed by a value limited to
// ±(entries/2 − 1) and masked.
struct Coring
{
    explicit Coring(const FCLUT& t)
        : half(static_cast<int32_t>(t.GetSize() / 2) - 1), mask(t.GetMask()), table{t.m_pRed, t.m_pGreen, t.m_pBlue}
    {
    }
    int32_t operator()(int c, int32_t i) const
    {
        return table[c][static_cast<uint32_t>(std::clamp(i, -half, half)) & mask];
    }

    int32_t half;
    uint32_t mask;
    const short* table[3];
};

// The output of pixels from .. to − 1 of a row: the chroma image pixel less
// the chroma offsets through the matrix (v), its value and its deviation
// from the pixel's weighted mean cored, and the detail ratio applied.
void OutputPixels(const OutputJob& job, const Coring& core, const FPixelClassFlt32RGB* chroma, const float* luma,
                  FPixelClass48SRGB* out, int from, int to)
{
    for (int x = from; x < to; ++x)
    {
        const FPixelClassFlt32RGB& p = chroma[x];
        // The ratio of the smoothed luma to the chroma image's luma.
        const float own = std::max(0.0f, job.k.Of(p.R, p.G, p.B));
        const float ratio = (job.epsilon + luma[x]) / (own + job.epsilon);

        const float d[3] = {p.R - job.offset[0], p.G - job.offset[1], p.B - job.offset[2]};
        double v[3];
        int32_t whole[3], t[3];
        for (int c = 0; c < 3; ++c)
        {
            v[c] = job.matrix[c][0] * d[0] + job.matrix[c][1] * d[1] + job.matrix[c][2] * d[2];
            whole[c] = Whole(v[c]);
            t[c] = whole[c] - core(c, whole[c]);
        }
        const int32_t mean = (t[0] + 2 * t[1] + t[2]) >> 2;
        const double s = 1.0 + job.strength * (static_cast<double>(ratio) - 1.0);
        int16_t result[3];
        for (int c = 0; c < 3; ++c)
        {
            const double q = v[c] - static_cast<double>(core(c, whole[c])) - static_cast<double>(core(c, t[c] - mean));
            // Above 24000 gives 24000, as does anything from 23999.5 on;
            // below −32768 saturates.
            const double y = s * q + 0.5;
            result[c] = static_cast<int16_t>(std::min(kOutputLimit, std::max(-32768.0, y)));
        }
        out[x] = FPixelClass48SRGB{result[0], result[1], result[2]};
    }
}

#if LV_PIXEL_AVX2
// Entries i (limited to ±half, masked) of a table of shorts, four at a time.
LV_TARGET_AVX2 inline __attribute__((always_inline)) __m128i CoreLanes(const Coring& core, int c, __m128i i)
{
    const __m128i limited = _mm_min_epi32(_mm_max_epi32(i, _mm_set1_epi32(-core.half)), _mm_set1_epi32(core.half));
    const __m128i index = _mm_and_si128(limited, _mm_set1_epi32(static_cast<int32_t>(core.mask)));
    return Lanes::LoadEntries(core.table[c], index);
}

// OutputPixels four pixels at a time, with the same arithmetic in the same
// order; returns the number of pixels done (a multiple of 4).
LV_TARGET_AVX2 int OutputPixelsAvx2(const OutputJob& job, const Coring& core, const FPixelClassFlt32RGB* chroma,
                                    const float* luma, FPixelClass48SRGB* out, int cols)
{
    const __m128 kR = _mm_set1_ps(job.k.kR), kG = _mm_set1_ps(job.k.kG), kB = _mm_set1_ps(job.k.kB);
    const __m128 epsilon = _mm_set1_ps(job.epsilon);
    const __m256d range = _mm256_set1_pd(kCoringRange), lowest = _mm256_set1_pd(-32768.0);
    const __m256d limit = _mm256_set1_pd(kOutputLimit), half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0);
    const __m256d strength = _mm256_set1_pd(job.strength);
    int x = 0;
    for (; x + 4 <= cols; x += 4)
    {
        float r[4], g[4], b[4];
        for (int i = 0; i < 4; ++i)
        {
            r[i] = chroma[x + i].R;
            g[i] = chroma[x + i].G;
            b[i] = chroma[x + i].B;
        }
        const __m128 pr = _mm_loadu_ps(r), pg = _mm_loadu_ps(g), pb = _mm_loadu_ps(b);
        const __m128 lumaOf = _mm_add_ps(_mm_add_ps(_mm_mul_ps(kR, pr), _mm_mul_ps(kG, pg)), _mm_mul_ps(kB, pb));
        const __m128 own = _mm_max_ps(lumaOf, _mm_setzero_ps());
        const __m128 ratio =
            _mm_div_ps(_mm_add_ps(epsilon, _mm_loadu_ps(luma + x)), _mm_add_ps(own, epsilon));
        const __m256d d[3] = {_mm256_cvtps_pd(_mm_sub_ps(pr, _mm_set1_ps(job.offset[0]))),
                              _mm256_cvtps_pd(_mm_sub_ps(pg, _mm_set1_ps(job.offset[1]))),
                              _mm256_cvtps_pd(_mm_sub_ps(pb, _mm_set1_ps(job.offset[2])))};
        __m256d v[3];
        __m128i first[3], t[3];
        for (int c = 0; c < 3; ++c)
        {
            v[c] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(job.matrix[c][0]), d[0]),
                                               _mm256_mul_pd(_mm256_set1_pd(job.matrix[c][1]), d[1])),
                                 _mm256_mul_pd(_mm256_set1_pd(job.matrix[c][2]), d[2]));
            // max(v, −R) gives −R for a NaN, as the scalar form does.
            const __m256d held = _mm256_min_pd(_mm256_max_pd(v[c], _mm256_sub_pd(_mm256_setzero_pd(), range)), range);
            const __m128i whole = _mm256_cvttpd_epi32(held);
            first[c] = CoreLanes(core, c, whole);
            t[c] = _mm_sub_epi32(whole, first[c]);
        }
        const __m128i mean = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(t[0], _mm_add_epi32(t[1], t[1])), t[2]), 2);
        const __m256d s = _mm256_add_pd(one, _mm256_mul_pd(strength, _mm256_sub_pd(_mm256_cvtps_pd(ratio), one)));
        int32_t result[3][4];
        for (int c = 0; c < 3; ++c)
        {
            const __m128i second = CoreLanes(core, c, _mm_sub_epi32(t[c], mean));
            const __m256d q = _mm256_sub_pd(_mm256_sub_pd(v[c], _mm256_cvtepi32_pd(first[c])),
                                            _mm256_cvtepi32_pd(second));
            const __m256d y = _mm256_add_pd(_mm256_mul_pd(s, q), half);
            // max(y, −32768) gives −32768 for a NaN.
            const __m256d stored = _mm256_min_pd(_mm256_max_pd(y, lowest), limit);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(result[c]), _mm256_cvttpd_epi32(stored));
        }
        for (int i = 0; i < 4; ++i)
            out[x + i] = FPixelClass48SRGB{static_cast<int16_t>(result[0][i]), static_cast<int16_t>(result[1][i]),
                                           static_cast<int16_t>(result[2][i])};
    }
    return x;
}
#endif

void OutputBand(FThreadedPixBand* band)
{
    const auto& job = *static_cast<const OutputJob*>(band->m_pArg1);
    const int cols = job.image->GetCols();
    const Coring core(*job.coring);
#if LV_PIXEL_AVX2
    const bool avx2 = UseAvx2Kernels();
#endif

    std::vector<FPixelClassFlt32RGB> chromaRow(job.factor == 1 ? 0 : static_cast<std::size_t>(cols));
    std::vector<float> lumaRow(static_cast<std::size_t>(cols)), columnMax(static_cast<std::size_t>(cols));
    std::optional<FRowEnlarger> enlarger;
    if (job.factor != 1)
        enlarger.emplace(job.filtered, job.factor, cols);

    for (unsigned int r = band->m_uiFirstRow; r <= band->m_uiLastRow; ++r)
    {
        const int y = static_cast<int>(r);
        FPixelClass48SRGB* out = job.image->GetPixelRow(y);
        const FPixelClassFlt32RGB* chroma = job.filtered->GetPixelRow(y);
        if (enlarger)
        {
            enlarger->Row(y, chromaRow.data());
            chroma = chromaRow.data();
        }
        PeakClipRow(job.diffused, y, lumaRow.data(), columnMax.data());
        int done = 0;
#if LV_PIXEL_AVX2
        if (avx2)
            done = OutputPixelsAvx2(job, core, chroma, lumaRow.data(), out, cols);
#endif
        OutputPixels(job, core, chroma, lumaRow.data(), out, done, cols);
    }
}
} // namespace

void Denoise(WorkImage* image, const NoiseParams* params, const FColorMatrix& cameraMatrix, const FColorFloat& dq,
             float analogGain, float residualGain, const FColorFloat32& wbGains, DenoisePhaseTimes* times)
{
    // The bilateral table is process-wide: one noise reduction at a time.
    std::lock_guard<std::mutex> lock(GetDenoiseMutex());
    PhaseClock clock(times);

    if (image == nullptr || image->GetBuffer() == nullptr || params == nullptr)
        Refuse("no image or no parameters.");
    if (!PositiveFinite(analogGain))
        Refuse("the analog gain must be positive and finite.");
    if (!PositiveFinite(wbGains.R) || !PositiveFinite(wbGains.G) || !PositiveFinite(wbGains.B))
        Refuse("the white-balance gains must be positive and finite.");
    if (!std::isfinite(residualGain) || !std::isfinite(dq.R) || !std::isfinite(dq.G) || !std::isfinite(dq.B))
        Refuse("the residual gain and the colour step must be finite.");

    const NoiseParams& p = *params;
    const int factor = p.m_iDownSampleFactor == 1 || p.m_iDownSampleFactor == 2 ? p.m_iDownSampleFactor : 4;
    const int cols = image->GetCols();
    const int rows = image->GetRows();
    if (cols <= 0 || rows <= 0 || cols / factor == 0 || rows / factor == 0)
        Refuse("the image is smaller than the reduction factor.");
    const int w = cols / factor;
    const int h = rows / factor;

    FOwnedPixmap<FPixelClassFlt32RGB> reduced(w, h);
    FOwnedPixmap<FPixelClassFlt32RGB> filtered(w, h);
    FOwnedPixmap<FPixelClassFlt32Mono> chromaMap(w, h);
    FOwnedPixmap<FPixelClassFlt32Mono> lumaMap(w, h);
    FOwnedPixmap<FPixelClassFlt32Mono> firstLuma(cols, rows);
    FOwnedPixmap<FPixelClassFlt32Mono> secondLuma(cols, rows);

    // The mean of the three channels with the white-balance and analog gains
    // divided out again: the sensor's own level.
    const LumaWeights k{1.0f / (analogGain * wbGains.R * 3.0f), 1.0f / (analogGain * wbGains.G * 3.0f),
                        1.0f / (analogGain * wbGains.B * 3.0f)};

    // Colour: reduce, measure the black offset, filter (the output pass
    // enlarges).
    if (factor == 1)
        CopyImage(reduced.Get(), image);
    else if (factor == 2)
        DownSample2(reduced.Get(), image);
    else
        DownSample4(reduced.Get(), image);
    const FColorFloat black = EstimateBlackOffsetF(reduced.Get(), dq, FColorInt{0, 0, 0});
    const double blackMean = (black.R + 2.0 * black.G + black.B) * 0.25;
    const float offset[3] = {static_cast<float>(black.R - blackMean), static_cast<float>(black.G - blackMean),
                             static_cast<float>(black.B - blackMean)};
    clock.Lap(&DenoisePhaseTimes::m_dReduce);

    SetBilateralTable(p.m_fNoiseScaling);
    NoiseBandArgs args{params};
    // Every pass below makes each row from rows no pass band writes, so its
    // result is the same however it is cut: fine bands.
    DoThreadedPix(&DoBilateralFilter, filtered.Get(), reduced.Get(), static_cast<unsigned int>(h), &args,
                  kFineBands);
    clock.Lap(&DenoisePhaseTimes::m_dBilateral);

    DoThreadedPix(&DoComputeEdgeMap, chromaMap.Get(), filtered.Get(), static_cast<unsigned int>(h), &args,
                  kFineBands);
    ComputeEdgeMap2(lumaMap.Get(), filtered.Get(), k.kR, k.kG, k.kB);
    // The combined map: the chroma map where the luma is flat (e = 1), 0 at
    // luma edges (e = 0).
    RunFineRowBands(static_cast<unsigned int>(h), [&](unsigned int first, unsigned int last) {
        for (unsigned int y = first; y <= last; ++y)
        {
            FPixelClassFlt32Mono* c = chromaMap.Get()->GetPixelRow(static_cast<int>(y));
            const FPixelClassFlt32Mono* e = lumaMap.Get()->GetPixelRow(static_cast<int>(y));
            for (int x = 0; x < w; ++x)
            {
                const double ed = e[x].V;
                c[x].V = static_cast<float>(ed * (1.0 - ed) + static_cast<double>(e[x].V * c[x].V));
            }
        }
    });
    // Levels, decays and counts below 0 mean none: they never wrap into
    // huge unsigned values.
    DarkNeutralize(filtered.Get(), filtered.Get(), static_cast<unsigned int>(std::max(p.m_iDarkNeutralizeHigh, 0)),
                   static_cast<unsigned int>(std::max(p.m_iDarkNeutralizeLow, 0)));
    LocalMean(filtered.Get(), filtered.Get(), chromaMap.Get(), p.m_fLocalMeanDecay,
              static_cast<unsigned int>(std::max(p.m_iLocalMeanIters, 0)));
    clock.Lap(&DenoisePhaseTimes::m_dChromaMaps);

    // Luma: the input's luma, diffused with the noise-model threshold, then
    // (when asked) with the fixed threshold (the output pass clips its
    // peaks). Each diffusion pass goes from one complete image to the other.
    RunFineRowBands(static_cast<unsigned int>(rows), [&](unsigned int first, unsigned int last) {
        for (unsigned int y = first; y <= last; ++y)
        {
            const FPixelClass48SRGB* in = image->GetPixelRow(static_cast<int>(y));
            FPixelClassFlt32Mono* out = firstLuma.Get()->GetPixelRow(static_cast<int>(y));
            for (int x = 0; x < cols; ++x)
                out[x].V = k.Of(in[x].R, in[x].G, in[x].B);
        }
    });
    clock.Lap(&DenoisePhaseTimes::m_dLuma);

    MonoImage* diffused = RunDiffusionPasses(&DoADNM, firstLuma.Get(), secondLuma.Get(),
                                             static_cast<unsigned int>(std::max(p.m_iAnisoDiffNMIters, 0)), &args);
    if (p.m_iResidualAnisoDiffIters2 > 0)
    {
        MonoImage* spare = diffused == firstLuma.Get() ? secondLuma.Get() : firstLuma.Get();
        diffused = RunDiffusionPasses(&DoADMono, diffused, spare,
                                      static_cast<unsigned int>(p.m_iResidualAnisoDiffIters2), &args);
    }
    clock.Lap(&DenoisePhaseTimes::m_dDiffusion);

    // The output matrix and the coring table (its limits with the gain
    // capped at 8), both had before the image is written.
    const FColorMatrix matrix = CalculateCAM2RIMMMatrix(cameraMatrix, FColorFloat{1.0, 1.0, 1.0}, residualGain, 0.0);
    const double coringGain = std::min(residualGain, 8.0f);
    const FCLUT* coring = GetTanhLUT(FColorFloat{dq.R * coringGain, dq.G * coringGain, dq.B * coringGain},
                                     FColorFloat{0.8, 0.8, 0.8});

    OutputJob out{image,
                  filtered.Get(),
                  factor,
                  diffused,
                  k,
                  p.m_fResidualEpsilon,
                  static_cast<double>(p.m_fResidualScaling),
                  {offset[0], offset[1], offset[2]},
                  {},
                  coring};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.matrix[i][j] = matrix.m[i][j];
    DoThreadedPix(&OutputBand, &out, nullptr, static_cast<unsigned int>(rows), nullptr, kFineBands);
    clock.Lap(&DenoisePhaseTimes::m_dOutput);
}
} // namespace FPixelProc2
