// One image to be printed (the print dialog's target list holds one record
// per printed copy): the file, where it is drawn in its cell on the screen
// preview and on paper, and which part of the image is shown, in the pixel
// coordinates of the image the preview holds and of the print-resolution
// image.
#pragma once

#include <memory>
#include <string>

#include "PrintGeometry.h"

class PrintImageInfo
{
public:
    PrintImageInfo() = default;

    // A POSIX path, or a "camera://" URL of a picture on an attached camera.
    const std::string& imageFilePath() const { return m_imageFilePath; }
    void setImageFilePath(const std::string& path) { m_imageFilePath = path; }

    FPrintRect destinationRect() const { return m_destinationRect; }
    void setDestinationRect(FPrintRect rect) { m_destinationRect = rect; }
    FPrintRect offScreen_destinationRect() const { return m_offScreenDestinationRect; }
    void setoffScreen_DestinationRect(FPrintRect rect) { m_offScreenDestinationRect = rect; }
    FPrintRect imageSourceRect() const { return m_imageSourceRect; }
    void setImageSourceRect(FPrintRect rect) { m_imageSourceRect = rect; }
    // Computed by setSrcRectOfOffscreenByImageRatio only.
    FPrintRect sourceRectOfOffscreen() const { return m_imageSourceRectOfOffscreen; }
    float sourceRectScaleRatio() const { return m_sourceRectScaleRatio; }
    void setSourceRectScaleRatio(float ratio) { m_sourceRectScaleRatio = ratio; }
    bool isAutoRotate() const { return m_isAutoRotate; }
    void setIsAutoRotate(bool rotate) { m_isAutoRotate = rotate; }
    float scaleRatio() const { return m_scaleRatio; }
    void setScaleRatio(float ratio) { m_scaleRatio = ratio; }

    // A new record with the path, the display scale, the source and both
    // destination rectangles and the rotation; its off-screen source stays
    // empty and its source scale 1.0.
    std::unique_ptr<PrintImageInfo> copy() const;
    // The off-screen source: the source rectangle scaled by
    // ratio / sourceRectScaleRatio (ratio: print-resolution width over the
    // full-size width).
    void setSrcRectOfOffscreenByImageRatio(float ratio);
    // Rescales the source rectangle to an image of `ratio` times the full
    // size, and keeps the ratio.
    void updateSourceRatioByImageRatio(float ratio);

private:
    std::string m_imageFilePath;
    FPrintRect m_destinationRect;
    FPrintRect m_offScreenDestinationRect;
    FPrintRect m_imageSourceRect;
    FPrintRect m_imageSourceRectOfOffscreen;
    float m_sourceRectScaleRatio = 1.0f;
    bool m_isAutoRotate = false;
    float m_scaleRatio = 0.0f;
};
