// The review window's list and index, its zoom (the fixed ratios and the
// fit ratio put among them), rulers and loupe, the frame and loupe state it
// keeps in the user defaults, the controls an image needs a safe size for,
// and how it follows the main window's list, folder renames and deletions,
// property changes and batch saves.
#include "ReviewWindowController.h"

#include <QPushButton>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "DefaultsKeys.h"
#include "FAsync.h"
#include "FDebug.h"
#include "FDevicePixels.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FNotification.h"
#include "FPlatformPath.h"
#include "FQtText.h"
#include "FScreenFrames.h"
#include "FUserDefaults.h"
#include "MainWindowServices.h"
#include "ModeChanger.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "Preferences.h"
#include "ReviewImageView.h"
#include "ReviewVirticalRulerView.h"
#include "ReviewWindowRules.h"
#include "ReviewWindowServices.h"
#include "RulerScrollArea.h"
#include "TextWithArrows.h"
#include "VisibleText.h"

namespace
{
namespace NavRules = ReviewWindowRules;

// A null request counts as idle, so callers need no check of their own. The answer is only a
// snapshot of the state at the moment of the load.
bool NavWorking(const FIPManagerRequest* request)
{
    return request != nullptr && request->m_Async.m_eState.load() == FAsync::kStateWorking;
}

// Keeps the order, so an index taken from a control filled with this list is also valid in the
// source vector; updateZoomRatio depends on that.
QStringList NavToQStringList(const std::vector<std::u16string>& texts)
{
    QStringList list;
    for (const std::u16string& text : texts)
        list.push_back(QString::fromStdU16String(text));
    return list;
}

QString NavTextOfPath(const std::string& path)
{
    return QString::fromStdU16String(FPlatformPath::DecodeName(path));
}

// Used for names and for the folder of a rename. Where a path must match exactly, the encoded
// strings are compared with == instead.
bool NavSameIgnoringCase(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// Text that can't be encoded gives an empty path, which handleFolderRenamed tests for before it
// uses the result.
std::string NavPathOfText(const std::u16string& text)
{
    std::string path;
    if (!FPlatformPath::EncodeName(text, path))
        return std::string();
    return path;
}

// The main window's "NavCurrentDir" folder.
std::string NavCurrentDir()
{
    const auto value = Preferences::getPreferenceByKey(kPref_CurrentDir);
    // The value can hold several types; one that is unset or isn't text gives an empty path.
    if (value)
        if (const auto* text = std::get_if<std::u16string>(&*value))
            return NavPathOfText(*text);
    return std::string();
}

// The grid name of an item (its path's last component without one).
QString NavItemName(const NSThumbnailItem& item)
{
    if (!item.mFilename().empty())
        return QString::fromStdU16String(item.mFilename());
    return NavTextOfPath(FPlatformPath::LastComponent(item.mFilePath()));
}

void NavStore(const char* key, FDefaultsValue value)
{
    FUserDefaults& defaults = FUserDefaults::Standard();
    // Writes the change out at once. Code that stores several keys together calls Synchronize
    // itself, once after the last of them.
    defaults.Set(key, std::move(value));
    defaults.Synchronize();
}
} // namespace

// --- The list and the index ---

void ReviewWindowController::priFillIndexChanger()
{
    // With no list or an empty one the control keeps its old entries and enabled state.
    if (_indexChangeBt == nullptr || !_thumbnailArray || _thumbnailArray->empty())
        return;
    const int count = static_cast<int>(_thumbnailArray->size());
    QStringList items;
    // The labels count from 1 while the control's index counts from 0: with three items, index 0
    // reads "1 / 3" and index 2 reads "3 / 3".
    for (int i = 1; i <= count; ++i)
        items.push_back(QString::number(i) + QStringLiteral(" / ") + QString::number(count));
    _indexChangeBt->setEnabled(true);
    _indexChangeBt->setItem(items);
}

void ReviewWindowController::setThumbnailArray(ThumbnailArray items)
{
    // Only the list is replaced. _curIndex stays as it is, so a caller that follows a new list
    // sets the index itself and then selects it in the refilled control.
    _thumbnailArray = std::move(items);
    priFillIndexChanger();
}

void ReviewWindowController::priShowIndexChange()
{
    // Without a shown item the panel, the title and the remembered path all keep their previous
    // values.
    const NSThumbnailItem* item = priShownItem();
    if (item == nullptr)
        return;
    const std::string& path = item->mFilePath();
    if (_mainWindowController != nullptr)
        _mainWindowController->refreshImageInfoPanel({path});
    if (QWidget* window = isWindowLoaded() ? this->window() : nullptr)
        window->setWindowTitle(FQtText::Localized("ReviewWindowTitle") + u' ' +
                               QString::fromStdU16String(VisibleText::FileName(path)));
    // Stored even when no window is loaded yet. The folder, deletion and property handlers compare
    // against this path to decide whether a notification concerns this window.
    _reviewShowingFilePath = path;
}

void ReviewWindowController::setCurrentIndex(int index)
{
    // An index outside the list shows nothing else.
    if (!_thumbnailArray || index < 0 || static_cast<std::size_t>(index) >= _thumbnailArray->size())
        return;
    _curIndex = index;
    if (_indexChangeBt != nullptr)
        _indexChangeBt->setValue(index);
    if (_isLoading)
    {
        FDebugPrintf("Re-enter to loadCurrentImage!!!\n");
        // Only a request that is really working is cancelled. The cancel flag has to be up before
        // Idle() is called, so that the request can see it; _cancelRequested then records that the
        // stop came from here.
        if (_ipMgr != nullptr && NavWorking(_processIPReq.get()))
        {
            _processIPReq->m_Async.m_bCancel.store(true);
            _ipMgr->Idle();
            _cancelRequested = true;
            _isLoading = false;
        }
    }
    loadCurrentImage();
    // The new picture may have another size, so the zoom is worked out again: a fitted window fits
    // it anew, any other applies the ratio chosen in the zoom control.
    if (_isFit)
        fitIn();
    else
        updateZoomRatio();
    priShowIndexChange();
}

void ReviewWindowController::setDirPath(const std::string& path)
{
    _shownDirPath = path;
}

void ReviewWindowController::indexChanged(void*)
{
    // Runs before the index is looked at, so the settings are saved while _curIndex still names
    // the image being left, and also when the same entry is picked again.
    saveAdjustSettingsToDefaults();
    if (_indexChangeBt == nullptr)
        return;
    const int index = _indexChangeBt->getValue();
    _indexChangeBt->update();
    // Picking the entry already shown loads nothing. This also ends the matter if prevImage or
    // nextImage, which change _curIndex before they set the control, should lead back here.
    if (index == _curIndex || !_thumbnailArray || index < 0 ||
        static_cast<std::size_t>(index) >= _thumbnailArray->size())
        return;
    _curIndex = index;
    loadCurrentImage();
    priShowIndexChange();
}

void ReviewWindowController::prevImage(void*)
{
    // The list doesn't wrap: at index 0 nothing happens.
    if (!_thumbnailArray || _curIndex - 1 < 0)
        return;
    --_curIndex;
    if (_indexChangeBt != nullptr)
        _indexChangeBt->setValue(_curIndex);
    loadCurrentImage();
    priShowIndexChange();
}

void ReviewWindowController::nextImage(void*)
{
    // One is added to the index instead of being taken from the size, because the unsigned size of
    // an empty list would wrap around. With three items, index 2 gives 3 >= 3 and stops.
    if (!_thumbnailArray || static_cast<std::size_t>(_curIndex) + 1 >= _thumbnailArray->size())
        return;
    ++_curIndex;
    if (_indexChangeBt != nullptr)
        _indexChangeBt->setValue(_curIndex);
    loadCurrentImage();
    priShowIndexChange();
}

void ReviewWindowController::openNewWindow(void*)
{
    if (_reviewWindows != nullptr)
        _reviewWindows->openFileInNewWindow(_thumbnailArray, _curIndex);
}

bool ReviewWindowController::isReviewShowingSameDirInMainWindow() const
{
    // While the main window shows the camera, the form of the path decides; otherwise the file's
    // parent folder must equal the current folder exactly. The result controls both the index
    // control and the menu state.
    if (_mainWindowController != nullptr && _mainWindowController->isTargetViewCamera())
        return NavRules::IsCameraPath(_reviewShowingFilePath);
    // A path without a folder (none shown yet) counts as the same folder.
    return _reviewShowingFilePath.find('/') == std::string::npos ||
           FPlatformPath::ParentFolder(_reviewShowingFilePath) == NavCurrentDir();
}

// --- Following the main window ---

int ReviewWindowController::priIndexOfShownName(const ThumbnailArray& items) const
{
    // Returns -1 for a missing list or when no name matches. Null entries are skipped, and the
    // first match wins, with case ignored.
    if (!items)
        return -1;
    const QString shown = NavTextOfPath(_curFileName);
    for (std::size_t k = 0; k < items->size(); ++k)
        if ((*items)[k] && NavSameIgnoringCase(NavItemName(*(*items)[k]), shown))
            return static_cast<int>(k);
    return -1;
}

void ReviewWindowController::handleUpdateThumbnailView(const FNotification&)
{
    if (_mainWindowController == nullptr)
        return;
    // With the camera in the main window, only a window without a folder of its own follows the
    // list. With a disk folder there, the window must have that same folder; the empty test comes
    // first because NavCurrentDir can be empty too.
    if (_mainWindowController->isTargetViewCamera())
    {
        if (!_shownDirPath.empty())
            return;
    }
    else if (_shownDirPath.empty() || _shownDirPath != NavCurrentDir())
        return;
    ThumbnailArray items = _mainWindowController->thumbnailViewArray();
    const int k = priIndexOfShownName(items);
    // If the shown file isn't in the new list, the window keeps its old list and index, which
    // still belong together.
    if (k < 0)
        return;
    // The file is shown already: only its place in the list changes.
    _curIndex = k;
    setThumbnailArray(std::move(items));
    // Selected after setThumbnailArray has refilled the control, so that the index refers to the
    // new entries.
    if (_indexChangeBt != nullptr)
        _indexChangeBt->setValue(k);
}

void ReviewWindowController::handleFolderRenamed(const FNotification& notification)
{
    const std::string oldPath = NavPathOfText(notification.Text(kInfo_OldPath));
    const std::string newPath = NavPathOfText(notification.Text(kInfo_NewPath));
    // An empty path on any side would make the prefix work below meaningless, so it ends here, as
    // does a rename of some other folder.
    if (_shownDirPath.empty() || oldPath.empty() || newPath.empty() ||
        !NavSameIgnoringCase(NavTextOfPath(_shownDirPath), NavTextOfPath(oldPath)))
        return;
    _shownDirPath = newPath;
    // Replaces the folder part and keeps the rest: with "/a/Old" renamed to "/a/New",
    // "/a/Old/x.jpg" loses its first 6 characters and becomes "/a/New/x.jpg". The size test keeps
    // a shorter path, such as an empty one, from being taken for a match.
    if (_reviewShowingFilePath.size() >= oldPath.size() &&
        NavSameIgnoringCase(NavTextOfPath(_reviewShowingFilePath.substr(0, oldPath.size())), NavTextOfPath(oldPath)))
        _reviewShowingFilePath = newPath + _reviewShowingFilePath.substr(oldPath.size());
    // Without a main window the list is null, the search gives -1 and the window falls back to its
    // own item below.
    ThumbnailArray items = _mainWindowController != nullptr ? _mainWindowController->thumbnailViewArray() : nullptr;
    const int k = priIndexOfShownName(items);
    if (k >= 0)
    {
        _curIndex = k;
        setThumbnailArray(std::move(items));
        if (_indexChangeBt != nullptr)
            _indexChangeBt->setValue(k);
        return;
    }
    // The grid holds no file of that name: the window keeps the shown item
    // alone.
    _curIndex = 0;
    if (_indexChangeBt != nullptr)
        _indexChangeBt->setValue(0);
    // Builds a new shared list from a copy, so _nonVisibledTempThumbnailArray itself keeps its
    // contents.
    setThumbnailArray(std::make_shared<const std::vector<std::shared_ptr<NSThumbnailItem>>>(
        _nonVisibledTempThumbnailArray));
}

void ReviewWindowController::handleFolderDelete(const FNotification&)
{
    // A camera file lies in no folder of the disk.
    if (_reviewShowingFilePath.empty() || NavRules::IsCameraPath(_reviewShowingFilePath))
        return;
    const std::string folder = FPlatformPath::ParentFolder(_reviewShowingFilePath);
    struct stat info{};
    // The notification's own content isn't used: whichever folder was deleted, the window stays
    // open as long as its own folder can still be found on the disk.
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return;
    if (isWindowLoaded())
        close();
}

void ReviewWindowController::handleImagePropertyUpdated(const FNotification& notification)
{
    const std::u16string* path = notification.object.Text();
    // The path must match exactly, so only a window showing this very file reloads it. A
    // notification whose object isn't text is ignored.
    if (path == nullptr || _reviewShowingFilePath.empty() || NavPathOfText(*path) != _reviewShowingFilePath)
        return;
    loadCurrentImage();
}

void ReviewWindowController::handleImageSavingWillStart(const FNotification&)
{
    // Set before the menus are validated, because menuState reads this flag.
    _isImageSaving = true;
    if (_saveBtn != nullptr)
        _saveBtn->setEnabled(false);
    validateAllMenuItems();
}

void ReviewWindowController::handleImageSaveingComplete(const FNotification&)
{
    _isImageSaving = false;
    if (_saveBtn != nullptr)
        _saveBtn->setEnabled(true);
    validateAllMenuItems();
}

// --- Zoom ---

FSizeF ReviewWindowController::priVisibleArea() const
{
    // Falls back to the image view's own size without a scroll view, and to an empty size when
    // neither exists.
    if (_scrollView == nullptr)
        return _imageView != nullptr ? FSizeF{double(_imageView->width()), double(_imageView->height())} : FSizeF{};
    // The viewport's size without scroll bars; the rulers take its margins.
    const QSize size = _scrollView->maximumViewportSize();
    return FSizeF{double(size.width()), double(size.height())};
}

double ReviewWindowController::priPixelRatio() const
{
    return FDevicePixels::Ratio(_imageView);
}

bool ReviewWindowController::priCentreFrame(double fw, double fh, FPointF& offset)
{
    // Fills offset even without an image view, so the caller can go on computing with it. The
    // result is true when there is a margin in at least one direction.
    const FSizeF visible = priVisibleArea();
    offset = FPointF{NavRules::CentringMargin(visible.width, fw), NavRules::CentringMargin(visible.height, fh)};
    const bool centred = offset.x > 0.0 || offset.y > 0.0;
    if (_imageView != nullptr)
    {
        // The margin is added once, not twice: the picture starts at the offset and ends at the
        // view's far edge.
        _imageView->resize(static_cast<int>(std::lround(fw + offset.x)), static_cast<int>(std::lround(fh + offset.y)));
        _imageView->setOffsetPt(offset);
    }
    return centred;
}

void ReviewWindowController::updateZoomRatio()
{
    if (_imageView == nullptr || _zoomRatioBt == nullptr)
        return;
    // Without a picture (width 0, nothing loaded yet) there is nothing to
    // zoom: the ratio, fit and the shown picture stay as they are.
    if (!(_imageView->imageSize().width > 0.0))
        return;
    // 1.
    const std::vector<std::u16string>& shown = _curZoomRatioArray.empty() ? _baseZoomRatioArray : _curZoomRatioArray;
    // The index belongs to the list on display, which in fit mode has one extra entry. It must
    // therefore be turned into a ratio before the list is reset below.
    const int chosen = _zoomRatioBt->getValue();
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= shown.size())
        return;
    const double r = NavRules::ZoomFactorOfTitle(shown[static_cast<std::size_t>(chosen)]);
    if (r <= 0.0)
        return;
    // 2. The fit entry leaves the list.
    if (_isFit)
    {
        _curZoomRatioArray = _baseZoomRatioArray;
        _isFit = false;
        _zoomRatioBt->setItem(NavToQStringList(_curZoomRatioArray));
        int index = chosen;
        // Entries after the fit entry move up by one when it goes. With 50%, a fitted 70% and
        // 100%, choosing 100% gives index 2; as 1.0 > 0.7 it becomes 1, where 100% stands in the
        // base list. Choosing 50% stays at 0. _curZoomRatio must still hold the fitted ratio here.
        if (r > _curZoomRatio && !_curZoomRatioArray.empty())
            index = std::max(0, index - 1);
        _zoomRatioBt->setValue(index);
    }
    // 3, 4. The visible part's relative centre.
    const FSizeF imageSize = _imageView->imageSize();
    double cx = 0.5, cy = 0.5;
    QSize clip = _scrollView != nullptr ? _scrollView->viewport()->size() : _imageView->size();
    // Has to be read before the view is resized. Scrolled to 300 in a viewport 400 wide over a
    // view of 1000, the centre is (300 + 200) / 1000 = 0.5. Without a usable view size the middle
    // of the picture is taken.
    if (_scrollView != nullptr && _imageView->width() > 0 && _imageView->height() > 0)
    {
        cx = (_scrollView->horizontalScrollBar()->value() + clip.width() / 2.0) / _imageView->width();
        cy = (_scrollView->verticalScrollBar()->value() + clip.height() / 2.0) / _imageView->height();
    }
    // 5, 6. The view at the new size, centred when smaller than the area;
    // the ratio counts device pixels per image pixel.
    _curZoomRatio = static_cast<float>(r);
    // Value 1 goes with a fixed ratio; insertFitRatio sets 0 for a fitted view.
    _imageView->setImageScaling(1);
    const double pixelRatio = priPixelRatio();
    // Qt sizes widgets in logical units, hence the division: an image 6000 pixels wide at ratio
    // 0.5 on a screen with pixel ratio 2 gets a frame of 6000 * 0.5 / 2 = 1500.
    const double fw = imageSize.width * r / pixelRatio, fh = imageSize.height * r / pixelRatio;
    FPointF offset;
    priCentreFrame(fw, fh, offset);
    // 7. The same relative centre stays in the middle.
    if (_scrollView != nullptr)
    {
        // Follows the resize because a scroll bar limits the value to its present range, and that
        // range depends on the view's size.
        _scrollView->horizontalScrollBar()->setValue(
            static_cast<int>(std::lround(NavRules::ScrollForCentre(cx, fw, clip.width(), offset.x > 0.0))));
        _scrollView->verticalScrollBar()->setValue(
            static_cast<int>(std::lround(NavRules::ScrollForCentre(cy, fh, clip.height(), offset.y > 0.0))));
        _scrollView->viewport()->update();
    }
    // 8.
    _imageView->update();
    _imageView->updateDocumentCursor();
    if (_scrollView != nullptr && _scrollView->rulersVisible())
        updateRuler();
    _imageView->resetTrackingRect();
    // 9. A development under way is redone for the new size when it ends.
    if (_ipMgr != nullptr && _ipMgr->IsBusy() && NavWorking(_processIPReq.get()))
        _isZoomUpdated = true;
    else
    {
        // Nothing is working, so no redo may stay pending and the picture is updated for the new
        // size right away.
        _isZoomUpdated = false;
        updateCurrentImage();
    }
}

// Lays out the view first, then derives the ratio from the rectangle the picture is drawn in, and
// finally lists that ratio among the fixed ones. With resize true the window enters fit mode; with
// false an already fitted view only follows its surroundings.
void ReviewWindowController::insertFitRatio(bool resize)
{
    if (_imageView == nullptr)
        return;
    // 1. The view fills the visible area (as it follows the window while
    // fitted).
    if (resize || _isFit)
    {
        const FSizeF visible = priVisibleArea();
        // Stays 2 units below the visible area, so the fitted view doesn't need scroll bars
        // itself. The lower limit matters for a tiny window: a visible width of 1 gives 0, not -1.
        _imageView->resize(std::max(0, static_cast<int>(visible.width) - 2),
                           std::max(0, static_cast<int>(visible.height) - 2));
        _imageView->setImageScaling(0);
        _imageView->setOffsetPt(FPointF{0.0, 0.0});
        if (resize)
            _isFit = true;
        _imageView->updateDocumentCursor();
    }
    _imageView->update();
    // 2. The ratio the image is drawn at (device pixels per image pixel),
    // among the fixed ones.
    const double imageWidth = _imageView->imageSize().width;
    // Taken after the resize above, so that it describes the picture in its new frame.
    const double d = _imageView->currentLayout().drRect.width;
    std::size_t k = 0;
    bool computed = false;
    // With no picture, or one drawn less than one unit wide, no ratio is computed: the existing
    // list is shown again with its first entry selected.
    if (static_cast<int>(d) > 0 && imageWidth > 0.0)
    {
        // The reverse of the sum in updateZoomRatio: drawn 900 wide at pixel ratio 2, a 6000-pixel
        // image has the ratio 900 * 2 / 6000 = 0.3.
        _curZoomRatio = static_cast<float>(d * priPixelRatio() / imageWidth);
        k = NavRules::FitRatioIndex(_baseZoomRatioArray, _curZoomRatio);
        // Starts from the base list each time, so an earlier fit entry doesn't pile up beside the
        // new one. k is both the place of the insertion and the entry selected afterwards.
        _curZoomRatioArray = _baseZoomRatioArray;
        _curZoomRatioArray.insert(_curZoomRatioArray.begin() + static_cast<std::ptrdiff_t>(k),
                                  NavRules::FitRatioTitle(_curZoomRatio));
        computed = true;
    }
    // 3.
    if (_zoomRatioBt != nullptr)
    {
        _zoomRatioBt->setItem(
            NavToQStringList(_curZoomRatioArray.empty() ? _baseZoomRatioArray : _curZoomRatioArray));
        _zoomRatioBt->setValue(computed ? static_cast<int>(k) : 0);
    }
    if (_scrollView != nullptr && _scrollView->rulersVisible())
        updateRuler();
}

void ReviewWindowController::fitIn()
{
    insertFitRatio(true);
    if (_imageView != nullptr)
        _imageView->resetTrackingRect();
}

void ReviewWindowController::updateImagePosition()
{
    if (_imageView == nullptr)
        return;
    // Only the geometry is brought up to date here; callers that need a newly developed picture
    // ask for it themselves. A fitted view gets a new ratio, while a fixed one keeps its ratio and
    // has just its margins recalculated.
    if (_isFit)
        insertFitRatio(false);
    else
    {
        const FSizeF imageSize = _imageView->imageSize();
        const double pixelRatio = priPixelRatio();
        FPointF offset;
        priCentreFrame(imageSize.width * _curZoomRatio / pixelRatio, imageSize.height * _curZoomRatio / pixelRatio,
                       offset);
        _imageView->updateDocumentCursor();
    }
    if (_scrollView != nullptr && _scrollView->rulersVisible())
        updateRuler();
}

void ReviewWindowController::handleClipViewBoundsDidChange()
{
    if (_imageView == nullptr)
        return;
    // Scrolling moves the picture under a cursor that may be standing still, so no mouse movement
    // would refresh the tracking area or the loupe.
    _imageView->resetTrackingRect();
    _imageView->startDrawLoupeIfCursorOnImage();
}

// --- The window's frame ---

void ReviewWindowController::priWriteFrameKeys()
{
    if (_disableDefaultsSave || !isWindowLoaded())
        return;
    // In Qt, geometry() leaves out the title bar and borders, so the stored values describe the
    // window's inner area.
    const FStoredFrame frame = FScreenFrames::FromWindowFrame(window()->geometry());
    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetDouble(kDefault_ReviewWindowLeft, frame.x);
    // This key takes the frame's y value, whatever its name suggests; code reading the frame back
    // has to treat it the same way.
    defaults.SetDouble(kDefault_ReviewWindowRight, frame.y);
    defaults.SetDouble(kDefault_ReviewWindowWidth, frame.width);
    defaults.SetDouble(kDefault_ReviewWindowHeight, frame.height);
    defaults.Synchronize();
}

void ReviewWindowController::windowDidResize()
{
    updateImagePosition();
    // During an ordinary resize only the layout follows. A maximized window also updates its
    // picture, after updateImagePosition has settled the new size.
    if (isWindowLoaded() && window()->isMaximized())
    {
        updateCurrentImage();
        if (_imageView != nullptr)
            _imageView->resetTrackingRect();
    }
    priWriteFrameKeys();
}

void ReviewWindowController::windowDidMove()
{
    priWriteFrameKeys();
}

// --- Rulers ---

void ReviewWindowController::updateRuler()
{
    if (_imageView == nullptr || _scrollView == nullptr)
        return;
    const FRectF rect = _imageView->currentLayout().drRect;
    const double imageWidth = _imageView->imageSize().width;
    // Without a picture or a drawn width there is no scale; this also keeps the division below
    // from using zero.
    if (!(imageWidth > 0.0) || !(rect.width > 0.0))
        return;
    // Logical units per image pixel: an image 6000 pixels wide drawn 900 wide gives 0.15.
    const double s = rect.width / imageWidth;
    // The unit is registered again on each update because its length changes with the zoom, and
    // before the rulers are told to use it.
    RulerView::registerUnitWithName("Pixels", "px", s, {NavRules::RulerStepUp(s)}, {0.5});
    if (RulerView* horizontal = _scrollView->horizontalRulerView())
    {
        horizontal->setMeasurementUnits("Pixels");
        horizontal->setOriginOffset(rect.x);
    }
    if (RulerView* vertical = _scrollView->verticalRulerView())
    {
        vertical->setMeasurementUnits("Pixels");
        // The vertical origin is the negated lower edge of the picture: a rectangle at y 20 with
        // height 600 gives -620.
        vertical->setOriginOffset(-(rect.y + rect.height));
    }
    _scrollView->updateRulers();
}

void ReviewWindowController::toggleRuler(void*)
{
    if (_scrollView == nullptr)
        return;
    const bool visible = !_scrollView->rulersVisible();
    _scrollView->setRulersVisible(visible);
    if (_isFit)
        _scrollView->viewport()->update();
    // Comes after the switch because the rulers take space from the viewport, which changes the
    // visible area and with it the fit or the margins.
    updateImagePosition();
    if (visible)
        updateRuler();
    if (!_isFit)
        _scrollView->viewport()->update();
    // While a development is working, no further update of the picture is started from here.
    if (!(_ipMgr != nullptr && _ipMgr->IsBusy() && NavWorking(_processIPReq.get())))
        updateCurrentImage();
}

// --- Loupe ---

void ReviewWindowController::toggleLoupeMode(void*)
{
    if (_loupeBt == nullptr)
        return;
    // Applies the button's present state and doesn't flip it, so restoreLoupeState can set the
    // button and then call this to bring the view into line.
    const bool on = _loupeBt->isChecked();
    if (_imageView != nullptr)
        _imageView->setLoupeMode(on);
    NavStore(kDefault_ReviewLoupeButtonPushed, FDefaultsValue(on));
    _loupeBt->setEnabled(true);
    if (_loupeRatioBt != nullptr)
        _loupeRatioBt->setEnabled(on);
    if (_imageView != nullptr)
        _imageView->updateDocumentCursor();
}

void ReviewWindowController::toggleLoupeByMenu(void*)
{
    if (_loupeBt != nullptr)
        _loupeBt->click();
}

void ReviewWindowController::updateLoupeRatio(void*)
{
    if (_loupeRatioBt == nullptr)
        return;
    const int index = _loupeRatioBt->getValue();
    // The control counts from 0 and the ratio from 1: the first entry gives 1, the third gives 3.
    if (_imageView != nullptr)
        _imageView->setLoupeRatio(index + 1);
    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetInteger(kDefault_ReviewLoupeRatioIndex, index);
    // Records that an index was saved at all, so that restoreLoupeState can tell a stored 0 from a
    // missing value.
    defaults.SetBool(kDefault_ReviewIsLoupeRatioIndexSaved, true);
    defaults.Synchronize();
}

void ReviewWindowController::restoreLoupeState()
{
    FUserDefaults& defaults = FUserDefaults::Standard();
    if (_loupeRatioBt != nullptr && defaults.Has(kDefault_ReviewIsLoupeRatioIndexSaved) &&
        defaults.GetBool(kDefault_ReviewIsLoupeRatioIndexSaved))
    {
        // Kept in 64 bits until it has passed the range test, so a huge stored number can't be cut
        // down to one that looks valid.
        const std::int64_t stored = defaults.GetInteger(kDefault_ReviewLoupeRatioIndex);
        // A stored index outside the list is not shown.
        if (stored >= 0 && stored < _loupeRatioBt->itemCount())
        {
            _loupeRatioBt->setValue(static_cast<int>(stored));
            updateLoupeRatio(_loupeRatioBt);
        }
    }
    if (_loupeBt != nullptr)
    {
        // A missing key counts as off. The loupe's state is applied after its ratio, so the view
        // already has the restored ratio when the loupe comes on.
        _loupeBt->setChecked(defaults.Has(kDefault_ReviewLoupeButtonPushed) &&
                             defaults.GetBool(kDefault_ReviewLoupeButtonPushed));
        toggleLoupeMode(_loupeBt);
    }
    if (_imageView != nullptr)
        _imageView->startDrawLoupeIfCursorOnImage();
}

// --- Safe size ---

void ReviewWindowController::enableButtons_forSafeImage(bool safe)
{
    for (QWidget* control : std::initializer_list<QWidget*>{
             _modeChanger, _loupeBt, _loupeRatioBt,
             _zoomRatioBt, _fitBt, _saveBtn, _rotateLeftBtn, _rotateRightBtn})
        if (control != nullptr)
            control->setEnabled(safe);
    // The loop has just enabled the ratio control along with the others, but it may only be used
    // while the loupe is on. When the size isn't safe the loupe button is disabled, this step is
    // skipped and the ratio control stays disabled too.
    if (_loupeBt != nullptr && _loupeBt->isEnabled() && _loupeRatioBt != nullptr)
        _loupeRatioBt->setEnabled(_loupeBt->isChecked());
}
