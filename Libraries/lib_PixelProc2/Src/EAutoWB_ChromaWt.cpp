#include "EAutoWB_ChromaWt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "AutoWBConstraint.h"
#include "CalculateAutoAdjustSettings.h"
#include "ColorTransform.h"
#include "ComputeAutoWB.h"
#include "DoThreadedPix.h"
#include "EAutoWB_BandCrew.h"
#include "FCLUT.h"
#include "FColorMatrixUtils.h"
#include "FDebug.h"
#include "FOwnedPixmap.h"
#include "FPolygon2.h"
#include "GlobalLUTs.h"
#include "PixelArith.h"
#include "PixelSimd.h"
#include "RowBands.h"
#include "ToneLUT.h"

#if LV_PIXEL_AVX2
#include <immintrin.h>
#endif

namespace FPixelProc2
{
namespace
{
// The allocations are checked as assertions of this source.
const char kChromaWtSource[] = "Software2/Libraries/lib_PixelProc2/Src/AutoWB_ChromaWt";
const char kChromaWtNothingText[] = "ComputeAutoWB2: %s; the neutral is (1, 1, 1)\n";

// X and Z (Y = 100) of the trial white points, from the bluest to the
// warmest.
constexpr double kCandidateXZ[EAutoWB_ChromaWt::kCandidates][2] = {
    {94.9466, 138.4398}, {94.38, 117.898},      {95.0456, 108.9058},
    {95.5475, 77.986},   {102.8524, 49.5528}, {108.854, 33.4394},
};

// XYZ of camera RGB: the camera matrix times this share of the ISO gain.
constexpr double kXYZScale = 0.0156;
constexpr double kMinLightness = 15.0;
constexpr double kMarginShare = 0.01;
constexpr float kReduceScale = 0.03125f;  // 1 / 32 source pixels
constexpr int kReduceCols = 4;
constexpr int kReduceRows = 8;

// The cube-root table of the Lab conversion: entry i is the cube root of
// x_i, x_0 = -1 and x_(i+1) = x_i + 0.0016.
constexpr int kCubeRootEntries = 10000;
constexpr double kCubeRootStep = 0.0016;
constexpr double kCubeRootPerUnit = 625.0;  // 1 / kCubeRootStep

const double* LabCubeRootTable()
{
    static double table[kCubeRootEntries];
    static std::once_flag built;
    std::call_once(built, [] {
        double x = -1.0;
        for (double& entry : table)
        {
            entry = x < 0.0 ? -std::cbrt(-x) : std::cbrt(x);
            x += kCubeRootStep;
        }
    });
    return table;
}

inline double LabF(double t, const double* table)
{
    if (t <= 0.008856)
        return 7.787 * t + 16.0 / 116.0;
    if (t < 15.0)
        return table[std::min(static_cast<int>((t + 1.0) * kCubeRootPerUnit), kCubeRootEntries - 1)];
    return std::cbrt(t);
}

// L, a and b of XYZ against a white point given by its reciprocals.
inline void LabOf(double x, double y, double z, const FColorFloat& inverseWhite, const double* table, double& l,
                  double& a, double& b)
{
    const double fx = LabF(x * inverseWhite.R, table);
    const double fy = LabF(y * inverseWhite.G, table);
    const double fz = LabF(z * inverseWhite.B, table);
    l = 116.0 * fy - 16.0;
    a = 500.0 * (fx - fy);
    b = 200.0 * (fy - fz);
}

#if LV_PIXEL_AVX2
// LabF of four values, exactly as LabF: the linear toe, the table, and the
// exact root (one value at a time) for a value of 15 or more or not a
// number.
LV_TARGET_AVX2 inline __m256d LabF4(__m256d t, const double* table)
{
    const __m256d toe = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(7.787), t), _mm256_set1_pd(16.0 / 116.0));
    const __m256d onToe = _mm256_cmp_pd(t, _mm256_set1_pd(0.008856), _CMP_LE_OQ);
    const __m256d inTable = _mm256_andnot_pd(onToe, _mm256_cmp_pd(t, _mm256_set1_pd(15.0), _CMP_LT_OQ));
    __m128i index =
        _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_add_pd(t, _mm256_set1_pd(1.0)), _mm256_set1_pd(kCubeRootPerUnit)));
    index = _mm_min_epi32(_mm_max_epi32(index, _mm_setzero_si128()), _mm_set1_epi32(kCubeRootEntries - 1));
    const __m256d looked = _mm256_mask_i32gather_pd(toe, table, index, inTable, 8);
    const int exact = ~(_mm256_movemask_pd(onToe) | _mm256_movemask_pd(inTable)) & 0xF;
    if (exact == 0)
        return looked;
    alignas(32) double v[4], r[4];
    _mm256_store_pd(v, t);
    _mm256_store_pd(r, looked);
    for (int k = 0; k < 4; ++k)
        if ((exact >> k) & 1)
            r[k] = std::cbrt(v[k]);
    return _mm256_load_pd(r);
}

// L and the squared chroma (as a float) of four camera pixels under a white
// point given by its reciprocals, exactly as LabOf; `a` takes camera colours
// to XYZ.
LV_TARGET_AVX2 inline void LabChroma4(const FPixelClassFlt32RGB* p, const FColorMatrix& a,
                                      const FColorFloat& inverseWhite, const double* table, double* l, float* c2)
{
    const __m256d r = _mm256_set_pd(p[3].R, p[2].R, p[1].R, p[0].R);
    const __m256d g = _mm256_set_pd(p[3].G, p[2].G, p[1].G, p[0].G);
    const __m256d b = _mm256_set_pd(p[3].B, p[2].B, p[1].B, p[0].B);
    const double inverse[3] = {inverseWhite.R, inverseWhite.G, inverseWhite.B};
    __m256d f[3];
    for (int i = 0; i < 3; ++i)
    {
        const __m256d v = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(a.m[i][0]), r),
                                                      _mm256_mul_pd(_mm256_set1_pd(a.m[i][1]), g)),
                                        _mm256_mul_pd(_mm256_set1_pd(a.m[i][2]), b));
        f[i] = LabF4(_mm256_mul_pd(v, _mm256_set1_pd(inverse[i])), table);
    }
    _mm256_storeu_pd(l, _mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(116.0), f[1]), _mm256_set1_pd(16.0)));
    const __m256d la = _mm256_mul_pd(_mm256_set1_pd(500.0), _mm256_sub_pd(f[0], f[1]));
    const __m256d lb = _mm256_mul_pd(_mm256_set1_pd(200.0), _mm256_sub_pd(f[1], f[2]));
    _mm_storeu_ps(c2, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(la, la), _mm256_mul_pd(lb, lb))));
}

// The same for the first count / 4 * 4 pixels of a row.
LV_TARGET_AVX2 void LabChromaRow(const FPixelClassFlt32RGB* in, uint32_t count, const FColorMatrix& a,
                                 const FColorFloat& inverseWhite, const double* table, double* l, float* c2)
{
    for (uint32_t x = 0; x + 4 <= count; x += 4)
        LabChroma4(in + x, a, inverseWhite, table, l + x, c2 + x);
}
#endif

#if LV_PIXEL_AVX2
// The weights of the first count / 4 * 4 pixels of a row, four at a time:
// tricube[min(trunc(√c2 + 0.5), lastStep)] / rootCounts[bin] as a float. A
// squared chroma is at most twice the radius's square, so that its step
// fits an int.
LV_TARGET_AVX2 void WeightsOfRow(const float* c2, const uint16_t* bins, uint32_t count, const double* tricube,
                                 int lastStep, const double* rootCounts, float* weights)
{
    const __m256d none = _mm256_setzero_pd();
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (uint32_t x = 0; x + 4 <= count; x += 4)
    {
        const __m256d root = _mm256_sqrt_pd(_mm256_cvtps_pd(_mm_loadu_ps(c2 + x)));
        __m128i step = _mm256_cvttpd_epi32(_mm256_add_pd(root, _mm256_set1_pd(0.5)));
        step = _mm_min_epi32(_mm_max_epi32(step, _mm_setzero_si128()), _mm_set1_epi32(lastStep));
        const __m256d shape = _mm256_mask_i32gather_pd(none, tricube, step, all, 8);
        const __m128i bin = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bins + x)));
        const __m256d population = _mm256_mask_i32gather_pd(none, rootCounts, bin, all, 8);
        _mm_storeu_ps(weights + x, _mm256_cvtpd_ps(_mm256_div_pd(shape, population)));
    }
}
#endif

// The histogram bin of each of `count` pixels of the RIMM copy over the
// range low .. high, 32 steps per channel: entry (r × 32 + g) × 32 + b.
[[gnu::always_inline]] inline void BinsOfRow(const FPixelClass48SRGB* __restrict tone, uint32_t count,
                                             const float (&low)[3], const float (&high)[3],
                                             uint16_t* __restrict bins)
{
    const float low0 = low[0], low1 = low[1], low2 = low[2];
    const float span0 = high[0] - low[0] + 1.0f, span1 = high[1] - low[1] + 1.0f, span2 = high[2] - low[2] + 1.0f;
    constexpr int kTop = EAutoWB_ChromaWt::kBins - 1;
    for (uint32_t x = 0; x < count; ++x)
    {
        const float t0 = std::max(0.0f, (float(tone[x].R) - low0) * 32.0f / span0);
        const float t1 = std::max(0.0f, (float(tone[x].G) - low1) * 32.0f / span1);
        const float t2 = std::max(0.0f, (float(tone[x].B) - low2) * 32.0f / span2);
        const int index = (std::min(static_cast<int>(t0), kTop) * EAutoWB_ChromaWt::kBins +
                           std::min(static_cast<int>(t1), kTop)) *
                              EAutoWB_ChromaWt::kBins +
                          std::min(static_cast<int>(t2), kTop);
        bins[x] = static_cast<uint16_t>(index);
    }
}

void BinsOfRowScalar(const FPixelClass48SRGB* tone, uint32_t count, const float (&low)[3], const float (&high)[3],
                     uint16_t* bins)
{
    BinsOfRow(tone, count, low, high, bins);
}

#if LV_PIXEL_AVX2
LV_TARGET_AVX2 void BinsOfRowAvx2(const FPixelClass48SRGB* tone, uint32_t count, const float (&low)[3],
                                  const float (&high)[3], uint16_t* bins)
{
    BinsOfRow(tone, count, low, high, bins);
}
#endif

FColorFloat InverseWhite(const FColorFloat& white)
{
    return FColorFloat{1.0 / white.R, 1.0 / white.G, 1.0 / white.B};
}

// The squared chroma as stored: a value that is not a number counts as
// infinitely far, so that every stored value compares.
inline float ChromaValue(double c2)
{
    const float v = static_cast<float>(c2);
    return v == v ? v : std::numeric_limits<float>::infinity();
}

// sums[i] = the sum of rows[k][i] over the kReduceRows rows, all rows at
// once: each sum is written once and the rows are read side by side.
static_assert(kReduceRows == 8, "the row sums add eight rows");
[[gnu::always_inline]] inline void SumEightRows(const int16_t* const* rows, std::size_t count,
                                                int32_t* __restrict sums)
{
    const int16_t* __restrict r0 = rows[0];
    const int16_t* __restrict r1 = rows[1];
    const int16_t* __restrict r2 = rows[2];
    const int16_t* __restrict r3 = rows[3];
    const int16_t* __restrict r4 = rows[4];
    const int16_t* __restrict r5 = rows[5];
    const int16_t* __restrict r6 = rows[6];
    const int16_t* __restrict r7 = rows[7];
    for (std::size_t i = 0; i < count; ++i)
        sums[i] = ((int32_t(r0[i]) + r1[i]) + (int32_t(r2[i]) + r3[i])) +
                  ((int32_t(r4[i]) + r5[i]) + (int32_t(r6[i]) + r7[i]));
}

void SumReducedRowsScalar(const int16_t* const* rows, std::size_t count, int32_t* __restrict sums)
{
    SumEightRows(rows, count, sums);
}

#if LV_PIXEL_AVX2
LV_TARGET_AVX2 void SumReducedRowsAvx2(const int16_t* const* rows, std::size_t count, int32_t* __restrict sums)
{
    SumEightRows(rows, count, sums);
}
#endif

void SumReducedRows(const int16_t* const* rows, std::size_t count, int32_t* sums)
{
#if LV_PIXEL_AVX2
    if (UseAvx2Kernels())
    {
        SumReducedRowsAvx2(rows, count, sums);
        return;
    }
#endif
    SumReducedRowsScalar(rows, count, sums);
}

FColorMatrix ScaledMatrix(const FColorMatrix& m, double scale)
{
    FColorMatrix r = m;
    for (auto& row : r.m)
        for (double& v : row)
            v *= scale;
    return r;
}

// The low 16 bits of trunc(v) (0 for a value that is not a number).
inline int16_t Low16(double v)
{
    return static_cast<int16_t>(static_cast<uint16_t>(
        static_cast<uint64_t>(Arith::TruncClamp(v, INT64_MIN / 2, INT64_MAX / 2)) & 0xFFFFu));
}

// The squared chroma of camera colours under each trial white point (the
// lightness is the same under each: every white point has Y = 100), stored
// candidate by candidate.
class CandidateChroma
{
public:
    CandidateChroma(const FColorMatrix& toXYZ, float* chroma, std::size_t pixels)
        : m_A(toXYZ), m_pTable(LabCubeRootTable()), m_pChroma(chroma), m_uiPixels(pixels)
    {
        for (int i = 0; i < EAutoWB_ChromaWt::kCandidates; ++i)
        {
            m_fInverseX[i] = 1.0 / EAutoWB_ChromaWt::CandidateWhite(i).R;
            m_fInverseZ[i] = 1.0 / EAutoWB_ChromaWt::CandidateWhite(i).B;
        }
        m_fInverseY = 1.0 / EAutoWB_ChromaWt::CandidateWhite(0).G;
    }

    // The row of `cols` pixels that starts at pixel `base`.
    void Row(const FPixelClassFlt32RGB* in, uint32_t cols, std::size_t base) const
    {
        uint32_t done = 0;
#if LV_PIXEL_AVX2
        if (UseAvx2Kernels())
            done = RowAvx2(in, cols, base);
#endif
        const FColorMatrix& a = m_A;
        for (uint32_t x = done; x < cols; ++x)
        {
            const double r = in[x].R, g = in[x].G, b = in[x].B;
            const double cx = a.m[0][0] * r + a.m[0][1] * g + a.m[0][2] * b;
            const double cy = a.m[1][0] * r + a.m[1][1] * g + a.m[1][2] * b;
            const double cz = a.m[2][0] * r + a.m[2][1] * g + a.m[2][2] * b;
            const double fy = LabF(cy * m_fInverseY, m_pTable);
            for (int i = 0; i < EAutoWB_ChromaWt::kCandidates; ++i)
            {
                const double la = 500.0 * (LabF(cx * m_fInverseX[i], m_pTable) - fy);
                const double lb = 200.0 * (fy - LabF(cz * m_fInverseZ[i], m_pTable));
                m_pChroma[std::size_t(i) * m_uiPixels + base + x] = ChromaValue(la * la + lb * lb);
            }
        }
    }

private:
#if LV_PIXEL_AVX2
    // The same four pixels at a time; returns the pixels done.
    LV_TARGET_AVX2 uint32_t RowAvx2(const FPixelClassFlt32RGB* in, uint32_t cols, std::size_t base) const
    {
        __m256d a[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                a[i][j] = _mm256_set1_pd(m_A.m[i][j]);
        const __m256d inverseY = _mm256_set1_pd(m_fInverseY);
        const __m256d fiveHundred = _mm256_set1_pd(500.0), twoHundred = _mm256_set1_pd(200.0);
        const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
        uint32_t x = 0;
        for (; x + 4 <= cols; x += 4)
        {
            const FPixelClassFlt32RGB* p = in + x;
            const __m256d r = _mm256_set_pd(p[3].R, p[2].R, p[1].R, p[0].R);
            const __m256d g = _mm256_set_pd(p[3].G, p[2].G, p[1].G, p[0].G);
            const __m256d b = _mm256_set_pd(p[3].B, p[2].B, p[1].B, p[0].B);
            __m256d xyz[3];
            for (int i = 0; i < 3; ++i)
                xyz[i] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a[i][0], r), _mm256_mul_pd(a[i][1], g)),
                                       _mm256_mul_pd(a[i][2], b));
            const __m256d cx = xyz[0], cy = xyz[1], cz = xyz[2];
            const __m256d fy = LabF4(_mm256_mul_pd(cy, inverseY), m_pTable);
            for (int i = 0; i < EAutoWB_ChromaWt::kCandidates; ++i)
            {
                const __m256d fx = LabF4(_mm256_mul_pd(cx, _mm256_set1_pd(m_fInverseX[i])), m_pTable);
                const __m256d fz = LabF4(_mm256_mul_pd(cz, _mm256_set1_pd(m_fInverseZ[i])), m_pTable);
                const __m256d la = _mm256_mul_pd(fiveHundred, _mm256_sub_pd(fx, fy));
                const __m256d lb = _mm256_mul_pd(twoHundred, _mm256_sub_pd(fy, fz));
                const __m128 c2 = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(la, la), _mm256_mul_pd(lb, lb)));
                const __m128 value = _mm_blendv_ps(c2, infinity, _mm_cmpunord_ps(c2, c2));
                _mm_storeu_ps(m_pChroma + std::size_t(i) * m_uiPixels + base + x, value);
            }
        }
        return x;
    }
#endif

    FColorMatrix m_A;
    const double* m_pTable;
    float* m_pChroma;
    std::size_t m_uiPixels;
    double m_fInverseX[EAutoWB_ChromaWt::kCandidates];
    double m_fInverseZ[EAutoWB_ChromaWt::kCandidates];
    double m_fInverseY;
};

// The rows of task `index` of a pass of `count` tasks over `rows` rows, cut
// as the band passes cut them.
struct TaskRows
{
    int first;
    int last;
};
TaskRows RowsOfTask(int rows, unsigned int count, unsigned int index)
{
    unsigned int first = 0, last = 0;
    GetThreadedPixBandRows(static_cast<unsigned int>(rows), count, index, first, last);
    return TaskRows{static_cast<int>(first), static_cast<int>(last)};
}

// The tasks of a pass whose results do not depend on how its rows are cut:
// a few per thread, so that a thread slowed by other work holds the pass up
// less.
unsigned int FineTasks(int rows, const EAutoWB_BandCrew& crew)
{
    return crew.Slots() > 1 ? CountThreadedPixBands(static_cast<unsigned int>(rows), 4 * crew.Slots()) : 1u;
}

// The tasks of a pass whose results depend on how its rows are cut: the
// bands of a pass over rows x samplesPerRow samples.
unsigned int BandTasks(int rows, std::size_t samplesPerRow)
{
    return CountThreadedPixBands(static_cast<unsigned int>(rows), RowBandThreads(rows, samplesPerRow));
}

// Runs `make`; a failed allocation fails the assertion `test` at `line`.
template <class Make>
auto CheckedAllocation(unsigned int line, const char* test, Make make) -> decltype(make())
{
    try
    {
        return make();
    }
    catch (const std::bad_alloc&)
    {
        AssertError(kChromaWtSource, line, test, 0, 0);
    }
    return nullptr;
}
} // namespace

// The buffers of one estimate.
struct EAutoWB_ChromaWt::Buffers
{
    std::unique_ptr<FOwnedPixmap<FPixelClass48SRGB>> toneAdjusted;
    std::unique_ptr<float[]> chroma;
    std::unique_ptr<FOwnedPixmap<FPixelClassFlt32RGB>> camera;
    std::unique_ptr<uint16_t[]> bins;
};

EAutoWB_ChromaWt::EAutoWB_ChromaWt(const FPixmapTemplate<FPixelClass48SRGB>* image, const FColorFloat& saturation,
                                   const FPostPolyMatrix& poly, double bv, bool flash, const FColorMatrix& cam2xyz,
                                   double isoGain, const FColorFloat& black, bool constrain)
    : m_pSource(image),
      m_cfSaturation(saturation),
      m_fBv(bv),
      m_bFlash(flash),
      m_Cam2XYZ(cam2xyz),
      m_Cam2RIMM(CalculateCAM2RIMMMatrix(cam2xyz, FColorFloat{1.0, 1.0, 1.0}, isoGain, 0.0)),
      m_Cam2RIMMPlain(CalculateCAM2RIMMMatrix(cam2xyz, FColorFloat{-1.0, -1.0, -1.0}, isoGain, 0.0)),
      m_fISOGain(isoGain),
      m_bConstrain(constrain),
      m_cfBlack(black),
      m_PolyFixed(FPostPolyFixed::From(poly))
{
    for (const auto& row : poly.m_fCoef)
        for (const float v : row)
            m_bPostPolyPresent = m_bPostPolyPresent || v != 0.0f;
    m_ePolyShape = m_PolyFixed.GetShape();
    if (image == nullptr || image->GetBuffer() == nullptr)
        return;
    m_uiCols = static_cast<uint32_t>(std::max(image->GetCols(), 0));
    m_uiRows = static_cast<uint32_t>(std::max(image->GetRows(), 0));
    if (m_uiCols > kMaxFullWidth)
    {
        m_bReduce = true;
        const auto margin = [](uint32_t size) { return (static_cast<uint32_t>(kMarginShare * size) + 3u) / 4u * 4u; };
        m_uiColMargin = margin(m_uiCols);
        m_uiRowMargin = margin(m_uiRows);
        m_uiWorkCols = m_uiCols > 2 * m_uiColMargin ? (m_uiCols - 2 * m_uiColMargin) / kReduceCols : 0;
        m_uiWorkRows = m_uiRows > 2 * m_uiRowMargin ? (m_uiRows - 2 * m_uiRowMargin) / kReduceRows : 0;
    }
    else
    {
        m_uiWorkCols = m_uiCols;
        m_uiWorkRows = m_uiRows;
    }
}

EAutoWB_ChromaWt::EAutoWB_ChromaWt(const FPixmapTemplate<FPixelClassFlt32RGB>* cameraImage, double bv, bool flash,
                                   const FColorMatrix& cam2xyz, double isoGain, bool constrain)
    : m_pCameraImage(cameraImage),
      m_cfSaturation{5000.0, 5000.0, 5000.0},
      m_fBv(bv),
      m_bFlash(flash),
      m_Cam2XYZ(cam2xyz),
      m_Cam2RIMM(CalculateCAM2RIMMMatrix(cam2xyz, FColorFloat{1.0, 1.0, 1.0}, isoGain, 0.0)),
      m_Cam2RIMMPlain(CalculateCAM2RIMMMatrix(cam2xyz, FColorFloat{-1.0, -1.0, -1.0}, isoGain, 0.0)),
      m_fISOGain(isoGain),
      m_bConstrain(constrain)
{
    if (cameraImage == nullptr || cameraImage->GetBuffer() == nullptr)
    {
        m_pCameraImage = nullptr;
        return;
    }
    m_uiCols = m_uiWorkCols = static_cast<uint32_t>(std::max(cameraImage->GetCols(), 0));
    m_uiRows = m_uiWorkRows = static_cast<uint32_t>(std::max(cameraImage->GetRows(), 0));
}

void EAutoWB_ChromaWt::ProcessData()
{
    m_cfNeutral = FColorFloat{1.0, 1.0, 1.0};
    m_iChoice = -1;
    m_iRounds = 0;
    if (!FColorMatrixUtils::IsInvertible(m_Cam2RIMMPlain))
    {
        FDebugPrintf(kChromaWtNothingText, "the camera-to-RIMM matrix is singular");
        return;
    }
    const std::size_t pixels = std::size_t(m_uiWorkCols) * m_uiWorkRows;
    if (pixels < 4 || (m_pSource == nullptr && m_pCameraImage == nullptr))
    {
        FDebugPrintf(kChromaWtNothingText, "fewer than 4 working pixels");
        return;
    }
    const int cols = static_cast<int>(m_uiWorkCols);
    const int rows = static_cast<int>(m_uiWorkRows);

    Buffers buffers;
    buffers.toneAdjusted = CheckedAllocation(547, "pcBufTA != NULL", [&] {
        return std::make_unique<FOwnedPixmap<FPixelClass48SRGB>>(cols, rows);
    });
    m_pToneAdjusted = buffers.toneAdjusted->Get();
    // The chroma of every working pixel under each trial white point; once
    // they are scored, the first candidate's share holds the chroma of the
    // estimates (written in full by each estimate before it is read).
    std::unique_ptr<float[]> candidateChroma;
    if (!m_bFlash)
    {
        candidateChroma.reset(new float[pixels * kCandidates]);
        m_cfChroma = candidateChroma.get();
    }
    else
    {
        buffers.chroma = CheckedAllocation(551, "m_cfChroma != NULL", [&] {
            return std::unique_ptr<float[]>(new float[pixels + 10]);
        });
        m_cfChroma = buffers.chroma.get();
    }
    buffers.bins = CheckedAllocation(551, "m_cfChroma != NULL", [&] {
        // Read only where the same estimate wrote it.
        return std::unique_ptr<uint16_t[]>(new uint16_t[pixels]);
    });
    m_pBins = buffers.bins.get();
    const bool madeCamera = m_pCameraImage == nullptr;
    if (madeCamera)
    {
        buffers.camera = CheckedAllocation(564, "pcBuf != NULL", [&] {
            return std::make_unique<FOwnedPixmap<FPixelClassFlt32RGB>>(cols, rows);
        });
        m_pCameraImage = buffers.camera->Get();
    }
    m_Histogram.assign(kHistogramEntries, 0);

    // One crew of band threads for every pass, when any pass is large
    // enough for bands.
    const std::size_t prepareSamples = m_bReduce ? std::size_t(cols) * kReduceCols * kReduceRows : std::size_t(cols);
    const unsigned int threads =
        RowBandThreads(rows, std::max(prepareSamples, std::size_t(cols) * kCandidates));
    m_SlotHistograms.assign(std::size_t(std::max(threads, 1u)) * kHistogramEntries, 0u);
    EAutoWB_BandCrew::Run(threads,
                          [&](EAutoWB_BandCrew& crew) { priEstimate(crew, madeCamera, candidateChroma.get()); });
    m_SlotHistograms = std::vector<uint32_t>();

    m_pToneAdjusted = nullptr;
    m_cfChroma = nullptr;
    m_pBins = nullptr;
    if (madeCamera)
        m_pCameraImage = nullptr;
}

void EAutoWB_ChromaWt::priEstimate(EAutoWB_BandCrew& crew, bool fillCamera, float* candidateChroma)
{
    priPrepareImages(crew, fillCamera, candidateChroma);
    if (m_bFlash)
    {
        GenerateToneAdjustedImage();
        m_iChoice = kFlashCandidate;
    }
    else
        priChooseWhitePoint(crew, candidateChroma);
    ComputeWhitePointEstimate(crew, CandidateWhite(m_iChoice), kFirstRadius);
    m_cfNeutral = ConstrainIlluminant();
    for (m_iRounds = 1; m_iRounds <= kRefineRounds; ++m_iRounds)
    {
        const FColorFloat xyz = m_Cam2XYZ * m_cfNeutral;
        const FColorFloat white{xyz.R / xyz.G * 100.0, 100.0, xyz.B / xyz.G * 100.0};
        const FColorFloat previous = m_cfNeutral;
        ComputeWhitePointEstimate(crew, white, kRefineRadius);
        const float change = (static_cast<float>(std::fabs(previous.R - m_cfNeutral.R) / m_cfNeutral.R) +
                              static_cast<float>(std::fabs(previous.G - m_cfNeutral.G) / m_cfNeutral.G) +
                              static_cast<float>(std::fabs(previous.B - m_cfNeutral.B) / m_cfNeutral.B)) /
                             3.0f;
        if (change <= 0.005f)
            break;
    }
    m_iRounds = std::min(m_iRounds, kRefineRounds);
    m_cfNeutral = ConstrainIlluminant();
    if (m_fBv > 3.2)
        m_cfNeutral = Warm(m_cfNeutral, m_Cam2RIMMPlain, m_fBv);
    m_cfNeutral = ScaleNeutralToLargest(m_cfNeutral);
}

void EAutoWB_ChromaWt::priFillCameraRow(int y, std::vector<int32_t>& sums) const
{
    const uint32_t cols = m_uiWorkCols;
    FPixelClassFlt32RGB* out = m_pCameraImage->GetPixelRow(y);
    if (!m_bReduce)
    {
        const FPixelClass48SRGB* in = m_pSource->GetPixelRow(y);
        for (uint32_t x = 0; x < cols; ++x)
            out[x] = FPixelClassFlt32RGB{float(in[x].R), float(in[x].G), float(in[x].B)};
        return;
    }

    // The sum of 4 x 8 source pixels inside the margins, over 32, less
    // black, then corrected by the polynomial. The rows are added up as runs
    // of 16-bit values.
    const std::size_t values = 3 * std::size_t(cols) * kReduceCols;
    sums.resize(values);
    int32_t* s = sums.data();
    const int16_t* in[kReduceRows];
    for (int k = 0; k < kReduceRows; ++k)
        in[k] = &m_pSource->GetPixelRow(static_cast<int>(m_uiRowMargin) + kReduceRows * y + k)[m_uiColMargin].R;
    SumReducedRows(in, values, s);
    const float black[3] = {static_cast<float>(m_cfBlack.R), static_cast<float>(m_cfBlack.G),
                            static_cast<float>(m_cfBlack.B)};
    for (uint32_t x = 0; x < cols; ++x)
    {
        const int32_t* block = s + 3 * kReduceCols * std::size_t(x);
        float c[3];
        for (int ch = 0; ch < 3; ++ch)
            c[ch] = static_cast<float>(block[ch] + block[3 + ch] + block[6 + ch] + block[9 + ch]) * kReduceScale -
                    black[ch];
        if (m_bPostPolyPresent)
        {
            int64_t corrected[3];
            m_PolyFixed.Transform(c[0], c[1], c[2], m_ePolyShape, corrected);
            for (int ch = 0; ch < 3; ++ch)
                c[ch] = static_cast<float>(corrected[ch]);
        }
        out[x] = FPixelClassFlt32RGB{c[0], c[1], c[2]};
    }
}

void EAutoWB_ChromaWt::priPrepareImages(EAutoWB_BandCrew& crew, bool fillCamera, float* candidateChroma)
{
    // The camera image when this estimate makes it, its channel maxima and
    // its RIMM copy (the low 16 bits of each truncated value), row by row;
    // with each row, while it is at hand, its chroma under the trial white
    // points.
    const int rows = static_cast<int>(m_uiWorkRows);
    const uint32_t cols = m_uiWorkCols;
    const unsigned int tasks = FineTasks(rows, crew);
    std::vector<std::array<float, 3>> maxima(tasks, std::array<float, 3>{0.0f, 0.0f, 0.0f});
    const FColorMatrix& m = m_Cam2RIMM;
    const CandidateChroma candidates(ScaledMatrix(m_Cam2XYZ, m_fISOGain * kXYZScale), candidateChroma,
                                     std::size_t(cols) * m_uiWorkRows);
    auto prepare = [&](unsigned int task, unsigned int) {
        const TaskRows span = RowsOfTask(rows, tasks, task);
        std::vector<int32_t> sums;
        // Kept locally: the tasks' slots share cache lines.
        float top[3] = {0.0f, 0.0f, 0.0f};
        for (int y = span.first; y <= span.last; ++y)
        {
            if (fillCamera)
                priFillCameraRow(y, sums);
            const FPixelClassFlt32RGB* in = m_pCameraImage->GetPixelRow(y);
            FPixelClass48SRGB* out = m_pToneAdjusted->GetPixelRow(y);
            for (uint32_t x = 0; x < cols; ++x)
            {
                const FPixelClassFlt32RGB p = in[x];
                top[0] = p.R > top[0] ? p.R : top[0];
                top[1] = p.G > top[1] ? p.G : top[1];
                top[2] = p.B > top[2] ? p.B : top[2];
                const double r = p.R, g = p.G, b = p.B;
                out[x] = FPixelClass48SRGB{Low16(m.m[0][0] * r + m.m[0][1] * g + m.m[0][2] * b),
                                           Low16(m.m[1][0] * r + m.m[1][1] * g + m.m[1][2] * b),
                                           Low16(m.m[2][0] * r + m.m[2][1] * g + m.m[2][2] * b)};
            }
            if (candidateChroma != nullptr)
                candidates.Row(in, cols, std::size_t(y) * cols);
        }
        std::copy(top, top + 3, maxima[task].begin());
    };crew.Pass(tasks, prepare);
    float top[3] = {0.0f, 0.0f, 0.0f};
    for (const auto& task : maxima)
        for (int c = 0; c < 3; ++c)
            top[c] = std::max(top[c], task[std::size_t(c)]);
    m_cfChannelMax = FColorFloat{std::min<double>(top[0], m_cfSaturation.R), std::min<double>(top[1], m_cfSaturation.G),
                                 std::min<double>(top[2], m_cfSaturation.B)};
}

void EAutoWB_ChromaWt::GenerateToneAdjustedImage()
{
    // The curve of the automatic adjustment of the RIMM copy; the next pass
    // over the whole image maps the copy through it (priMapToneRow) before
    // anything reads the copy again.
    const FLUTTemplate<short>& cubeRoot = *GetCubeRootLUT();
    const FLUTTemplate<short>& cubeExp = *GetCubeExpLUT();
    double exposure = 0.0, contrast = 0.0, shadow = 0.0, highlight = 0.0, saturation = 0.0;
    FColorFloat colour{1.0, 1.0, 1.0};
    CalculateAutoAdjustSettings(m_pToneAdjusted, cubeRoot, cubeExp, 0.0, exposure, contrast, shadow, highlight,
                                saturation, colour);
    m_pToneCurve = std::make_unique<FCLUT>(65536);
    GenerateFinalToneCurve(exposure, shadow, contrast, highlight, colour, cubeExp, m_pToneCurve.get(),
                           m_fISOGain <= 0.5, false);
}

void EAutoWB_ChromaWt::priMapToneRow(int y) const
{
    const FLUTTemplate<short>& cubeRoot = *GetCubeRootLUT();
    const FCLUT& curve = *m_pToneCurve;
    FPixelClass48SRGB* row = m_pToneAdjusted->GetPixelRow(y);
    for (uint32_t x = 0; x < m_uiWorkCols; ++x)
    {
        FPixelClass48SRGB& p = row[x];
        p.R = curve.m_pRed[static_cast<uint16_t>(cubeRoot[p.R])];
        p.G = curve.m_pGreen[static_cast<uint16_t>(cubeRoot[p.G])];
        p.B = curve.m_pBlue[static_cast<uint16_t>(cubeRoot[p.B])];
    }
}

void EAutoWB_ChromaWt::priChooseWhitePoint(EAutoWB_BandCrew& crew, float* candidateChroma)
{
    // Each trial white point scores the mean root chroma of the least
    // colourful quarter of the pixels under it; the six candidates find
    // their quarters side by side, while the tone curve of the RIMM copy is
    // made beside them.
    const std::size_t pixels = std::size_t(m_uiWorkCols) * m_uiWorkRows;
    double scores[kCandidates] = {};
    auto work = [&](unsigned int task, unsigned int) {
        if (task == 0)
            GenerateToneAdjustedImage();
        else
            scores[task - 1] =
                MeanRootOfSmallestQuarter(candidateChroma + std::size_t(task - 1) * pixels, pixels);
    };
    crew.Pass(kCandidates + 1, work);
    m_iChoice = ChooseCandidate(scores);
}

double EAutoWB_ChromaWt::MeanRootOfSmallestQuarter(float* values, std::size_t n)
{
    const std::size_t quarter = n / 4;
    constexpr std::size_t kSample = 4096;
    const std::size_t taken = std::min(n, kSample);
    const std::size_t stride = n / taken;
    std::vector<float> sample(taken);
    for (std::size_t k = 0; k < taken; ++k)
        sample[k] = values[k * stride];
    // The bracket: two percent of the sample either side of its quarter.
    const std::size_t centre = taken / 4;
    const std::size_t spread = taken / 50 + 1;
    const std::size_t lowIndex = centre > spread ? centre - spread : 0;
    const std::size_t highIndex = std::min(taken - 1, centre + spread);
    std::nth_element(sample.begin(), sample.begin() + std::ptrdiff_t(lowIndex), sample.end());
    const float low = sample[lowIndex];
    std::nth_element(sample.begin() + std::ptrdiff_t(lowIndex), sample.begin() + std::ptrdiff_t(highIndex),
                     sample.end());
    const float high = sample[highIndex];

    double sum = 0.0;
    std::size_t below = 0;
    std::vector<float> inside;
    inside.reserve(4 * spread * (n / taken + 1));
    for (std::size_t k = 0; k < n; ++k)
    {
        const float v = values[k];
        if (v < low)
        {
            sum += std::sqrt(double(v));
            ++below;
        }
        else if (v <= high)
            inside.push_back(v);
    }
    if (below <= quarter && quarter - below <= inside.size())
    {
        const std::size_t needed = quarter - below;
        if (needed > 0)
            std::nth_element(inside.begin(), inside.begin() + std::ptrdiff_t(needed - 1), inside.end());
        for (std::size_t k = 0; k < needed; ++k)
            sum += std::sqrt(double(inside[k]));
        return sum / double(quarter);
    }
    std::nth_element(values, values + (quarter - 1), values + n);
    sum = 0.0;
    for (std::size_t k = 0; k < quarter; ++k)
        sum += std::sqrt(double(values[k]));
    return sum / double(quarter);
}

int EAutoWB_ChromaWt::ChooseCandidate(const double (&scores)[kCandidates])
{
    int best = 0;
    double smallest = 1e6;
    for (int i = 0; i < kCandidates; ++i)
        if (scores[i] < smallest)
        {
            smallest = scores[i];
            best = i;
        }
    if (best > 3 || !(smallest > 0.0))
        return best;
    const double ratio = scores[4] / scores[5];
    int list[kCandidates];
    int count = 0;
    for (int i = 0; i < kCandidates; ++i)
        if ((scores[i] - smallest) / smallest < 0.5)
            list[count++] = i;
    if (count == 0)
        return best;
    int choice = count >= 5 ? 2 : (count >= 3 ? list[1] : list[0]);
    if (choice != 5)
    {
        if (ratio > 1.25)
            choice = 5;
        else if (ratio > 1.075)
            choice = 4;
    }
    return choice;
}

double EAutoWB_ChromaWt::ChromaWeight(float chromaSquared, int radius)
{
    if (radius <= 0 || !(chromaSquared >= 0.0f))
        return 0.0;
    const int i = static_cast<int>(std::sqrt(double(chromaSquared)) + 0.5);
    if (i >= radius)
        return 0.0;
    const double u = double(i) / radius;
    const double v = 1.0 - u * u * u;
    return v * v * v;
}

void EAutoWB_ChromaWt::ComputeWhitePointEstimate(EAutoWB_BandCrew& crew, const FColorFloat& white, float radius)
{
    const int rows = static_cast<int>(m_uiWorkRows);
    const uint32_t cols = m_uiWorkCols;
    const FColorMatrix a = ScaledMatrix(m_Cam2XYZ, m_fISOGain * kXYZScale);
    const double* table = LabCubeRootTable();
    const FColorFloat inverseWhite = InverseWhite(white);
    const float r2 = radius * radius;
    const float outside = 2.0f * r2;
    const float top[3] = {static_cast<float>(m_cfChannelMax.R), static_cast<float>(m_cfChannelMax.G),
                          static_cast<float>(m_cfChannelMax.B)};

    // 1. The squared chroma of every pixel under the white point (2 r² for
    // one that does not count) and the range of the counted pixels' RIMM
    // copies.
    struct Range
    {
        float low[3] = {10000.0f, 10000.0f, 10000.0f};
        float high[3] = {0.0f, 0.0f, 0.0f};
    };
    const unsigned int fineTasks = FineTasks(rows, crew);
    std::vector<Range> ranges(fineTasks);
#if LV_PIXEL_AVX2
    const bool avx2 = UseAvx2Kernels();
#else
    const bool avx2 = false;
#endif
    auto chroma = [&](unsigned int task, unsigned int) {
        const TaskRows span = RowsOfTask(rows, fineTasks, task);
        std::vector<double> rowL(avx2 ? cols : 0);
        std::vector<float> rowC2(avx2 ? cols : 0);
        Range range;  // kept locally: the tasks' slots share cache lines
        for (int y = span.first; y <= span.last; ++y)
        {
            if (m_pToneCurve)
                priMapToneRow(y);
            const FPixelClassFlt32RGB* in = m_pCameraImage->GetPixelRow(y);
            const FPixelClass48SRGB* tone = m_pToneAdjusted->GetPixelRow(y);
            float* out = m_cfChroma + std::size_t(y) * cols;
            // On AVX2 the lightness and chroma of the row's groups of four
            // pixels first, as LabOf gives them (whether they count or not).
#if LV_PIXEL_AVX2
            if (avx2)
                LabChromaRow(in, cols, a, inverseWhite, table, rowL.data(), rowC2.data());
#endif
            for (uint32_t x = 0; x < cols; ++x)
            {
                out[x] = outside;
                const FPixelClassFlt32RGB p = in[x];
                if (!(p.R < top[0] && p.G < top[1] && p.B < top[2]))
                    continue;
                double l = 0.0;
                float c2 = 0.0f;
                if (avx2 && x < cols / 4 * 4)
                {
                    l = rowL[x];
                    c2 = rowC2[x];
                }
                else
                {
                    const double r = p.R, g = p.G, b = p.B;
                    double la = 0.0, lb = 0.0;
                    LabOf(a.m[0][0] * r + a.m[0][1] * g + a.m[0][2] * b,
                          a.m[1][0] * r + a.m[1][1] * g + a.m[1][2] * b,
                          a.m[2][0] * r + a.m[2][1] * g + a.m[2][2] * b, inverseWhite, table, l, la, lb);
                    c2 = static_cast<float>(la * la + lb * lb);
                }
                if (!(l > kMinLightness && c2 < r2))
                    continue;
                out[x] = c2;
                const float v[3] = {float(tone[x].R), float(tone[x].G), float(tone[x].B)};
                for (int c = 0; c < 3; ++c)
                {
                    range.low[c] = std::min(range.low[c], v[c]);
                    range.high[c] = std::max(range.high[c], v[c]);
                }
            }
        }
        ranges[task] = range;
    };
    crew.Pass(fineTasks, chroma);
    m_pToneCurve.reset();
    Range range;
    for (const Range& r : ranges)
        for (int c = 0; c < 3; ++c)
        {
            range.low[c] = std::min(range.low[c], r.low[c]);
            range.high[c] = std::max(range.high[c], r.high[c]);
        }

    // 2. The histogram of the counted pixels' RIMM copies over that range;
    // each thread counts into a histogram of its own, and the counts are
    // summed entry by entry.
    auto bin = [&](unsigned int task, unsigned int slot) {
        const TaskRows span = RowsOfTask(rows, fineTasks, task);
        uint32_t* histogram = m_SlotHistograms.data() + std::size_t(slot) * kHistogramEntries;
        for (int y = span.first; y <= span.last; ++y)
        {
            const FPixelClass48SRGB* tone = m_pToneAdjusted->GetPixelRow(y);
            const float* c2 = m_cfChroma + std::size_t(y) * cols;
            uint16_t* bins = m_pBins + std::size_t(y) * cols;
            // The bins of the whole row (those of pixels that do not count
            // are never read), then the counts.
#if LV_PIXEL_AVX2
            if (avx2)
                BinsOfRowAvx2(tone, cols, range.low, range.high, bins);
            else
#endif
                BinsOfRowScalar(tone, cols, range.low, range.high, bins);
            for (uint32_t x = 0; x < cols; ++x)
                if (c2[x] < r2)
                    ++histogram[bins[x]];
        }
    };
    crew.Pass(fineTasks, bin);
    // Summed and cleared for the next estimate, a share of the entries per
    // task.
    const unsigned int slots = crew.Slots();
    const unsigned int mergeTasks = slots;
    // With the counts, their square roots for the weights.
    std::vector<double> rootCounts(kHistogramEntries);
    auto merge = [&](unsigned int task, unsigned int) {
        const std::size_t first = std::size_t(task) * kHistogramEntries / mergeTasks;
        const std::size_t end = std::size_t(task + 1) * kHistogramEntries / mergeTasks;
        uint32_t* total = m_Histogram.data();
        std::fill(total + first, total + end, 0u);
        for (unsigned int s = 0; s < slots; ++s)
        {
            uint32_t* h = m_SlotHistograms.data() + std::size_t(s) * kHistogramEntries;
            for (std::size_t i = first; i < end; ++i)
                total[i] += h[i];
            std::fill(h + first, h + end, 0u);
        }
        for (std::size_t i = first; i < end; ++i)
            rootCounts[i] = std::sqrt(double(total[i]));
    };
    crew.Pass(mergeTasks, merge);

    // 3. The weighted mean of the counted pixels' camera colours: weights
    // falling with the chroma and with the population of the bin.
    struct Sums
    {
        double s[3] = {0.0, 0.0, 0.0};
        uint64_t count = 0;
    };
    // The bands of the sums are those of a pass over the working image, so
    // that the sums are added in the same order however many threads run.
    const unsigned int bands = BandTasks(rows, cols);
    Sums sums[kThreadedPixBands];
    // The tricube of this radius, w(i) for i = 0 to the radius (w = 0 there);
    // a counted chroma rounds to at most the radius.
    const int radiusSteps = std::max(static_cast<int>(radius), 0);
    std::vector<double> tricube(std::size_t(radiusSteps) + 1);
    for (int i = 0; i <= radiusSteps; ++i)
        tricube[std::size_t(i)] = ChromaWeight(float(i) * float(i), radiusSteps);
    auto weigh = [&](unsigned int band, unsigned int) {
        const TaskRows span = RowsOfTask(rows, bands, band);
        std::vector<float> rowWeights(avx2 ? cols : 0);
        Sums t;  // kept locally: the bands' slots share cache lines
        for (int y = span.first; y <= span.last; ++y)
        {
            const FPixelClassFlt32RGB* in = m_pCameraImage->GetPixelRow(y);
            const float* c2 = m_cfChroma + std::size_t(y) * cols;
            const uint16_t* bins = m_pBins + std::size_t(y) * cols;
            // On AVX2 the weights of the row's groups of four pixels first
            // (whether they count or not).
#if LV_PIXEL_AVX2
            if (avx2)
                WeightsOfRow(c2, bins, cols, tricube.data(), radiusSteps, rootCounts.data(), rowWeights.data());
#endif
            for (uint32_t x = 0; x < cols; ++x)
            {
                if (!(c2[x] < r2))
                    continue;
                float weight = 0.0f;
                if (avx2 && x < cols / 4 * 4)
                    weight = rowWeights[x];
                else
                {
                    const std::size_t step = std::min(static_cast<std::size_t>(std::sqrt(double(c2[x])) + 0.5),
                                                      tricube.size() - 1);
                    weight = static_cast<float>(tricube[step] / rootCounts[bins[x]]);
                }
                t.s[0] += static_cast<float>(in[x].R * weight);
                t.s[1] += static_cast<float>(in[x].G * weight);
                t.s[2] += static_cast<float>(in[x].B * weight);
                ++t.count;
            }
        }
        sums[band] = t;
    };
    crew.Pass(bands, weigh);
    Sums total;
    for (const Sums& t : sums)
    {
        for (int c = 0; c < 3; ++c)
            total.s[c] += t.s[c];
        total.count += t.count;
    }
    if (total.count == 0)
        return;
    const FColorFloat mean{total.s[0] / double(total.count), total.s[1] / double(total.count),
                           total.s[2] / double(total.count)};
    const double largest = std::max({mean.R, mean.G, mean.B});
    if (!(largest > 0.0) || !std::isfinite(largest))
        return;
    m_cfNeutral = mean / largest;
}

FColorFloat EAutoWB_ChromaWt::ConstrainIlluminant() const
{
    const FColorFloat rimm = m_Cam2RIMMPlain * m_cfNeutral;
    double r = rimm.R, g = rimm.G, b = rimm.B;
    if (!m_bConstrain || !(g > AutoWBConstraint::kMinGreen))
        AutoWBConstraint::ClampUnconstrained(r, g, b);
    else
    {
        const Vertex2d q = ConstrainedPoint(AutoWBConstraint::RatioPoint(r, g, b), m_fBv, m_bFlash);
        r = q.x / 10000.0;
        g = 1.0;
        b = q.y / 10000.0;
    }
    return ScaleNeutralToLargest(FColorMatrixUtils::CalculateInverse(m_Cam2RIMMPlain) * FColorFloat{r, g, b});
}

Vertex2d EAutoWB_ChromaWt::ForceInsidePoly(int polygon, Vertex2d p, bool force, bool* wasInside)
{
    Vertex2d vertices[kMaxPolygonVertices];
    const int count = PrimeVertices(vertices, polygon);
    if (count == 0)
    {
        FDebugPrintf("Returning without constraining due to illegal poly number %d\n", polygon);
        return p;
    }
    const FPolygon2 region(vertices, count);
    const bool inside = region.VertexLocation(p) != 'o';
    if (wasInside != nullptr)
        *wasInside = inside;
    return inside && !force ? p : region.MapToSurface(p);
}

Vertex2d EAutoWB_ChromaWt::ConstrainedPoint(Vertex2d p, double bv, bool flash)
{
    // Between two regions: the boundary points of both (forced), the point
    // kept when it lies in the narrower one; otherwise the blend when the
    // point held in the wider one projects onto the way from the first
    // boundary point to the second short of the blend's share.
    const auto blend = [p](int wide, int narrow, double t) {
        const Vertex2d q1 = ForceInsidePoly(wide, p, true);
        bool inside = false;
        const Vertex2d q2 = ForceInsidePoly(narrow, p, true, &inside);
        if (inside)
            return p;
        const Vertex2d q0 = ForceInsidePoly(wide, p, false);
        const double dx = double(q2.x) - q1.x, dy = double(q2.y) - q1.y;
        const double length2 = dx * dx + dy * dy;
        if (length2 == 0.0)
            return p;
        const double s = ((double(q0.x) - q1.x) * dx + (double(q0.y) - q1.y) * dy) / length2;
        return s < t ? AutoWBConstraint::BlendPoints(q1, q2, t) : p;
    };
    if (flash)
        return ForceInsidePoly(4, p, false);
    if (bv <= 4.9)
        return ForceInsidePoly(1, p, false);
    if (bv <= 5.7)
        return blend(1, 2, (bv - 4.9) / (5.7 - 4.9));
    if (bv <= 5.8)
        return ForceInsidePoly(2, p, false);
    if (bv <= 8.3)
        return blend(2, 3, (bv - 5.8) / (8.3 - 5.8));
    return ForceInsidePoly(3, p, false);
}

FColorFloat EAutoWB_ChromaWt::Warm(const FColorFloat& neutral, const FColorMatrix& cam2rimm, double bv)
{
    if (!(bv > 3.2))
        return neutral;
    const float t = bv >= 5.7 ? 1.0f : static_cast<float>((bv - 3.2) / 2.5);
    FColorFloat rimm = cam2rimm * neutral;
    rimm.R *= 1.0f - 0.02f * t;
    rimm.B *= 1.0f + 0.08f * t;
    return FColorMatrixUtils::CalculateInverse(cam2rimm) * rimm;
}

FColorFloat EAutoWB_ChromaWt::CandidateWhite(int i)
{
    const int k = std::clamp(i, 0, kCandidates - 1);
    return FColorFloat{kCandidateXZ[k][0], 100.0, kCandidateXZ[k][1]};
}

void EAutoWB_ChromaWt::XYZToLab(const FColorFloat& xyz, const FColorFloat& white, double* L, double* a, double* b)
{
    double l = 0.0, la = 0.0, lb = 0.0;
    LabOf(xyz.R, xyz.G, xyz.B, InverseWhite(white), LabCubeRootTable(), l, la, lb);
    *L = l;
    *a = la;
    *b = lb;
}

FColorFloat ComputeAutoWB2(const FPixmapTemplate<FPixelClass48SRGB>* image, const FColorInt& saturation,
                           const FPostPolyMatrix& poly, double bv, bool flash, const FColorMatrix& cam2xyz,
                           double isoGain, const FColorFloat& black, bool constrain)
{
    EAutoWB_ChromaWt estimate(image, FColorFloat{double(saturation.R), double(saturation.G), double(saturation.B)},
                              poly, bv, flash, cam2xyz, isoGain, black, constrain);
    estimate.ProcessData();
    return estimate.Neutral();
}

FColorFloat ComputeAutoWB2(const FPixmapTemplate<FPixelClassFlt32RGB>* image, double bv, bool flash,
                           const FColorMatrix& cam2xyz, double isoGain, bool constrain)
{
    EAutoWB_ChromaWt estimate(image, bv, flash, cam2xyz, isoGain, constrain);
    estimate.ProcessData();
    return estimate.Neutral();
}
} // namespace FPixelProc2
