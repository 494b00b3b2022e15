#include "RetinexLogGain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include "FDebug.h"
#include "FExceptionPixelProc2.h"
#include "FImage.h"
#include "FImageMeanParts.h"
#include "FWorkBuffer.h"
#include "PixelLanes.h"
#include "PixelSimd.h"
#include "QuotientLanes.h"
#include "RetinexPyramid.h"
#include "RowBands.h"
#include "RowHalver.h"

#if LV_PIXEL_AVX2
#include <immintrin.h>
#endif

namespace FPixelProc2
{
namespace
{
using Mono = FPixmapTemplate<FPixelClass16SMono>;

constexpr int kLumaOffset = 30;  // ln(Y + 30): keeps the log of dark pixels finite and tame
constexpr int kTableEntries = 32768;

int16_t* Row(const Mono& image, int y)
{
    return reinterpret_cast<int16_t*>(image.GetRow(y));
}

// trunc(1024 × ln(Y + 30)) for Y = 0 .. 32767; a negative Y takes entry 0.
const std::array<int16_t, kTableEntries>& LogLumaTable()
{
    static const std::array<int16_t, kTableEntries> table = [] {
        std::array<int16_t, kTableEntries> t{};
        for (int y = 0; y < kTableEntries; ++y)
            t[static_cast<std::size_t>(y)] = static_cast<int16_t>(std::trunc(1024.0 * std::log(y + kLumaOffset)));
        return t;
    }();
    return table;
}

// The local deviation of a blurred variance V: trunc(√((V + 64) × 1024))
// for V = 1 .. 32767, and 256 for V of 0 or less (entry 0).
const std::array<int16_t, kTableEntries>& DeviationTable()
{
    static const std::array<int16_t, kTableEntries> table = [] {
        std::array<int16_t, kTableEntries> t{};
        t[0] = 256;
        for (int v = 1; v < kTableEntries; ++v)
            t[static_cast<std::size_t>(v)] = static_cast<int16_t>(std::trunc(std::sqrt((v + 64) * 1024.0)));
        return t;
    }();
    return table;
}

// A 16SMono working image of the engine's image memory, rows aligned to 4
// bytes, released with its last reference.
class WorkImage
{
public:
    WorkImage(int cols, int rows)
        : m_pImage(new FImage(cols, rows, FPixelClass16SMono::Type(), 4)),
          m_Map(m_pImage->GetPixmap()->GetBuffer(), cols, rows, m_pImage->GetRowBytes())
    {
    }
    ~WorkImage() { m_pImage->RemoveRef(); }
    WorkImage(const WorkImage&) = delete;
    WorkImage& operator=(const WorkImage&) = delete;

    Mono& Map() { return m_Map; }

private:
    FImage* m_pImage;
    Mono m_Map;
};

bool Cancelled(const std::atomic<bool>* cancel)
{
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Runs rowPass(band, y) for every row on fine bands (each row is made on
// its own, and the means are gathered exactly); a band stops at the first
// row at which the cancel flag is set. Returns true when the pass was
// cancelled.
template <class RowPass>
bool RunRows(int rows, int cols, const std::atomic<bool>* cancel, RowPass&& rowPass)
{
    auto rowRange = [&](unsigned int band, int first, int last) {
        for (int y = first; y <= last && !Cancelled(cancel); ++y)
            rowPass(band, y);
    };
    RunRowBands(rows, static_cast<std::size_t>(cols), rowRange, kFineBands);
    return Cancelled(cancel);
}

#if LV_PIXEL_AVX2
// The pixels of a row go through LogLumaEights' two loops at most this
// many at a time: their luminances stay in the first-level cache from the
// one loop to the other.
constexpr int kLumaRun = 512;

// The log luminance of the first cols − cols mod 8 pixels of a row, eight
// at a time with the arithmetic of the pixel form (the luminance in 32-bit
// lanes, at most 32767, negative ones taking entry 0); returns their count.
// Each run's luminances are stored first, then looked up, read one by one
// from memory instead of taken out of vector registers: the groups of
// eight of a loop depend on nothing of each other, so the processor
// overlaps their look-ups.
LV_TARGET_AVX2 int LogLumaEights(const FPixelClass48SRGB* in, int cols, const int16_t* table, int16_t* out)
{
    alignas(32) int32_t index[kLumaRun];
    const int whole = cols & ~7;
    for (int run = 0; run < whole; run += kLumaRun)
    {
        const int count = std::min(kLumaRun, whole - run);
        for (int x = 0; x < count; x += 8)
        {
            __m256i c[3];
            Lanes::SplitEight(in + run + x, c);
            const __m256i sum =
                _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(c[0], _mm256_set1_epi32(32)),
                                                  _mm256_mullo_epi32(c[1], _mm256_set1_epi32(83))),
                                 _mm256_mullo_epi32(c[2], _mm256_set1_epi32(13)));
            _mm256_store_si256(reinterpret_cast<__m256i*>(index + x),
                               _mm256_max_epi32(_mm256_srai_epi32(sum, 7), _mm256_setzero_si256()));
        }
        for (int x = 0; x < count; x += 8)
        {
            const __m256i v = Lanes::LoadEntriesAt(table, index + x);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + run + x),
                             _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
        }
    }
    return whole;
}

// The local variance of the first cols − cols mod 8 pixels of a row, eight
// at a time: min(|l − shift − b|, 5793) squared, >> 10, in 32-bit lanes (at
// most 32767 by the limit). Returns their count.
LV_TARGET_AVX2 int VarianceEights(const int16_t* l, int shift, const int16_t* b, int16_t* v, int cols)
{
    const __m256i centre = _mm256_set1_epi32(shift);
    const int whole = cols & ~7;
    for (int x = 0; x < whole; x += 8)
    {
        const __m256i lv =
            _mm256_sub_epi32(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l + x))), centre);
        const __m256i bv = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)));
        const __m256i d = _mm256_min_epi32(_mm256_abs_epi32(_mm256_sub_epi32(lv, bv)), _mm256_set1_epi32(5793));
        const __m256i square = _mm256_srai_epi32(_mm256_mullo_epi32(d, d), 10);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x),
                         _mm_packs_epi32(_mm256_castsi256_si128(square), _mm256_extracti128_si256(square, 1)));
    }
    return whole;
}

// The local deviation of the first cols − cols mod 8 blurred variances of
// a row, eight at a time (negative ones take entry 0). Returns their count.
LV_TARGET_AVX2 int DeviationEights(int16_t* v, int cols, const int16_t* table)
{
    const int whole = cols & ~7;
    for (int x = 0; x < whole; x += 8)
    {
        const __m256i variance = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x)));
        const __m256i d = Lanes::LoadEntries(table, _mm256_max_epi32(variance, _mm256_setzero_si256()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x),
                         _mm_packs_epi32(_mm256_castsi256_si128(d), _mm256_extracti128_si256(d, 1)));
    }
    return whole;
}

// The gain of the first cols − cols mod 8 pixels of a row, eight at a time,
// with c = l − shift: (c − b)·k in 32-bit lanes, divided by the deviation
// (256 or more, from its table) and truncated as the pixel form does, less
// c and saturated to 16 bits by the pack. Returns their count.
LV_TARGET_AVX2 int GainEights(const int16_t* l, int shift, const int16_t* b, int16_t* out, int cols, int k)
{
    const __m256i factor = _mm256_set1_epi32(k);
    const __m256i centre = _mm256_set1_epi32(shift);
    const int whole = cols & ~7;
    for (int x = 0; x < whole; x += 8)
    {
        const __m256i lv =
            _mm256_sub_epi32(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l + x))), centre);
        const __m256i bv = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)));
        const __m256i dv = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out + x)));
        const __m256i n = _mm256_mullo_epi32(_mm256_sub_epi32(lv, bv), factor);
        const __m256i g = _mm256_sub_epi32(Lanes::TruncatedQuotient(n, dv), lv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_packs_epi32(_mm256_castsi256_si128(g), _mm256_extracti128_si256(g, 1)));
    }
    return whole;
}
#endif

// The fill-light suggestion from the spread of the blurred log luminance
// (its extremes lo and hi on the first pyramid level at most 200 wide) and
// the scene's exposure value at ISO 100 minus 5.
double Suggestion(int lo, int hi, double shutter, double aperture, int iso)
{
    const bool known = std::isfinite(shutter) && std::isfinite(aperture) && aperture >= 0.5 && iso > 0 &&
                       shutter > 0.00001;
    double e = known ? std::log2(aperture * aperture / shutter) - std::log2(iso / 3.125) : 0.0;
    if (!std::isfinite(e))
        e = 0.0;
    const double g = std::max(0.0, (std::exp(0.001 * hi) - std::exp(0.001 * lo)) * e);
    if (!(shutter < 1.0))
        return 0.0;
    if (iso < 400)
        return std::trunc(0.8 * std::log(1.0 + g) + 0.5) / 10.0;
    if (iso < 800)
        return std::trunc(0.4 * std::log(1.0 + g) + 0.5) / 10.0;
    return 0.0;
}
} // namespace

double GenerateRetinexLogGain(const FPixmapTemplate<FPixelClass48SRGB>* pImage,
                              FPixmapTemplate<FPixelClass16SMono>* pLogGain, double fShutter, double fAperture,
                              int iISO, const std::atomic<bool>* pbCancel)
{
    if (pImage == nullptr)
        AssertError(__FILE__, __LINE__, "pImage != NULL", 0, 0);
    if (pLogGain == nullptr)
        AssertError(__FILE__, __LINE__, "pLogGain != NULL", 0, 0);
    const int cols = pImage->GetCols();
    const int rows = pImage->GetRows();
    if (pLogGain->GetCols() != cols || pLogGain->GetRows() != rows)
        throw FExceptionPixelProc2("GenerateRetinexLogGain: the gain image differs in size from the image.");
    if (cols < 2 || rows < 2)
        throw FExceptionPixelProc2("GenerateRetinexLogGain: input image too small");

    const std::array<int16_t, kTableEntries>& logLuma = LogLumaTable();
#if LV_PIXEL_AVX2
    const bool lanes = UseAvx2Kernels();
#endif
    const std::array<int16_t, kTableEntries>& deviation = DeviationTable();
    // The log luminance, its blur, and the variance and deviation in the
    // gain image itself, which the last step overwrites pixel by pixel.
    WorkImage luma(cols, rows);
    WorkImage blur(cols, rows);
    Mono& L = luma.Map();
    Mono& B = blur.Map();
    Mono& V = *pLogGain;
    const std::size_t samples = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
    // The scratch array holds the pyramids' coarser levels and, at its end,
    // their first levels: the log luminance and the variance, each halved as
    // its rows are made.
    const int halfCols = (cols + 1) / 2;
    const int halfRows = (rows + 1) / 2;
    const std::size_t halfSamples = static_cast<std::size_t>(halfCols) * static_cast<std::size_t>(halfRows);
    const std::size_t pyramidSize = PyramidFilterScratch(cols, rows);
    const std::size_t scratchSize = std::max({std::size_t{1024}, samples / 2, pyramidSize + halfSamples});
    if (scratchSize > 0xFFFFFFFFu)
        throw FExceptionPixelProc2("GenerateRetinexLogGain: the image is too large.");
    const FWorkBuffer<FPixelClass16SMono> scratch(scratchSize);
    const auto scratchSamples = static_cast<unsigned int>(scratchSize - 2 * halfSamples);
    Mono halfL(scratch.get() + (scratchSize - 2 * halfSamples), halfCols, halfRows, 2 * halfCols);
    Mono halfV(scratch.get() + (scratchSize - halfSamples), halfCols, halfRows, 2 * halfCols);
    int lo = 0;
    int hi = 0;

    // 1. Log luminance, halved into the first pyramid's first level as its
    // rows are made.
    FImageMeanParts lumaMean(cols, rows);
    RowHalver lumaHalving(L, halfL);
    if (RunRows(rows, cols, pbCancel, [&](unsigned int band, int y) {
            const FPixelClass48SRGB* in = pImage->GetPixelRow(y);
            int16_t* out = Row(L, y);
            int x = 0;
#if LV_PIXEL_AVX2
            if (lanes)
                x = LogLumaEights(in, cols, logLuma.data(), out);
#endif
            for (; x < cols; ++x)
            {
                const int lum = (32 * in[x].R + 83 * in[x].G + 13 * in[x].B) >> 7;
                out[x] = logLuma[static_cast<std::size_t>(std::max(lum, 0))];
            }
            lumaMean.AddRow(band, y, out);
            lumaHalving.RowDone(band, y);
        }))
        return 0.0;

    // 2. Centred between the image's mean and the log of a mid grey: the
    // passes below take the shift from each log luminance they read. Every
    // log luminance lies within the table's 3482 .. 10654, and so does
    // their mean m; the shift then lies within 5633 .. 9220, and the
    // centred values within 16 bits.
    const int m = lumaMean.Mean(lo, hi);
    const double centre = 1024.0 * std::log(737.28);
    const int shift = m + static_cast<int>(std::trunc((centre - m) / 2.0 + 512.0));
    const FPyramidFirstLevel halfLuma = lumaHalving.Finish(shift);

    // 3. Blur, and 4. the local variance of each row as soon as its blur
    // is final. A difference of 5793 or more squares to the limit. The
    // variance is halved into the second pyramid's first level as its rows
    // are made.
    FImageMeanParts varianceMean(cols, rows);
    RowHalver halving(V, halfV);
    const FPyramidRowHook variance = [&](unsigned int band, int y) {
        const int16_t* l = Row(L, y);
        const int16_t* b = Row(B, y);
        int16_t* v = Row(V, y);
        int x = 0;
#if LV_PIXEL_AVX2
        if (lanes)
            x = VarianceEights(l, shift, b, v, cols);
#endif
        for (; x < cols; ++x)
        {
            const int d = std::min(std::abs(l[x] - shift - b[x]), 5793);
            v[x] = static_cast<int16_t>(std::min((d * d) >> 10, 32767));
        }
        varianceMean.AddRow(band, y, v);
        halving.RowDone(band, y);
    };
    const FPyramidStats stats =
        PyramidFilterAtMean(&L, &B, scratch.get(), scratchSamples, lumaMean.MeanLess(shift), &variance, shift, &halfLuma);
    if (Cancelled(pbCancel))
        return 0.0;
    const FPyramidFirstLevel halfVariance = halving.Finish();

    // The variance blurred in place, and 5. each row's local deviation as
    // soon as its blur is final.
    FImageMeanParts deviationMean(cols, rows);
    const FPyramidRowHook localDeviation = [&](unsigned int band, int y) {
        int16_t* v = Row(V, y);
        int x = 0;
#if LV_PIXEL_AVX2
        if (lanes)
            x = DeviationEights(v, cols, deviation.data());
#endif
        for (; x < cols; ++x)
            v[x] = deviation[static_cast<std::size_t>(std::max<int>(v[x], 0))];
        deviationMean.AddRow(band, y, v);
    };
    PyramidFilterAtMean(&V, &V, scratch.get(), scratchSamples, varianceMean.Mean(lo, hi), &localDeviation, 0,
                        &halfVariance);
    if (Cancelled(pbCancel))
        return 0.0;

    // 6. The image's typical deviation.
    const int m2 = deviationMean.Mean(lo, hi);
    const int k = static_cast<int>(std::trunc(1024.0 * std::sqrt(m2 / 1024.0)));

    // 7. The gain: the local contrast normalised to the typical deviation,
    // minus the luminance. The deviation is at least 256, and the quotient
    // of two integers below 2^31 and 2^16 truncates the same in double
    // precision as in integer arithmetic.
    if (RunRows(rows, cols, pbCancel, [&](unsigned int, int y) {
            const int16_t* l = Row(L, y);
            const int16_t* b = Row(B, y);
            int16_t* out = Row(V, y);
            int x = 0;
#if LV_PIXEL_AVX2
            if (lanes)
                x = GainEights(l, shift, b, out, cols, k);
#endif
            for (; x < cols; ++x)
            {
                const int c = l[x] - shift;
                const auto q = static_cast<int>(static_cast<double>((c - b[x]) * k) / out[x]);
                out[x] = static_cast<int16_t>(std::clamp(q - c, -32768, 32767));
            }
        }))
        return 0.0;

    // 8. The suggestion.
    return Suggestion(stats.iMin, stats.iMax, fShutter, fAperture, iISO);
}
} // namespace FPixelProc2
