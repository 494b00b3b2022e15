// Automatic adjustment values of JPEG and TIFF images, computed from an
// 8-bit rendering of the unadjusted image: exposure, contrast, shadow,
// highlight, saturation and the colour-adjust gains, halved for the JPEG/TIFF
// adjustment chain (JTFilterChain). The statistics are those of the raw
// engine's automatic adjustment (CalculateAutoAdjustSettings.h) taken on a
// sub-image of one pixel in sixteen; the colour centroid is scaled by 1/3.
//
// Keeps no state: the review window, batch saving and printing call it from
// any thread. The process-wide cube tables are fetched under their lock,
// whose time-out (FExceptionPixelProc2) passes to the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ColorTypes.h"
#include "FFilterContext.h"
#include "FLUTTemplate.h"
#include "FPixmap.h"

class FIPSettings;

class JTAutoAdjustment
{
public:
    // The sub-image: one pixel for every fourth column from 13 and every
    // fourth row from 19 (top row first), each channel 6 × the sum of four
    // neighbours in the row / 4 (0 .. 1530).
    struct SubImage
    {
        std::vector<FPixelClass48SRGB> pixels;
        FPixmapTemplate<FPixelClass48SRGB> pixmap;

        SubImage(int cols, int rows);
    };

    // An 8-bit rendering: `width` × `height` pixels of 4 bytes, rows of
    // width × 4 bytes from the top, as ARGB8 (alpha, red, green, blue) or
    // BGRA8 (words 0xAARRGGBB) lays them out.
    struct Source
    {
        const std::uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        FFilterContext::Format format = FFilterContext::Format::kARGB8;
    };

    // Fills the exposure, contrast, shadow (m_fBlackness), highlight,
    // saturation and colour adjust of `settings`; sharpness, fill light and
    // colour space stay. Neutral values (0 and gains (1, 1, 1)) for an image
    // under 32 × 40 pixels, or one whose colours weigh nothing.
    static void calcAutoAdjustSettingsForJT(const Source& source, FIPSettings& settings);

    // The sub-image and its channel maxima (each at least 1); null when the
    // image is too small for one sample.
    static std::unique_ptr<SubImage> getSubImage(const Source& source, FColorInt& maxRGB);

    // Exposure, contrast, shadow and highlight from the normalised cumulative
    // luminance histogram `cdf` of `bins` entries, the cube-root and cube
    // tables and the fill light.
    static void autoAdjustSliders(const double* cdf, std::size_t bins, const FPixelProc2::FLUTTemplate<short>& rootLUT,
                                  const FPixelProc2::FLUTTemplate<short>& expLUT, double retinex, double& exposure,
                                  double& contrast, double& shadow, double& highlight);

    // The gains and the saturation from the 32 × 32 × 32 colour histogram
    // (smoothed in place) and the channel maxima; false, with gains
    // (1, 1, 1) and saturation 0, when no cell weighs anything.
    static bool autoAdjustColor(unsigned int* histogram, const FColorInt& maxRGB, FColorFloat& rgbGain,
                                double& saturation);

    // For each value v the table's entry at (v rounded half away from zero)
    // AND 65535.
    static std::unique_ptr<double[]> arrayLookup(const FPixelProc2::FLUTTemplate<short>& table,
                                                 const double* values, std::size_t count);

    // 0.3 r + 0.5 g + 0.2 b.
    static double computeLuminance(const FColorFloat& color);

    // `value` held within min .. max and rounded to one decimal
    // (floor(v × 10 + 0.5) / 10); not a number counts as 0.
    static double clampSliderValue(double value, double min, double max);
};
