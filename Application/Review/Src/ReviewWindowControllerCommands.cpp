// The review window's commands on the file it shows: quarter turns, mark,
// lock, the move to the Trash, the information panel, the adjustment panel
// and clipping warning toggles, and the information line.

#include "RawFileWrites.h"
#include "ReviewWindowController.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <utility>

#include "CJpegUtil.h"
#include "FAlert.h"
#include "FDebug.h"
#include "FImageView.h"
#include "FIPManagerRequest.h"
#include "FLocalizedString.h"
#include "FMainQueue.h"
#include "FNotification.h"
#include "FNotificationCenter.h"
#include "FPlatformPath.h"
#include "FPlatformWorkspace.h"
#include "FQtText.h"
#include "MainWindowServices.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "ReviewImageView.h"
#include "ReviewInfoLine.h"
#include "ReviewWindowRules.h"
#include "ReviewWindowServices.h"
#include "SharedEngine.h"
#include "UnicodeTextConversion.h"

namespace
{
// Each command that alters the shown file finds its item by path, has the change written, then
// brings the item, this window's flags and icons, the main window and other review windows into
// step. Commands that can fail show what the file really holds, not what was asked for. Turns also
// rely on m_shownStamp: it is taken when the information line is filled and later compared with a
// fresh stamp, to tell whether the turn is already in the file or must be kept as a display turn.
// The replaceable writable check is shared by all windows and guarded by one mutex.
std::mutex& CmdWritableMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Returns a reference to the shared check, so the caller must hold CmdWritableMutex() for as long
// as it uses it. An empty check selects the access() test in CmdIsWritable.
ReviewWindowController::WritableCheck& CmdWritableCheck()
{
    static ReviewWindowController::WritableCheck check;
    return check;
}

bool CmdIsWritable(const std::string& path)
{
    // The check is copied under the lock and called after the lock is released. A check that
    // itself called SetWritableCheckForTesting would otherwise deadlock on this non-recursive
    // mutex.
    ReviewWindowController::WritableCheck check;
    {
        std::lock_guard<std::mutex> lock(CmdWritableMutex());
        check = CmdWritableCheck();
    }
    if (check)
        return check(path);
    // access() also fails for a path that does not exist, so a vanished file counts as not
    // writable.
    return ::access(path.c_str(), W_OK) == 0;
}
}

// Hands back the check that was in place, so a test can put it back afterwards. Passing an empty
// check restores the access() test.
ReviewWindowController::WritableCheck ReviewWindowController::SetWritableCheckForTesting(WritableCheck check)
{
    std::lock_guard<std::mutex> lock(CmdWritableMutex());
    return std::exchange(CmdWritableCheck(), std::move(check));
}

// --- Helpers ---

std::shared_ptr<NSThumbnailItem> ReviewWindowController::priCommandItem() const
{
    if (_reviewShowingFilePath.empty())
        return nullptr;
    // The window's list is searched before the temporary items, so an item in both is taken from
    // the list. Null entries are skipped, and a null result makes the calling command do nothing.
    if (_thumbnailArray)
        for (const std::shared_ptr<NSThumbnailItem>& item : *_thumbnailArray)
            if (item && item->mFilePath() == _reviewShowingFilePath)
                return item;
    for (const std::shared_ptr<NSThumbnailItem>& item : _nonVisibledTempThumbnailArray)
        if (item && item->mFilePath() == _reviewShowingFilePath)
            return item;
    return nullptr;
}

// The item's own URL wins. One is built from the path only when the item has none, and camera
// paths are flagged for that.
std::u16string ReviewWindowController::priItemURL(const NSThumbnailItem& item) const
{
    if (!item.mFileUrlStr().empty())
        return item.mFileUrlStr();
    return ToU16(ReviewWindowRules::RequestURL(item.mFilePath(), ReviewWindowRules::IsCameraPath(item.mFilePath())));
}

// A quarter turn swaps the picture's width and height, so a fitted window must fit again while a
// zoomed one recomputes its ratio.
void ReviewWindowController::priFitOrZoom()
{
    if (_isFit)
        fitIn();
    else
        updateZoomRatio();
}

void ReviewWindowController::priDisplayNow()
{
    if (isWindowLoaded())
        window()->update();
}

// Leaves this window out, so a command that passes its new state on does not come back to itself.
// The pointers are not owned and serve only for the loop that follows.
std::vector<ReviewWindowController*> ReviewWindowController::priOtherWindowsOnShownPath() const
{
    std::vector<ReviewWindowController*> others;
    if (_reviewWindows == nullptr)
        return others;
    const auto windows = _reviewWindows->getReviewWindowControllers();
    if (!windows)
        return others;
    for (ReviewWindowController* window : *windows)
        if (window != nullptr && window != this && window->get_reviewShowingFilePath() == _reviewShowingFilePath)
            others.push_back(window);
    return others;
}

// An empty path or a failed stat() leaves the stamp with read false. Callers must test read on
// both stamps before comparing them, or two failures would look like one unchanged file.
ReviewWindowController::FileStamp ReviewWindowController::priStampOf(const std::string& path)
{
    FileStamp stamp;
    struct stat info{};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return stamp;
    // Device and inode reveal a file replaced by another under the same name, and the modification
    // time reveals one rewritten in place.
    stamp.device = static_cast<unsigned long long>(info.st_dev);
    stamp.inode = static_cast<unsigned long long>(info.st_ino);
    stamp.seconds = static_cast<long long>(info.st_mtim.tv_sec);
    stamp.nanoseconds = static_cast<long long>(info.st_mtim.tv_nsec);
    stamp.read = true;
    return stamp;
}

// --- The information line ---

void ReviewWindowController::setPropToControls(const FPropList& props, const std::string& path)
{
    if (_imagePropText != nullptr)
        _imagePropText->setText(QString::fromStdU16String(ReviewInfoLine::Build(props, path)));
    _isMarked = ReviewInfoLine::IsMarked(props);
    if (_markImageView != nullptr)
        _markImageView->setHidden(!_isMarked);
    // Records the file as it was when its properties were shown. Both turn paths compare against
    // this stamp, so it has to be renewed whenever a changed file is opened again.
    m_shownStamp = priStampOf(path);
    validateAllMenuItems();
}

// --- Turns ---

void ReviewWindowController::rotateRight(void*)
{
    priRotate(true);
}

void ReviewWindowController::rotateLeft(void*)
{
    priRotate(false);
}

void ReviewWindowController::priFollowTurn(bool clockwise)
{
    const bool raw = isK7RFile();
    const FileStamp now = priStampOf(_reviewShowingFilePath);
    // A raw file is always reopened. Another file is reopened only if both stamps were read and
    // differ; an unreadable stamp counts as no change, and the turn is then made on the display.
    if (raw || (now.read && m_shownStamp.read && !(now == m_shownStamp)))
    {
        // The file holds the turn: it opens again as it now is.
        _filterChain._rotateValue = 0;
        loadCurrentImage();
        return;
    }
    // The display turn counts counterclockwise in degrees: a clockwise turn from 0 gives -90,
    // stored as 270, and a counterclockwise one gives 90.
    turnJTDisplay(clockwise);
    updateCurrentImage();
}

void ReviewWindowController::priRotate(bool clockwise)
{
    const std::shared_ptr<NSThumbnailItem> item = priCommandItem();
    if (!item)
        return;
    // A copy, because the image may be loaded again below and the later steps must still name the
    // file the command began with.
    const std::string path = _reviewShowingFilePath;
    const bool raw = isK7RFile();
    // 1.
    if (raw)
    {
        if (!rotateImageByIPManager(clockwise))
            return; // the error sheet is up
        saveAdjustSettingsToDefaults();
        loadCurrentImage();
        if (_mainWindowController != nullptr)
            _mainWindowController->updateThumbnailView();
    }
    else
    {
        // The picture turns on screen before the file is touched; a failed write below takes this
        // turn back.
        turnJTDisplay(clockwise);
        updateCurrentImage();
    }
    // 2.
    priFitOrZoom();

    bool notWritable = false;
    bool inGrid = false;
    if (_mainWindowController != nullptr && isReviewShowingSameDirInMainWindow())
        if (const auto grid = _mainWindowController->thumbnailViewArray())
            for (const auto& candidate : *grid)
                if (candidate && candidate->mFilePath() == path)
                {
                    inGrid = true;
                    break;
                }
    if (inGrid)
    {
        // 3. The main window finishes the turn on its selection.
        const std::vector<std::string> kept = _mainWindowController->selectedFiles();
        // The main window's turn works on its selection, so the selection is narrowed to this one
        // file for the call and then restored from kept. Without that, other selected files would
        // be turned too.
        _mainWindowController->rebuildSelIndexesFromPaths({path});
        if (clockwise)
            _mainWindowController->rotateRightByReviewWindow();
        else
            _mainWindowController->rotateLeftByReviewWindow();
        _mainWindowController->rebuildSelIndexesFromPaths(kept);
        _mainWindowController->updateThumbnailView();
    }
    else if (!raw)
    {
        // 4. The window turns the JPEG or TIFF file itself.
        const bool wasLocked = item->mIsLock();
        const std::u16string url = priItemURL(*item);
        // The lock is lifted first so that it does not stand in the way of the write, and is set
        // again below whether or not the turn succeeded.
        if (wasLocked)
            RawFileWrites::LockImage(false, url);
        // The file is turned only if the writable check passes. Either failure leads to the same
        // alert and the same undoing.
        if (!CmdIsWritable(path) || !CJpegUtil::rotateImage(clockwise ? 1 : 0, path))
        {
            notWritable = true;
            FAlert::Request alert;
            alert.style = FAlert::kWarningStyle;
            alert.informative = FLocalizedString::Get("ProcessingErrorMsg452S");
            alert.buttons = {FLocalizedString::Get("OK")};
            FAlert::Run(alert);
            // The opposite turn restores the earlier display: 0 became 270 for a clockwise turn,
            // and 270 + 90 = 360 wraps back to 0.
            turnJTDisplay(!clockwise);
            updateCurrentImage();
            priFitOrZoom();
        }
        if (wasLocked)
        {
            // The item and the flag take the state that LockImage reports, so a lock that could
            // not be set again shows as unlocked.
            const bool locked = RawFileWrites::LockImage(true, url);
            item->SetLock(locked);
            _isLocked = locked;
            priShowLockAndMark();
        }
    }
    // A JPEG or TIFF file that its turn replaced on disk opens again upright
    // at display turn 0: a display turn kept over it would turn it twice,
    // here and in a save made from the window.
    if (!raw && !notWritable)
    {
        const FileStamp now = priStampOf(path);
        // If the file is unchanged or a stamp is unreadable, the display turn stays, since nothing
        // shows that the file holds it.
        if (now.read && m_shownStamp.read && !(now == m_shownStamp))
        {
            _filterChain._rotateValue = 0;
            loadCurrentImage();
            priFitOrZoom();
        }
    }
    if (_mainWindowController != nullptr)
    {
        if (!_nonVisibledTempThumbnailArray.empty())
            _mainWindowController->updateThumbnailIamgeOfInvisibleArray(path);
        // 5.
        _mainWindowController->refreshImageInfoPanel({path});
        // 6.
        if (!notWritable && _reviewWindows != nullptr)
            _reviewWindows->rotateReviewIfShowing({path}, clockwise, this);
    }
    // 7.
    if (_imageView != nullptr)
    {
        // The turned picture covers a different area, so the cursor may now be on or off it
        // without having moved.
        _imageView->resetTrackingRect();
        _imageView->startDrawLoupeIfCursorOnImage();
    }
}

// Brings only this window into step. Unlike priRotate, it neither turns the file itself nor passes
// the turn on to the main window or other windows.
void ReviewWindowController::rotateRightReviewOnly()
{
    if (!isSafeSizeForAuto())
        return;
    priFollowTurn(true);
    priFitOrZoom();
}

void ReviewWindowController::rotateLeftReviewOnly()
{
    if (!isSafeSizeForAuto())
        return;
    priFollowTurn(false);
    priFitOrZoom();
}

// --- Mark and lock ---

void ReviewWindowController::markImage(void*)
{
    const std::shared_ptr<NSThumbnailItem> item = priCommandItem();
    if (!item)
        return;
    // The new state is the opposite of the item's mark, not of _isMarked, which is only the
    // window's copy.
    const bool mark = !item->mIsMark();
    // A mark that could not be written changes nothing and says nothing.
    if (RawFileWrites::MarkImage(mark, item->mIsLock(), priItemURL(*item),
                                 _sharedEngine != nullptr ? _sharedEngine->mainManager() : nullptr))
    {
        item->SetMark(mark);
        if (_markImageView != nullptr)
            _markImageView->setHidden(!mark);
        priDisplayNow();
        _isMarked = mark;
    }
    if (_mainWindowController != nullptr)
    {
        _mainWindowController->setNeedsDisplayToThumbnailView();
        _mainWindowController->refreshImageInfoPanel({_reviewShowingFilePath});
    }
    // After a failed write _isMarked still has its old value, so the other windows are simply told
    // that again.
    for (ReviewWindowController* other : priOtherWindowsOnShownPath())
        other->setMarkFlagAndShowIcon(_isMarked, this);
    validateAllMenuItems();
}

void ReviewWindowController::lockImage(void*)
{
    const std::shared_ptr<NSThumbnailItem> item = priCommandItem();
    if (!item)
        return;
    const bool wanted = !item->mIsLock();
    // What the file says after the change, whether or not it took it.
    const bool locked = RawFileWrites::LockImage(wanted, priItemURL(*item));
    if (locked != wanted)
        FDebugPrintf("[ReviewWindowController lockImage] the file kept its lock state (%d)\n", int(locked));
    // The reported state is stored, not the wanted one. If a lock is asked for and the file
    // refuses, locked is false, and the item, this window's icon and the other windows all get
    // false.
    item->SetLock(locked);
    _isLocked = locked;
    priShowLockAndMark();
    priDisplayNow();
    if (_mainWindowController != nullptr)
    {
        _mainWindowController->setNeedsDisplayToThumbnailView();
        _mainWindowController->refreshImageInfoPanel({_reviewShowingFilePath});
    }
    for (ReviewWindowController* other : priOtherWindowsOnShownPath())
        other->setLockFlagAndShowIcon(_isLocked, this);
    validateAllMenuItems();
}

// Updates this window alone and tells no one else, so windows on the same file cannot keep
// notifying each other.
void ReviewWindowController::setMarkFlagAndShowIcon(bool flag, const ReviewWindowController* sender)
{
    if (sender == this)
        return;
    if (_markImageView != nullptr)
        _markImageView->setHidden(!flag);
    priDisplayNow();
    _isMarked = flag;
    validateAllMenuItems();
}

void ReviewWindowController::setLockFlagAndShowIcon(bool flag, const ReviewWindowController* sender)
{
    if (sender == this)
        return;
    _isLocked = flag;
    priShowLockAndMark();
    priDisplayNow();
    validateAllMenuItems();
}

void ReviewWindowController::handleMarkIcon(const FNotification& notification)
{
    // The notification is matched against the decoded form of the path, so the stored path must be
    // decoded before the comparison.
    if (_reviewShowingFilePath.empty() ||
        notification.Text(kInfo_filePath) != FPlatformPath::DecodeName(_reviewShowingFilePath))
        return;
    // Any text other than "ON", a missing one included, clears the mark.
    _isMarked = notification.Text(kInfo_markState) == u"ON";
    if (_markImageView != nullptr)
        _markImageView->setHidden(!_isMarked);
    priDisplayNow();
    validateAllMenuItems();
}

// --- The Trash ---

void ReviewWindowController::deleteImage(void*)
{
    FAlert::Request question;
    question.style = FAlert::kWarningStyle;
    question.informative = FLocalizedString::Get("RemoveMessage");
    question.buttons = {FLocalizedString::Get("Remove"), FLocalizedString::Get("Cancel")};
    question.window = isWindowLoaded() ? window() : nullptr;
    // The answer may come after this controller is gone. The callback holds a bare this pointer,
    // so it must test the token before touching any member.
    std::weak_ptr<int> alive = m_alive;
    FAlert::RunSheet(question, [this, alive](int returnCode) {
        if (!alive.expired())
            deleteImageDidEnd(returnCode);
    });
}

void ReviewWindowController::deleteImageDidEnd(int returnCode)
{
    // Only the first button, Remove, goes on; any other result leaves the file alone.
    if (returnCode != FAlert::kFirstButton)
        return;
    const std::shared_ptr<NSThumbnailItem> item = priCommandItem();
    if (!item)
        return;
    const std::string& path = item->mFilePath();
    const int tag = FPlatformWorkspace::Recycle(FPlatformPath::ParentFolder(path), {FPlatformPath::LastComponent(path)});
    if (tag < 0)
    {
        FAlert::Request alert;
        alert.style = FAlert::kWarningStyle;
        alert.informative = FLocalizedString::Get("RemoveNGText");
        alert.buttons = {FLocalizedString::Get("OK")};
        FAlert::Run(alert);
    }
    else
    {
        // The window's list becomes a new array without the item: the grid's
        // array, which its workers read, is never changed in place; the grid
        // learns of the move from the main window.
        auto remaining = std::make_shared<std::vector<std::shared_ptr<NSThumbnailItem>>>();
        // Stays -1 when the item is not in the list, as with one found among the temporary items;
        // the index is then not shifted.
        int removedAt = -1;
        if (_thumbnailArray)
            for (std::size_t i = 0; i < _thumbnailArray->size(); ++i)
            {
                // Only the first occurrence is dropped; a later duplicate stays in the list.
                if ((*_thumbnailArray)[i] == item && removedAt < 0)
                {
                    removedAt = static_cast<int>(i);
                    continue;
                }
                remaining->push_back((*_thumbnailArray)[i]);
            }
        // Removing an earlier item shifts the shown one down: with index 3 and item 1 removed, the
        // index becomes 2. If the shown item itself goes, the index stays and now means the next
        // item. With the last of four removed, index 3 is past the end and is cut to 2 below.
        if (removedAt >= 0 && removedAt < _curIndex)
            --_curIndex;
        setThumbnailArray(remaining);
        if (!remaining->empty())
        {
            if (_mainWindowController != nullptr)
                _mainWindowController->updateThumbnailView();
            // After the last item the new last one shows.
            if (_curIndex >= static_cast<int>(remaining->size()))
                _curIndex = static_cast<int>(remaining->size()) - 1;
            if (_curIndex < 0)
                _curIndex = 0;
            setCurrentIndex(_curIndex);
        }
    }
    // The list changed: the items that need one, or room to move, follow.
    validateAllMenuItems();
    if (isReviewShowingSameDirInMainWindow())
        FNotificationCenter::Default().Post(kNote_HandleDeleteInReviewSyncSameDir, this);
    // A failed move never closes the window, even if its list is empty.
    if (tag >= 0 && (!_thumbnailArray || _thumbnailArray->empty()))
    {
        // The close is queued so that it runs after this sheet callback has returned, not inside
        // it. The window may be gone by then, hence the token.
        std::weak_ptr<int> alive = m_alive;
        FMainQueue::Post([this, alive] {
            if (!alive.expired())
                ReviewPerformClose(nullptr);
        });
    }
}

void ReviewWindowController::ReviewPerformClose(void*)
{
    if (isWindowLoaded())
        close();
}

// --- Small commands ---

void ReviewWindowController::showInfo(void*)
{
    if (_mainWindowController == nullptr || !_thumbnailArray || _reviewShowingFilePath.empty())
        return;
    _mainWindowController->openImageInfoPanelFromReviewWindow({_reviewShowingFilePath});
}

void ReviewWindowController::toggleEditPanel(void*)
{
    if (_reviewWindows != nullptr)
        _reviewWindows->toggleEditPanel();
}

void ReviewWindowController::focusEditPanel()
{
    if (_reviewWindows != nullptr)
        _reviewWindows->focusEditPanel();
}

// The warning's state is not kept here: doCIFilterForImageInMainThread asks _reviewWindows for it
// at each display.
void ReviewWindowController::showHideWarning(void*)
{
    if (_reviewWindows != nullptr)
        _reviewWindows->toggleWarningBtOnEditPanel();
}
