// Review windows as the main window opens them on the grid's items: the
// owner of the review windows and their panel (ReviewWindows) is made here
// with what it asks of the main window.
#include "MainWindowController.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <variant>

#include "DefaultsKeys.h"
#include "FNotification.h"
#include "FPlatformPath.h"
#include "NSThumbnailItem.h"
#include "Preferences.h"
#include "ReviewWindowController.h"
#include "ReviewWindows.h"
#include "ThumbnailView.h"

std::unique_ptr<ReviewWindows> MainWindowController::makeReviewWindows()
{
    ReviewWindows::Host host;
    host.services = this;
    host.engine = _sharedEngine.get();
    host.mainWindow = [this] { return mWindow; };
    host.gridArea = [this] {
        // The grid's visible part while the main window shows it.
        if (mWindow != nullptr && mWindow->isVisible() && mThumbnailView != nullptr)
            if (const QWidget* viewport = mThumbnailView->parentWidget())
                return QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
        return QRect();
    };
    host.dirPath = [this] { return reviewDirPath(); };
    host.willLetGo = [this](ReviewWindowController* review) {
        if (_processingReviewWinCont == review)
            _processingReviewWinCont = nullptr;
    };
    return std::make_unique<ReviewWindows>(std::move(host));
}

std::string MainWindowController::reviewDirPath() const
{
    std::string folder;
    if (_isTargetViewCamera)
        return folder;
    if (const auto value = Preferences::getPreferenceByKey(kPref_CurrentDir))
        if (const auto* text = std::get_if<std::u16string>(&*value))
            FPlatformPath::EncodeName(*text, folder);
    return folder;
}

bool MainWindowController::currentGridItem(ThumbnailItemArray& items, int& index) const
{
    if (mThumbnailView == nullptr)
        return false;
    items = mThumbnailView->mViewArray();
    index = mThumbnailView->currentIndex();
    // An empty view, or a selection left over from a longer one, opens
    // nothing: a review window must never get an index outside its list.
    return items && index >= 0 && static_cast<std::size_t>(index) < items->size();
}

// --- Opening ---

void MainWindowController::openFile(void* sender)
{
    ThumbnailItemArray items;
    int index = 0;
    if (!currentGridItem(items, index))
        return;
    // The front review window shows the item, else a new one does.
    if (!_reviewWindows->showInFrontWindow(items, index))
        openFileInNewWindow();
}

void MainWindowController::openFileInNewWindow()
{
    ThumbnailItemArray items;
    int index = 0;
    if (currentGridItem(items, index))
        _reviewWindows->openNewWindow(items, index);
}

SettingEntryList* MainWindowController::retrieveSettingList()
{
    return _reviewWindows->retrieveSettingList();
}

MainWindowController::ThumbnailItemArray MainWindowController::thumbnailViewArray() const
{
    return mThumbnailView != nullptr ? mThumbnailView->mViewArray() : nullptr;
}

void MainWindowController::handleCloseReviewWindow(const FNotification& notification)
{
    _reviewWindows->reviewWindowWillClose(notification.object.Sender());
}
