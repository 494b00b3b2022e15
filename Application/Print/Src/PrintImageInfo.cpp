#include "PrintImageInfo.h"

std::unique_ptr<PrintImageInfo> PrintImageInfo::copy() const
{
    auto record = std::make_unique<PrintImageInfo>();
    record->m_imageFilePath = m_imageFilePath;
    record->m_scaleRatio = m_scaleRatio;
    record->m_imageSourceRect = m_imageSourceRect;
    record->m_destinationRect = m_destinationRect;
    record->m_offScreenDestinationRect = m_offScreenDestinationRect;
    record->m_isAutoRotate = m_isAutoRotate;
    return record;
}

void PrintImageInfo::setSrcRectOfOffscreenByImageRatio(float ratio)
{
    // A record whose scale was never set to anything but 0 cannot be
    // divided by: its off-screen source is then taken at the given ratio.
    const float k = m_sourceRectScaleRatio != 0.0f ? ratio / m_sourceRectScaleRatio : ratio;
    const FPrintRect& s = m_imageSourceRect;
    m_imageSourceRectOfOffscreen = FPrintRect{s.x * k, s.y * k, s.width * k, s.height * k};
}

void PrintImageInfo::updateSourceRatioByImageRatio(float ratio)
{
    m_sourceRectScaleRatio = ratio;
    FPrintRect& s = m_imageSourceRect;
    s = FPrintRect{s.x * ratio, s.y * ratio, s.width * ratio, s.height * ratio};
}
