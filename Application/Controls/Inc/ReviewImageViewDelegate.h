// What the review window's image view asks of its window: the window's
// controller implements it and hands itself to the view.
#pragma once

#include "FGeometryF.h"

class ReviewImageViewDelegate
{
public:
    virtual ~ReviewImageViewDelegate() = default;

    // Gray-point picking is switched on in the window.
    virtual bool isGrayPointMode() = 0;
    // A gray-point click picked `point` of the image (pixels, row from the
    // top; full-size pixels for a raw file).
    virtual void updateGrayPoint(FPointF point) = 0;
    // The shown image is at least 100 pixels wide and high.
    virtual bool isSafeSizeForAuto() = 0;
    virtual bool isMarked() = 0;
    virtual bool isLocked() = 0;
    virtual bool isK7RFile() = 0;
    // Develops or filters the shown image again (after a resize).
    virtual void updateCurrentImage() = 0;
    // Asks for the full-resolution loupe image of `rect` (full-size pixels
    // from the top-left corner) for the mouse at `forPoint` (window
    // coordinates, y up); true when a request was made. The window delivers
    // it later through the view's setK7RLoupeImageRect, setTrackingPoint,
    // setNonWarningK7RLoupeImage and setK7RLoupeImage.
    virtual bool makeK7RLoupeImageRep(FRectF rect, FPointF forPoint) = 0;
};
