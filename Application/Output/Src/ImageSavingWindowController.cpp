#include "ImageSavingWindowController.h"

#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include <cmath>
#include <utility>

#include "FDevicePixels.h"
#include "ImageSavingWindow.h"
#include "RawFileWrites.h"
#include "SingleThumbnailView.h"

namespace
{
ImageSavingWindowController::Factory& Installed()
{
    static ImageSavingWindowController::Factory factory;
    return factory;
}
} // namespace

ImageSavingWindowController::ImageSavingWindowController() : FWindowController("ImageSavingWindow") {}

ImageSavingWindowController::~ImageSavingWindowController() = default;

std::unique_ptr<ImageSavingWindowController> ImageSavingWindowController::Make()
{
    std::unique_ptr<ImageSavingWindowController> controller =
        Installed() ? Installed()() : std::make_unique<ImageSavingWindowController>();
    if (controller != nullptr)
        controller->window();
    return controller;
}

ImageSavingWindowController::Factory ImageSavingWindowController::SetFactory(Factory factory)
{
    return std::exchange(Installed(), std::move(factory));
}

QWidget* ImageSavingWindowController::loadNib()
{
    return ImageSavingWindow(*this);
}

void ImageSavingWindowController::setBarValue(double value)
{
    ImageSavingRoad::setBarValue(value);
    if (_progressIndicator == nullptr)
        return;
    // The bar shows whole steps: a value that rounds to the step it shows
    // draws nothing (a run of many small files moves it a little per turn).
    const int shown = static_cast<int>(std::lround(std::clamp(value, 0.0, 100.0)));
    if (shown == _progressIndicator->value())
        return;
    // Drawn at the main loop's next turn, as every change of the window is:
    // a run of many files must not wait for the window between two files.
    _progressIndicator->setValue(shown);
}

void ImageSavingWindowController::setIndexText(const std::string& text)
{
    if (_imageIndexText == nullptr)
        return;
    _imageIndexText->setText(QString::fromStdString(text));
}

void ImageSavingWindowController::showImageEntry(const FImageFileListEntry* entry)
{
    if (_thumbnailView == nullptr)
        return;
    _thumbnailView->setImageEntry(entry);
    _thumbnailView->update();
}

int ImageSavingWindowController::thumbnailPixels() const
{
    return FDevicePixels::Length(kThumbnailSide, FDevicePixels::Ratio(_thumbnailView));
}

void ImageSavingWindowController::closeWindow()
{
    close();
}

void ImageSavingWindowController::flushWindow()
{
    if (isWindowLoaded())
        window()->update();
}

void* ImageSavingWindowController::sheetWindow()
{
    return isWindowLoaded() ? window() : nullptr;
}

bool ImageSavingWindowController::lockImage(bool lock, const std::u16string& url)
{
    return RawFileWrites::LockImage(lock, url);
}
