// ReviewImageView's automatic values of JPEG and TIFF images: the
// arithmetic is JTAutoAdjustment's, over the view's unadjusted copy. The
// copy is read within the size it was made at, which is the extent of the
// image it was rendered from.
#include "FIPSettings.h"
#include "ReviewImageView.h"

namespace
{
// Only the pointer is handed on, so the view's buffer must outlive the use of the Source. Without
// a copy the size becomes 0 by 0 whatever the members still hold, so an extent never goes along
// with a null pointer.
JTAutoAdjustment::Source UnadjustedCopy(const std::uint32_t* words, int width, int height)
{
    return JTAutoAdjustment::Source{reinterpret_cast<const std::uint8_t*>(words), words != nullptr ? width : 0,
                                    words != nullptr ? height : 0, FFilterContext::Format::kBGRA8};
}
} // namespace

void ReviewImageView::calcAutoAdjustSettingsForJT(FIPSettings* settings) const
{
    // The settings go on by reference, so null has to end here and nothing is computed.
    if (settings == nullptr)
        return;
    JTAutoAdjustment::calcAutoAdjustSettingsForJT(
        UnadjustedCopy(_jtImgNonFilteredBuf.get(), m_iNonFilteredWidth, m_iNonFilteredHeight), *settings);
}

// The caller owns the returned sub-image. maxRGB is passed through by reference, so whatever the
// arithmetic writes there reaches the caller.
std::unique_ptr<JTAutoAdjustment::SubImage> ReviewImageView::getSubImage(FColorInt& maxRGB) const
{
    return JTAutoAdjustment::getSubImage(
        UnadjustedCopy(_jtImgNonFilteredBuf.get(), m_iNonFilteredWidth, m_iNonFilteredHeight), maxRGB);
}

// This needs nothing of the view: curve, tables and the four slider values are handed on as they
// come, the sliders by reference.
void ReviewImageView::autoAdjustSliders(const double* cdf, std::size_t bins,
                                        const FPixelProc2::FLUTTemplate<short>& rootLUT,
                                        const FPixelProc2::FLUTTemplate<short>& expLUT, double retinex,
                                        double& exposure, double& contrast, double& shadow, double& highlight)
{
    JTAutoAdjustment::autoAdjustSliders(cdf, bins, rootLUT, expLUT, retinex, exposure, contrast, shadow, highlight);
}

// The histogram travels without a length, so the caller must supply as many entries as
// JTAutoAdjustment reads.
bool ReviewImageView::autoAdjustColor(unsigned int* histogram, const FColorInt& maxRGB, FColorFloat& rgbGain,
                                      double& saturation)
{
    return JTAutoAdjustment::autoAdjustColor(histogram, maxRGB, rgbGain, saturation);
}

// Here the number of values does travel along, and the caller owns the returned array.
std::unique_ptr<double[]> ReviewImageView::arrayLookup(const FPixelProc2::FLUTTemplate<short>& table,
                                                       const double* values, std::size_t count)
{
    return JTAutoAdjustment::arrayLookup(table, values, count);
}

double ReviewImageView::computeLuminance(const FColorFloat& color)
{
    return JTAutoAdjustment::computeLuminance(color);
}

double ReviewImageView::clampSliderValue(double value, double min, double max)
{
    return JTAutoAdjustment::clampSliderValue(value, min, max);
}
