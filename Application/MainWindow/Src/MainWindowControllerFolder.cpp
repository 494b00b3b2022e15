// The folder the main window's grid shows: read off the main thread by the
// folder reader (the listing first, so that the cells show at once, then the
// files' facts in batches), kept in step with the folder while it is shown
// (it is watched, and a listing of the folder shown is merged into the grid:
// items of unchanged files stay with their pictures, selection and place),
// and left for its nearest existing parent when it goes away.
#include "MainWindowController.h"

#include <QLabel>
#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>

#include "DefaultsKeys.h"
#include "FDebug.h"
#include "FMainQueue.h"
#include "FPlatformFolderWatcher.h"
#include "FPlatformPath.h"
#include "FQtText.h"
#include "FileSystemBrowserOutlineView.h"
#include "NSThumbnailItem.h"
#include "Preferences.h"
#include "ThumbnailItemTexts.h"
#include "ThumbnailView.h"
#include "VbnPathAddition.h"
#include "VisibleText.h"

namespace
{
bool gWatchFolders = true;

std::string CurrentDirPath()
{
    std::string folder;
    if (const auto value = Preferences::getPreferenceByKey(kPref_CurrentDir))
        if (const auto* text = std::get_if<std::u16string>(&*value))
            FPlatformPath::EncodeName(*text, folder);
    return folder;
}

bool IsFolder(const std::string& path)
{
    struct stat info{};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The grid's watch counts picture files (and the folder itself), not the
// other names of the folder.
bool CountsForTheGrid(std::string_view name, bool isFolder, FPlatformFolderWatcher::EventKind)
{
    return !isFolder && !name.empty() && name[0] != '.' && FolderReader::HasImageSuffix(name);
}
}

bool MainWindowController::isReadingFolder() const
{
    return m_folderReader != nullptr && m_folderReader->IsReading();
}

void MainWindowController::whenFolderRead(std::function<void()> then)
{
    if (!then)
        return;
    if (isReadingFolder())
        m_afterFolderRead.push_back(std::move(then));
    else
        then();
}

void MainWindowController::SetWatchingFoldersForTesting(bool on)
{
    gWatchFolders = on;
}

std::vector<std::string> MainWindowController::watchedFolders() const
{
    return m_folderWatcher != nullptr ? m_folderWatcher->Watched() : std::vector<std::string>{};
}

bool MainWindowController::gridHoldsShownFolder() const
{
    if (mThumbnailView == nullptr || m_shownFolder.empty())
        return false;
    const ThumbnailView::ItemArrayPtr items = mThumbnailView->mThumbnailArray();
    if (!items)
        return false;
    // The camera's items, or a grid another road filled, are not the
    // folder's (a command may have taken items out: those are simply gone).
    for (const ThumbnailView::Item& item : *items)
    {
        const auto found = m_folderItems.find(item->mFilePath());
        if (found == m_folderItems.end() || found->second.item != item)
            return false;
    }
    return true;
}

void MainWindowController::MakeSelectFolderImageArray()
{
    const std::string folder = CurrentDirPath();
    const bool sameFolder = !folder.empty() && folder == m_shownFolder && gridHoldsShownFolder();
    if (!sameFolder)
    {
        // The old summary and selection texts go at once, and the grid
        // empties until the folder's listing is in.
        for (QLabel* label : {mFolderText, mSelectedThumbInfo, mSelectedThumbCount})
            if (label != nullptr)
            {
                label->clear();
                label->setToolTip(QString());
            }
        if (mThumbnailView != nullptr)
        {
            mThumbnailView->stopMakingThumbnail();
            mThumbnailView->SetThumbnailArray(nullptr);
            mThumbnailView->UpdateThumbnailView(true, true, false);
            mThumbnailView->DrawAllBackRect();
        }
        setThumbnailReadSize();
        m_shownFolder.clear();
        m_folderItems.clear();
        m_unreadableFiles.clear();
    }
    m_readFolder = folder;
    watchShownFolder(folder);
    if (m_folderReader == nullptr)
        m_folderReader = std::make_unique<FolderReader>();
    if (folder.empty())
    {
        // No folder: an empty grid and no summary.
        m_folderReader->Cancel();
        FolderReader::Listing none;
        folderListed(none);
        folderReadEnded();
        return;
    }
    FolderReader::FileStamps known;
    for (const auto& [path, entry] : m_folderItems)
        if (entry.factsIn)
            known[path] = entry.stamp;
    for (const auto& [path, file] : m_unreadableFiles)
        known[path] = file.stamp;
    m_folderReader->Read(folder, std::move(known),
                         {[this](FolderReader::Listing& listing) { folderListed(listing); },
                          [this](std::vector<FolderReader::Facts>& facts) { folderFactsCame(facts); },
                          [this] { folderReadEnded(); }});
}

void MainWindowController::folderListed(FolderReader::Listing& listing)
{
    // The camera took the grid while the folder was read.
    if (_isTargetViewCamera)
        return;
    const bool sameFolder = !listing.folder.empty() && listing.folder == m_shownFolder;
    if (!listing.opened && !listing.folder.empty() && !IsFolder(listing.folder))
    {
        shownFolderWentAway(listing.folder);
        return;
    }

    std::vector<ThumbnailView::Item> items;
    std::unordered_map<std::string, FolderItem> next;
    std::map<std::string, UnreadableFile> unreadable;
    bool changed = !sameFolder;
    for (FolderReader::File& file : listing.files)
    {
        if (const auto kept = m_folderItems.find(file.path); kept != m_folderItems.end() && kept->second.stamp == file.stamp)
        {
            FolderItem entry = kept->second;
            if (entry.item->mIsLock() != file.locked)
            {
                entry.item->SetLock(file.locked);
                changed = true;
            }
            items.push_back(entry.item);
            next.emplace(file.path, std::move(entry));
            continue;
        }
        // An empty file, or one left out before and unchanged since, stays
        // out (an empty one until it is written).
        if (const auto left = m_unreadableFiles.find(file.path); left != m_unreadableFiles.end() && left->second.stamp == file.stamp)
        {
            unreadable.emplace(file.path, left->second);
            continue;
        }
        if (file.stamp.size == 0)
        {
            unreadable.emplace(file.path, UnreadableFile{VisibleText::FileName(file.name), file.stamp});
            changed = true;
            continue;
        }
        ThumbnailView::Item item = makeThumbnailItemOrAlert();
        if (!item)
            break;
        item->setIPManager(mainManager());
        item->SetPath(file.path);
        item->setFileName(std::move(file.displayName));
        item->setFileURl(std::move(file.url));
        item->SetFileSizeStr(std::move(file.sizeText));
        item->SetFileSize(file.stamp.size);
        item->SetLock(file.locked);
        item->SetTransfered(true);
        items.push_back(item);
        next.emplace(file.path, FolderItem{std::move(item), file.stamp, false});
        changed = true;
    }
    if (next.size() != m_folderItems.size() || unreadable.size() != m_unreadableFiles.size())
        changed = true;
    m_folderItems = std::move(next);
    m_unreadableFiles = std::move(unreadable);
    m_shownFolder = listing.folder;
    mThumbnailParentPath = listing.folder;
    if (!changed)
        return;
    showFolderItems(std::move(items), !sameFolder);
}

void MainWindowController::showFolderItems(std::vector<ThumbnailView::Item> items, bool scrollToTop)
{
    const std::vector<std::string> selected = scrollToTop ? std::vector<std::string>{} : selectedFiles();
    if (mThumbnailView != nullptr)
        mThumbnailView->SetThumbnailArray(std::make_shared<ThumbnailView::ItemArray>(std::move(items)));
    DoSort(scrollToTop, true, true);
    if (!selected.empty())
        rebuildSelIndexesFromPaths(selected);
    writeGridSummary();
    setButtonDisableWhenNoneThumb();
}

void MainWindowController::folderFactsCame(std::vector<FolderReader::Facts>& facts)
{
    if (_isTargetViewCamera)
        return;
    std::vector<std::string> leaving;
    for (FolderReader::Facts& fact : facts)
    {
        const auto found = m_folderItems.find(fact.path);
        if (found == m_folderItems.end() || !(found->second.stamp == fact.stamp))
            continue;
        FolderItem& entry = found->second;
        if (!fact.readable)
        {
            FDebugPrintf("[MainWindowController MakeSelectFolderImageArray] - 1: IPManager returned %d (%s)\n",
                         fact.error, fact.errorText.c_str());
            m_unreadableFiles[fact.path] = UnreadableFile{VisibleText::FileName(fact.path), fact.stamp};
            leaving.push_back(fact.path);
            continue;
        }
        NSThumbnailItem& item = *entry.item;
        fact.texts.ApplyTo(item);
        item.SetMark(fact.marked);
        if (fact.columns != 0 && fact.rows != 0 && item.getOrgImgWidth() == 0 && item.getOrgImgHeight() == 0)
        {
            item.setOrgImgWidth(fact.columns);
            item.setOrgImgHeight(fact.rows);
        }
        entry.factsIn = true;
    }
    if (mThumbnailView == nullptr)
        return;
    if (!leaving.empty())
    {
        // The grid closes up over the files that cannot be read.
        for (const std::string& path : leaving)
            m_folderItems.erase(path);
        std::vector<ThumbnailView::Item> items;
        if (const ThumbnailView::ItemArrayPtr all = mThumbnailView->mThumbnailArray())
            for (const ThumbnailView::Item& item : *all)
                if (m_folderItems.count(item->mFilePath()) != 0)
                    items.push_back(item);
        showFolderItems(std::move(items), false);
        return;
    }
    mThumbnailView->update();
}

void MainWindowController::folderReadEnded()
{
    // What the facts decide (marks for a mark filter, capture times for the
    // date order) is applied once they are all in.
    if (mThumbnailView != nullptr && gridHoldsShownFolder() && !m_folderItems.empty())
    {
        const int mode = mThumbnailView->mViewMode();
        if (mode == ThumbnailView::kModeMarked || mode == ThumbnailView::kModeNotMarked || _sortedBy == 3)
        {
            std::vector<ThumbnailView::Item> items;
            if (const ThumbnailView::ItemArrayPtr all = mThumbnailView->mThumbnailArray())
                items.assign(all->begin(), all->end());
            showFolderItems(std::move(items), false);
        }
    }
    if (!_isTargetViewCamera)
        writeGridSummary();
    std::vector<std::function<void()>> then = std::move(m_afterFolderRead);
    m_afterFolderRead.clear();
    for (const std::function<void()>& work : then)
        work();
}

void MainWindowController::writeGridSummary()
{
    std::uint64_t count = 0;
    std::uint64_t total = 0;
    if (mThumbnailView != nullptr)
        if (const ThumbnailView::ItemArrayPtr shown = mThumbnailView->mViewArray())
            for (const ThumbnailView::Item& item : *shown)
            {
                ++count;
                total += item->mFileSize();
            }
    std::u16string text;
    std::vector<std::u16string> names;
    if (_isTargetViewCamera)
        text = CameraSummaryText(count, total);
    else
    {
        for (const auto& [path, file] : m_unreadableFiles)
            names.push_back(file.name);
        text = FolderSummaryText(count, total, names.size());
    }
    if (mThumbnailView != nullptr)
        mThumbnailView->setFolderTextString(std::move(text), mFolderText);
    if (mFolderText != nullptr)
        mFolderText->setToolTip(QString::fromStdU16String(UnreadableFilesText(std::move(names))));
}

// --- Watching ---

void MainWindowController::watchShownFolder(const std::string& folder)
{
    if (m_folderWatcher == nullptr)
    {
        // The watcher's thread only queues the change; the grid follows it
        // on the main thread.
        std::weak_ptr<int> alive = _aliveToken;
        m_folderWatcher = std::make_unique<FPlatformFolderWatcher>(
            [this, alive](const FPlatformFolderWatcher::Change& change) {
                FMainQueue::Post([this, alive, change] {
                    if (alive.lock())
                        shownFolderChanged(change.changed, change.gone);
                });
            },
            CountsForTheGrid);
    }
    m_folderWatcher->Watch(folder.empty() || !gWatchFolders ? std::vector<std::string>{} : std::vector<std::string>{folder});
}

void MainWindowController::shownFolderChanged(const std::vector<std::string>& changed, const std::vector<std::string>& gone)
{
    // The camera's pictures are not the folder's; the folder is read when
    // the grid goes back to it.
    if (_isTargetViewCamera || m_readFolder.empty())
        return;
    const auto names = [&](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), m_readFolder) != list.end();
    };
    if (names(gone) || (names(changed) && !IsFolder(m_readFolder)))
    {
        // Renamed away and back, or made again: still there.
        if (IsFolder(m_readFolder))
            MakeSelectFolderImageArray();
        else
            shownFolderWentAway(m_readFolder);
        return;
    }
    if (names(changed) && CurrentDirPath() == m_readFolder)
        MakeSelectFolderImageArray();
}

void MainWindowController::chosenFolderWentAway(const std::string& path)
{
    shownFolderWentAway(path);
}

void MainWindowController::shownFolderWentAway(const std::string& folder)
{
    const std::string parent = FPlatformPath::NearestExistingFolder(FPlatformPath::ParentFolder(folder));
    m_folderNotice = FQtText::Localized("FolderWentAway")
                         .arg(QString::fromStdU16String(VisibleText::FileName(folder)))
                         .arg(QString::fromStdU16String(VisibleText::FileName(parent)))
                         .toStdU16String();
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(parent)));
    // The tree shows the parent without asking for the pictures itself.
    if (mFilesystemBrowserOutlineView != nullptr)
    {
        mFilesystemBrowserOutlineView->mCancelFolderUpdate = true;
        mFilesystemBrowserOutlineView->selectFolder(parent);
        mFilesystemBrowserOutlineView->mCancelFolderUpdate = false;
    }
    // The camera, when the grid shows it, stays; the folder is read when
    // the grid goes back to it.
    if (_isTargetViewCamera)
    {
        m_folderNotice.clear();
        return;
    }
    MakeSelectFolderImageArray();
    if (mSelectedThumbInfo != nullptr && mThumbnailView != nullptr && mThumbnailView->selectCount() == 0)
        mSelectedThumbInfo->setText(QString::fromStdU16String(m_folderNotice));
}
