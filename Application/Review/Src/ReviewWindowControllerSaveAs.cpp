// The review window's save under another name: a window-modal save dialog
// with the review save options below it, filled from the user defaults; on
// OK the options are stored and the window's saving window writes the shown
// file with the window's adjustment.

#include "ReviewWindowController.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QStringList>

#include <utility>

#include "DefaultsKeys.h"
#include "FLocalizedString.h"
#include "FModalRun.h"
#include "FNumberFormat.h"
#include "FPlatformPath.h"
#include "FUserDefaults.h"
#include "ImageSaveOptionView.h"
#include "ImageSavingWindowController.h"
#include "MainWindowServices.h"
#include "NSThumbnailItem.h"
#include "ReviewImageSaveOptionViewOwner.h"
#include "SaveLocationPanel.h"
#include "SaveTargetGroupText.h"
#include "VisibleText.h"

// Runs the review window's save-as in two halves joined by a sheet. The first half fills an
// options view and a file dialog from the user defaults and the shown file, then returns control
// to the callback given to the sheet. When the sheet ends, the callback passes the result to the
// second half, which stores the options, loads the saving window with them and the current
// adjustment values, and starts it. The flag _isModalSaveingReview spans both halves and keeps a
// second sheet from opening.
void ReviewWindowController::saveImage(void*)
{
    if (_isModalSaveingReview || !isWindowLoaded())
        return;
    const std::shared_ptr<NSThumbnailItem> item = priCommandItem();
    if (!item)
        return;
    const std::string& path = item->mFilePath();
    const std::string name = FPlatformPath::LastComponent(path);

    // Held as a raw pointer because it must outlive this method: the sheet's callback captures it
    // and either deletes it or hands it to saveImageDidEnd, which takes ownership.
    ReviewImageSaveOptionViewOwner* owner = ReviewImageSaveOptionViewOwner::Make().release();
    if (owner == nullptr)
        return;
    owner->setSourceFileName(VisibleText::FileName(name));
    owner->setSourceSizeString(SaveTargetGroupText::PictureSize(_imgWidth, _imgHeight));
    static const char* const kAdjustTexts[] = {"SaveImageAdjustDefault", "SaveImageAdjustAuto",
                                               "SaveImageAdjustCustom"};
    // The mode indexes the three texts above, so a value outside 0 to 2 leaves the text unset
    // instead of reading past the array.
    if (_adjMode >= 0 && _adjMode <= 2)
        owner->setAdjustSettingText(FLocalizedString::Get(kAdjustTexts[_adjMode]));
    FUserDefaults& defaults = FUserDefaults::Standard();
    owner->setOutputSizeComboBox(static_cast<int>(defaults.GetInteger(kDefault_ReviewSaveOutputSize)));
    owner->setColorSpaceComboBox(static_cast<int>(defaults.GetInteger(kDefault_ReviewSaveColorSpace)));
    std::int64_t format = defaults.GetInteger(kDefault_ReviewSaveFileFormat);
    // A stored value of 7, for instance, becomes 0. Only the local copy changes; the default is
    // rewritten when the user confirms the dialog.
    if (format < 0 || format > 2)
        format = 0;
    owner->setFileFormatComboBox(static_cast<int>(format));
    std::int64_t quality = defaults.GetInteger(kDefault_ReviewSaveQualityValue);
    // The first save-as offers quality 10; from then on a stored 0 is the
    // user's.
    if (quality == 0 && defaults.GetText(kDefault_ReviewSaveQualityNeedSetZero) == u"ToDefault")
    {
        // Both the 10 and the new marker are stored before the dialog opens, so they stay even if
        // the user cancels. With the marker at "ToZero", a later stored 0 skips this branch and is
        // shown as 0.
        quality = 10;
        defaults.SetInteger(kDefault_ReviewSaveQualityValue, 10);
        defaults.SetText(kDefault_ReviewSaveQualityNeedSetZero, u"ToZero");
        defaults.Synchronize();
    }
    owner->setQualityValue(static_cast<int>(quality));
    owner->setK7RSettingChBState(defaults.GetBool(kDefault_ReviewSaveK7RSettingChBState) ? 1 : 0);
    owner->setK7RSettingChBEnable(defaults.GetBool(kDefault_ReviewSaveK7RSettingChBEnabled));
    // Formats 1 and 2 both count as TIFF: the quality control is hidden and the suggested name
    // ends in ".tif". Format 0 shows the quality and suggests ".jpg".
    const bool tiff = format == 1 || format == 2;
    owner->setVisibleQuality(!tiff);
    // Only a raw file can take the settings back.
    owner->setK7RSettingChBEnable(isK7RFile());

    // A folder that cannot be written to is refused before the save.
    auto* panel = new SaveLocationPanel(window(), SaveLocationPanel::Mode::kFile);
    panel->setObjectName("ReviewSavePanel");
    // The dialog asks before it replaces a file.
    panel->setOption(QFileDialog::DontConfirmOverwrite, false);
    // A path without a slash names no folder, so the dialog keeps its own starting directory.
    if (path.find('/') != std::string::npos)
        panel->setDirectory(QString::fromStdU16String(FPlatformPath::DecodeName(FPlatformPath::ParentFolder(path))));
    if (QWidget* view = owner->optionView())
    {
        // The options go into a new row below the dialog's last one, across all its columns.
        // Without a grid layout the view is at least made a child of the panel.
        if (auto* grid = qobject_cast<QGridLayout*>(panel->layout()))
            grid->addWidget(view, grid->rowCount(), 0, 1, grid->columnCount());
        else
            view->setParent(panel);
        // The larger value wins in each direction: a hint of 700 by 650 gives 760 by 650.
        panel->resize(panel->sizeHint().expandedTo(QSize(760, 600)));
    }
    ImageSaveOptionView::ApplyFileFormat(panel, static_cast<int>(format), nullptr, nullptr);
    const std::string stem = FPlatformPath::WithoutExtension(name);
    panel->selectFile(QString::fromStdU16String(FPlatformPath::DecodeName(stem + (tiff ? ".tif" : ".jpg"))));

    // Set before adjustWindowLevel, as it is cleared before the second call in the callback, so
    // the main window is told only after the state has changed.
    _isModalSaveingReview = true;
    if (_mainWindowController != nullptr)
        _mainWindowController->adjustWindowLevel();
    // The controller may be destroyed while the sheet is open. The callback tests this weak
    // pointer before it touches any member through this.
    std::weak_ptr<int> alive = m_alive;
    FModalRun::RunSheet(panel, [this, alive, panel, owner](int returnCode) {
        if (alive.expired())
        {
            // saveImageDidEnd is not reached on this path, so the options owner has to be freed
            // here.
            delete owner;
            return;
        }
        saveImageDidEnd(panel, returnCode, owner);
        _isModalSaveingReview = false;
        if (_mainWindowController != nullptr)
            _mainWindowController->adjustWindowLevel();
    });
}

void ReviewWindowController::saveImageDidEnd(QWidget* panel, int returnCode, ReviewImageSaveOptionViewOwner* owner)
{
    // Takes ownership at once, so that every return below, cancel included, frees the owner. The
    // caller must not use the pointer afterwards.
    std::unique_ptr<ReviewImageSaveOptionViewOwner> keep(owner);
    // 1 is QDialog::Accepted; any other result leaves the stored options as they were.
    if (returnCode != 1 || owner == nullptr)
        return;
    std::string outputPath;
    if (auto* dialog = qobject_cast<QFileDialog*>(panel))
    {
        const QStringList chosen = dialog->selectedFiles();
        // A name that cannot be encoded is treated like no choice: the path is emptied, and the
        // save ends before anything is stored.
        if (chosen.isEmpty() || !FPlatformPath::EncodeName(chosen.front().toStdU16String(), outputPath))
            outputPath.clear();
    }
    if (outputPath.empty())
        return;
    // Asked for again, since the callback carries no item from the time the sheet was opened.
    const std::shared_ptr<NSThumbnailItem> item = priCommandItem();
    if (!item)
        return;
    // The working settings go into the raw file first, without asking.
    if (owner->needSaveSetting())
        saveK7RSettings(false);
    const int outputSize = owner->outputImageSize();
    const int colorSpace = owner->colorSpace();
    const int fileFormat = owner->fileFormat();
    const int quality = owner->qualityValue();
    const bool settingEnabled = owner->saveK7RSettingChBEnabled();
    const int settingState = owner->saveK7RSettingChBState();

    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetInteger(kDefault_ReviewSaveOutputSize, outputSize);
    defaults.SetInteger(kDefault_ReviewSaveColorSpace, colorSpace);
    defaults.SetInteger(kDefault_ReviewSaveFileFormat, fileFormat);
    defaults.SetInteger(kDefault_ReviewSaveQualityValue, quality);
    defaults.SetBool(kDefault_ReviewSaveK7RSettingChBEnabled, settingEnabled);
    defaults.SetInteger(kDefault_ReviewSaveK7RSettingChBState, settingState);
    defaults.Synchronize();

    // Created on the first save and kept for later ones, so every setting below has to be passed
    // again each time or the previous save's value would remain.
    if (!_imageSavingWinController)
        _imageSavingWinController = std::shared_ptr<ImageSavingWindowController>(ImageSavingWindowController::Make());
    if (!_imageSavingWinController)
        return;
    ImageSavingWindowController& saving = *_imageSavingWinController;
    saving.setSharedEngine(_sharedEngine);
    saving.setSaveImageList({item->mFilePath()});
    saving.setSaveFormat(fileFormat);
    saving.setOutputImageSize(outputSize);
    saving.setColorSpace(colorSpace);
    saving.setJPEGQuality(quality);
    saving.setOutputFilePath(outputPath);
    saving.setAdjustMode(_adjMode);
    saving.setAdjustSettings(_adjSettings.get());
    saving.setAdjustNoiseSettings(_adjNoiseSettings.get());
    // The receiver gets a bare array, so position alone tells the values apart: rotation is first,
    // and the ninth is _saveScale, which does not come from the filter chain. Keep the order in
    // step with setFilterValues.
    const float values[9] = {static_cast<float>(_filterChain._rotateValue),
                             _filterChain._exposureValue,
                             _filterChain._highlightValue,
                             _filterChain._contrastValue,
                             _filterChain._shadowValue,
                             _filterChain._saturationValue,
                             _filterChain._sharpnessValue,
                             _filterChain._blurValue,
                             _saveScale};
    saving.setFilterValues(values);
    const FFilterColor& white = _filterChain._whitePointColor;
    saving.setWhitePointColor(FColorFloat{white.Red(), white.Green(), white.Blue()});
    saving.showWindowOver(window());
    // Must stay last, after all the setters, so that the save starts with the complete settings.
    saving.startSavingAsync();
}
