#include "LumaDiffusion.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "NoiseBandParams.h"
#include "PeakClipRow.h"
#include "PixmapChecks.h"

namespace FPixelProc2
{
namespace
{
using MonoImage = FPixmapTemplate<FPixelClassFlt32Mono>;

// Checks the images and the rows of a pass; false when the image is empty.
bool CheckPass(MonoImage* dst, const MonoImage* src, unsigned int first, unsigned int last, const char* function)
{
    if (!CheckRowPass(dst, src, first, last, function))
        return false;
    if (dst->GetBuffer() == src->GetBuffer())
        RefuseInput(function, "the destination is the source.");
    return true;
}

inline float Conductance(float d, float k2)
{
    return 1.0f / (d * d * k2 + 1.0f);
}

// One pass on the rows of a band; `threshold(v, k2, gate)` gives k² at the
// centre value v and a gate of 1 where K(v) is positive, 0 elsewhere. The
// gate multiplies the flow rather than choosing between two results, so
// that the loop runs on vectors: the flow is finite for finite pixels
// (k² is at most FLT_MAX), so a gate of 0 leaves v exactly.
template <class Threshold>
void DiffuseRows(MonoImage* dst, const MonoImage* src, float lambda, unsigned int first, unsigned int last,
                 Threshold threshold)
{
    const int cols = src->GetCols();
    const int rows = src->GetRows();
    for (unsigned int r = first; r <= last; ++r)
    {
        const int y = static_cast<int>(r);
        const float* in = reinterpret_cast<const float*>(src->GetPixelRow(y));
        float* out = reinterpret_cast<float*>(dst->GetPixelRow(y));
        if (y == 0 || y == rows - 1 || cols < 3)
        {
            std::memcpy(out, in, static_cast<std::size_t>(cols) * sizeof(float));
            continue;
        }
        const float* __restrict up = reinterpret_cast<const float*>(src->GetPixelRow(y - 1));
        const float* __restrict down = reinterpret_cast<const float*>(src->GetPixelRow(y + 1));
        const float* __restrict mid = in;
        float* __restrict result = out;
        result[0] = mid[0];
        result[cols - 1] = mid[cols - 1];
        for (int x = 1; x < cols - 1; ++x)
        {
            const float v = mid[x];
            float k2, gate;
            threshold(v, k2, gate);
            const float dN = up[x] - v, dS = down[x] - v, dE = mid[x + 1] - v, dW = mid[x - 1] - v;
            const float flow = dN * Conductance(dN, k2) + dS * Conductance(dS, k2) + dE * Conductance(dE, k2) +
                               dW * Conductance(dW, k2);
            result[x] = v + lambda * flow * gate;
        }
    }
}
} // namespace

void PeakClipRow(const MonoImage* src, int row, float* out, float* columnMax)
{
    const int cols = src->GetCols();
    const float* mid = reinterpret_cast<const float*>(src->GetPixelRow(row));
    std::memcpy(out, mid, static_cast<std::size_t>(cols) * sizeof(float));
    if (row == 0 || row == src->GetRows() - 1 || cols < 3)
        return;
    const float* up = reinterpret_cast<const float*>(src->GetPixelRow(row - 1));
    const float* down = reinterpret_cast<const float*>(src->GetPixelRow(row + 1));
    for (int x = 0; x < cols; ++x)
        columnMax[x] = std::max(up[x], std::max(mid[x], down[x]));
    // Every test and both candidates are computed for every pixel (no
    // short-circuit), so that the loop runs on vectors.
    float* __restrict result = out;
    const float* __restrict maxima = columnMax;
    for (int x = 1; x < cols - 1; ++x)
    {
        const float v = mid[x];
        const float left = maxima[x - 1], right = maxima[x + 1];
        const bool peak = (v > left) & (v > right) & (v == maxima[x]);
        const float neighbours = std::max(std::max(left, right), std::max(up[x], down[x]));
        result[x] = peak ? neighbours : v;
    }
}

namespace
{
struct OSFJob
{
    MonoImage* dst;
    const MonoImage* src;
};

// Peak clipping of the rows of a band. Each row's result is held until the
// next row has been computed, so that an in-place run (one band) compares
// source values only.
void OSFBand(FThreadedPixBand* band)
{
    const auto& job = *static_cast<const OSFJob*>(band->m_pArg1);
    const int cols = job.src->GetCols();
    const std::size_t rowBytes = static_cast<std::size_t>(cols) * sizeof(float);
    std::vector<float> held(2 * static_cast<std::size_t>(cols));
    std::vector<float> columnMax(static_cast<std::size_t>(cols));
    float* pending = held.data();
    float* current = held.data() + cols;
    int pendingRow = -1;

    for (unsigned int r = band->m_uiFirstRow; r <= band->m_uiLastRow; ++r)
    {
        const int y = static_cast<int>(r);
        PeakClipRow(job.src, y, current, columnMax.data());
        if (pendingRow >= 0)
            std::memcpy(job.dst->GetPixelRow(pendingRow), pending, rowBytes);
        std::swap(pending, current);
        pendingRow = y;
    }
    if (pendingRow >= 0)
        std::memcpy(job.dst->GetPixelRow(pendingRow), pending, rowBytes);
}
} // namespace

void AnisotropicDiffusionMonoNM(MonoImage* dst, const MonoImage* src, const FColorFloat32& intensityNoiseModel,
                                float lambda, unsigned int firstRow, unsigned int lastRow)
{
    if (!CheckPass(dst, src, firstRow, lastRow, "AnisotropicDiffusionMonoNM"))
        return;
    const float offset = intensityNoiseModel.R;
    const float slope = intensityNoiseModel.G;
    DiffuseRows(dst, src, lambda, firstRow, lastRow, [=](float v, float& k2, float& gate) {
        const float threshold = v * slope + offset;
        const float k = 1.0f / threshold;
        // A threshold so small that k² overflows still gives a conductance
        // of 1 for a step of 0, never 0·∞.
        const float square = k * k;
        k2 = square < FLT_MAX ? square : FLT_MAX;
        gate = threshold > 0.0f ? 1.0f : 0.0f;
    });
}

void DoADNM(FThreadedPixBand* band)
{
    const NoiseParams& p = BandParams(band, "DoADNM");
    AnisotropicDiffusionMonoNM(static_cast<MonoImage*>(band->m_pArg1), static_cast<const MonoImage*>(band->m_pArg2),
                               p.m_cfIntensityNoiseModel, p.m_fAnisoLambda, band->m_uiFirstRow, band->m_uiLastRow);
}

void AnisotropicDiffusionMono(MonoImage* dst, const MonoImage* src, int k, float lambda, unsigned int firstRow,
                              unsigned int lastRow)
{
    if (!CheckPass(dst, src, firstRow, lastRow, "AnisotropicDiffusionMono"))
        return;
    const float fixedGate = k > 0 ? 1.0f : 0.0f;
    const float fixedK2 = k > 0 ? 1.0f / static_cast<float>(static_cast<int64_t>(k) * k) : 0.0f;
    DiffuseRows(dst, src, lambda, firstRow, lastRow, [=](float, float& k2, float& gate) {
        k2 = fixedK2;
        gate = fixedGate;
    });
}

void DoADMono(FThreadedPixBand* band)
{
    const NoiseParams& p = BandParams(band, "DoADMono");
    AnisotropicDiffusionMono(static_cast<MonoImage*>(band->m_pArg1), static_cast<const MonoImage*>(band->m_pArg2),
                             p.m_iResidualAnisoDiffK2, p.m_fAnisoLambda, band->m_uiFirstRow, band->m_uiLastRow);
}

MonoImage* RunDiffusionPasses(FThreadedPixFunction function, MonoImage* a, MonoImage* b, unsigned int passes,
                              const NoiseBandArgs* args)
{
    if (function == nullptr || a == nullptr || b == nullptr)
        RefuseInput("RunDiffusionPasses", "no pass or no image.");
    if (a->GetCols() != b->GetCols() || a->GetRows() != b->GetRows() || a->GetRows() < 0)
        RefuseInput("RunDiffusionPasses", "the images differ in size.");
    MonoImage* from = a;
    MonoImage* to = b;
    // Each row of a pass is made from the other image alone: fine bands.
    for (unsigned int pass = 0; pass < passes; ++pass)
    {
        DoThreadedPix(function, to, from, static_cast<unsigned int>(a->GetRows()), const_cast<NoiseBandArgs*>(args),
                      kFineBands);
        std::swap(from, to);
    }
    return from;
}

void OSFFilter(MonoImage* dst, const MonoImage* src)
{
    CheckPixmap(dst, "OSFFilter");
    CheckPixmap(src, "OSFFilter");
    if (!SameSize(dst, src))
        RefuseInput("OSFFilter", "the images differ in size.");
    if (IsEmpty(src))
        return;
    // Distinct images run in bands; in place, one band keeps the row delay
    // sound.
    OSFJob job{dst, src};
    const unsigned int bands = dst->GetBuffer() == src->GetBuffer() ? 1 : kThreadedPixBands;
    DoThreadedPix(&OSFBand, &job, nullptr, static_cast<unsigned int>(src->GetRows()), nullptr, bands);
}
} // namespace FPixelProc2
