#include "FileSystemBrowserOutlineView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalBlocker>
#include <QScrollBar>
#include <QUndoStack>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "DefaultsKeys.h"
#include "FAlert.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "FPlatformPath.h"
#include "FQtText.h"
#include "FileSystemBrowserDelegate.h"
#include "FileSystemDataSource.h"
#include "FolderTreeWatch.h"
#include "IconAndFileNameCell.h"
#include "NotificationNames.h"
#include "Preferences.h"

namespace
{
// The undo of a rename: the folder's old name back, and its redo.
class FolderRenameCommand : public QUndoCommand
{
public:
    FolderRenameCommand(FileSystemBrowserOutlineView& view, bool& undoing, std::string newPath, std::u16string oldName)
        : m_undoing(undoing), m_newPath(std::move(newPath)), m_oldName(std::move(oldName))
    {
        m_newName = FPlatformPath::DecodeName(FPlatformPath::LastComponent(m_newPath));
        std::string oldBytes;
        FPlatformPath::EncodeName(m_oldName, oldBytes);
        m_oldPath = FPlatformPath::JoinPath(FPlatformPath::ParentFolder(m_newPath), oldBytes);
        setText(QString::fromUtf16(m_newName.data(), static_cast<qsizetype>(m_newName.size())));
        (void)view;
    }
    void undo() override { run(m_newPath, m_oldName); }
    void redo() override
    {
        // The first redo is the rename that was just done.
        if (m_done)
            run(m_oldPath, m_newName);
        m_done = true;
    }

private:
    void run(const std::string& path, const std::u16string& name)
    {
        m_undoing = true;
        FileSystemItem::ChangeNameOfPath(path, name);
        m_undoing = false;
    }

    bool& m_undoing;
    std::string m_newPath;
    std::string m_oldPath;
    std::u16string m_oldName;
    std::u16string m_newName;
    bool m_done = false;
};

std::string StoredCurrentDir()
{
    const auto value = Preferences::getPreferenceByKey(kPref_CurrentDir);
    std::string path;
    if (value)
        if (const auto* text = std::get_if<std::u16string>(&*value))
            FPlatformPath::EncodeName(*text, path);
    return path;
}
}

FileSystemBrowserOutlineView::FileSystemBrowserOutlineView(FileSystemBrowserDelegate* delegate, QWidget* parent)
    : QTreeView(parent), m_delegate(delegate)
{
    setObjectName("FileSystemBrowserOutlineView");
    m_undoStack = new QUndoStack(this);
    awakeFromNib();
}

FileSystemBrowserOutlineView::~FileSystemBrowserOutlineView()
{
    FNotificationCenter::Default().RemoveObserver(this);
    if (FileSystemItem::window() == this)
        FileSystemItem::SetWindow(nullptr);
    // The model goes before the view's own parts that follow it.
    setModel(nullptr);
    delete m_fileSystemDataSource;
}

void FileSystemBrowserOutlineView::awakeFromNib()
{
    mCancelFolderUpdate = false;
    FileSystemItem::SetWindow(this);
    setHeaderHidden(false);
    setUniformRowHeights(true);
    setRootIsDecorated(true);
    setExpandsOnDoubleClick(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setAllColumnsShowFocus(true);
    setFocusPolicy(Qt::StrongFocus);
    setUpColumnsAndSource();
    if (m_delegate != nullptr)
        m_delegate->setIsAscending(true);
    isTextChanged = false;
    FNotificationCenter::Default().AddObserver(this, kNote_FolderRenamedNotification,
                                               [this](const FNotification& n) { handleRenamedFolder(n); });
    connect(this, &QTreeView::collapsed, this, &FileSystemBrowserOutlineView::onCollapsed);
    m_treeWatch = new FolderTreeWatch(this);
    connect(this, &QTreeView::expanded, this, [this] { scheduleFitNameColumn(); });
    connect(this, &QTreeView::collapsed, this, [this] { scheduleFitNameColumn(); });

    // The context menu; its first item needs a selected row.
    m_menu = new QMenu(this);
    m_menu->addAction(FQtText::Localized("kFolderMenuNewFolder"), this, [this] {
        if (m_fileSystemDataSource != nullptr)
            m_fileSystemDataSource->MakeNewFolder();
    });
    // The tree's own keys are shown beside their items (as text: they are
    // the tree's keys, taken before the window's shortcuts of the same keys).
    const auto withKey = [](const char* key, QKeySequence keys) {
        return FQtText::Localized(key) + u'\t' + keys.toString(QKeySequence::NativeText);
    };
    m_menu->addAction(withKey("kFolderMenuRename", QKeySequence(Qt::Key_F2)), this, [this] {
        if (m_fileSystemDataSource != nullptr)
            m_fileSystemDataSource->SelectedRowItemRename();
    });
    m_menu->addAction(withKey("kFolderMenuMoveToTrash", QKeySequence(Qt::Key_Delete)), this, [this] {
        if (m_fileSystemDataSource != nullptr)
            m_fileSystemDataSource->SelectedRowItemDelete();
    });
    m_menu->addSeparator();
    m_menu->addAction(FQtText::Localized("kFolderMenuCopy"), this, [this] { copy(); });
    m_menu->addAction(FQtText::Localized("kFolderMenuPaste"), this, [this] { paste(); });
    m_menu->addSeparator();
    m_menu->addAction(FQtText::Localized("kFolderMenuReload"), this, [this] {
        if (m_fileSystemDataSource != nullptr)
            m_fileSystemDataSource->ReloadFileSystem();
    });
}

void FileSystemBrowserOutlineView::setUpColumnsAndSource()
{
    // The name column gets a new editable name cell.
    QAbstractItemDelegate* oldCell = m_cell;
    m_cell = new IconAndFileNameCell(this);
    m_cell->setEditable(true);
    m_cell->setRowHeight(kRowHeight);
    m_cell->setWillDisplayCell([this](IconAndFileNameCell& cell, const QModelIndex& index) {
        if (m_fileSystemDataSource != nullptr && index.column() == 0)
            m_fileSystemDataSource->willDisplayCell(cell, FileSystemDataSource::itemOfIndex(index));
    });
    // The same cell draws the second column's (empty) text, so that both
    // columns keep the row height.
    setItemDelegate(m_cell);
    if (oldCell != nullptr)
        oldCell->deleteLater();

    FileSystemDataSource* old = m_fileSystemDataSource;
    QItemSelectionModel* oldSelection = selectionModel();
    m_fileSystemDataSource = new FileSystemDataSource;
    m_fileSystemDataSource->setOutlineView(this);
    setModel(m_fileSystemDataSource);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_fileSystemDataSource != nullptr)
            m_fileSystemDataSource->outlineViewSelectionDidChange();
    });
    if (oldSelection != nullptr)
        oldSelection->deleteLater();
    if (old != nullptr)
    {
        old->setOutlineView(nullptr);
        old->deleteLater();
    }

    // The name column fills the view but never gets narrower than its widest
    // shown name (fitNameColumn), so that deep folders scroll sideways instead
    // of losing their names; "numOfPF" keeps its width.
    QHeaderView* head = header();
    head->setStretchLastSection(false);
    head->setSectionResizeMode(0, QHeaderView::Interactive);
    head->setSectionResizeMode(1, QHeaderView::Fixed);
    head->resizeSection(1, 56);
    head->setFont(m_cell->font());
    setFont(m_cell->font());
    const auto refit = [this] { scheduleFitNameColumn(); };
    connect(m_fileSystemDataSource, &QAbstractItemModel::rowsInserted, this, refit);
    connect(m_fileSystemDataSource, &QAbstractItemModel::rowsRemoved, this, refit);
    connect(m_fileSystemDataSource, &QAbstractItemModel::dataChanged, this, refit);
    connect(m_fileSystemDataSource, &QAbstractItemModel::layoutChanged, this, refit);
    connect(m_fileSystemDataSource, &QAbstractItemModel::modelReset, this, refit);
    scheduleFitNameColumn();
}

void FileSystemBrowserOutlineView::fitNameColumn()
{
    m_fitPending = false;
    QHeaderView* head = header();
    const int free = viewport()->width() - head->sectionSize(1);
    // The tree's own measure: indentation, icon and name of the expanded rows.
    const int widest = sizeHintForColumn(0);
    const int width = std::max(free, widest);
    if (head->sectionSize(0) != width)
        head->resizeSection(0, width);
}

int FileSystemBrowserOutlineView::shownNamesWidth() const
{
    return sizeHintForColumn(0) + header()->sectionSize(1);
}

void FileSystemBrowserOutlineView::scheduleFitNameColumn()
{
    // Expanding a folder inserts its rows one batch at a time: one fit after
    // the batch is enough.
    if (m_fitPending)
        return;
    m_fitPending = true;
    QMetaObject::invokeMethod(this, [this] { fitNameColumn(); }, Qt::QueuedConnection);
}

void FileSystemBrowserOutlineView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    fitNameColumn();
}

// --- Called by the main window ------------------------------------------------------

void FileSystemBrowserOutlineView::initSelect()
{
    selectFolder(StoredCurrentDir());
}

void FileSystemBrowserOutlineView::updateTree()
{
    const auto saved = Preferences::getPreferenceByKey(kPref_CurrentDir);
    mCancelFolderUpdate = true;
    setUpColumnsAndSource();
    // Setting the source may have selected and stored another folder.
    Preferences::setPreferenceKey(kPref_CurrentDir, saved);
    mCancelFolderUpdate = true;
    initSelect();
}

void FileSystemBrowserOutlineView::selectFolder(const std::string& path)
{
    FileSystemDataSource* source = m_fileSystemDataSource;
    // Every folder on the way, the target too, is opened.
    if (!path.empty())
    {
        std::string prefix(1, '/');
        FileSystemItem* above = FileSystemItem::findItemByPath(prefix);
        if (above != nullptr)
            expandItem(above, false);
        for (const std::string& component : FPlatformPath::SplitComponents(path))
        {
            if (prefix.size() > 1)
                prefix += '/';
            prefix += component;
            FileSystemItem* item = FileSystemItem::findItemByPath(prefix);
            // A folder made after its parent's list was read, before the
            // tree's watch told of it (a folder handed over right after it
            // was made): the parent's list is brought in step first. Rows
            // that go meanwhile choose nothing; the target is chosen below.
            if (item == nullptr && above != nullptr && above->hasChildrenList() &&
                FileSystemItem::MakeFSSpec(nullptr, prefix))
            {
                const QSignalBlocker quiet(selectionModel());
                above->syncChildren();
                item = FileSystemItem::findItemByPath(prefix);
            }
            if (item != nullptr)
                expandItem(item, false);
            above = item;
        }
    }
    FileSystemItem* target = path.empty() ? nullptr : FileSystemItem::findItemByPath(path);
    const QModelIndex index = source->indexOfItem(target);
    if (!index.isValid())
    {
        mCancelFolderUpdate = false;
        return;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The row about four rows above the bottom of the visible part is
    // brought into view, or the last row when there are fewer.
    const int visible = viewport()->height();
    const int ahead = static_cast<int>(std::trunc(static_cast<double>(visible) / kRowHeight - 4.0));
    QModelIndex shown = index;
    for (int i = 0; i < ahead; ++i)
    {
        const QModelIndex below = indexBelow(shown);
        if (!below.isValid())
            break;
        shown = below;
    }
    for (int i = 0; i > ahead; --i)
    {
        const QModelIndex above = indexAbove(shown);
        if (!above.isValid())
            break;
        shown = above;
    }
    scrollTo(shown);
    // A target above the visible part would stay hidden: show it as well.
    scrollTo(index);
}

bool FileSystemBrowserOutlineView::isCancelFolderUpdate()
{
    const bool cancel = mCancelFolderUpdate;
    mCancelFolderUpdate = false;
    return cancel;
}

bool FileSystemBrowserOutlineView::isSelectedItem() const
{
    return selectionModel() != nullptr && selectionModel()->hasSelection();
}

FileSystemItem* FileSystemBrowserOutlineView::selectedItem() const
{
    if (selectionModel() == nullptr)
        return nullptr;
    const QModelIndexList rows = selectionModel()->selectedRows(0);
    return rows.isEmpty() ? nullptr : FileSystemDataSource::itemOfIndex(rows.front());
}

void FileSystemBrowserOutlineView::expandItem(FileSystemItem* item, bool children)
{
    if (item == nullptr || m_fileSystemDataSource == nullptr)
        return;
    item->children(); // the rows exist before the row opens
    const QModelIndex index = m_fileSystemDataSource->indexOfItem(item);
    if (!index.isValid())
        return;
    expand(index);
    if (!children)
        return;
    const int count = item->numberOfChildren();
    for (int i = 0; i < count; ++i)
        expandItem(item->childAtIndex(i), true);
}

void FileSystemBrowserOutlineView::editSelectedName()
{
    FileSystemItem* item = selectedItem();
    if (item == nullptr)
        return;
    const QModelIndex index = m_fileSystemDataSource->indexOfItem(item);
    edit(index);
    if (auto* line = qobject_cast<QLineEdit*>(indexWidget(index)))
        line->selectAll();
}

void FileSystemBrowserOutlineView::copy()
{
    if (m_fileSystemDataSource != nullptr)
        m_fileSystemDataSource->SelectedRowItemCopyToPasteBord();
}

void FileSystemBrowserOutlineView::paste()
{
    if (m_fileSystemDataSource != nullptr)
        m_fileSystemDataSource->PasteFromPasteBord();
}

// --- Notifications and the outline's own behaviour ---------------------------------

void FileSystemBrowserOutlineView::handleRenamedFolder(const FNotification& notification)
{
    if (m_fileSystemDataSource == nullptr)
        return;
    const void* sender = notification.object.Sender();
    if (sender != nullptr)
        m_fileSystemDataSource->itemDidChange(static_cast<FileSystemItem*>(const_cast<void*>(sender)));
    FileSystemItem* item = selectedItem();
    if (item == nullptr)
        return;
    const QModelIndex index = m_fileSystemDataSource->indexOfItem(item);
    if (isExpanded(index))
    {
        // Closing reads the folder's children again.
        collapse(index);
        expand(index);
    }
    item = selectedItem();
    if (item == nullptr)
        return;
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(item->fullPath())));
    // The grid is rebuilt for what it shows: the folder, or the camera.
    if (m_delegate != nullptr)
        m_delegate->refreshThumbnailView(this);
}

void FileSystemBrowserOutlineView::onCollapsed(const QModelIndex& index)
{
    FileSystemItem* item = FileSystemDataSource::itemOfIndex(index);
    if (item == nullptr)
        return;
    // Closing a folder reads it again, so that it shows what changed on disk
    // when it is opened next.
    item->reloadData();
    if (!isSelectedItem())
        selectionModel()->setCurrentIndex(m_fileSystemDataSource->indexOfItem(item),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void FileSystemBrowserOutlineView::mousePressEvent(QMouseEvent* event)
{
    viewport()->update();
    FileSystemItem* before = selectedItem();
    QTreeView::mousePressEvent(event);
    // A click in the tree brings the main window back from the camera; a
    // click on the folder already chosen reads it again.
    if (m_delegate == nullptr)
        return;
    const bool onChosenFolder = event->button() == Qt::LeftButton && before != nullptr && before == selectedItem() &&
                                FileSystemDataSource::itemOfIndex(indexAt(event->position().toPoint())) == before;
    if (m_delegate->isTargetViewCamera() || onChosenFolder)
        m_delegate->UpdateFolderContents();
}

void FileSystemBrowserOutlineView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    if (isSelectedItem() && indexAt(event->position().toPoint()).isValid())
        editSelectedName();
    if (m_delegate != nullptr && m_delegate->isTargetViewCamera())
        m_delegate->UpdateFolderContents();
}

void FileSystemBrowserOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    const QList<QAction*> actions = m_menu->actions();
    const bool selected = isSelectedItem();
    for (QAction* action : actions)
        if (!action->isSeparator())
            action->setEnabled(selected);
    // Reload needs no folder.
    actions.back()->setEnabled(true);
    m_menu->popup(event->globalPos());
}

FileSystemBrowserOutlineView::TreeKey FileSystemBrowserOutlineView::treeKeyOf(const QKeyEvent& event) const
{
    if (!isSelectedItem() || state() == EditingState)
        return TreeKey::kNone;
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (event.key() == Qt::Key_F2 && modifiers == Qt::NoModifier)
        return TreeKey::kRename;
    if ((event.key() == Qt::Key_Delete && modifiers == Qt::NoModifier) ||
        (event.key() == Qt::Key_Backspace && modifiers == Qt::ControlModifier))
        return TreeKey::kTrash;
    return TreeKey::kNone;
}

bool FileSystemBrowserOutlineView::event(QEvent* event)
{
    // With a folder selected, the tree's keys act on the folder: they come
    // before the window's shortcuts of the same keys, which act on the
    // grid's pictures.
    if (event->type() == QEvent::ShortcutOverride && treeKeyOf(*static_cast<QKeyEvent*>(event)) != TreeKey::kNone)
    {
        event->accept();
        return true;
    }
    return QTreeView::event(event);
}

void FileSystemBrowserOutlineView::keyPressEvent(QKeyEvent* event)
{
    const TreeKey treeKey = treeKeyOf(*event);
    if (treeKey != TreeKey::kNone && m_fileSystemDataSource != nullptr)
    {
        // F2 renames the folder in place; Delete (or Ctrl+Backspace) asks,
        // then puts it in the Trash. A volume is neither renamed nor trashed.
        FileSystemItem* item = selectedItem();
        if (treeKey == TreeKey::kRename)
            m_fileSystemDataSource->SelectedRowItemRename();
        else if (item != nullptr && item->parent() != nullptr)
            m_fileSystemDataSource->SelectedRowItemDelete();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy))
        copy();
    else if (event->matches(QKeySequence::Paste))
        paste();
    else if (event->matches(QKeySequence::Cut))
        cut();
    else
        QTreeView::keyPressEvent(event);
}

// --- Renaming in place ------------------------------------------------------------------

bool FileSystemBrowserOutlineView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const QModelIndex name = index.sibling(index.row(), 0);
    if (!QTreeView::edit(name, trigger, event))
        return false;
    m_editing = name;
    isTextChanged = false;
    if (auto* line = qobject_cast<QLineEdit*>(indexWidget(name)))
        connect(line, &QLineEdit::textEdited, this, [this] { isTextChanged = true; });
    return true;
}

void FileSystemBrowserOutlineView::commitData(QWidget* editor)
{
    const QPersistentModelIndex edited = m_editing;
    FileSystemItem* item = FileSystemDataSource::itemOfIndex(edited);
    const std::u16string before = item != nullptr ? item->name() : std::u16string();
    QString typed;
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        typed = line->text();
    QTreeView::commitData(editor);
    // A changed text that left the name as it was: the rename failed.
    item = FileSystemDataSource::itemOfIndex(edited);
    const std::u16string typedName(reinterpret_cast<const char16_t*>(typed.utf16()), static_cast<size_t>(typed.size()));
    if (isTextChanged && item != nullptr && item->name() == before && typedName != before)
    {
        FAlert::Request request;
        request.style = FAlert::kWarningStyle;
        request.message = FLocalizedString::Get("AlreadyExistsWarning330");
        request.informative = FLocalizedString::Get("FolderAlreadyExistsMsg332");
        request.buttons = {FLocalizedString::Get("OK")};
        request.window = window();
        FAlert::RunSheet(request, [](int) {});
    }
    isTextChanged = false;
}

void FileSystemBrowserOutlineView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Return ends the editing where it is, never moving to another row.
    const bool byReturn = m_cell != nullptr && m_cell->takeEndedByReturn();
    QTreeView::closeEditor(editor, byReturn ? QAbstractItemDelegate::NoHint : hint);
    if (byReturn)
        setFocus(Qt::OtherFocusReason);
    m_editing = QPersistentModelIndex();
}

void FileSystemBrowserOutlineView::registerRenameUndo(const std::string& newPath, const std::u16string& oldName)
{
    if (m_undoing)
        return;
    m_undoStack->push(new FolderRenameCommand(*this, m_undoing, newPath, oldName));
}

// --- Dragging ---------------------------------------------------------------------------

void FileSystemBrowserOutlineView::startDrag(Qt::DropActions)
{
    std::vector<std::string> paths;
    for (const QModelIndex& index : selectionModel()->selectedRows(0))
        if (FileSystemItem* item = FileSystemDataSource::itemOfIndex(index))
            paths.push_back(item->fullPath());
    if (paths.empty())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(FileSystemDataSource::MimeDataForPaths(paths));
    // Every operation is offered.
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    dragEnded(paths);
}

void FileSystemBrowserOutlineView::dragEnded(const std::vector<std::string>& paths)
{
    if (paths.empty() || m_fileSystemDataSource == nullptr)
        return;
    struct stat st;
    if (lstat(paths.front().c_str(), &st) == 0)
        return;
    m_fileSystemDataSource->folderWentAway(paths.front());
}

FileSystemItem* FileSystemBrowserOutlineView::dropTargetAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return nullptr;
    FileSystemItem* item = FileSystemDataSource::itemOfIndex(index);
    const QRect rect = visualRect(index);
    // Between two rows the drop goes into the folder that holds them.
    const int margin = 2;
    if (pos.y() - rect.top() < margin || rect.bottom() - pos.y() < margin)
        return item->parent();
    return item;
}

bool FileSystemBrowserOutlineView::decideDrag(QDropEvent* event)
{
    if (m_fileSystemDataSource == nullptr)
        return false;
    const std::vector<std::string> names = FileSystemDataSource::FileNamesOf(event->mimeData());
    // The action set here is the one the drag's cursor shows.
    const Qt::DropAction action = m_fileSystemDataSource->validateDrop(
        names, dropTargetAt(event->position().toPoint()), {event->modifiers(), event->possibleActions()});
    if (action == Qt::IgnoreAction)
    {
        event->ignore();
        return false;
    }
    event->setDropAction(action);
    event->accept();
    return true;
}

void FileSystemBrowserOutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() != nullptr && event->mimeData()->hasFormat(FileSystemDataSource::kFileNamesType))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileSystemBrowserOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    // The view scrolls and draws its indicator; the decision is the tree's.
    QTreeView::dragMoveEvent(event);
    decideDrag(event);
}

void FileSystemBrowserOutlineView::dropEvent(QDropEvent* event)
{
    if (!decideDrag(event))
        return;
    FileSystemItem* target = dropTargetAt(event->position().toPoint());
    const std::vector<std::string> names = FileSystemDataSource::FileNamesOf(event->mimeData());
    // The keys that choose copy or move are read once, from the drop itself.
    m_fileSystemDataSource->setDropGesture({event->modifiers(), event->possibleActions()});
    if (!m_fileSystemDataSource->acceptDrop(names, target))
        event->setDropAction(Qt::IgnoreAction);
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}
