// The commands of the main window's controller on the images selected in the
// grid: turning them (from the main window and after a review window turned
// one), locking, marking (also from the slide show) and moving them to the
// Trash. After each command the grid, the information panel and the other
// windows are brought up to date.
//
// A lock is the read-only flag of the file's attributes in the file space; a
// mark is the "MARKBITS" property written into a raw file by a settings write
// on the main manager. The grid items' flags are set from what the files say
// after the change, so the grid never shows a lock or mark the file lacks.
#include "MainWindowController.h"
#include "RawFileWrites.h"
#include "ReviewWindowRules.h"
#include "UnicodeTextConversion.h"

#include <QAction>
#include <QObject>
#include <QPushButton>

#include <string_view>

#include "FAlert.h"
#include "FDebug.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FImageFileList.h"
#include "FImageFileListEntry.h"
#include "FLocalizedString.h"
#include "FNotification.h"
#include "FNotificationCenter.h"
#include "FPlatformPath.h"
#include "FPlatformWorkspace.h"
#include "FPropList.h"
#include "FQtText.h"
#include "FUnicodeStr.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "ReviewWindowController.h"
#include "ReviewWindows.h"
#include "ThumbnailView.h"

namespace
{
// Whether `sender` is a menu item titled with the localized text of `key`.
bool CmdIsMenuItemTitled(const QObject* sender, const char* key)
{
    const auto* item = qobject_cast<const QAction*>(sender);
    return item != nullptr && item->text() == FQtText::Localized(key);
}


// The grid's filter modes that show marked or unmarked items (1, 2) and
// locked or unlocked items (3, 4).
bool CmdModeFollowsMarks(int mode)
{
    return mode == 1 || mode == 2;
}
bool CmdModeFollowsLocks(int mode)
{
    return mode == 3 || mode == 4;
}
}

// --- Turning ---

void MainWindowController::rotateLeft(QObject* sender)
{
    rotateSelected(0, sender);
}

void MainWindowController::rotateRight(QObject* sender)
{
    rotateSelected(1, sender);
}

void MainWindowController::rotateSelected(int direction, QObject* sender)
{
    // While the grid makes thumbnails nothing turns: the review windows then
    // keep showing what the files hold.
    if (!enableRotate())
        return;
    const std::vector<std::string> paths = selectedFiles();
    rotateImageByIPManager(direction);
    refreshImageInfoPanel();
    _reviewWindows->rotateReviewIfShowing(paths, direction == 1, sender);
}

void MainWindowController::rotateLeftByReviewWindow()
{
    rotateByReviewWindow(0);
}

void MainWindowController::rotateRightByReviewWindow()
{
    rotateByReviewWindow(1);
}

void MainWindowController::rotateByReviewWindow(int direction)
{
    // The review window has turned its picture and selected its file in the
    // grid; with nothing selected there is nothing to bring in line.
    if (mThumbnailView == nullptr)
        return;
    const int index = mThumbnailView->selectThumbnailIndex(0);
    const ThumbnailView::ItemArrayPtr shown = mThumbnailView->mViewArray();
    if (index < 0 || !shown || static_cast<std::size_t>(index) >= shown->size())
        return;
    // A raw file's turn was written by the review window: only the grid's
    // thumbnail is remade. A JPEG or TIFF file is turned here.
    if (isBrenikFile(std::string_view((*shown)[static_cast<std::size_t>(index)]->mFilePath())))
        updateK7RThumbnailImage();
    else
        rotateImageByIPManager(direction);
}

// --- Locking ---

void MainWindowController::setLock(QObject* sender)
{
    if (mThumbnailView == nullptr)
        return;
    bool lock = false;
    if (CmdIsMenuItemTitled(sender, "MainMenu_Lock"))
        lock = true;
    else if (sender != nullptr && sender == mLockButton)
        lock = !isAllThumbLocked();

    // Each item's flag is what its file says after the change: a file space
    // that refuses (a camera) leaves both as they were.
    for (const ThumbnailView::Item& item : mThumbnailView->selectedThumbnail())
        if (item->mIsLock() != lock)
            item->SetLock(RawFileWrites::LockImage(lock, item->mFileUrlStr()));

    mThumbnailView->setNeedsDisplay(true);
    if (CmdModeFollowsLocks(mThumbnailView->mViewMode()))
        rebuildAfterStatusChange();
    refreshImageInfoPanel();
    if (mTrashButton != nullptr)
        mTrashButton->setEnabled(mThumbnailView->selectCount() > 0 && !isAllThumbLocked());
    FNotificationCenter::Default().Post(kNote_ImageStatusIsUpdated, this);
}

// --- Marking ---

void MainWindowController::setMark(QObject* sender)
{
    if (mThumbnailView == nullptr)
        return;
    bool mark = false;
    if (CmdIsMenuItemTitled(sender, "MainMenu_Mark"))
        mark = true;
    else if (sender != nullptr && sender == mMarkButton)
        mark = !isAllK7RThumbMarked();

    // Only raw files take a mark: the write fails for the others, whose
    // flags stay.
    for (const ThumbnailView::Item& item : mThumbnailView->selectedThumbnail())
        if (item->mIsMark() != mark &&
            RawFileWrites::MarkImage(mark, item->mIsLock(), item->mFileUrlStr(), mainManager()))
            item->SetMark(mark);

    mThumbnailView->setNeedsDisplay(true);
    if (CmdModeFollowsMarks(mThumbnailView->mViewMode()))
        rebuildAfterStatusChange();
    refreshImageInfoPanel();
    FNotificationCenter::Default().Post(kNote_ImageStatusIsUpdated, this);
}

void MainWindowController::rebuildAfterStatusChange()
{
    // The camera's grid is read again from the camera; leaving it for the
    // folder would show the folder under the camera's bar.
    if (_isTargetViewCamera)
    {
        refreshThumbnailView(this);
        return;
    }
    // The folder's items carry their new flags: the filter is applied to
    // them again, without reading the folder.
    if (mThumbnailView == nullptr)
        return;
    const std::vector<std::string> paths = selectedFiles();
    mThumbnailView->MakeThumbnailViewArray();
    afterViewFilterChange(false, paths);
}

void MainWindowController::setMark_fromSlideShow(const FNotification& notification)
{
    // The slide show names its picture by path: its own numbering leaves out
    // missing files, so an index could name another item of the grid.
    if (mThumbnailView == nullptr)
        return;
    std::string path;
    const std::u16string text = notification.Text(kInfo_filepathStr);
    if (text.empty() || !FPlatformPath::EncodeName(text, path))
        return;
    ThumbnailView::Item item;
    if (const ThumbnailView::ItemArrayPtr shown = mThumbnailView->mViewArray())
        for (const ThumbnailView::Item& candidate : *shown)
            if (candidate->mFilePath() == path)
            {
                item = candidate;
                break;
            }
    if (!item)
        return;

    const bool mark = !item->mIsMark();
    if (RawFileWrites::MarkImage(mark, item->mIsLock(), item->mFileUrlStr(), mainManager()))
        item->SetMark(mark);
    mThumbnailView->setNeedsDisplay(true);
    FNotificationCenter::Default().Post(
        kNote_VBN_DIDSET_MARK_FROM_MAINWINDOW, this,
        {{kInfo_markState, std::u16string(item->mIsMark() ? u"ON" : u"OFF")},
         {kInfo_filePath, FPlatformPath::DecodeName(item->mFilePath())}});
}

// --- Moving to the Trash ---

FAlert::Request MainWindowController::TrashQuestion(bool someLocked)
{
    FAlert::Request request;
    request.style = FAlert::kWarningStyle;
    request.informative = someLocked ? FLocalizedString::Get("DeleteFirstLineText3") + u"\n" +
                                           FLocalizedString::Get("DeleteSecondLineText3")
                                     : FLocalizedString::Get("RemoveMessage");
    request.buttons = {FLocalizedString::Get("Remove"), FLocalizedString::Get("Cancel")};
    return request;
}

void MainWindowController::moveToTrash(QObject*)
{
    if (mThumbnailView == nullptr || mThumbnailView->selectCount() == 0)
        return;
    FAlert::Request request = TrashQuestion(isExistsLockedFileInSelectedThumb());
    request.window = mWindow;
    FAlert::RunSheet(request, [this, alive = std::weak_ptr<int>(_aliveToken)](int returnCode) {
        if (!alive.expired())
            trashalertDidEnd(nullptr, returnCode, nullptr);
    });
}

void MainWindowController::trashalertDidEnd(void*, int returnCode, void*)
{
    if (mThumbnailView == nullptr)
        return;
    const std::vector<std::string> paths = selectedFiles();
    if (returnCode == FAlert::kFirstButton)
    {
        std::vector<std::string> names;
        ThumbnailView::ItemArray collected;
        for (const ThumbnailView::Item& item : mThumbnailView->selectedThumbnail())
        {
            const std::string& path = item->mFilePath();
            if (ReviewWindowRules::IsCameraPath(path))
            {
                // Camera images go through the camera's list, whatever the
                // grid's lock flag; the list's delete refuses a locked file.
                if (_cameraImageList == nullptr)
                    continue;
                if (FImageFileListEntry* entry = _cameraImageList->FindByURL(ToFUnicode(item->mFileUrlStr())))
                    if (entry->DeleteImage())
                        _cameraImageList->RemoveEntry(entry);
                continue;
            }
            if (isSelectedAndUnLockedPath(path))
            {
                names.push_back(FPlatformPath::LastComponent(path));
                collected.push_back(item);
            }
        }

        if (!names.empty() && !paths.empty())
        {
            const std::string folder = FPlatformPath::ParentFolder(paths.front());
            const int tag = FPlatformWorkspace::Recycle(folder, names);
            FNotificationCenter::Default().Post(kNote_ImageDeleteNc);
            if (tag >= 0)
            {
                for (const ThumbnailView::Item& item : collected)
                    mThumbnailView->removeThumbnailObject(item);
            }
            else
            {
                FDebugPrintf("MainWindowController::trashalertDidEnd: moving to the Trash failed (%d)\n", tag);
                FAlert::Request failed;
                failed.style = FAlert::kWarningStyle;
                failed.informative = FLocalizedString::Get("RemoveNGText");
                failed.buttons = {FLocalizedString::Get("OK")};
                FAlert::Run(failed);
            }
        }
    }

    // The grid shows what is really there, the shown source read again (the
    // camera stays when it is shown), with the selection kept where it can be.
    refreshThumbnailView(this);
    rebuildSelIndexesFromPaths(paths);
}
