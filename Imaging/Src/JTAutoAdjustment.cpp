/*
 * Works out automatic slider values and colour gains for a picture from a sparse grid of its
 * pixels. calcAutoAdjustSettingsForJT lets getSubImage average and scale the samples, passes them
 * with their channel maxima to FPixelProc2, and stores half of each slider value and the whole
 * gains. When there is no grid, or the analysis fails or weighs nothing, it stores neutral values
 * instead. The remaining methods are entry points to single parts of the calculation and small
 * helpers.
 */
#include "JTAutoAdjustment.h"

#include <algorithm>
#include <cmath>

#include "AutoAdjustParts.h"
#include "FIPSettings.h"
#include "GlobalLUTs.h"

namespace
{
// The sampling of the sub-image.
constexpr int kFirstColumn = 13;
// A sample also reads the three pixels to its right, so this margin must stay at 3 or more: the
// last x is at most W − 19 and its reads end at W − 16.
constexpr int kColumnsLeft = 18;  // sample columns x while x < W − 18
constexpr int kFirstRow = 19;
constexpr int kRowsLeft = 20;  // sample rows y while y < H − 20
constexpr int kStep = 4;
// The colour centroid in units of the channel maxima: its mean bin / 3.
constexpr double kCentroidScale = 1.0 / 3.0;
// The chain takes half of each automatic value.
constexpr double kChainShare = 0.5;

// Counts the positions first, first + 4 and so on below size − left. Width 100 gives (82 − 13 − 1)
// / 4 + 1 = 18 columns, from 13 to 81; width 31 gives 0, as its bound of 13 is already the first
// column.
int Samples(int size, int first, int left)
{
    return size - left > first ? (size - left - first - 1) / kStep + 1 : 0;
}

// Overwrites whatever an earlier picture left in these six fields; others, such as the sharpness,
// keep their values.
void Neutral(FIPSettings& settings)
{
    settings.m_fExposure = 0.0;
    settings.m_fContrast = 0.0;
    settings.m_fBlackness = 0.0;
    settings.m_fHighlight = 0.0;
    settings.m_fSaturation = 0.0;
    settings.m_cfColorAdjust = FColorFloat{1.0, 1.0, 1.0};
}
} // namespace

// The pixmap works on the storage of `pixels`, so the vector must not be resized once this is
// made.
JTAutoAdjustment::SubImage::SubImage(int cols, int rows)
    : pixels(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows)),
      pixmap(pixels.data(), cols, rows, 0)
{
}

std::unique_ptr<JTAutoAdjustment::SubImage> JTAutoAdjustment::getSubImage(const Source& source, FColorInt& maxRGB)
{
    // Set before the early returns, so the caller has maxima of at least 1 even when the result is
    // null.
    maxRGB = FColorInt{1, 1, 1};
    if (source.pixels == nullptr)
        return nullptr;
    const int cols = Samples(source.width, kFirstColumn, kColumnsLeft);
    const int rows = Samples(source.height, kFirstRow, kRowsLeft);
    if (cols <= 0 || rows <= 0)
        return nullptr;
    // Byte offsets of red, green and blue in a pixel.
    const bool words = source.format == FFilterContext::Format::kBGRA8;
    // The format that is not BGRA is read with alpha first, which puts red, green and blue at
    // bytes 1, 2 and 3.
    const int r = words ? 2 : 1;
    const int g = words ? 1 : 2;
    const int b = words ? 0 : 3;
    auto sub = std::make_unique<SubImage>(cols, rows);
    // Rows are taken as packed, with no padding after the last pixel.
    const std::size_t rowBytes = static_cast<std::size_t>(source.width) * 4;
    int maxR = 1, maxG = 1, maxB = 1;
    for (int j = 0; j < rows; ++j)
    {
        const std::uint8_t* row = source.pixels + static_cast<std::size_t>(kFirstRow + kStep * j) * rowBytes;
        FPixelClass48SRGB* out = sub->pixmap.GetPixelRow(j);
        for (int i = 0; i < cols; ++i)
        {
            const std::uint8_t* p = row + static_cast<std::size_t>(kFirstColumn + kStep * i) * 4;
            // The mean of four neighbours times 6, divided last so that less is lost to
            // truncation. Four values of 255 give 6 × 1020 / 4 = 1530, the largest result, which
            // fits the 16-bit channel.
            const int sr = (6 * (p[r] + p[r + 4] + p[r + 8] + p[r + 12])) / 4;
            const int sg = (6 * (p[g] + p[g + 4] + p[g + 8] + p[g + 12])) / 4;
            const int sb = (6 * (p[b] + p[b + 4] + p[b + 8] + p[b + 12])) / 4;
            out[i] = FPixelClass48SRGB{static_cast<std::int16_t>(sr), static_cast<std::int16_t>(sg),
                                       static_cast<std::int16_t>(sb)};
            maxR = std::max(maxR, sr);
            maxG = std::max(maxG, sg);
            maxB = std::max(maxB, sb);
        }
    }
    maxRGB = FColorInt{maxR, maxG, maxB};
    return sub;
}

void JTAutoAdjustment::calcAutoAdjustSettingsForJT(const Source& source, FIPSettings& settings)
{
    FColorInt maxRGB;
    const std::unique_ptr<SubImage> sub = getSubImage(source, maxRGB);
    if (!sub)
    {
        Neutral(settings);
        return;
    }
    const FPixelProc2::FLUTTemplate<short>* rootLUT = FPixelProc2::GetCubeRootLUT();
    const FPixelProc2::FLUTTemplate<short>* expLUT = FPixelProc2::GetCubeExpLUT();
    double exposure = 0.0, contrast = 0.0, shadow = 0.0, highlight = 0.0, saturation = 0.0;
    FColorFloat gains{1.0, 1.0, 1.0};
    bool weighed = false;
    // The call has to stand left of the || because it sets `weighed`, which is tested after it.
    if (!FPixelProc2::AutoAdjustSubImage(sub->pixels.data(), sub->pixmap.GetCols(), sub->pixmap.GetRows(), maxRGB,
                                         *rootLUT, *expLUT, 0.0, kCentroidScale, exposure, contrast, shadow,
                                         highlight, saturation, gains, &weighed) ||
        !weighed)
    {
        Neutral(settings);
        return;
    }
    // An automatic contrast of 20 is stored as 10. The gains are factors with 1 as neutral, so
    // they are not halved with the sliders.
    settings.m_fExposure = kChainShare * exposure;
    settings.m_fContrast = kChainShare * contrast;
    settings.m_fBlackness = kChainShare * shadow;
    settings.m_fHighlight = kChainShare * highlight;
    settings.m_fSaturation = kChainShare * saturation;
    settings.m_cfColorAdjust = gains;
}

void JTAutoAdjustment::autoAdjustSliders(const double* cdf, std::size_t bins,
                                         const FPixelProc2::FLUTTemplate<short>& rootLUT,
                                         const FPixelProc2::FLUTTemplate<short>& expLUT, double retinex,
                                         double& exposure, double& contrast, double& shadow, double& highlight)
{
    FPixelProc2::AutoAdjustSliders(cdf, bins, rootLUT, expLUT, retinex, exposure, contrast, shadow, highlight);
}

bool JTAutoAdjustment::autoAdjustColor(unsigned int* histogram, const FColorInt& maxRGB, FColorFloat& rgbGain,
                                       double& saturation)
{
    return FPixelProc2::AutoAdjustColor(histogram, maxRGB, rgbGain, saturation, kCentroidScale);
}

std::unique_ptr<double[]> JTAutoAdjustment::arrayLookup(const FPixelProc2::FLUTTemplate<short>& table,
                                                        const double* values, std::size_t count)
{
    return FPixelProc2::ArrayLookup(table, values, count);
}

// The weights add up to 1, so a gray keeps its value: (0.4, 0.4, 0.4) gives 0.4.
double JTAutoAdjustment::computeLuminance(const FColorFloat& color)
{
    return 0.3 * color.R + 0.5 * color.G + 0.2 * color.B;
}

// NaN is replaced first, since std::clamp would let it through; the 0 put in its place is still
// clamped. The result is rounded to tenths with halves going up: 1.25 gives 1.3 and −1.25 gives
// −1.2. `min` must not exceed `max`.
double JTAutoAdjustment::clampSliderValue(double value, double min, double max)
{
    if (std::isnan(value))
        value = 0.0;
    value = std::clamp(value, min, max);
    return std::floor(value * 10.0 + 0.5) / 10.0;
}
