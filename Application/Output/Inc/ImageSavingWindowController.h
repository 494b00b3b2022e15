// The saving window (nib "ImageSavingWindow"): the file being saved with its
// thumbnail and its number among the count, the bar of its progress and
// Cancel. The run itself is ImageSavingRoad's; the window shows it.
//
// Callers make the controller with Make(), which tests replace (SetFactory)
// to record what the callers hand over instead of saving.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "FWindowController.h"
#include "ImageSavingRoad.h"

class QLabel;
class QProgressBar;
class QPushButton;
class SingleThumbnailView;

class ImageSavingWindowController : public FWindowController, public ImageSavingRoad
{
public:
    ImageSavingWindowController();
    ~ImageSavingWindowController() override;

    using Factory = std::function<std::unique_ptr<ImageSavingWindowController>()>;
    // A controller with its window built, from the installed factory.
    static std::unique_ptr<ImageSavingWindowController> Make();
    // Installs a factory (empty: the real controller) and returns the one it replaces.
    static Factory SetFactory(Factory factory);

    // Outlets, connected by the nib.
    SingleThumbnailView* _thumbnailView = nullptr;
    QLabel* _imageIndexText = nullptr;
    QProgressBar* _progressIndicator = nullptr;
    QPushButton* _cancelButton = nullptr;

protected:
    QWidget* loadNib() override;

    void setBarValue(double value) override;
    void setIndexText(const std::string& text) override;
    void showImageEntry(const FImageFileListEntry* entry) override;
    int thumbnailPixels() const override;
    void closeWindow() override;
    void flushWindow() override;
    void* sheetWindow() override;
    bool lockImage(bool lock, const std::u16string& url) override;
};
