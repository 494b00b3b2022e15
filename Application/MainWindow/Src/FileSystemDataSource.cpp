/*
 * Shows the shared tree of FileSystemItem folders to a Qt outline view as a two-column item model,
 * and does the file work the tree offers: drops, new folders, renames, deletes and their undo.
 * Model indexes point straight at the items, whose list changes arrive as paired will/did observer
 * calls and become Qt's begin/end row notices. A drop goes through DropRoad; its report then
 * drives undo registration, notifications, reloading and the message for problems. Folder copies
 * and moves push an undo command that reaches the data source through the view. Reloading or
 * selecting can replace items, so several methods keep a path across such steps and look the item
 * up again.
 */
#include "FileSystemDataSource.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMimeData>
#include <QStyle>
#include <QUndoCommand>
#include <QUndoStack>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "DefaultsKeys.h"
#include "FAlert.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "FDebug.h"
#include "FPlatformFileOps.h"
#include "DropRoad.h"
#include "DropURIList.h"
#include "FPlatformPath.h"
#include "FPlatformTrash.h"
#include "FPlatformWorkspace.h"
#include "FQtText.h"
#include "FileSystemBrowserDelegate.h"
#include "FileSystemBrowserOutlineView.h"
#include "IconAndFileNameCell.h"
#include "NotificationNames.h"
#include "Preferences.h"
#include "FWindowList.h"
#include "ReviewWindowRules.h"
#include "SimpleProgressWindowController.h"
#include "VisibleText.h"

namespace
{
QString SourceQString(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string SourceU16(const QString& text)
{
    // QString::utf16() yields 16-bit units of another type, hence the cast; the length is passed
    // along, so a zero unit inside the text does not cut it short.
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

bool SourcePathExists(const std::string& path)
{
    // lstat does not follow links, so a dangling link counts as an existing name and MakeNewFolder
    // counts past it. Any lstat error, not just a missing entry, reads as "does not exist".
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}


// The object at `path` is a folder (links followed).
bool IsFolderPath(const std::string& path)
{
    struct stat st;
    // stat fails on a link whose target is gone, so such a link is no folder here.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The icon of a theme name, with the style's own pictures where the desktop
// has no icon theme.
QIcon TreeIconNamed(const std::string& name)
{
    // Each name is looked up once and then kept until the program ends, because willDisplayCell
    // asks for the icon again with each cell it prepares. There is no lock, so calls must stay on
    // the GUI thread.
    static std::map<std::string, QIcon> icons;
    const auto found = icons.find(name);
    if (found != icons.end())
        return found->second;
    // A name without a case of its own falls back to the folder picture, which suits a tree of
    // folders.
    QStyle::StandardPixmap fallback = QStyle::SP_DirIcon;
    if (name == "computer")
        fallback = QStyle::SP_ComputerIcon;
    else if (name == "drive-harddisk")
        fallback = QStyle::SP_DriveHDIcon;
    else if (name == "drive-removable-media")
        fallback = QStyle::SP_DriveFDIcon;
    else if (name == "folder-remote")
        fallback = QStyle::SP_DriveNetIcon;
    else if (name == "user-home")
        fallback = QStyle::SP_DirHomeIcon;
    else if (name == "text-x-generic")
        fallback = QStyle::SP_FileIcon;
    QIcon icon = QIcon::fromTheme(QString::fromStdString(name));
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(fallback);
    // The name was not in the map above, so emplace inserts it, and the iterator it returns gives
    // the stored icon.
    return icons.emplace(name, icon).first->second;
}
}

FileSystemDataSource::FileSystemDataSource(QObject* parent) : QAbstractItemModel(parent)
{
    // There is one observer slot for the whole item tree, so the data source made last receives
    // the change calls.
    FileSystemItem::SetObserver(this);
}

FileSystemDataSource::~FileSystemDataSource()
{
    // The slot can be examined only by swapping it. When the tree is rebuilt, the new data source
    // registers before the old one is deleted; the old one's destructor then gets the new one back
    // here and must reinstate it, or the new model would hear of no further changes.
    FileSystemItemObserver* previous = FileSystemItem::SetObserver(nullptr);
    if (previous != this)
        FileSystemItem::SetObserver(previous);
}

void FileSystemDataSource::setOutlineView(FileSystemBrowserOutlineView* view)
{
    m_outlineView = view;
}

FileSystemBrowserDelegate* FileSystemDataSource::controller() const
{
    // Asked of the view on each call rather than stored; without a view the result is null, so
    // callers test it before use.
    return m_outlineView != nullptr ? m_outlineView->delegate() : nullptr;
}

void FileSystemDataSource::storeCurrentDir(const std::string& path) const
{
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(path)));
}

// --- Model ------------------------------------------------------------------------

FileSystemItem* FileSystemDataSource::itemOfIndex(const QModelIndex& index)
{
    // The index carries the bare item pointer. It is good only while that item lives, which is why
    // removals and resets have to be announced to the view.
    return index.isValid() ? static_cast<FileSystemItem*>(index.internalPointer()) : nullptr;
}

QModelIndex FileSystemDataSource::indexOfItem(FileSystemItem* item) const
{
    if (item == nullptr)
        return {};
    // Stays -1 until the item is found. A child asks its parent for its row; a root has no parent
    // and is searched for among the roots. An item found in neither place gives an invalid index.
    int row = -1;
    if (FileSystemItem* parent = item->parent())
        row = parent->indexOfChild(item);
    else
    {
        const int count = FileSystemItem::numberOfRootItem();
        for (int i = 0; i < count && row < 0; ++i)
            if (FileSystemItem::rootItemOfIndex(i) == item)
                row = i;
    }
    // The index is for column 0, the column that carries the children in this model.
    return row < 0 ? QModelIndex() : createIndex(row, 0, item);
}

QModelIndex FileSystemDataSource::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= 2 || row < 0)
        return {};
    // An unread list gives no child here: this method does not start a read, so asking for an
    // index cannot change the rows.
    FileSystemItem* child = nullptr;
    if (!parent.isValid())
        child = FileSystemItem::rootItemOfIndex(row);
    else if (FileSystemItem* item = itemOfIndex(parent); item != nullptr && item->hasChildrenList())
        child = item->childAtIndex(row);
    return child == nullptr ? QModelIndex() : createIndex(row, column, child);
}

QModelIndex FileSystemDataSource::parent(const QModelIndex& index) const
{
    FileSystemItem* item = itemOfIndex(index);
    // A root item has no parent, so indexOfItem gets null and returns the invalid index, which is
    // Qt's sign for the top level.
    return item == nullptr ? QModelIndex() : indexOfItem(item->parent());
}

int FileSystemDataSource::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return FileSystemItem::numberOfRootItem();
    // By Qt's convention the children hang on column 0; answering for column 1 as well would show
    // the subtree twice.
    if (parent.column() > 0)
        return 0;
    FileSystemItem* item = itemOfIndex(parent);
    // Only lists already read: reading happens in fetchMore.
    return item->hasChildrenList() ? item->numberOfChildren() : 0;
}

int FileSystemDataSource::columnCount(const QModelIndex&) const
{
    return 2;
}

bool FileSystemDataSource::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return FileSystemItem::numberOfRootItem() > 0;
    if (parent.column() > 0)
        return false;
    FileSystemItem* item = itemOfIndex(parent);
    // Before the list is read, the item's own hasChild() decides whether the row can be expanded;
    // once it is read, the real count decides. A folder can thus show as expandable without its
    // list being loaded.
    return item->hasChildrenList() ? item->numberOfChildren() > 0 : item->hasChild();
}

bool FileSystemDataSource::canFetchMore(const QModelIndex& parent) const
{
    FileSystemItem* item = itemOfIndex(parent);
    // The invalid top-level index has no item and so gives false: the roots are not fetched
    // through here. Once the list is read the answer turns false, which ends the view's fetching.
    return item != nullptr && parent.column() == 0 && !item->hasChildrenList() && item->isDir();
}

void FileSystemDataSource::fetchMore(const QModelIndex& parent)
{
    if (FileSystemItem* item = itemOfIndex(parent))
        item->children(); // announced through willAddChildren
}

QVariant FileSystemDataSource::data(const QModelIndex& index, int role) const
{
    FileSystemItem* item = itemOfIndex(index);
    if (item == nullptr)
        return {};
    switch (role)
    {
    case Qt::DisplayRole:
        // The picture count column is left empty.
        return index.column() == 0 ? SourceQString(VisibleText::Name(item->name())) : QString();
    case Qt::EditRole:
        // A rename starts from the name as it is.
        return index.column() == 0 ? SourceQString(item->name()) : QString();
    case Qt::ToolTipRole:
        return SourceQString(VisibleText::Name(FPlatformPath::DecodeName(item->fullPath())));
    default:
        return {};
    }
}

QVariant FileSystemDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return FQtText::Localized(section == 0 ? "kMain_FolderList_FolderName" : "kMain_FolderList_NumOfPic");
}

Qt::ItemFlags FileSystemDataSource::flags(const QModelIndex& index) const
{
    FileSystemItem* item = itemOfIndex(index);
    if (item == nullptr)
        return Qt::NoItemFlags;
    // Dropping is enabled on each item, writable or not; validateDrop is where an unwritable
    // target is turned down.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (index.column() == 0 && shouldEditItem(item))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool FileSystemDataSource::setData(const QModelIndex& index, const QVariant& value, int role)
{
    FileSystemItem* item = itemOfIndex(index);
    if (item == nullptr || role != Qt::EditRole || index.column() != 0)
        return false;
    const std::u16string text = SourceU16(value.toString());
    // Leaving the editor with the name unchanged ends here, before any rename on disk. The
    // comparison uses the true name, which is also what EditRole hands to the editor.
    if (text == item->name())
        return false;
    // The rename posts "FolderRenamedNotification", which shows the new name.
    return item->ChangeName(text) == 0;
}

QStringList FileSystemDataSource::mimeTypes() const
{
    return {kFileNamesType, kFileSystemItemType};
}

QMimeData* FileSystemDataSource::mimeData(const QModelIndexList& indexes) const
{
    // A row selected across both columns arrives as two indexes. Taking column 0 alone puts its
    // path in once.
    std::vector<std::string> paths;
    for (const QModelIndex& index : indexes)
        if (FileSystemItem* item = itemOfIndex(index); item != nullptr && index.column() == 0)
            paths.push_back(item->fullPath());
    return MimeDataForPaths(paths);
}

QMimeData* FileSystemDataSource::MimeDataForPaths(const std::vector<std::string>& paths)
{
    // The caller receives a new object and owns it; in a drag or on the clipboard, Qt takes it
    // over.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    QByteArray own;
    for (const std::string& path : paths)
    {
        // Item paths are byte strings in the file system's encoding, so decodeName has to turn
        // them into a QString before the URL is built.
        urls.push_back(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))));
        // Each path ends in a newline, the last one too: /a and /b become "/a\n/b\n".
        own += QByteArray::fromStdString(path) + '\n';
    }
    data->setUrls(urls);
    // Nothing reads the tree's own type; it marks the drag as the tree's.
    data->setData(kFileSystemItemType, own);
    return data;
}

std::vector<std::string> FileSystemDataSource::FileNamesOf(const QMimeData* data)
{
    return DropURIList::FileNames(data);
}

Qt::DropActions FileSystemDataSource::supportedDragActions() const
{
    // Links are offered to other drop targets; the tree itself accepts copies and moves, as
    // supportedDropActions says.
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions FileSystemDataSource::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

// --- What the view asks ------------------------------------------------------------

void FileSystemDataSource::willDisplayCell(IconAndFileNameCell& cell, FileSystemItem* item) const
{
    // An item without an icon name leaves the cell's image as it was.
    if (item == nullptr || item->icon().empty())
        return;
    const int side = cell.iconSide();
    const QIcon icon = TreeIconNamed(item->icon());
    cell.setImage(icon.pixmap(QSize(side, side)).toImage());
}

bool FileSystemDataSource::shouldEditItem(const FileSystemItem* item)
{
    // A volume's mount point cannot be renamed.
    return item != nullptr && item->parent() != nullptr && item->isWritable();
}

void FileSystemDataSource::outlineViewSelectionDidChange()
{
    if (m_outlineView == nullptr)
        return;
    FileSystemItem* item = m_outlineView->selectedItem();
    if (item == nullptr)
        return;
    // The folder is remembered even when the view holds back folder updates; the check below skips
    // just the reloading of its contents.
    storeCurrentDir(item->fullPath());
    m_outlineView->viewport()->update();
    if (m_outlineView->isCancelFolderUpdate())
        return;
    if (FileSystemBrowserDelegate* owner = controller())
        owner->UpdateFolderContents();
}

Qt::DropAction FileSystemDataSource::validateDrop(const std::vector<std::string>& names, FileSystemItem* target,
                                                  const DropRoad::Gesture& gesture) const
{
    // Nothing dragged, no folder under the pointer, or a folder that cannot be written to: the
    // drop is refused before DropRoad weighs the gesture.
    if (names.empty() || target == nullptr || !target->isWritable())
        return Qt::IgnoreAction;
    return DropRoad::ActionOf(names, target->fullPath(), gesture);
}

bool FileSystemDataSource::acceptDrop(const std::vector<std::string>& names, FileSystemItem* target)
{
    // Cleared here as well as in DropFileOrFolder, because a drop of camera items alone does not
    // get there and would otherwise keep the answer of the drop before.
    _fileOperationWasMove = false;
    if (names.empty() || target == nullptr)
        return false;
    // Camera items are copied by the delegate and ordinary paths by DropRoad, so one mixed drop is
    // split into two lists that share a destination.
    std::vector<std::string> cameraURLs;
    std::vector<std::string> paths;
    for (const std::string& name : names)
        (ReviewWindowRules::IsCameraPath(name) ? cameraURLs : paths).push_back(name);
    // Copied now, since the target item may be gone after the file work while its path remains
    // usable.
    const std::string destination = target->fullPath();
    const std::string lastDragged = names.back();

    // Below 0 means a problem to show, 0 nothing to follow up, and 1 or more leads on to the
    // selection step. The method returns true for exactly 1.
    int result = 0;
    if (!paths.empty())
        result = DropFileOrFolder(paths, destination);
    // Camera items turn a result of 0 or 2 into 1, while a -1 from the paths stays -1 and still
    // reaches the alert.
    if (!cameraURLs.empty())
    {
        if (FileSystemBrowserDelegate* owner = controller())
            owner->copyFromCamera(cameraURLs, destination);
        // A failed copy of the paths still shows its message.
        if (result >= 0)
            result = 1;
    }
    // The drop may have read the tree again above the target (the folder a
    // moved item left holds it, say), which makes new items: the target is
    // looked up again by its path.
    target = nullptr;
    // A negative result reloads the folder too, as part of the drop may have arrived before the
    // failure.
    if (!cameraURLs.empty() || result != 0)
        if (FileSystemItem* item = FileSystemItem::findItemByPath(destination))
            item->reloadData();

    if (result >= 1)
    {
        // The selection goes to the folder that held the last dragged item, not to the
        // destination: after dropping /a/b into /c, that is /a. If the tree has no item for it,
        // the selection stays.
        const std::string held = FPlatformPath::ParentFolder(lastDragged);
        if (FileSystemItem* folder = FileSystemItem::findItemByPath(held))
        {
            // The item is used before selectFolder, which may read lists again and replace it; the
            // selection itself works from the path.
            storeCurrentDir(folder->fullPath());
            if (m_outlineView != nullptr)
            {
                m_outlineView->selectFolder(held);
                m_outlineView->viewport()->update();
            }
            // A copy leaves the source folder as it was; after a move its thumbnails no longer
            // match and are refreshed.
            if (_fileOperationWasMove)
                if (FileSystemBrowserDelegate* owner = controller())
                    owner->refreshThumbnailView(m_outlineView.data());
        }
    }
    else if (result < 0)
    {
        // The drop's own message names what was refused or failed.
        FAlert::Request request;
        // A negative result can come only from DropFileOrFolder, which has just set or cleared
        // m_dropProblems, so this text belongs to the present drop. The general wording serves
        // when the report gave none.
        if (m_dropProblems)
            request = *m_dropProblems;
        else
        {
            request.style = FAlert::kWarningStyle;
            request.message = FLocalizedString::Get("kReplaceMessageTitle");
            request.informative = FLocalizedString::Get("kReplaceNGText");
            request.buttons = {FLocalizedString::Get("OK")};
        }
        request.window = m_outlineView != nullptr ? m_outlineView->window() : nullptr;
        FAlert::RunSheet(request, [](int) {});
    }
    if (m_outlineView != nullptr)
        m_outlineView->viewport()->update();
    return result == 1;
}

// --- Copying and moving into the tree ------------------------------------------------------

// The undo of a folder copy (the copy goes to the Trash) or move (the folder
// goes back), and its redo. It reaches the tree's current data source
// through the view, since the tree makes a new one when it is rebuilt.
//
// A step acts only on the folder the step before left: the command keeps
// that folder's identity (device and inode), and when what is at the path
// now is another item (a later drop replaced it) or nothing, it says that it
// cannot be undone or redone, changes nothing and leaves the stack.
class FileSystemDataSource::FolderOperationCommand : public QUndoCommand
{
public:
    // Create this only once the folder stands at `target`: its identity is read here. Members are
    // initialised in the order of their declaration, so m_item has to stay declared after
    // m_target.
    FolderOperationCommand(FileSystemBrowserOutlineView& view, bool isCopy, std::string source, std::string target)
        : m_view(view), m_isCopy(isCopy), m_source(std::move(source)), m_target(std::move(target)),
          m_item(IdentityOf(m_target))
    {
        const std::u16string name = VisibleText::FileName(m_target);
        setText(QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size())));
    }
    void undo() override
    {
        // This check comes first for copies too: without it, undoing a copy could send a different
        // folder of the same name to the Trash.
        if (!stillThere(m_target))
            return;
        const bool done = run([this](FileSystemDataSource& source) {
            return m_isCopy ? source.DoDeleteFolder(m_target) : source.moveFolder(m_target, m_source);
        });
        // The folder is back at its source, and redo will check it there. Its identity is read
        // again because a move between file systems makes a new inode. An undone copy leaves
        // nothing whose identity could be kept.
        if (done && !m_isCopy)
            m_item = IdentityOf(m_source);
    }
    void redo() override
    {
        // The first redo is the operation that was just done.
        if (!m_done)
        {
            // QUndoStack::push calls redo() itself; without this flag the folder would be copied
            // or moved a second time as soon as the command was registered.
            m_done = true;
            return;
        }
        // A copy is not checked against m_item, which still names the copy that went to the Trash;
        // copyFolder makes a new one from the source.
        if (!m_isCopy && !stillThere(m_source))
            return;
        if (run([this](FileSystemDataSource& source) {
                return m_isCopy ? source.copyFolder(m_source, m_target) : source.moveFolder(m_source, m_target);
            }))
            m_item = IdentityOf(m_target);
    }

private:
    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
        // Tells "nothing could be read" apart from real numbers; two unknown identities therefore
        // do not count as the same folder.
        bool known = false;
    };
    static Identity IdentityOf(const std::string& path)
    {
        struct stat st{};
        // With lstat a link is identified as itself, not as the folder it points to.
        if (lstat(path.c_str(), &st) != 0)
            return {};
        return {st.st_dev, st.st_ino, true};
    }
    // True when `path` holds the folder the last step left there; else the
    // alert, and the command goes.
    bool stillThere(const std::string& path)
    {
        const Identity now = IdentityOf(path);
        if (m_item.known && now.known && now.device == m_item.device && now.inode == m_item.inode)
            return true;
        // The stack drops an obsolete command after undo() or redo() returns, so the members can
        // still be used for the alert below.
        setObsolete(true);
        FAlert::Request request;
        request.style = FAlert::kWarningStyle;
        request.message = FLocalizedString::Get("kFolderUndoImpossibleMessage");
        request.informative = FQtText::Localized("kFolderUndoImpossibleInfo")
                                  .arg(QString::fromStdU16String(VisibleText::FileName(path)))
                                  .toStdU16String();
        request.buttons = {FLocalizedString::Get("OK")};
        request.window = m_view.window();
        FAlert::RunSheet(request, [](int) {});
        return false;
    }
    template <class Step> bool run(Step step)
    {
        // Asked anew for each step, because a reload of the tree replaces the data source while
        // the command stays on the view's stack.
        FileSystemDataSource* source = m_view.fileSystemDataSource();
        if (source == nullptr)
            return false;
        // copyFolder and moveFolder register an undo when they succeed. This flag suppresses that
        // during a step, which would otherwise push a new command onto the stack while it is
        // working on this one.
        source->m_undoing = true;
        const bool done = step(*source);
        source->m_undoing = false;
        return done;
    }

    // A plain reference, so the view has to outlive the command; the command is pushed onto that
    // same view's undo stack.
    FileSystemBrowserOutlineView& m_view;
    bool m_isCopy;
    std::string m_source;
    std::string m_target;
    // The folder the last step left at its path.
    Identity m_item;
    bool m_done = false;
};

DropRoad::Gesture FileSystemDataSource::takeDropGesture()
{
    // The gesture is handed out once and then cleared, so a later drop that sets none gets the
    // default and not the keys or action of this one.
    const DropRoad::Gesture gesture = m_dropGesture.value_or(DropRoad::Gesture());
    m_dropGesture.reset();
    return gesture;
}

void FileSystemDataSource::setDropProgress(SimpleProgressWindowController& progress, double value)
{
    progress.setProgressValue(value);
}

int FileSystemDataSource::DropFileOrFolder(const std::vector<std::string>& sources, const std::string& destination)
{
    _fileOperationWasMove = false;

    // The hooks below capture this local by reference. That holds because Run finishes, and the
    // hooks are done with, before the method returns.
    SimpleProgressWindowController progress;
    DropRoad::Hooks hooks;
    hooks.gesture = takeDropGesture();
    hooks.started = [&](const DropRoad::Report& planned, std::size_t) {
        progress.setOwnerWindow(FWindowList::Shared().workingWindow());
        progress.setCancelButtonHidden(true);
        if (QWidget* window = progress.window())
        {
            // The title follows the plan: a mixed drop names both operations, a pure move says so,
            // and the rest is called a copy.
            const DropRoad::Operations operations = DropRoad::OperationsOf(planned);
            window->setWindowTitle(FQtText::Localized(operations == DropRoad::Operations::kCopiesAndMoves
                                                          ? "DropProgressCopyMoveTitle"
                                                      : operations == DropRoad::Operations::kMoves
                                                          ? "DropProgressMoveTitle"
                                                          : "DropProgressCopyTitle"));
            progress.showWindow();
            window->raise();
        }
    };
    hooks.working = [&](const DropRoad::Outcome& item, std::size_t number, std::size_t total) {
        const std::u16string name = VisibleText::FileName(item.source);
        // All three values go into one arg() call, which replaces the markers in a single pass.
        // With chained calls a file name containing "%2" would itself be taken for a marker.
        progress.setMessage(FQtText::Localized(item.move ? "DropProgressMoving" : "DropProgressCopying")
                                .arg(QString::fromStdU16String(name), QString::number(number),
                                     QString::number(total)));
    };
    hooks.progressed = [&](std::size_t done, std::size_t total) {
        // The share is worked out in floating point, so 1 of 3 gives about 33.3 rather than 33.
        setDropProgress(progress, static_cast<double>(done) * 100.0 / static_cast<double>(total));
        return !progress.isCanceled();
    };
    // The same withReplaceAll goes to the question and to AnswerOf, since the meaning of a
    // button's code depends on which buttons were shown.
    hooks.ask = [this](const std::string& name, bool isCopy, bool withReplaceAll) {
        return DropRoad::AnswerOf(askToReplace(name, isCopy, withReplaceAll), withReplaceAll);
    };
    const DropRoad::Report report = DropRoad(std::move(hooks)).Run(sources, destination);
    // Closed before the work on the report, so the progress window is gone when acceptDrop shows
    // its message.
    progress.close();

    std::vector<std::u16string> arrived;
    for (const DropRoad::Outcome& item : report.items)
    {
        // Items that did not get done take no part in the notification, the undo or the move flag.
        if (item.result != DropRoad::Result::kDone)
            continue;
        // One moved item is enough to set the flag for the whole drop; later copies do not clear
        // it.
        _fileOperationWasMove = _fileOperationWasMove || item.moved;
        arrived.push_back(FPlatformPath::DecodeName(FPlatformPath::LastComponent(item.target)));
        // A folder copied or moved (not a link moved) can be taken back.
        if (item.kind == DropRoad::Kind::kFolder || (item.kind == DropRoad::Kind::kLinkToFolder && !item.moved))
            registerFolderUndo(!item.moved, item.source, item.target);
    }
    // The main window marks the camera's pictures of these names as
    // transferred: only for what really arrived.
    if (!arrived.empty() && FPlatformPath::LastComponent(destination) != ".Trash")
        FNotificationCenter::Default().Post(kNote_FileCopiedFromDriveNotification, arrived);
    // With nothing arrived no folder has new contents to show, so nothing is reloaded.
    if (!arrived.empty())
        dropDidChange(report, destination);
    // Cleared first, so a drop without problems does not leave the message of an earlier one
    // behind for acceptDrop.
    m_dropProblems.reset();
    if (FAlert::Request problems; DropRoad::ProblemAlert(report, problems))
        m_dropProblems = problems;
    if (m_outlineView != nullptr)
        m_outlineView->viewport()->update();
    return report.Status();
}

FAlert::Request FileSystemDataSource::ReplaceQuestion(const std::string& name, bool IsCopy, bool withReplaceAll)
{
    return DropRoad::ReplaceQuestion(name, IsCopy, withReplaceAll);
}

int FileSystemDataSource::askToReplace(const std::string& name, bool IsCopy, bool withReplaceAll)
{
    // Run returns the button pressed, unlike RunSheet with its callback: the drop needs the answer
    // before it can go on.
    return FAlert::Run(ReplaceQuestion(name, IsCopy, withReplaceAll));
}

bool FileSystemDataSource::copyFolder(const std::string& source, const std::string& To)
{
    // `To` is the full path of the new folder, not the folder to copy into: /b/Trip is split into
    // the parent /b and the name Trip. The source is tested first, so a path that has vanished or
    // become a file fails without a copy being tried.
    if (!IsFolderPath(source) ||
        FPlatformFileOps::CopyItemTo(source, FPlatformPath::ParentFolder(To), FPlatformPath::LastComponent(To)) != 0)
        return false;
    registerFolderUndo(true, source, To);
    return true;
}

bool FileSystemDataSource::moveFolder(const std::string& source, const std::string& To)
{
    // Serves both directions: undo calls it with the two paths exchanged. `To` is again the full
    // final path, split into parent and name.
    if (!IsFolderPath(source) ||
        FPlatformFileOps::MoveItemTo(source, FPlatformPath::ParentFolder(To), FPlatformPath::LastComponent(To)) != 0)
        return false;
    registerFolderUndo(false, source, To);
    return true;
}

void FileSystemDataSource::registerFolderUndo(bool IsCopy, const std::string& source, const std::string& To)
{
    // m_undoing is set while an undo or redo step runs; without a view there is no stack to push
    // to.
    if (m_undoing || m_outlineView == nullptr)
        return;
    // The stack takes ownership of the command. The folder must already be at `To`, because the
    // constructor reads its identity there.
    m_outlineView->undoStack()->push(new FolderOperationCommand(*m_outlineView, IsCopy, source, To));
}

void FileSystemDataSource::dropDidChange(const DropRoad::Report& report, const std::string& destination)
{
    // Besides the destination, each folder that lost an item to a move has to be read again.
    std::vector<std::string> folders{destination};
    for (const DropRoad::Outcome& item : report.items)
        if (item.result == DropRoad::Result::kDone && item.moved)
            folders.push_back(FPlatformPath::ParentFolder(item.source));
    // Sorting lets unique drop the repeats, so each folder is reloaded once: moving /a/x and /a/y
    // into /b gives /b, /a, /a, which becomes /a, /b. It also puts a parent before the folders
    // below it.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    // Each item is looked up just before its reload, because reloading one folder can replace the
    // items of those after it.
    for (const std::string& folder : folders)
        if (FileSystemItem* item = FileSystemItem::findItemByPath(folder))
            item->reloadData();
    if (m_outlineView != nullptr)
    {
        // Read after the reloads, so the pointer is current. When the destination is the selected
        // folder, it is opened and selected again to show what arrived.
        FileSystemItem* selected = m_outlineView->selectedItem();
        if (selected != nullptr && selected->fullPath() == destination)
        {
            m_outlineView->expandItem(selected, true);
            m_outlineView->selectFolder(destination);
        }
    }
}

int FileSystemDataSource::performFileOperation(FileOperation operation, const std::string& source,
                                               const std::string& destination, const std::vector<std::string>& files)
{
    // Zero or more means success; a negative value is an error number with its sign turned.
    int tag = 0;
    if (operation == FileOperation::kRecycle)
        tag = FPlatformWorkspace::Recycle(source, files);
    else
    {
        std::vector<std::string> paths;
        paths.reserve(files.size());
        for (const std::string& name : files)
            paths.push_back(FPlatformPath::JoinPath(source, name));
        // Anything that is neither a recycle nor a copy is a move. An error of 13 is returned as
        // -13, and the message below turns it back for strerror.
        const int error = operation == FileOperation::kCopy ? FPlatformFileOps::CopyItems(paths, destination)
                                                            : FPlatformFileOps::MoveItems(paths, destination);
        tag = -error;
    }
    if (tag < 0)
        FDebugPrintf("FileSystemDataSource::performFileOperation: %s into %s failed: %s\n", source.c_str(),
                     destination.c_str(), strerror(-tag));
    // The main window marks the camera's pictures of these names as
    // transferred: only for what really arrived.
    if (tag >= 0 && operation != FileOperation::kRecycle && FPlatformPath::LastComponent(destination) != ".Trash")
    {
        // The operation reports one result for the whole list, so on success all the names are
        // posted.
        std::vector<std::u16string> names;
        names.reserve(files.size());
        for (const std::string& name : files)
            names.push_back(FPlatformPath::DecodeName(name));
        FNotificationCenter::Default().Post(kNote_FileCopiedFromDriveNotification, names);
    }
    // Runs after a failure as well, but acts only when the destination is the selected folder;
    // other folders are not reloaded here.
    if (m_outlineView != nullptr)
    {
        FileSystemItem* selected = m_outlineView->selectedItem();
        if (selected != nullptr && selected->fullPath() == destination)
        {
            selected->reloadData();
            m_outlineView->expandItem(selected, true);
            m_outlineView->selectFolder(destination);
        }
    }
    return tag;
}

// --- Commands ------------------------------------------------------------------------

void FileSystemDataSource::MakeNewFolder()
{
    if (m_outlineView == nullptr)
        return;
    FileSystemItem* item = m_outlineView->selectedItem();
    if (item == nullptr)
        return;
    const std::string parentPath = item->fullPath();
    std::string base;
    // The localized name may not fit the file system's encoding or may not be valid as a file
    // name; the fixed name then takes its place.
    if (!FPlatformPath::EncodeName(FLocalizedString::Get("NewFolder"), base) || !FPlatformPath::IsValidName(base))
        base = "New Folder";
    std::string path;
    int rc = 0;
    for (int number = 0;; ++number)
    {
        // The number follows the name directly and starts at 1 for the second try: New Folder, New
        // Folder1, New Folder2.
        const std::string name = number == 0 ? base : base + std::to_string(number);
        // Under the root a plain join would give "//name", which would not match the path the tree
        // uses for the new item when it is selected below.
        path = parentPath == "/" ? "/" + name : parentPath + "/" + name;
        if (SourcePathExists(path))
            continue;
        // mkdir settles whether the name was free, as the test above can be outdated by now. The
        // mode 0777 is narrowed by the process's umask. Errors other than EEXIST end the loop,
        // since another number would not cure them.
        rc = mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
        if (rc != EEXIST) // made by another program at that moment: count on
            break;
    }
    if (rc != 0)
    {
        FAlert::Request request;
        request.style = FAlert::kWarningStyle;
        request.informative = FLocalizedString::Get("kNewFolderAlert_Message");
        request.buttons = {FLocalizedString::Get("OK")};
        request.window = m_outlineView->window();
        FAlert::RunSheet(request, [](int) {});
        return;
    }
    // The order matters: the reload gives the new folder an item, expanding shows its row, and
    // selecting it makes it the one whose name is then edited.
    item->reloadData();
    m_outlineView->expandItem(item, true);
    m_outlineView->selectFolder(path);
    SelectedRowItemRename();
}

void FileSystemDataSource::SelectedRowItemDelete()
{
    if (m_outlineView == nullptr)
        return;
    FileSystemItem* item = m_outlineView->selectedItem();
    if (item == nullptr)
        return;
    const std::string path = item->fullPath();
    FAlert::Request request;
    request.style = FAlert::kWarningStyle;
    request.message = FLocalizedString::Get("kFolderRemoveMessage");
    request.informative = FLocalizedString::Get("kFolderRemoveInfo");
    request.buttons = {FLocalizedString::Get("kFolderRemove"), FLocalizedString::Get("kFolderRemoveCancel")};
    request.window = m_outlineView->window();
    // The sheet answers later. By then a reload may have replaced this data source, which the
    // QPointer reveals, or the selection may have changed, so the path is captured by value.
    QPointer<FileSystemDataSource> self(this);
    FAlert::RunSheet(request, [self, path](int code) {
        if (self != nullptr)
            self->trashalertDidEnd(code, path);
    });
}

void FileSystemDataSource::trashalertDidEnd(int returnCode, const std::string& path)
{
    // Button one is the remove button in the list above; another answer leaves the folder alone.
    if (returnCode != FAlert::kFirstButton)
        return;
    // Observers forget the folder only when it really went.
    if (DoDeleteFolder(path))
        FNotificationCenter::Default().Post(kNote_FolderDeleteNc);
}

bool FileSystemDataSource::DoDeleteFolder(const std::string& path)
{
    // An empty path and the root are refused outright. This guards both callers, the confirmed
    // delete and the undo of a copy.
    if (path.empty() || path == "/")
        return false;
    if (FPlatformWorkspace::Recycle(FPlatformPath::ParentFolder(path), {FPlatformPath::LastComponent(path)}) != 0)
        return false;
    // The tree changes only after the Trash has taken the folder; on failure the selection and the
    // remembered folder stay as they are.
    folderWentAway(path);
    return true;
}

void FileSystemDataSource::folderWentAway(const std::string& path)
{
    FileSystemItem* item = FileSystemItem::findItemByPath(path);
    // The tree may still hold the item of the folder that went, and its parent is then at hand.
    // Otherwise the parent is looked up by path; if that is not in the tree either, there is
    // nothing to update.
    FileSystemItem* parentItem = item != nullptr ? item->parent() : FileSystemItem::findItemByPath(FPlatformPath::ParentFolder(path));
    if (parentItem == nullptr)
        return;
    const std::string parentPath = parentItem->fullPath();
    // The remembered folder and the selection move to the parent before the reload below takes the
    // old row away, so neither is left on a folder that is gone.
    storeCurrentDir(parentPath);
    if (m_outlineView != nullptr)
        m_outlineView->selectFolder(parentPath);
    // Selecting may have read lists again: look the parent up anew.
    parentItem = FileSystemItem::findItemByPath(parentPath);
    if (parentItem == nullptr)
        return;
    parentItem->reloadData();
    if (m_outlineView != nullptr)
        m_outlineView->expandItem(parentItem, true);
}

void FileSystemDataSource::SelectedRowItemRename()
{
    if (m_outlineView != nullptr)
        m_outlineView->editSelectedName();
}

void FileSystemDataSource::SelectedRowItemCopyToPasteBord()
{
    if (m_outlineView == nullptr)
        return;
    FileSystemItem* item = m_outlineView->selectedItem();
    if (item == nullptr)
        return;
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(item->fullPath())))});
    // The clipboard takes ownership of the data. It gets the URL alone, without the type that
    // marks a drag from the tree.
    QApplication::clipboard()->setMimeData(data);
}

void FileSystemDataSource::PasteFromPasteBord()
{
    if (m_outlineView == nullptr)
        return;
    FileSystemItem* item = m_outlineView->selectedItem();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // The file names on the clipboard serve only as a condition: without any, the command does
    // nothing.
    if (item == nullptr || FileNamesOf(data).empty())
        return;
    // Paste copies nothing yet: it shows the folder's contents afresh.
    const std::string path = item->fullPath();
    // Selecting may read lists again, so the folder is looked up by path afterwards instead of
    // using `item` further.
    m_outlineView->selectFolder(path);
    if (FileSystemItem* folder = FileSystemItem::findItemByPath(path))
    {
        folder->reloadData();
        m_outlineView->expandItem(folder, true);
    }
}

void FileSystemDataSource::ReloadFileSystem()
{
    // View and owner are taken into locals before the rebuild, which puts another data source in
    // this one's place. The QPointer turns null should the view go away.
    QPointer<FileSystemBrowserOutlineView> view = m_outlineView;
    FileSystemBrowserDelegate* owner = controller();
    // Released before the view is rebuilt, while this object is normally still the observer, so
    // the release is announced as a model reset.
    FileSystemItem::releaseRootItems();
    if (view != nullptr)
        view->updateTree(); // replaces this data source (deleted later)
    if (owner != nullptr)
        owner->refreshThumbnailView(view.data());
}

// --- FileSystemItemObserver --------------------------------------------------------------

void FileSystemDataSource::beginChildRows(FileSystemItem& item, int first, int last, bool inserting)
{
    // An item outside the tree (none should be) is not the view's business.
    const QModelIndex parent = indexOfItem(&item);
    // Insertions and removals each have a flag that remembers whether a begin call was made, so
    // that endChildRows issues the matching end and no other.
    bool& changing = inserting ? m_inserting : m_removing;
    // Qt requires last >= first. An empty list gives first 0 and last -1, so no notice is sent,
    // and the flag makes the matching end call do nothing.
    changing = last >= first && parent.isValid();
    if (!changing)
        return;
    if (inserting)
        beginInsertRows(parent, first, last);
    else
        beginRemoveRows(parent, first, last);
}

void FileSystemDataSource::endChildRows(bool inserting)
{
    bool& changing = inserting ? m_inserting : m_removing;
    // An end call without its begin would break Qt's model protocol, so a change that was not
    // announced ends silently.
    if (changing)
    {
        if (inserting)
            endInsertRows();
        else
            endRemoveRows();
    }
    changing = false;
}

void FileSystemDataSource::willAddChildren(FileSystemItem& item, int count)
{
    // Reading a list announces all its rows at once: a count of 3 gives rows 0 to 2. It has to
    // come before the list becomes visible to rowCount.
    beginChildRows(item, 0, count - 1, true);
}

void FileSystemDataSource::didAddChildren(FileSystemItem&)
{
    endChildRows(true);
}

void FileSystemDataSource::willRemoveChildren(FileSystemItem& item, int count)
{
    // Must come before the items are freed, because the view's indexes for these rows still point
    // at them.
    beginChildRows(item, 0, count - 1, false);
}

void FileSystemDataSource::didRemoveChildren(FileSystemItem&)
{
    endChildRows(false);
}

void FileSystemDataSource::willRemoveChild(FileSystemItem& item, int row)
{
    // A single child uses the same row as first and last, so unlike the calls for whole lists it
    // is not an empty range for any row.
    beginChildRows(item, row, row, false);
}

void FileSystemDataSource::didRemoveChild(FileSystemItem&)
{
    endChildRows(false);
}

void FileSystemDataSource::willInsertChild(FileSystemItem& item, int row)
{
    beginChildRows(item, row, row, true);
}

void FileSystemDataSource::didInsertChild(FileSystemItem&)
{
    endChildRows(true);
}

void FileSystemDataSource::willReleaseRootItems()
{
    // With the roots, all indexes lose their items at once; the reset makes the views give them up
    // instead of announcing row after row.
    beginResetModel();
}

void FileSystemDataSource::didReleaseRootItems()
{
    endResetModel();
}

void FileSystemDataSource::itemDidChange(FileSystemItem* item)
{
    const QModelIndex index = indexOfItem(item);
    // The signal covers column 0 to column 1, the whole row. An item that is not in the tree has
    // no valid index and is passed over.
    if (index.isValid())
        emit dataChanged(index, index.sibling(index.row(), 1));
}
