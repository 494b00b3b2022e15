#include "FolderTreeWatch.h"

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string_view>

#include "FMainQueue.h"
#include "FPlatformPath.h"
#include "FPlatformFolderWatcher.h"
#include "FileSystemBrowserDelegate.h"
#include "FileSystemBrowserOutlineView.h"
#include "FileSystemDataSource.h"
#include "FileSystemItem.h"

namespace
{
// The tree shows folders (and links to them): names made, removed or
// renamed count; files written in an open folder do not.
bool CountsForTheTree(std::string_view name, bool isFolder, FPlatformFolderWatcher::EventKind kind)
{
    if (name.empty() || name[0] == '.')
        return false;
    return isFolder || kind == FPlatformFolderWatcher::EventKind::kAdded ||
           kind == FPlatformFolderWatcher::EventKind::kRemoved;
}
}

FolderTreeWatch::FolderTreeWatch(FileSystemBrowserOutlineView* view) : QObject(view), m_view(view)
{
    std::weak_ptr<int> alive = m_alive;
    m_watcher = std::make_unique<FPlatformFolderWatcher>(
        [this, alive](const FPlatformFolderWatcher::Change& change) {
            std::vector<std::string> paths = change.changed;
            // A folder that went is seen by its parent's watch too; its own
            // row is looked at in case it was a root.
            paths.insert(paths.end(), change.gone.begin(), change.gone.end());
            FMainQueue::Post([this, alive, paths] {
                if (alive.lock())
                    foldersChanged(paths);
            });
        },
        CountsForTheTree);
    connect(view, &QTreeView::expanded, this, [this] { scheduleRefresh(); });
    connect(view, &QTreeView::collapsed, this, [this] { scheduleRefresh(); });
    scheduleRefresh();
}

FolderTreeWatch::~FolderTreeWatch() = default;

std::vector<std::string> FolderTreeWatch::watchedFolders() const
{
    return m_watcher->Watched();
}

void FolderTreeWatch::scheduleRefresh()
{
    // Expanding a folder with its subfolders expands many rows at once: one
    // refresh after them.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, [this] { refreshWatches(); }, Qt::QueuedConnection);
}

void FolderTreeWatch::followModel()
{
    // The tree makes a new model when it is rebuilt: its row changes count
    // from then on.
    if (m_view == nullptr || m_view->model() == m_model.data())
        return;
    if (m_model != nullptr)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = m_view->model();
    if (m_model == nullptr)
        return;
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { scheduleRefresh(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { scheduleRefresh(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { scheduleRefresh(); });
}

std::vector<FileSystemItem*> FolderTreeWatch::expandedItems() const
{
    std::vector<FileSystemItem*> items;
    if (m_view == nullptr || m_view->model() == nullptr)
        return items;
    QAbstractItemModel* model = m_view->model();
    // Only rows the model has fetched can be expanded; nothing is read here
    // (a search by path would read folders on its way).
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        const int rows = model->rowCount(parent);
        for (int row = 0; row < rows; ++row)
        {
            const QModelIndex index = model->index(row, 0, parent);
            if (!m_view->isExpanded(index))
                continue;
            if (FileSystemItem* item = FileSystemDataSource::itemOfIndex(index))
                items.push_back(item);
            walk(index);
        }
    };
    walk(QModelIndex());
    return items;
}

void FolderTreeWatch::refreshWatches()
{
    m_refreshPending = false;
    followModel();
    std::vector<std::string> folders;
    for (const FileSystemItem* item : expandedItems())
        folders.push_back(item->fullPath());
    m_watcher->Watch(folders);
}

bool FolderTreeWatch::heldByUser()
{
    // While the user presses a button or drags over the tree, its rows hold
    // still, so that a drop lands on the row aimed at; for a few seconds at
    // most, should a release go unseen.
    const bool pressing = QGuiApplication::mouseButtons() != Qt::NoButton ||
                          (m_view != nullptr && m_view->isDraggedOver());
    if (!pressing)
    {
        m_holdStart.reset();
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_holdStart)
        m_holdStart = now;
    return now - *m_holdStart < std::chrono::duration<double>(kLongestHold);
}

void FolderTreeWatch::foldersChanged(const std::vector<std::string>& paths)
{
    if (m_view == nullptr)
        return;
    if (heldByUser())
    {
        m_heldPaths.insert(m_heldPaths.end(), paths.begin(), paths.end());
        if (!m_retryPending)
        {
            m_retryPending = true;
            QTimer::singleShot(kHoldRetryMs, this, [this] {
                m_retryPending = false;
                std::vector<std::string> held = std::move(m_heldPaths);
                m_heldPaths.clear();
                foldersChanged(held);
            });
        }
        return;
    }
    // The chosen folder went: the main window chooses the folder above it
    // before its row goes (else the tree would choose the row after it).
    if (FileSystemItem* chosen = m_view->selectedItem();
        chosen != nullptr && FPlatformPath::NearestExistingFolder(chosen->fullPath()) != chosen->fullPath())
    {
        const std::string path = chosen->fullPath();
        if (FileSystemBrowserDelegate* owner = m_view->delegate())
            owner->chosenFolderWentAway(path);
        if (m_view->selectedItem() == chosen)
            m_view->selectFolder(FPlatformPath::NearestExistingFolder(path));
        // Nothing above it is in the tree: nothing is chosen.
        if (m_view->selectedItem() == chosen)
            m_view->clearSelection();
        // Choosing may have read lists: the rows are looked up anew.
        foldersChanged(paths);
        return;
    }
    // The expanded rows of these folders, deepest first: a parent's sync
    // may remove a changed child's row.
    std::vector<FileSystemItem*> items;
    for (FileSystemItem* item : expandedItems())
        if (std::find(paths.begin(), paths.end(), item->fullPath()) != paths.end())
            items.push_back(item);
    std::reverse(items.begin(), items.end());
    // A row that goes while it is the current one makes Qt choose another
    // row, which would show another folder: the chosen folder stays chosen,
    // and nothing is told of a choice.
    const FileSystemItem* before = m_view->selectedItem();
    const std::string chosen = before != nullptr ? before->fullPath() : std::string();
    {
        const QSignalBlocker quiet(m_view->selectionModel());
        for (FileSystemItem* item : items)
            item->syncChildren();
        // (Looked up anew: a folder the tree now hides has lost its item.)
        const QModelIndex index = chosen.empty() ? QModelIndex()
                                                 : m_view->fileSystemDataSource()->indexOfItem(
                                                       FileSystemItem::findItemByPath(chosen));
        if (index.isValid())
            m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
        else
            m_view->selectionModel()->clearSelection();
    }
    m_view->viewport()->update();
    scheduleRefresh();
}
