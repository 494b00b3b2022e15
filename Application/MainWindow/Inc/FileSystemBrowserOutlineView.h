// The folder tree of the main window: the mounted volumes and their visible
// subfolders (FileSystemItem), two columns, rows 16 points high. Choosing a
// folder makes it "CurrentDir" and has the main window show its pictures;
// a double click or the rename command edits a folder's name in place (with
// undo); the context menu makes new folders, moves folders to the Trash,
// copies and pastes, and reloads the tree. Folders can be dragged out as
// file names, and files and folders dropped on a folder are copied or moved
// into it (camera pictures imported).
//
// The view makes and owns its data source (FileSystemDataSource) and reaches
// the main window's controller through FileSystemBrowserDelegate.
#pragma once

#include <QTreeView>

#include <memory>
#include <string>
#include <vector>

#include "FileSystemItem.h"

class FileSystemBrowserDelegate;
class FileSystemDataSource;
class FolderTreeWatch;
struct FNotification;
class IconAndFileNameCell;
class QKeyEvent;
class QMenu;
class QUndoStack;

class FileSystemBrowserOutlineView : public QTreeView, public FileSystemItemWindow
{
public:
    static constexpr int kRowHeight = 16;

    FileSystemBrowserOutlineView(FileSystemBrowserDelegate* delegate, QWidget* parent = nullptr);
    ~FileSystemBrowserOutlineView() override;

    FileSystemBrowserDelegate* delegate() const { return m_delegate; }
    FileSystemDataSource* fileSystemDataSource() const { return m_fileSystemDataSource; }
    IconAndFileNameCell* nameCell() const { return m_cell; }
    QUndoStack* undoStack() const { return m_undoStack; }
    QMenu* contextMenu() const { return m_menu; }
    // Keeps the open folders' rows in step with the disk.
    FolderTreeWatch* treeWatch() const { return m_treeWatch; }

    // Selects the folder stored as "CurrentDir".
    void initSelect();
    // Builds the tree anew (after the volumes changed and the roots were
    // released), showing the same folder without reloading the pictures.
    void updateTree();
    // Opens the tree down to `path`, selects its row and scrolls to it.
    void selectFolder(const std::string& path);
    // The one-shot flag: returns it and clears it.
    bool isCancelFolderUpdate();
    bool isSelectedItem() const;
    // The item of the selected row, or null.
    FileSystemItem* selectedItem() const;

    // Opens `item`'s row, and with `children` every folder below it.
    void expandItem(FileSystemItem* item, bool children);
    // Starts editing the selected row's name with the whole text selected.
    void editSelectedName();

    using QTreeView::edit;
    // Whether a name is being edited.
    bool isEditingName() const { return state() == EditingState; }
    // Whether a drag is over the tree.
    bool isDraggedOver() const { return state() == DraggingState; }

    // Responder actions.
    void copy();
    void paste();
    void cut() {}

    // A drag of `paths` out of the tree ended: a folder that is gone (a
    // target moved it) is followed as if it went to the Trash.
    void dragEnded(const std::vector<std::string>& paths);
    // The item a drop at `pos` goes into: the row's folder, or the folder
    // that holds the rows when it falls between two; null for the top level.
    FileSystemItem* dropTargetAt(const QPoint& pos) const;

    // FileSystemItemWindow
    void registerRenameUndo(const std::string& newPath, const std::u16string& oldName) override;

    bool isTextChanged = false;
    bool mCancelFolderUpdate = false;

    // The width the shown rows need, names and counts, without scrolling
    // sideways.
    int shownNamesWidth() const;
    // Widens the name column to the widest shown name, or to the view's free
    // width when that is more. Runs by itself after the rows or the view's
    // size change; public for the tests.
    void fitNameColumn();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    // The keys the tree takes for its selected folder.
    enum class TreeKey
    {
        kNone,
        kRename, // F2
        kTrash,  // Delete, Ctrl+Backspace
    };
    TreeKey treeKeyOf(const QKeyEvent& event) const;
    void awakeFromNib();
    void setUpColumnsAndSource();
    void handleRenamedFolder(const FNotification& notification);
    void onCollapsed(const QModelIndex& index);
    void scheduleFitNameColumn();
    bool decideDrag(QDropEvent* event);

    FileSystemBrowserDelegate* m_delegate;
    FileSystemDataSource* m_fileSystemDataSource = nullptr;
    IconAndFileNameCell* m_cell = nullptr;
    QUndoStack* m_undoStack = nullptr;
    QMenu* m_menu = nullptr;
    FolderTreeWatch* m_treeWatch = nullptr;
    QPersistentModelIndex m_editing;
    bool m_undoing = false;
    bool m_fitPending = false;
};
