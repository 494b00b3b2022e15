// FolderTreeWatch: keeps the folder tree in step with what other programs do
// in its open folders. Every expanded row's folder is watched for folders
// made, removed or renamed in it (FPlatformFolderWatcher); when one changes,
// its item's children are brought in step (FileSystemItem::syncChildren), so
// that a folder made shows and a folder removed goes, while the rows that
// stay keep their state (open, selected). The watched set follows the rows
// as they are expanded and collapsed and as the tree is rebuilt.
//
// While the user presses a mouse button or drags over the tree, the rows
// hold still (a drop lands on the row aimed at) and the changes show after.
//
// A child of the tree view, on the main thread; the watcher's thread only
// queues what it saw.
#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FPlatformFolderWatcher;
class FileSystemItem;
class FileSystemBrowserOutlineView;
class QAbstractItemModel;

class FolderTreeWatch : public QObject
{
public:
    explicit FolderTreeWatch(FileSystemBrowserOutlineView* view);
    ~FolderTreeWatch() override;

    // The folders of the expanded rows, watched now (sorted).
    std::vector<std::string> watchedFolders() const;
    // Watches the folders of the rows expanded now.
    void refreshWatches();
    // The folders at `paths` changed: the expanded rows among them read
    // their children again.
    void foldersChanged(const std::vector<std::string>& paths);

    // The longest the rows hold still for a press or a drag, and how often
    // a held change looks again.
    static constexpr double kLongestHold = 5.0;
    static constexpr int kHoldRetryMs = 250;

private:
    bool heldByUser();
    void scheduleRefresh();
    void followModel();
    // The items of the expanded rows, each before the rows below it.
    std::vector<FileSystemItem*> expandedItems() const;

    QPointer<FileSystemBrowserOutlineView> m_view;
    QPointer<QAbstractItemModel> m_model;
    std::unique_ptr<FPlatformFolderWatcher> m_watcher;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    bool m_refreshPending = false;
    // Changes that came while the user pressed or dragged.
    std::vector<std::string> m_heldPaths;
    bool m_retryPending = false;
    std::optional<std::chrono::steady_clock::time_point> m_holdStart;
};
