#include "CalculateAutoAdjustSettings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>

#include "AutoAdjustParts.h"
#include "ColorCompensation.h"
#include "FDebug.h"
#include "FExceptionPixelProc2.h"
#include "PixelArith.h"
#include "RowBands.h"

namespace FPixelProc2
{
namespace
{
// The seven points of the luminance distribution: the share of pixels at or
// below each, the level (cube-root scale of 255) it should reach, and the
// weight of its miss in each slider.
constexpr int kPoints = kAutoPercentiles;
constexpr double fCRITERIA[kPoints] = {0.005, 0.02, 0.1, 0.5, 0.9, 0.98, 0.995};
constexpr double fTARGETS[kPoints] = {60, 75, 95, 150, 205, 235, 255};
constexpr double fCOMPWEIGHTS[kPoints] = {0, 16, 16, 8, 4, 2, 1};
constexpr double fEXPWEIGHTS[kPoints] = {0, 0, 0, 0, 0, 0, 0};
constexpr double fCONTRASTWEIGHTS[kPoints] = {0, -1, -1, 0, 1, 1, 0};
constexpr double fSHADOWWEIGHTS[kPoints] = {6, -1, -1, 0, 1, 1, 0};
constexpr double fHIGHLIGHTWEIGHTS[kPoints] = {0, 1, 1, 0, -1, -1, 6};

constexpr double fEXPOPOSTFACTOR = 1.0;
constexpr double fCONTRASTPOSTFACTOR = 0.005;
constexpr double fSHADOWPOSTFACTOR = 0.004;
constexpr double fHIGHLIGHTPOSTFACTOR = 0.003;

// The exposure gain is r^0.7 with r at most 4^(1/0.7): at most 2 stops.
constexpr double kGainExponent = 0.7;
const double kMaxGainRatio = std::pow(4.0, 1.0 / kGainExponent);

constexpr double cfCentroidColorWeights[3] = {0.96, 1.0, 1.04};
constexpr double fPercentColorCorrected = 0.5;
constexpr double fTargetSpread = 0.09;

// The sub-image: every 4th column and row, without 13 and 18 columns at the
// left and right and 19 and 20 rows at the top and bottom.
constexpr int uiCOLSTOSKIP = 4;
constexpr int uiROWSTOSKIP = 4;
constexpr int uiSCOLCROP = 13;
constexpr int uiECOLCROP = 18;
constexpr int uiSROWCROP = 19;
constexpr int uiEROWCROP = 20;

constexpr double fRWeight = 0.3;
constexpr double fGWeight = 0.5;
constexpr double fBWeight = 0.2;

// The largest Q12 value below 15 (the cube-root table reads the indices up
// to it as positive values): its bin is the last luminance bin.
constexpr int kTopCubeRootInput = 61439;
constexpr unsigned int kTableEntries = 0x10000;

// x limited to −1.5 .. 1.5 and rounded to a multiple of 0.1; NaN gives 0.
double R10(double x)
{
    if (std::isnan(x))
        return 0.0;
    if (x < -1.5)
        return -1.5;
    if (x > 1.5)
        return 1.5;
    return std::floor(10.0 * x + 0.5) / 10.0;
}

void CheckTable(const FLUTTemplate<short>& table, const char* name)
{
    if (table.m_pData == nullptr || table.GetSize() != kTableEntries)
        throw FExceptionPixelProc2(
            FString("CalculateAutoAdjustSettings: the %s table does not have 65536 entries.", name));
}

template <class T>
std::unique_ptr<T[]> Allocate(std::size_t count)
{
    std::unique_ptr<T[]> p(new (std::nothrow) T[count]());
    CheckMem(p.get());
    return p;
}

template <class T>
std::unique_ptr<T[]> AllocateForOverwrite(std::size_t count)
{
    std::unique_ptr<T[]> p(new (std::nothrow) T[count]);
    CheckMem(p.get());
    return p;
}

// floor(x) for x within the int range.
int FloorToInt(double x)
{
    const int t = static_cast<int>(x);
    return t > x ? t - 1 : t;
}

// The neutral proposal.
void Neutral(double& fExposure, double& fContrast, double& fShadow, double& fHighlight, double& fSaturation,
             FColorFloat& cfColor)
{
    fExposure = fContrast = fShadow = fHighlight = fSaturation = 0.0;
    cfColor = FColorFloat{1.0, 1.0, 1.0};
}
} // namespace

void CheckMem(const void* pointer)
{
    if (pointer == nullptr)
        throw FExceptionPixelProc2("CalculateAutoAdjustSettings: error mallocing memory");
}

std::unique_ptr<double[]> ArrayLookup(const FLUTTemplate<short>& table, const double* values, std::size_t count)
{
    std::unique_ptr<double[]> out = Allocate<double>(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto index = static_cast<int>(Arith::TruncClamp(std::round(values[i]), INT32_MIN, INT32_MAX));
        out[i] = table[index];
    }
    return out;
}

void AutoAdjustPercentiles(const double* cdf, std::size_t bins, std::size_t (&idx)[kAutoPercentiles])
{
    std::size_t k = 0;
    for (int j = 0; j < kPoints; ++j)
    {
        while (k + 1 < bins && cdf[k] < fCRITERIA[j])
            ++k;
        idx[j] = k;
    }
}

void AutoAdjustSliders(const double* cdf, std::size_t bins, const FLUTTemplate<short>& cubeRootLUT,
                       const FLUTTemplate<short>& cubeExpLUT, double fFillLight, double& fExposure,
                       double& fContrast, double& fShadow, double& fHighlight)
{
    // 1. The histogram positions of the criteria.
    std::size_t idx[kPoints];
    AutoAdjustPercentiles(cdf, bins, idx);
    double positions[kPoints];
    double targets[kPoints];
    for (int k = 0; k < kPoints; ++k)
    {
        positions[k] = 16.0 * static_cast<double>(idx[k]);
        targets[k] = 16.0 * fTARGETS[k];
    }

    // 2. Targets and positions in linear Q12.
    const std::unique_ptr<double[]> T = ArrayLookup(cubeExpLUT, targets, kPoints);
    const std::unique_ptr<double[]> I = ArrayLookup(cubeExpLUT, positions, kPoints);

    // 3. The exposure gain that brings the weighted positions to the
    // weighted targets. A dark image can weigh 0 or less (the toe of the
    // cube-exp table is negative): it gets the largest gain.
    double num = 0.0;
    double den = 0.0;
    for (int k = kPoints - 1; k >= 0; --k)
    {
        num += fCOMPWEIGHTS[k] * T[k];
        den += fCOMPWEIGHTS[k] * I[k];
    }
    double r = kMaxGainRatio;
    if (den > 0.0 && std::isfinite(den))
    {
        r = num / den;
        if (!(r >= 0.0 && r <= kMaxGainRatio))
            r = kMaxGainRatio;
    }
    const double e = std::pow(r, kGainExponent);

    // 4. What each point misses after that gain.
    double brightened[kPoints];
    for (int k = 0; k < kPoints; ++k)
        brightened[k] = I[k] * e;
    const std::unique_ptr<double[]> reached = ArrayLookup(cubeRootLUT, brightened, kPoints);
    double d[kPoints];
    for (int k = 0; k < kPoints; ++k)
        d[k] = fTARGETS[k] - reached[k] / 16.0;

    // 5 .. 9. The sliders.
    const double f = R10(std::isfinite(fFillLight) ? fFillLight : 0.0);
    double exposure = 0.0;
    double contrast = 0.0;
    double shadow = 0.0;
    double highlight = 0.0;
    for (int k = 0; k < kPoints; ++k)
    {
        exposure += fEXPWEIGHTS[k] * d[k];
        contrast += fCONTRASTWEIGHTS[k] * d[k] * fCONTRASTPOSTFACTOR;
        shadow += fSHADOWWEIGHTS[k] * d[k] * fSHADOWPOSTFACTOR;
        highlight += fHIGHLIGHTWEIGHTS[k] * d[k] * fHIGHLIGHTPOSTFACTOR;
    }
    fExposure = R10(std::log2(e) + fEXPOPOSTFACTOR * exposure);
    fContrast = R10(contrast + 0.5 * f);
    fShadow = R10(shadow);
    // Fill light lifts the highlights less the more they need pulling down.
    double share = 0.6;
    if (highlight < -1.9)
        share = 0.9;
    else if (highlight < -1.5)
        share = 0.8;
    else if (highlight < -1.0)
        share = 0.7;
    fHighlight = R10(highlight + share * f);
}

bool AutoAdjustColor(unsigned int* pHistogram, const FColorInt& ciMax, FColorFloat& cfGains, double& fSaturation,
                     double fCentroidScale)
{
    constexpr unsigned int n = kAutoColorBins;
    const auto at = [pHistogram](unsigned int b, unsigned int g, unsigned int r) -> unsigned int& {
        return pHistogram[(b * n + g) * n + r];
    };

    // 1. Smoothing: each bin below the last along every channel adds its
    // next neighbour, one channel after the other (r, g, b).
    for (unsigned int b = 0; b + 1 < n; ++b)
        for (unsigned int g = 0; g + 1 < n; ++g)
            for (unsigned int r = 0; r + 1 < n; ++r)
                at(b, g, r) += at(b, g, r + 1);
    for (unsigned int b = 0; b + 1 < n; ++b)
        for (unsigned int g = 0; g + 1 < n; ++g)
            for (unsigned int r = 0; r + 1 < n; ++r)
                at(b, g, r) += at(b, g + 1, r);
    for (unsigned int b = 0; b + 1 < n; ++b)
        for (unsigned int g = 0; g + 1 < n; ++g)
            for (unsigned int r = 0; r + 1 < n; ++r)
                at(b, g, r) += at(b + 1, g, r);

    // 2. Moments weighted by count^(1/8) − 1, so that sparse bins count
    // little and crowded ones not overwhelmingly.
    double W = 0.0;
    double S[3] = {0.0, 0.0, 0.0};
    double rhoW[3] = {0.0, 0.0, 0.0};
    double rho2W[3] = {0.0, 0.0, 0.0};
    for (unsigned int b = 0; b < n; ++b)
        for (unsigned int g = 0; g < n; ++g)
            for (unsigned int r = 0; r < n; ++r)
            {
                const unsigned int count = at(b, g, r);
                if (count == 0)
                    continue;
                const double w = std::pow(static_cast<double>(count), 0.125) - 1.0;
                const double pos[3] = {r + 1.0, g + 1.0, b + 1.0};
                const double sigma = pos[0] + pos[1] + pos[2] + 1.0;
                W += w;
                for (int c = 0; c < 3; ++c)
                {
                    const double rho = pos[c] / sigma;
                    S[c] += pos[c] * w;
                    rhoW[c] += rho * w;
                    rho2W[c] += rho * rho * w;
                }
            }
    if (!(W > 0.0))
    {
        cfGains = FColorFloat{1.0, 1.0, 1.0};
        fSaturation = 0.0;
        return false;
    }

    // 3, 4. The weighted centroid in value units, and the gains that remove
    // half of its cast, quantised to filter values.
    const int maxima[3] = {ciMax.R, ciMax.G, ciMax.B};
    double X[3];
    for (int c = 0; c < 3; ++c)
        X[c] = (maxima[c] * S[c] / W * fCentroidScale + 100.0) * cfCentroidColorWeights[c];
    const double m = std::min({X[0], X[1], X[2]});
    FColorFloat gains{std::pow(X[0] / m, -fPercentColorCorrected), std::pow(X[1] / m, -fPercentColorCorrected),
                      std::pow(X[2] / m, -fPercentColorCorrected)};
    cfGains = CMYFilterToRGBGains(RGBGainsToCMYFilter(gains));

    // 5. Saturation from the spread of the chromaticities: a spread of
    // fTargetSpread is normal.
    double v = 0.0;
    for (int c = 0; c < 3; ++c)
    {
        const double mean = rhoW[c] / W;
        v += rho2W[c] / W - mean * mean;
    }
    const double sd = std::sqrt(std::max(v, 0.0));
    const double saturation = sd > 0.0 ? (1.0 - 2.0 * std::exp(-fTargetSpread / sd)) * 0.7 : 0.7;
    fSaturation = std::floor(10.0 * std::clamp(saturation, -1.0, 1.0) + 0.5) / 10.0;
    return true;
}

bool AutoAdjustSubImage(const FPixelClass48SRGB* pSub, int cols, int rows, const FColorInt& ciMax,
                        const FLUTTemplate<short>& cubeRootLUT, const FLUTTemplate<short>& cubeExpLUT,
                        double fFillLight, double fCentroidScale, double& fExposure, double& fContrast,
                        double& fShadow, double& fHighlight, double& fSaturation, FColorFloat& cfColor,
                        bool* pColorWeighed)
{
    if (pColorWeighed != nullptr)
        *pColorWeighed = false;
    CheckTable(cubeRootLUT, "cube-root");
    CheckTable(cubeExpLUT, "cube-exp");
    const int w = std::max(cols, 0);
    const int h = std::max(rows, 0);
    const FColorInt maxima{std::max(ciMax.R, 1), std::max(ciMax.G, 1), std::max(ciMax.B, 1)};
    const FPixelClass48SRGB* sub = pSub;

    // 2, 3. The histograms and the colour bin scales.
    const auto bins = static_cast<std::size_t>(std::max(cubeRootLUT[kTopCubeRootInput] / 16 + 1, 1));
    const std::unique_ptr<unsigned int[]> luma = Allocate<unsigned int>(bins);
    const std::unique_ptr<unsigned int[]> colour = Allocate<unsigned int>(kAutoColorHistogram);
    const int scale[3] = {536870911 / maxima.R, 536870911 / maxima.G, 536870911 / maxima.B};

    // 4. Statistics of the sub-image without a 10 % border.
    const int rowBorder = static_cast<int>(0.1 * h);
    const int colBorder = static_cast<int>(0.1 * w);
    const auto colourBin = [](int s, int v) { return v >= 0 ? static_cast<unsigned int>((s * v) >> 24) : 0u; };
    std::size_t counted = 0;
    for (int i = rowBorder; i < h - rowBorder; ++i)
    {
        const FPixelClass48SRGB* row = sub + static_cast<std::size_t>(i) * static_cast<std::size_t>(w);
        for (int j = colBorder; j < w - colBorder; ++j)
        {
            const FPixelClass48SRGB& p = row[j];
            const int y = FloorToInt(fRWeight * p.R + fGWeight * p.G + fBWeight * p.B);
            const int bin = cubeRootLUT[y] / 16;
            if (bin < 0 || static_cast<std::size_t>(bin) >= bins)
                AssertError(__FILE__, __LINE__, "uiLumaIdx>=0 && uiLumaIdx<uiNLUMABINS", 0, 0);
            ++luma[static_cast<std::size_t>(bin)];
            ++colour[(colourBin(scale[2], p.B) * kAutoColorBins + colourBin(scale[1], p.G)) * kAutoColorBins +
                     colourBin(scale[0], p.R)];
            ++counted;
        }
    }
    if (counted == 0)
    {
        Neutral(fExposure, fContrast, fShadow, fHighlight, fSaturation, cfColor);
        return false;
    }

    // 5. The cumulative distribution, ending at 1.
    const std::unique_ptr<double[]> cdf = Allocate<double>(bins);
    double total = 0.0;
    for (std::size_t k = 0; k < bins; ++k)
    {
        total += luma[k];
        cdf[k] = total;
    }
    for (std::size_t k = 0; k < bins; ++k)
        cdf[k] /= total;

    // 6. The sliders and the colour.
    AutoAdjustSliders(cdf.get(), bins, cubeRootLUT, cubeExpLUT, fFillLight, fExposure,
                      fContrast, fShadow, fHighlight);
    const bool weighed = AutoAdjustColor(colour.get(), maxima, cfColor, fSaturation, fCentroidScale);
    if (pColorWeighed != nullptr)
        *pColorWeighed = weighed;
    return true;
}

void CalculateAutoAdjustSettings(const FPixmapTemplate<FPixelClass48SRGB>* pImage,
                                 const FLUTTemplate<short>& cubeRootLUT, const FLUTTemplate<short>& cubeExpLUT,
                                 double fFillLight, double& fExposure, double& fContrast, double& fShadow,
                                 double& fHighlight, double& fSaturation, FColorFloat& cfColor)
{
    if (pImage == nullptr)
        AssertError(__FILE__, __LINE__, "pImage != NULL", 0, 0);
    CheckTable(cubeRootLUT, "cube-root");
    CheckTable(cubeExpLUT, "cube-exp");
    const int cols = pImage->GetCols();
    const int rows = pImage->GetRows();
    if (cols < kAutoAdjustMinCols || rows < kAutoAdjustMinRows)
    {
        Neutral(fExposure, fContrast, fShadow, fHighlight, fSaturation, cfColor);
        return;
    }

    // 1. The sub-image and its channel maxima, on fine bands of its rows
    // (each sub-image row is made on its own). Its last row and column stay
    // 0 when the sampling does not reach them.
    const int w = (cols - 31) / uiCOLSTOSKIP + 1;
    const int h = (rows - 39) / uiROWSTOSKIP + 1;
    const std::unique_ptr<FPixelClass48SRGB[]> sub =
        AllocateForOverwrite<FPixelClass48SRGB>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::array<FColorInt, kFineBands> bandMaxima;
    bandMaxima.fill(FColorInt{1, 1, 1});
    auto subRows = [&](unsigned int band, int first, int last) {
        FColorInt m = bandMaxima[band];
        for (int i = first; i <= last; ++i)
        {
            FPixelClass48SRGB* out = sub.get() + static_cast<std::size_t>(i) * static_cast<std::size_t>(w);
            const int r = uiSROWCROP + uiROWSTOSKIP * i;
            int j = 0;
            if (r < rows - uiEROWCROP)
            {
                const FPixelClass48SRGB* row = pImage->GetPixelRow(r);
                for (int c = uiSCOLCROP; c < cols - uiECOLCROP; c += uiCOLSTOSKIP, ++j)
                {
                    const FPixelClass48SRGB* p = row + c;
                    const FPixelClass48SRGB s{static_cast<int16_t>((p[0].R + p[1].R + p[2].R + p[3].R) / 4),
                                              static_cast<int16_t>((p[0].G + p[1].G + p[2].G + p[3].G) / 4),
                                              static_cast<int16_t>((p[0].B + p[1].B + p[2].B + p[3].B) / 4)};
                    out[j] = s;
                    m.R = std::max<int>(m.R, s.R);
                    m.G = std::max<int>(m.G, s.G);
                    m.B = std::max<int>(m.B, s.B);
                }
            }
            std::fill(out + j, out + w, FPixelClass48SRGB{0, 0, 0});
        }
        bandMaxima[band] = m;
    };
    RunRowBands(h, static_cast<std::size_t>(uiROWSTOSKIP) * static_cast<std::size_t>(w), subRows, kFineBands);
    FColorInt maxima{1, 1, 1};
    for (const FColorInt& m : bandMaxima)
        maxima = FColorInt{std::max(maxima.R, m.R), std::max(maxima.G, m.G), std::max(maxima.B, m.B)};

    // 2 .. 6.
    AutoAdjustSubImage(sub.get(), w, h, maxima, cubeRootLUT, cubeExpLUT, fFillLight, kAutoCentroidScale, fExposure,
                       fContrast, fShadow, fHighlight, fSaturation, cfColor);
}

} // namespace FPixelProc2
