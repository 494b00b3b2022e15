// The review window's JPEG/TIFF adjustment: the chain values from the
// working settings, the chain's output and its display in the image view
// with the clipping warning and the histograms of the adjustment panel.
#include "ReviewWindowController.h"

#include "FEventState.h"
#include "FIPSettings.h"
#include "ImageLoadIndicator.h"
#include "MainWindowServices.h"
#include "ReviewImageView.h"
#include "ReviewWindowServices.h"

namespace
{
// A left press or drag is being handled: a slider or the colour wheel is
// dragged.
bool InLeftDrag()
{
    const FEventState::Kind kind = FEventState::CurrentEventKind();
    return kind == FEventState::Kind::LeftMouseDown || kind == FEventState::Kind::LeftMouseDragged;
}
} // namespace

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

void ReviewWindowController::showFilteredJTImage()
{
    _filteredImage = filteredImage(_jtImage);
    doCIFilterForImageInMainThread();
}

void ReviewWindowController::doCIFilterForImageInMainThread()
{
    if (_filteredImage && _imageView != nullptr)
    {
        // Counting the histograms costs a pass over the picture: while a
        // slider is dragged they wait, except for a gray-point pick, whose
        // result the panel shows at once.
        const bool updateHistogram = !InLeftDrag() || _inGrayPointClick;
        _imageView->setJTImage(_filteredImage, updateHistogram, false);

        int highlightLimit = 0;
        int shadowLimit = 0;
        const bool warningOn = _reviewWindows != nullptr &&
                               _reviewWindows->getHighlightValue(&highlightLimit, &shadowLimit);
        if (warningOn)
            _imageView->makeWarningImageWithHVal(highlightLimit, shadowLimit, _highlightColor, _shadowColor);
        _imageView->setWarningVisible(warningOn);
        _imageView->repaint();

        if (updateHistogram)
        {
            // A count left pending by an earlier drag would only repeat this one.
            if (_updateHistoAfterCITimer)
                _updateHistoAfterCITimer->Invalidate();
            _updateHistoAfterCITimer.reset();
            priHandHistogramsToPanel();
        }
        else
        {
            // One pending count however many steps the drag takes; a
            // default-mode timer waits for the button's release.
            if (_updateHistoAfterCITimer)
                _updateHistoAfterCITimer->Invalidate();
            _updateHistoAfterCITimer = FModeTimer::Scheduled(
                kHistogramAfterFilterSeconds, false, FModeTimer::Mode::Default, {},
                [this](FModeTimer& timer) {
                    if (_updateHistoAfterCITimer.get() == &timer)
                        _updateHistoAfterCITimer.reset();
                    updateHistogramAfterCIFilter();
                });
        }
    }
    if (_progressIndicator != nullptr)
        _progressIndicator->startIndicator(false);
}

void ReviewWindowController::updateHistogramAfterCIFilter()
{
    // Still dragging: the display after the drag counts them.
    if (InLeftDrag())
        return;
    if (!_filteredImage || _imageView == nullptr)
        return;
    _imageView->setJTImage(_filteredImage, true, false);
    priHandHistogramsToPanel();
}

void ReviewWindowController::priHandHistogramsToPanel()
{
    // The panel shows the histograms of the window it drives, not those of
    // a window behind it that happens to show a picture again.
    if (_imageView == nullptr || !priPanelDrivesThis())
        return;
    _reviewWindows->setHistogramOnEditPanelRed(_imageView->histRed(), _imageView->histGreen(),
                                                      _imageView->histBlue(), _imageView->histLuminance());
}

bool ReviewWindowController::calcJTAutoAdjustSettings()
{
    if (!_jtImage || _imageView == nullptr || !_autoSettings)
        return false;
    // The automatic values read the view's unadjusted copy of the image;
    // an opening has made it, anything else makes it here.
    if (_imageView->nonFilteredSource() != _jtImage)
        _imageView->setJTImage(_jtImage, true, true);
    if (_imageView->nonFilteredSource() != _jtImage)
        return false;
    _imageView->calcAutoAdjustSettingsForJT(_autoSettings.get());
    return true;
}
