// Save, export, slide show and print from the main window's controller: the
// batch-save and JPEG-export sheets (a folder panel with the options below
// it, the options remembered in the user defaults), the export itself, the
// slide show and the print dialog over the grid's pictures, and the grid's
// refresh when a batch save into the shown folder ends.
#include "MainWindowController.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <variant>

#include "DefaultsKeys.h"
#include "FAlert.h"
#include "FDebug.h"
#include "FLocalizedString.h"
#include "FModalRun.h"
#include "FNotification.h"
#include "FPlatformPath.h"
#include "FReplacementFile.h"
#include "FUserDefaults.h"
#include "FWindowList.h"
#include "ImageSaveOptionViewOwner.h"
#include "ImageSavingWindowController.h"
#include "JPEGExportOptionViewOwner.h"
#include "K7RJPEGPicker.h"
#include "NotificationNames.h"
#include "Preferences.h"
#include "PrintController.h"
#include "SaveLocationPanel.h"
#include "SettingEntryList.h"
#include "SimpleProgressWindowController.h"
#include "SlideShowWindowController.h"
#include "ThumbnailView.h"
#include "VisibleText.h"

namespace
{
using ItemArray = ThumbnailView::ItemArray;

// Null entries are skipped, so the result can be shorter than `items`; the order of the others is
// kept.
std::vector<std::string> OutPaths(const ItemArray& items)
{
    std::vector<std::string> paths;
    paths.reserve(items.size());
    for (const auto& item : items)
        if (item)
            paths.push_back(item->mFilePath());
    return paths;
}

// lstat does not follow symbolic links, so a link counts as existing even when its target is gone.
// Whatever makes lstat fail, not only a missing name, reads as "not there".
bool OutExists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// A text path without its trailing "/" (the root keeps it).
std::u16string OutTrimmed(std::u16string path)
{
    // The loop takes off several slashes, not just one: "/a/b//" becomes "/a/b". The size test
    // stops it at one character, so "/" stays and an empty text is left alone.
    while (path.size() > 1 && path.back() == u'/')
        path.pop_back();
    return path;
}

// The folder panel of both sheets: folders only, new folders allowed (a
// typed one is offered to be made), a folder that cannot be written to
// refused, the default button titled "SaveButton", opening on the shown
// folder, titled as the menu item `titleKey` without its ellipsis.
QFileDialog* OutFolderPanel(QWidget* window, const char* name, const char* titleKey)
{
    auto* panel = new SaveLocationPanel(window, SaveLocationPanel::Mode::kFolder);
    panel->setObjectName(name);
    panel->setLabelText(QFileDialog::Accept, QString::fromStdU16String(FLocalizedString::Get("SaveButton")));
    QString title = QString::fromStdU16String(FLocalizedString::Get(titleKey));
    // The title may end in the single ellipsis character or in three dots; chopping by the matched
    // text's own length takes off one character or three.
    for (const QString& ellipsis : {QStringLiteral("\u2026"), QStringLiteral("...")})
        if (title.endsWith(ellipsis))
            title.chop(ellipsis.size());
    panel->setWindowTitle(title);
    // The preference can be absent or hold something other than text; the panel then keeps the
    // folder it opens with by itself.
    if (const auto value = Preferences::getPreferenceByKey(kPref_CurrentDir))
        if (const auto* text = std::get_if<std::u16string>(&*value))
            panel->setDirectory(QString::fromStdU16String(*text));
    return panel;
}

// Places an option view below the panel's folder list.
void OutAddOptionView(QFileDialog* panel, QWidget* view)
{
    // `rowCount()` is the index of the first row past the existing ones, so the view gets a new
    // bottom row across all columns. The layout also makes the view a child of the panel; without
    // a grid layout that is done by hand.
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout()))
        grid->addWidget(view, grid->rowCount(), 0, 1, grid->columnCount());
    else
        view->setParent(panel);
    // Room for the folder list above the options.
    panel->resize(panel->sizeHint().expandedTo(QSize(760, 600)));
}

// The folder chosen in a panel, as a native path.
std::string OutChosenFolder(QWidget* panel)
{
    // The result stays empty when `panel` is no file dialog or when the chosen name cannot be
    // encoded as a native path. Callers have to expect an empty folder.
    std::string path;
    if (auto* dialog = qobject_cast<QFileDialog*>(panel))
    {
        const QStringList chosen = dialog->selectedFiles();
        // With nothing picked in the list, the folder the panel is showing counts as the choice.
        const QString text = chosen.isEmpty() ? dialog->directory().absolutePath() : chosen.front();
        // A failed encoding must not leave part of a path behind, as the caller would take it for
        // a real folder.
        if (!FPlatformPath::EncodeName(text.toStdU16String(), path))
            path.clear();
    }
    return path;
}
}

// "_1" goes before the extension, so "photo.tif" gives "photo_1.tif", while "photo" without an
// extension gives "photo_1".
std::u16string MainWindowController::SuggestedSaveName(const std::u16string& fileName)
{
    const std::u16string extension = FPlatformPath::Extension(fileName);
    if (extension.empty())
        return fileName + u"_1";
    return FPlatformPath::WithoutExtension(fileName) + u"_1." + extension;
}

// Only the extension changes: "photo.tif" gives "photo.jpg". Two sources that differ only in their
// extension therefore share one output name, and during an export the second one meets the file
// written for the first.
std::string MainWindowController::ExportOutputName(const std::string& fileName)
{
    return FPlatformPath::WithoutExtension(fileName) + ".jpg";
}

// Group 1 is the marked and 2 the selected pictures; any other number, a stray stored one
// included, means all the visible ones. The lists are read from the grid at the time of the call,
// so after a sheet they reflect the grid as it is when the sheet ends, not when it opened.
std::vector<std::string> MainWindowController::outputGroupPaths(int group) const
{
    if (mThumbnailView == nullptr)
        return {};
    switch (group)
    {
    case 1:
        return OutPaths(mThumbnailView->markedVisibleThumbnails());
    case 2:
        return OutPaths(mThumbnailView->selectedK7RThumbnails());
    default:
        return OutPaths(mThumbnailView->allVisibleK7RThumbnails());
    }
}

// Steps 5 to 7 of both sheets: the main window stays one below the sheet's
// panels while the sheet runs; the sheet's end runs `didEnd`.
void MainWindowController::runOutputSheet(QDialog* panel, std::function<void(int)> didEnd)
{
    // `saveImage` and `jpegExport` return at once while this flag is set, which keeps the two
    // sheets from being open together. It is changed before `adjustWindowLevel()` here and at the
    // sheet's end.
    _isModalSaveingMain = true;
    adjustWindowLevel();
    // The sheet can outlive the controller. The token is held weakly and tested first, so that a
    // late end touches no member of a destroyed controller.
    FModalRun::RunSheet(panel, [this, didEnd = std::move(didEnd), alive = std::weak_ptr<int>(_aliveToken)](int returnCode) {
                            if (alive.expired())
                                return;
                            // `didEnd` runs while the flag is still set. The JPEG export does its
                            // whole loop in there, alerts included, so no second sheet can be
                            // opened in the middle of it.
                            didEnd(returnCode);
                            _isModalSaveingMain = false;
                            adjustWindowLevel();
                        });
}

void MainWindowController::saveImage(void*)
{
    if (mWindow == nullptr || mThumbnailView == nullptr || _isModalSaveingMain)
        return;
    QFileDialog* panel = OutFolderPanel(mWindow, "SavePanel", "MainMenu_Save");
    if (const auto shown = mThumbnailView->mViewArray())
    {
        // The current index is checked against the shown array, since it may be negative or past
        // the end; without a valid picture the panel simply gets no suggested name.
        const int current = mThumbnailView->currentIndex();
        if (current >= 0 && static_cast<std::size_t>(current) < shown->size() && (*shown)[current])
            panel->setProperty("suggestedName",
                               QString::fromStdU16String(SuggestedSaveName((*shown)[current]->mFilename())));
    }

    // The owner leaves its unique_ptr here because it has to live as long as the sheet.
    // `saveImageDidEnd` receives the raw pointer and takes the ownership back.
    ImageSaveOptionViewOwner* owner = ImageSaveOptionViewOwner::Make().release();
    if (owner == nullptr)
    {
        // No sheet will run, so nothing else would end the panel's life before its parent
        // window's.
        delete panel;
        return;
    }
    ImageSaveOptionView* view = owner->optionView();
    view->setIPManager(mainManager());
    // The three picture lists and the stored group are put in before `targetImageChanged` is
    // called, so that the view works out its state from the complete set.
    view->setAllThumbArray(mThumbnailView->allVisibleK7RThumbnails());
    view->setSelectedThumbArray(mThumbnailView->selectedK7RThumbnails());
    view->setMarkedThumbArray(mThumbnailView->markedVisibleThumbnails());
    FUserDefaults& defaults = FUserDefaults::Standard();
    owner->setTargetImageGroupMatrix(static_cast<int>(defaults.GetInteger(kDefault_MainSaveTargetGroup)));
    view->targetImageChanged(view);

    // The list has to be in the combo box before an entry can be selected by name.
    owner->setSettingListToCustomComboBox(retrieveSettingList());
    owner->selectCustomSetting(QString::fromStdU16String(defaults.GetText(kDefault_MainSaveCustomSetting)));
    owner->setAdjustModeMatrix(static_cast<int>(defaults.GetInteger(kDefault_MainSaveAdjustMode)));
    owner->setOutputSizeComboBox(static_cast<int>(defaults.GetInteger(kDefault_MainSaveOutputSize)));
    owner->setColorSpaceComboBox(static_cast<int>(defaults.GetInteger(kDefault_MainSaveColorSpace)));
    // Only 0 to 2 are accepted. A stored 7, for example, becomes 0, and the quality control below
    // is then shown as for format 0, because it goes by the corrected value.
    std::int64_t format = defaults.GetInteger(kDefault_MainSaveFileFormat);
    if (format < 0 || format > 2)
        format = 0;
    owner->setFileFormatComboBox(static_cast<int>(format));
    std::int64_t quality = defaults.GetInteger(kDefault_MainSaveQualityValue);
    // The first save after the agreement offers quality 10; from then on a
    // stored 0 is the user's.
    if (quality == 0 && defaults.GetText(kDefault_MainSaveQualityNeedSetZero) == u"ToDefault")
    {
        // The value and the "ToZero" text are stored together. If the user later saves with 0, the
        // text no longer says "ToDefault", this branch is passed over and the 0 stands.
        quality = 10;
        defaults.SetInteger(kDefault_MainSaveQualityValue, 10);
        defaults.SetText(kDefault_MainSaveQualityNeedSetZero, u"ToZero");
        defaults.Synchronize();
    }
    owner->setQualityValue(static_cast<int>(quality));
    // The box is enabled while its state is set; the stored enabled flag comes last and decides
    // whether it can be used.
    owner->setK7RSettingChBEnable(true);
    owner->setK7RSettingChBState(static_cast<int>(defaults.GetInteger(kDefault_MainSaveK7RSettingChBState)));
    owner->setK7RSettingChBEnable(defaults.GetBool(kDefault_MainSaveK7RSettingChBEnabled));
    owner->setVisibleQuality(format == 0);

    OutAddOptionView(panel, view);
    runOutputSheet(panel, [this, panel, owner](int returnCode) { saveImageDidEnd(panel, returnCode, owner); });
}

// `contextInfo` must be the owner released in `saveImage`: the cast from void* cannot check the
// type.
void MainWindowController::saveImageDidEnd(QWidget* panel, int returnCode, void* contextInfo)
{
    // Ownership is taken before the first return, so the owner is freed on a cancelled sheet too.
    std::unique_ptr<ImageSaveOptionViewOwner> owner(static_cast<ImageSaveOptionViewOwner*>(contextInfo));
    // Only code 1, an accepted panel, goes on. After a cancel the options changed in the sheet are
    // not remembered.
    if (returnCode != 1 || owner == nullptr)
        return;
    const bool needSaveSetting = owner->needSaveSetting();
    const int targetGroup = owner->targetImageGroup();
    const int adjustMode = owner->adjustMode();
    const int outputSize = owner->outputImageSize();
    const int colorSpace = owner->colorSpace();
    const int fileFormat = owner->fileFormat();
    const int quality = owner->qualityValue();
    const int customIndex = owner->customIndex();
    const bool settingEnabled = owner->saveK7RSettingChBEnabled();
    const int settingState = owner->saveK7RSettingChBState();
    const std::string folder = OutChosenFolder(panel);

    FUserDefaults& defaults = FUserDefaults::Standard();
    // The options are stored before the save starts, so the next sheet opens with them however the
    // save ends. The custom setting is remembered by its name, while this run looks it up by its
    // index.
    defaults.SetInteger(kDefault_MainSaveTargetGroup, targetGroup);
    defaults.SetInteger(kDefault_MainSaveAdjustMode, adjustMode);
    defaults.SetInteger(kDefault_MainSaveOutputSize, outputSize);
    defaults.SetInteger(kDefault_MainSaveColorSpace, colorSpace);
    defaults.SetInteger(kDefault_MainSaveFileFormat, fileFormat);
    defaults.SetInteger(kDefault_MainSaveQualityValue, quality);
    defaults.SetInteger(kDefault_MainSaveK7RSettingChBState, settingState);
    defaults.SetBool(kDefault_MainSaveK7RSettingChBEnabled, settingEnabled);
    defaults.SetText(kDefault_MainSaveCustomSetting, owner->customSettingName().toStdU16String());
    defaults.Synchronize();

    // The controller is made at the first save and reused for later ones, so values from an
    // earlier run would stay unless they are set again.
    if (!_imageSavingWinController)
        _imageSavingWinController = ImageSavingWindowController::Make();
    ImageSavingWindowController& saving = *_imageSavingWinController;
    saving.setOwnerWindow(mWindow);
    saving.setSharedEngine(_sharedEngine.get());
    saving.setSaveImageList(outputGroupPaths(targetGroup));
    saving.setSaveFormat(fileFormat);
    saving.setOutputImageSize(outputSize);
    saving.setColorSpace(colorSpace);
    saving.setJPEGQuality(quality);
    saving.setOUtputDirPath(folder);
    saving.setAdjustMode(adjustMode);
    // These three are cleared on purpose: a batch save from the main window hands over no
    // adjustments of its own.
    saving.setAdjustSettings(nullptr);
    saving.setAdjustNoiseSettings(nullptr);
    saving.setFilterValues(nullptr);
    saving.setNeedSaveSettings(needSaveSetting);
    if (const SettingEntryList* list = retrieveSettingList())
        if (const SettingEntry* entry = list->EntryAtIndex(customIndex))
            saving.setCustomSettings(entry->m_Settings);
    saving.showWindowOver(mWindow);
    saving.startSavingAsync();
}

void MainWindowController::jpegExport(void*)
{
    if (mWindow == nullptr || mThumbnailView == nullptr || _isModalSaveingMain)
        return;
    QFileDialog* panel = OutFolderPanel(mWindow, "ExportPanel", "MainMenu_ExportJPEG");
    // As in `saveImage`, the raw owner travels with the sheet until `jpegExportDidEnd` takes it
    // back.
    JPEGExportOptionViewOwner* owner = JPEGExportOptionViewOwner::Make().release();
    if (owner == nullptr)
    {
        delete panel;
        return;
    }
    JPEGExportOptionView* view = owner->optionView();
    view->setIPManager(mainManager());
    view->setAllThumbArray(mThumbnailView->allVisibleK7RThumbnails());
    view->setSelectedThumbArray(mThumbnailView->selectedK7RThumbnails());
    view->setMarkedThumbArray(mThumbnailView->markedVisibleThumbnails());
    owner->setTargetImageGroupMatrix(
        static_cast<int>(FUserDefaults::Standard().GetInteger(kDefault_MainJPEGExportTargetGroup)));
    view->targetImageChanged(view);
    OutAddOptionView(panel, view);
    runOutputSheet(panel, [this, panel, owner](int returnCode) { jpegExportDidEnd(panel, returnCode, owner); });
}

void MainWindowController::jpegExportDidEnd(QWidget* panel, int returnCode, void* contextInfo)
{
    std::unique_ptr<JPEGExportOptionViewOwner> owner(static_cast<JPEGExportOptionViewOwner*>(contextInfo));
    if (returnCode != 1 || owner == nullptr)
        return;
    const int group = owner->targetImageGroup();
    FUserDefaults& defaults = FUserDefaults::Standard();
    // The group is remembered even when it turns out to hold no pictures and nothing is exported.
    defaults.SetInteger(kDefault_MainJPEGExportTargetGroup, group);
    defaults.Synchronize();
    const std::vector<std::string> sources = outputGroupPaths(group);
    const std::string folder = OutChosenFolder(panel);
    if (sources.empty() || folder.empty())
        return;

    SimpleProgressWindowController progress;
    progress.setOwnerWindow(mWindow);
    // The loop below never asks for a cancel, so the button is hidden; the export can be stopped
    // only from the replace question.
    progress.setCancelButtonHidden(true);
    progress.messageTF->setText(QString::fromStdU16String(FLocalizedString::Get("JPEGExportProgress")));
    progress.showWindow();
    // This points at a local object. It has to be reset before the function ends, and leaving the
    // loop by `break` also passes the reset.
    _exportProgressWindow = &progress;

    // "Replace all" holds for this export only; the next one asks again.
    bool replaceAll = false;
    std::size_t done = 0;
    for (const std::string& source : sources)
    {
        const std::string name = ExportOutputName(FPlatformPath::LastComponent(source));
        const std::string output = FPlatformPath::JoinPath(folder, name);
        // Looked up once and used twice: for the question, and to choose the placement at the
        // commit. A name that was free here is committed with `kNoReplace`, as nobody was asked
        // about replacing it.
        const bool exists = OutExists(output);
        if (exists && !replaceAll)
        {
            FAlert::Request request;
            request.style = FAlert::kWarningStyle;
            request.message = VisibleText::FileName(name) + FLocalizedString::Get("kReplaceInformativeText");
            // The order of the buttons fixes the answers below: the first is abort, +1 replace
            // all, +2 replace this one.
            request.buttons = {FLocalizedString::Get("kAbort"), FLocalizedString::Get("kReplaceAll"),
                               FLocalizedString::Get("kReplace")};
            // Any answer other than the two replacing ones ends the whole export, not just this
            // picture. Files already written stay.
            const int answer = FAlert::Run(request);
            if (answer == FAlert::kFirstButton + 1)
                replaceAll = true;
            else if (answer != FAlert::kFirstButton + 2)
                break;
        }
        // The picture is written beside the output and takes its name only
        // once complete: the old file stays whole until then, and a failed
        // export leaves it as it was (the picker names its own failures).
        FReplacementFile replacement(output);
        const std::unique_ptr<K7RJPEGPicker> picker = K7RJPEGPicker::jpegPickerWithFilePath(source);
        // The alert comes up when the replacement could not be opened, or when the picture was
        // written but could not take its name. If `saveJpegToFile` itself fails, the condition is
        // false and no second alert follows the picker's.
        if (!replacement.IsOpen() || (picker->saveJpegToFile(replacement.Path()) &&
                                      !replacement.Commit(-1, exists ? FReplacementFile::Placement::kReplace
                                                                     : FReplacementFile::Placement::kNoReplace)))
        {
            FAlert::Request request;
            request.style = FAlert::kWarningStyle;
            request.message = FLocalizedString::Get("FailToJPEGExporting");
            request.informative = VisibleText::FileName(name);
            FAlert::Run(request);
        }
        // Failed pictures count as well, so the bar shows how far the list has been worked
        // through: after the first of four sources it stands at 25.
        ++done;
        progress.setProgressValue(static_cast<double>(done) / sources.size() * 100.0);
    }
    _exportProgressWindow = nullptr;
    progress.close();
}

void MainWindowController::openSlideShowPanel(void*)
{
    if (!_slideShowWindowController)
    {
        // Made once and kept, even if the grid turns out to be empty and no window is shown.
        _slideShowWindowController = SlideShowWindowController::Make();
        _slideShowWindowController->setOwnerWindow(mWindow);
    }
    if (mThumbnailView == nullptr)
        return;
    const auto shown = mThumbnailView->mViewArray();
    const auto all = mThumbnailView->mThumbnailArray();
    if (!shown || shown->empty() || !all || all->empty())
        return;
    // The slide show stays above every other window, sheets included.
    QWidget* window = _slideShowWindowController->window();
    FWindowList::Shared().setLevel(window, FWindowList::kModalPanelWindowLevel + 1);
    // Changing a window flag makes Qt hide the window. It is therefore done only when the flag is
    // missing, and before the window is shown.
    if (!window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    _slideShowWindowController->showWindowOver(mWindow);
    _slideShowWindowController->setFilePath(OutPaths(*shown));
}

void MainWindowController::print(void*)
{
    if (mThumbnailView == nullptr)
        return;
    const auto shown = mThumbnailView->mViewArray();
    // The controller lives only for this call, and a grid without a shown array is passed on as an
    // empty list.
    std::unique_ptr<PrintController> controller = PrintController::Make();
    // The pictures fill the pages in the order the grid shows them.
    controller->setImageFileInfoArrayAllImage(shown ? *shown : ItemArray{}, mThumbnailView->selectedThumbnailInGridOrder(),
                                              mThumbnailView->markedThumbnail());
    controller->runDialog();
}

void MainWindowController::imageSaveingComplete(const FNotification& notification)
{
    // The flag and the button are reset before the early returns below, so they follow the end of
    // the save whichever folder or camera the grid shows.
    _isImageSaving = false;
    if (mSaveImageButton != nullptr)
        mSaveImageButton->setEnabled(mThumbnailView != nullptr && mThumbnailView->doesK7RExistOnView());
    // The saved files show only where the grid shows that folder (not the
    // camera, which keeps "CurrentDir" but shows its own pictures).
    if (_isTargetViewCamera)
        return;
    std::u16string current;
    if (const auto value = Preferences::getPreferenceByKey(kPref_CurrentDir))
        if (const auto* text = std::get_if<std::u16string>(&*value))
            current = *text;
    const std::u16string output = notification.Text(kInfo_outputDirPath);
    // The folders are compared as text after trimming: "/p/a/" matches "/p/a", but another path
    // leading to the same folder, such as through a link, does not and causes no refresh.
    if (current.empty() || output.empty() || OutTrimmed(output) != OutTrimmed(current))
        return;
    // The selection is noted as paths before the refresh, because positions in the grid can shift
    // when new files come in.
    const std::vector<std::string> selected = selectedFiles();
    refreshThumbnailView(this);
    rebuildSelIndexesFromPaths(selected);
}

// Null until the first batch save has been started; the main window's controller keeps the
// ownership.
ImageSavingWindowController* MainWindowController::imageSavingWinController() const
{
    return _imageSavingWinController.get();
}

// Null until the slide show has been asked for once; ownership stays here.
SlideShowWindowController* MainWindowController::slideShowWindowController() const
{
    return _slideShowWindowController.get();
}

// Null except while an export runs. The window is a local of `jpegExportDidEnd`, so the pointer
// must not be kept beyond that.
SimpleProgressWindowController* MainWindowController::exportProgressWindowController() const
{
    return _exportProgressWindow;
}
