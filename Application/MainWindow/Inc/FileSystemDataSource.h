// The folder tree's data source: the model over the FileSystemItem tree that
// the tree view shows (two columns: the folder's name and "numOfPF", which
// shows nothing), its drag-and-drop decisions, and the commands of the tree
// (new folder, rename, delete, copy, paste, reload).
//
// The model follows the items: their children lists are read when the view
// first asks for a row's children (fetchMore) or when a search reads them,
// and every list made or dropped is announced to the view through
// FileSystemItemObserver, so that the view never holds an index of an item
// that is gone.
#pragma once

#include <QAbstractItemModel>
#include <QPointer>

#include <optional>
#include <string>
#include <vector>

#include "DropRoad.h"
#include "FAlert.h"
#include "FileSystemItem.h"

class FileSystemBrowserDelegate;
class FileSystemBrowserOutlineView;
class IconAndFileNameCell;
class QMimeData;
class SimpleProgressWindowController;

class FileSystemDataSource : public QAbstractItemModel, public FileSystemItemObserver
{
public:
    // The drag types: file names as a URI list, and the tree's own type.
    static constexpr const char* kFileNamesType = "text/uri-list";
    static constexpr const char* kFileSystemItemType = "application/x-lumivane-filesystemitem";
    // The second column's identifier.
    static constexpr const char* kNumOfPFColumn = "numOfPF";

    explicit FileSystemDataSource(QObject* parent = nullptr);
    ~FileSystemDataSource() override;

    void setOutlineView(FileSystemBrowserOutlineView* view);
    FileSystemBrowserOutlineView* outlineView() const { return m_outlineView; }

    // The item of an index and the index of an item (column 0).
    static FileSystemItem* itemOfIndex(const QModelIndex& index);
    QModelIndex indexOfItem(FileSystemItem* item) const;

    // --- Model ----------------------------------------------------------------
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

    // --- What the view asks ------------------------------------------------------
    // Gives the cell the row's icon.
    void willDisplayCell(IconAndFileNameCell& cell, FileSystemItem* item) const;
    // Whether the row's name may be edited: a folder (not a volume) this
    // user may write.
    static bool shouldEditItem(const FileSystemItem* item);
    // The selection changed: stores the folder as "CurrentDir" and has the
    // main window show it, unless the view's one-shot flag says not to.
    void outlineViewSelectionDidChange();

    // The operation a drop of `names` (paths or "camera://" URLs, in
    // pasteboard order) on `target` gets, by the drop road's rule
    // (DropRoad::ActionOf) for the keys held and what the drag's source
    // allows: Qt::IgnoreAction for none (no names, the top level, a folder
    // the user may not write).
    Qt::DropAction validateDrop(const std::vector<std::string>& names, FileSystemItem* target,
                                const DropRoad::Gesture& gesture) const;
    // Runs a drop of `names` on `target`; true when it was done completely.
    bool acceptDrop(const std::vector<std::string>& names, FileSystemItem* target);
    // Copies or moves dropped files and folders into `destination` by the
    // drop road (DropRoad), with a progress window and the question before
    // anything is replaced: 1 done, 0 stopped by the user (what was done
    // before stays done), -1 when an item failed or was refused (the others
    // were still tried; an alert names them). Each item is copied or moved
    // by the drop road's rule for the drop's gesture; after a move
    // fileOperationWasMove is set. Items that already lie in `destination`
    // are passed over. The progress window's title names what the drop
    // does, its line the item in hand.
    virtual int DropFileOrFolder(const std::vector<std::string>& paths, const std::string& destination);
    bool fileOperationWasMove() const { return _fileOperationWasMove; }
    // The gesture of the drop being run (read once by the next
    // DropFileOrFolder); without it, no key is held.
    void setDropGesture(const DropRoad::Gesture& gesture) { m_dropGesture = gesture; }

    // --- Copying, moving and replacing ---------------------------------------------
    enum class FileOperation
    {
        kCopy,
        kMove,
        kRecycle, // to the user's Trash
    };
    // The question before an existing item is replaced (application-modal):
    // three buttons "kReplaceAll" (1000), "kReplace" (1001), "kAbort" (1002),
    // or two, "kReplace" (1000) and "kAbort" (1001) (DropRoad::ReplaceQuestion).
    static FAlert::Request ReplaceQuestion(const std::string& name, bool IsCopy, bool withReplaceAll);
    // Copies the folder `source` as the new folder `To` (with its whole
    // contents); undo moves the copy to the Trash. False when the source is
    // not an existing folder, `To` exists or a copy failed (then nothing of
    // the copy is left).
    bool copyFolder(const std::string& source, const std::string& To);
    // Moves the folder `source` to `To` (FPlatformFileOps::MoveItemTo);
    // undo moves it back. False when the source is not an existing folder,
    // `To` exists or the move failed.
    bool moveFolder(const std::string& source, const std::string& To);
    // Copies, moves or recycles the entries `files` of the folder `source`
    // into `destination` (ignored for kRecycle). A copy or move that worked,
    // unless into a folder named ".Trash", posts
    // "FileCopiedFromDriveNotification" with the names; a destination shown
    // selected in the tree is read again and opened. 0, or a negated errno.
    int performFileOperation(FileOperation operation, const std::string& source, const std::string& destination,
                             const std::vector<std::string>& files);

    // The names of a drag's data, in order: "camera://" URLs as they are,
    // absolute local file URLs as the native paths they name; any other
    // entry is passed over (DropURIList::FileNames).
    static std::vector<std::string> FileNamesOf(const QMimeData* data);
    // Drag data for `paths`: file names and the tree's own type.
    static QMimeData* MimeDataForPaths(const std::vector<std::string>& paths);

    // --- Commands ---------------------------------------------------------------
    void MakeNewFolder();
    void SelectedRowItemDelete();
    void trashalertDidEnd(int returnCode, const std::string& path);
    void SelectedRowItemRename();
    void SelectedRowItemCopyToPasteBord();
    void PasteFromPasteBord();
    void ReloadFileSystem();
    // Moves the folder at `path` to the Trash and shows its parent folder;
    // false (and nothing else) when the Trash refused it.
    bool DoDeleteFolder(const std::string& path);
    // What follows a folder's removal: its parent becomes the current folder,
    // is read again and opened with its subfolders.
    void folderWentAway(const std::string& path);

    // --- FileSystemItemObserver --------------------------------------------------
    void willAddChildren(FileSystemItem& item, int count) override;
    void didAddChildren(FileSystemItem& item) override;
    void willRemoveChildren(FileSystemItem& item, int count) override;
    void didRemoveChildren(FileSystemItem& item) override;
    void willReleaseRootItems() override;
    void didReleaseRootItems() override;
    void willRemoveChild(FileSystemItem& item, int row) override;
    void didRemoveChild(FileSystemItem& item) override;
    void willInsertChild(FileSystemItem& item, int row) override;
    void didInsertChild(FileSystemItem& item) override;

    // The renamed item's row shows its new name.
    void itemDidChange(FileSystemItem* item);

protected:
    // Shows the drop's progress (0 to 100) in its window.
    virtual void setDropProgress(SimpleProgressWindowController& progress, double value);

    bool _fileOperationWasMove = false;

private:
    FileSystemBrowserDelegate* controller() const;
    void storeCurrentDir(const std::string& path) const;
    DropRoad::Gesture takeDropGesture();
    int askToReplace(const std::string& name, bool IsCopy, bool withReplaceAll);
    // Undo registration of a folder copy or move (none while undoing).
    void registerFolderUndo(bool IsCopy, const std::string& source, const std::string& To);
    // The tree after a drop: the destination and the folders items were
    // moved from read again, the destination opened when it is selected.
    void dropDidChange(const DropRoad::Report& report, const std::string& destination);
    class FolderOperationCommand;

    std::optional<DropRoad::Gesture> m_dropGesture;
    // The alert naming what the last drop refused or failed to do.
    std::optional<FAlert::Request> m_dropProblems;
    bool m_undoing = false;

    QPointer<FileSystemBrowserOutlineView> m_outlineView;
    // Rows `first` to `last` of `item` come (`inserting`) or go, and the end
    // of that: told to the view while the item is one of its rows.
    void beginChildRows(FileSystemItem& item, int first, int last, bool inserting);
    void endChildRows(bool inserting);
    bool m_inserting = false;
    bool m_removing = false;
};
