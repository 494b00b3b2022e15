// The review window's JPEG/TIFF adjustment: the chain values from the
// working settings, the chain's output and its display in the image view.
#include "ReviewWindowController.h"

#include "FIPSettings.h"

void ReviewWindowController::makeFilterValuesFromAdjustSettings()
{
    if (_adjSettings)
        _filterChain.makeFilterValuesFromAdjustSettings(*_adjSettings);
}

std::shared_ptr<const FFilterImage> ReviewWindowController::filteredImage(std::shared_ptr<const FFilterImage> image)
{
    return _filterChain.filteredImage(std::move(image));
}

void ReviewWindowController::turnJTDisplay(bool clockwise)
{
    int degrees = _filterChain._rotateValue + (clockwise ? -90 : 90);
    if (degrees < 0)
        degrees += 360;
    else if (degrees >= 360)
        degrees -= 360;
    _filterChain._rotateValue = degrees;
}
