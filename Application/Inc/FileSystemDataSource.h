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

#include <string>
#include <vector>

#include "FileSystemItem.h"

class FileSystemBrowserDelegate;
class FileSystemBrowserOutlineView;
class IconAndFileNameCell;
class QMimeData;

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
    // pasteboard order) on `target` gets: Qt::IgnoreAction for none.
    // `fromThisProgram`: the drag began in this program; `possible`: what the
    // drag's source allows; `optionDown`: the Alt key is held.
    Qt::DropAction validateDrop(const std::vector<std::string>& names, FileSystemItem* target, bool optionDown,
                                bool fromThisProgram, Qt::DropActions possible) const;
    // Runs a drop of `names` on `target`; true when it was done completely.
    bool acceptDrop(const std::vector<std::string>& names, FileSystemItem* target);
    // Copies or moves dropped files and folders into `destination`: 1 done,
    // 0 nothing done or stopped by the user, negative when an operation
    // failed. Sets fileOperationWasMove when it moved something.
    virtual int DropFileOrFolder(const std::vector<std::string>& paths, const std::string& destination);
    bool fileOperationWasMove() const { return _fileOperationWasMove; }

    // The names of a drag's data, in order: "camera://" URLs as they are,
    // file URLs as native paths.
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

    // The renamed item's row shows its new name.
    void itemDidChange(FileSystemItem* item);

protected:
    bool _fileOperationWasMove = false;

private:
    FileSystemBrowserDelegate* controller() const;
    void storeCurrentDir(const std::string& path) const;

    QPointer<FileSystemBrowserOutlineView> m_outlineView;
    bool m_inserting = false;
    bool m_removing = false;
};
