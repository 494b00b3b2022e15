/*
 * Keeps a lazily read tree of folders, whose roots are the mounted local volumes, and renames its
 * entries on disk. An item reads its folder when its children are first asked for; the list then
 * stays until it is released, reloaded or synced. Each listing passes through the hiding rules:
 * the root ".hidden" list, the folder's own one, link targets and mount points. One shared state
 * holds the roots, the cached root list, the window and the observer, which hears of a change to
 * roots or children before and after it happens. Items belong to their parent's list, so dropping
 * a list ends every pointer into it.
 */
#include "FileSystemItem.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <unordered_set>
#include <utility>

#include "FNotificationCenter.h"
#include "FPlatformFileOps.h"
#include "FPlatformPath.h"
#include "FPlatformVolumes.h"
#include "FPlatformWorkspace.h"
#include "NotificationNames.h"

namespace
{
using ItemList = std::vector<std::unique_ptr<FileSystemItem>>;

// The state the tree keeps for the whole program (main thread only).
struct ItemTreeState
{
    // Unset means not built yet; an empty list counts as built.
    std::optional<ItemList> rootItems;
    // Lines of the root ".hidden" list. Stays unset while that file does not exist, so its
    // existence is tested again on each use.
    std::optional<std::vector<std::string>> hiddenFile;
    std::string hiddenFileFolder = "/";
    FileSystemItemWindow* window = nullptr;
    FileSystemItemObserver* observer = nullptr;
    // When set, decides in place of the status attributes and device numbers in readChildren.
    std::function<bool(const std::string&)> mountPointTest;
    std::function<bool(const std::string&)> writableTest;
};

ItemTreeState& ItemState()
{
    static ItemTreeState state;
    return state;
}

bool ItemStartsWith(const std::string& text, std::string_view prefix)
{
    // compare cuts the range to the length of `text`, so a text shorter than the prefix is simply
    // unequal.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The most of a ".hidden" list that is read: far more names than a folder
// holds, and a bound on what a list from a card, a stick or a share costs.
constexpr std::size_t kMaxHiddenListBytes = std::size_t{1} << 20;

// The lines of the regular file at `path`, read in blocks of 1,024 bytes up
// to kMaxHiddenListBytes; a line is taken at each line feed, however long.
// A last line without a line feed is taken only when `keepUnended` and the
// file ended there (a line cut at the bound is no name). A named pipe, a
// device or a link to one is no list: it is never waited on or read. False
// when the file cannot be opened as a regular file.
bool ReadHiddenLines(const std::string& path, bool keepUnended, std::vector<std::string>& lines)
{
    int fd = -1;
    if (FPlatformFileOps::OpenRegularFile(path, fd) != 0)
        return false;
    std::string line;
    char block[1024];
    std::size_t total = 0;
    bool ended = false;
    while (total < kMaxHiddenListBytes)
    {
        // The smaller of the block and the remaining allowance is asked for, so `total` cannot
        // pass the bound: with 100 bytes left, at most 100 are read.
        const ssize_t n = read(fd, block, std::min(sizeof block, kMaxHiddenListBytes - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A read error leaves `ended` false: the complete lines so far are kept, the partial
            // one is dropped, and the result is still true.
            ended = n == 0;
            break;
        }
        total += static_cast<std::size_t>(n);
        for (ssize_t i = 0; i < n; ++i)
        {
            if (block[i] == '\n')
            {
                lines.push_back(std::move(line));
                // A moved-from string has unspecified content, so it is emptied before the next
                // line is collected.
                line.clear();
            }
            else
                line.push_back(block[i]);
        }
    }
    // A file of exactly the bound still ends there.
    char more = 0;
    // The loop also stops when the allowance is used up, with `ended` still false. One more byte
    // tells a file of exactly 1,048,576 bytes, whose last line is whole, from a longer one, whose
    // last line may be cut.
    if (!ended && read(fd, &more, 1) == 0)
        ended = true;
    close(fd);
    if (keepUnended && ended && !line.empty())
        lines.push_back(std::move(line));
    return true;
}

// The names a folder's own ".hidden" file lists (file managers' convention:
// one name per line, the last line counts without a line feed too).
std::unordered_set<std::string> InvisibleNames(const std::string& folder)
{
    std::vector<std::string> lines;
    // The result is not needed: a folder without a readable list leaves `lines` empty, so no name
    // is hidden.
    ReadHiddenLines(FPlatformPath::JoinPath(folder, ".hidden"), true, lines);
    return {lines.begin(), lines.end()};
}

// True when the target of the link at `path` is listed as invisible in the
// folder that holds it.
bool LinkTargetInvisible(const std::string& path)
{
    char resolved[PATH_MAX];
    // realpath follows the whole chain of links, so the list consulted is the one beside the final
    // target, not beside a link in between. A dangling link fails here and counts as not listed.
    if (realpath(path.c_str(), resolved) == nullptr)
        return false;
    const std::string target = resolved;
    // The root folder has no folder above it whose list could name it.
    if (target == "/")
        return false;
    return InvisibleNames(FPlatformPath::ParentFolder(target)).count(FPlatformPath::LastComponent(target)) != 0;
}

// True when `path` names the root list's entry `entry` (taken from `folder`
// when it has no leading "/").
bool MatchesHiddenEntry(const std::string& path, const std::string& entry, const std::string& folder)
{
    if (entry.empty())
        return false;
    if (entry[0] == '/')
        return path == entry;
    return path == FPlatformPath::JoinPath(folder, entry);
}

// True means the path may be shown, false that the list names it. A null list hides nothing.
bool CheckHiddenIn(const std::vector<std::string>* list, const std::string& path)
{
    if (list == nullptr)
        return true;
    const std::string& folder = ItemState().hiddenFileFolder;
    for (const std::string& entry : *list)
        if (MatchesHiddenEntry(path, entry, folder))
            return false;
    return true;
}

std::string ItemHomeFolder()
{
    const char* home = std::getenv("HOME");
    // An unset or relative HOME gives an empty string, which IsHomeOrAncestor answers with false.
    return home != nullptr && home[0] == '/' ? FPlatformPath::Normalize(home, "/") : std::string();
}

// True for the user's home folder and each folder that holds it.
bool IsHomeOrAncestor(const std::string& path, const std::string& home)
{
    if (home.empty())
        return false;
    if (path == home || path == "/")
        return true;
    // The slash test keeps the match on whole components: for the home "/home/anna", "/home"
    // matches since character 5 is a slash, while "/home/an" does not since character 8 is "n".
    return home.size() > path.size() && ItemStartsWith(home, path) && home[path.size()] == '/';
}

// One entry of a listing.
struct ListedEntry
{
    std::string name;
    unsigned char type;
};

// The names of a folder open as `dir` (without "." and ".."), in name order
// so that the tree shows folders the same way every time.
std::vector<ListedEntry> ListFolderSorted(DIR* dir)
{
    std::vector<ListedEntry> entries;
    while (const dirent* e = readdir(dir))
    {
        // Tests for exactly one or two dots; a name such as "..." or ".config" goes on to the
        // list.
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
            continue;
        entries.push_back({e->d_name, e->d_type});
    }
    // Names compare byte by byte, so "Zoo" comes before "apple". syncChildren relies on two
    // readings giving the same order.
    std::sort(entries.begin(), entries.end(), [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    return entries;
}

bool IsListedLink(int dirFd, const ListedEntry& entry)
{
    if (entry.type == DT_LNK)
        return true;
    // Some file systems report no type in the listing; the extra status call is spent on those
    // entries alone.
    if (entry.type != DT_UNKNOWN)
        return false;
    struct stat st;
    // Without AT_SYMLINK_NOFOLLOW the status would be the target's, and the link test could not
    // succeed.
    return fstatat(dirFd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}
}

// What a listing already knows of a child, so that it is not asked twice.
struct FileSystemItem::Known
{
    // Taken from a status that follows links, so a link to a folder counts as a folder.
    bool isDir;
};

// --- The tree ------------------------------------------------------------------

void FileSystemItem::buildRootItems()
{
    ItemTreeState& state = ItemState();
    if (state.rootItems)
        return;
    ItemList roots;
    for (const std::string& path : FPlatformWorkspace::MountedLocalVolumePaths())
    {
        if (path == "/" || ItemStartsWith(path, "/Volumes/"))
        {
            roots.push_back(std::make_unique<FileSystemItem>(path, nullptr));
            continue;
        }
        // Whole paths are compared, so a volume mounted below one of these, such as "/home/data",
        // still becomes a root.
        if (path == "/dev" || path == "/home" || path == "/net")
            continue;
        if (ItemStartsWith(path, "/Users/"))
        {
            // A home folder mounted from its encrypted disk image.
            const std::string name = FPlatformPath::LastComponent(path);
            // For "/Users/anna" this is "/Users/.anna/anna.sparsebundle"; if it exists, the mount
            // gets no root of its own.
            const std::string image = FPlatformPath::ParentFolder(path) + "/." + name + "/" + name + ".sparsebundle";
            if (MakeFSSpec(nullptr, image))
                continue;
        }
        roots.push_back(std::make_unique<FileSystemItem>(path, nullptr));
    }
    state.rootItems = std::move(roots);
}

int FileSystemItem::numberOfRootItem()
{
    buildRootItems();
    // buildRootItems leaves the optional filled, even when there are no volumes, so it can be
    // dereferenced here.
    return static_cast<int>(ItemState().rootItems->size());
}

FileSystemItem* FileSystemItem::rootItemOfIndex(int index)
{
    buildRootItems();
    const ItemList& roots = *ItemState().rootItems;
    if (index < 0 || index >= static_cast<int>(roots.size()))
        return nullptr;
    // The tree keeps ownership; the pointer holds until releaseRootItems.
    return roots[static_cast<size_t>(index)].get();
}

FileSystemItem* FileSystemItem::findItemByPath(const std::string& path)
{
    // The roots are tried in turn because one may cover the path and still not lead to it: "/" is
    // a prefix of everything, but readChildren leaves most mount points out, so a path on another
    // volume is found under that volume's root.
    const int count = numberOfRootItem();
    for (int i = 0; i < count; ++i)
        if (FileSystemItem* found = findItemByPath(path, rootItemOfIndex(i)))
            return found;
    return nullptr;
}

// Searches `Item` and what lies below it. Folders on the way are read if they were not yet, so a
// search can grow the tree and call the observer. Hidden entries have no item and are not found.
FileSystemItem* FileSystemItem::findItemByPath(const std::string& path, FileSystemItem* Item)
{
    if (Item == nullptr)
        return nullptr;
    if (Item->fullPath() == path)
        return Item;
    // Only the children on the way to `path` are read: the components of the
    // path below the item, one level at a time.
    const std::string& base = Item->fullPath();
    // Stops early when the path lies outside this item. With the base "/Volumes/A", the path
    // "/Volumes/AB/x" has "B" at character 10 instead of a slash and is refused. "/" is exempt
    // because it already ends in its slash.
    if (base != "/" && !(path.size() > base.size() && ItemStartsWith(path, base) && path[base.size()] == '/'))
        return nullptr;
    // With the base "/Volumes/A" and the path "/Volumes/A/b/c", the rest "/b/c" gives the steps
    // "b" and "c".
    const std::vector<std::string> below = FPlatformPath::SplitComponents(std::string_view(path).substr(base.size()));
    FileSystemItem* item = Item;
    for (const std::string& component : below)
    {
        FileSystemItem* next = nullptr;
        // A non-folder has a null list, so `next` stays null and the search ends there.
        if (const ItemList* children = item->children())
            for (const auto& child : *children)
                if (child->real_name() == component)
                {
                    next = child.get();
                    break;
                }
        if (next == nullptr)
            return nullptr;
        if (next->fullPath() == path)
            return next;
        item = next;
    }
    return nullptr;
}

void FileSystemItem::releaseRootItems()
{
    ItemTreeState& state = ItemState();
    if (!state.rootItems)
        return;
    // Read once, so that the same observer gets both calls even if the first one changes the
    // registration.
    FileSystemItemObserver* observer = state.observer;
    if (observer != nullptr)
        observer->willReleaseRootItems();
    // Destroys all items; pointers held elsewhere must be dropped by the time willReleaseRootItems
    // returns. The next request for a root builds the list anew from the volumes mounted then.
    state.rootItems.reset();
    if (observer != nullptr)
        observer->didReleaseRootItems();
}

// --- Hiding rules ---------------------------------------------------------------

bool FileSystemItem::CheckHiddenFile(const std::string& path)
{
    // Despite the name, true means that the path is not on the root list.
    return CheckHiddenIn(GetHiddenPath(ItemState().hiddenFileFolder), path);
}

// `folderPath` matters while no list is cached; after that, the cached one is returned for
// whatever folder is passed. The pointer refers to the shared state and ends when
// SetHiddenFileFolderForTesting resets it.
const std::vector<std::string>* FileSystemItem::GetHiddenPath(const std::string& folderPath)
{
    ItemTreeState& state = ItemState();
    if (state.hiddenFile)
        return &*state.hiddenFile;
    const std::string file = FPlatformPath::JoinPath(folderPath, ".hidden");
    struct stat st;
    if (lstat(file.c_str(), &st) != 0)
        return nullptr;
    // Filled before reading, so a list that exists but cannot be opened is cached as empty and not
    // tried again.
    state.hiddenFile.emplace();
    // Here a last line without a line feed is dropped, unlike in a folder's own list.
    ReadHiddenLines(file, false, *state.hiddenFile);
    return &*state.hiddenFile;
}

bool FileSystemItem::MakeFSSpec(struct stat* spec, const std::string& fromPath)
{
    struct stat st;
    // Follows links, so a dangling link counts as missing. Pass null to ask about existence alone;
    // on failure errno tells the reason, which RenameInPlace returns.
    return stat(fromPath.c_str(), spec != nullptr ? spec : &st) == 0;
}

void FileSystemItem::SetWindow(FileSystemItemWindow* view)
{
    ItemState().window = view;
}

FileSystemItemWindow* FileSystemItem::window()
{
    return ItemState().window;
}

FileSystemItemObserver* FileSystemItem::SetObserver(FileSystemItemObserver* observer)
{
    // Hands back the previous observer, so a caller can restore it later.
    return std::exchange(ItemState().observer, observer);
}

void FileSystemItem::SetHiddenFileFolderForTesting(const std::string& folder)
{
    ItemState().hiddenFileFolder = folder.empty() ? "/" : folder;
    // The cached list came from the former folder; dropping it makes the next GetHiddenPath read
    // the new one.
    ItemState().hiddenFile.reset();
}

void FileSystemItem::SetMountPointTestForTesting(std::function<bool(const std::string&)> test)
{
    ItemState().mountPointTest = std::move(test);
}

void FileSystemItem::SetWritableTestForTesting(std::function<bool(const std::string&)> test)
{
    ItemState().writableTest = std::move(test);
}

// --- One item -------------------------------------------------------------------

FileSystemItem::FileSystemItem(const std::string& path, FileSystemItem* parent) : m_parent(parent)
{
    takePath(path, nullptr);
}

FileSystemItem::FileSystemItem(const std::string& path, FileSystemItem* parent, const Known& known) : m_parent(parent)
{
    takePath(path, &known);
}

FileSystemItem::~FileSystemItem() = default;

void FileSystemItem::setFullPath(const std::string& path)
{
    // The children carry the old path in their own full paths, so they go first. The observer is
    // told while this item still has its old path.
    releaseChildren();
    takePath(path, nullptr);
}

// Derives everything but the children from the path: names, folder flag and icon. `known` saves
// the status call when a listing has just made one; without it, a path that cannot be reached
// counts as a non-folder.
void FileSystemItem::takePath(const std::string& path, const Known* known)
{
    m_fullPath = path;
    m_realName = FPlatformPath::LastComponent(path);
    if (known != nullptr)
        m_isDir = known->isDir;
    else
    {
        struct stat st;
        m_isDir = MakeFSSpec(&st, path) && S_ISDIR(st.st_mode);
    }
    m_isFilePackage = false;
    m_hasChild.reset();

    m_name = FPlatformPath::DecodeName(m_realName);
    if (m_parent == nullptr)
    {
        // A root is named after its volume.
        if (path == "/")
            m_name = FPlatformPath::DecodeName(FPlatformVolumes::kBootVolumeName);
        // Runs for "/" as well, so a browsable volume mounted there replaces the default boot
        // name.
        for (const FPlatformVolume& volume : FPlatformVolumes::Browsable())
            if (volume.mountPoint == path)
                m_name = FPlatformPath::DecodeName(volume.name);
        // "/" gets its fixed type and the computer icon without a question to DriveType.
        const int drive = path == "/" ? FPlatformVolumes::kDriveFixed : FPlatformVolumes::DriveType(path);
        m_icon = path == "/"                                   ? "computer"
                 : drive == FPlatformVolumes::kDriveRemote    ? "folder-remote"
                 : drive == FPlatformVolumes::kDriveRemovable ? "drive-removable-media"
                                                              : "drive-harddisk";
    }
    else if (path == ItemHomeFolder())
        m_icon = "user-home";
    else
        m_icon = m_isDir ? "folder" : "text-x-generic";
}

// Reads the folder afresh and returns the entries that pass the hiding rules, leaving m_children
// and the observer alone so that children() and syncChildren can each decide what to do with the
// result. The tests on name and listed type come before the status call, which spares that call
// for entries they drop.
std::vector<std::unique_ptr<FileSystemItem>> FileSystemItem::readChildren()
{
    ItemList list;
    // A folder that cannot be opened gives an empty list, which children() then keeps like any
    // other.
    DIR* dir = opendir(m_fullPath.c_str());
    if (dir == nullptr)
        return list;
    // Belongs to `dir`, so it must not be used after closedir nor closed separately. Names are
    // looked up relative to it.
    const int dirFd = dirfd(dir);
    const std::vector<ListedEntry> entries = ListFolderSorted(dir);
    list.reserve(entries.size());

    ItemTreeState& state = ItemState();
    const std::vector<std::string>* hidden = GetHiddenPath(state.hiddenFileFolder);
    const std::unordered_set<std::string> invisible = InvisibleNames(m_fullPath);
    const std::string home = ItemHomeFolder();
    struct stat folderStatus;
    const bool haveFolderStatus = fstat(dirFd, &folderStatus) == 0;

    for (const ListedEntry& entry : entries)
    {
        if (s_HiddenDotFile && entry.name[0] == '.')
            continue;
        const std::string path = FPlatformPath::JoinPath(m_fullPath, entry.name);
        if (s_HiddenHiddenFile && !CheckHiddenIn(hidden, path))
            continue;
        // A plain file is never shown: it needs no status.
        if (s_HiddenRegularFiles && entry.type == DT_REG)
            continue;
        struct statx status;
        if (statx(dirFd, entry.name.c_str(), AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_MODE, &status) != 0)
            continue; // cannot be reached: a dangling link, or gone
        if (s_HiddenInvisivleFile)
        {
            // A link is judged by its target's own folder list first, then by its own name in this
            // folder's list.
            if (IsListedLink(dirFd, entry) && LinkTargetInvisible(path))
                continue;
            if (invisible.count(entry.name) != 0)
                continue;
        }
        // The kernel's mount-root attribute counts if the mask says it is supported. Otherwise a
        // device number different from the folder's marks a mount point; if the folder's status is
        // not known, the entry passes as an ordinary one.
        bool mountPoint;
        if (state.mountPointTest)
            mountPoint = state.mountPointTest(path);
        else if (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
            mountPoint = (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        else
            mountPoint = haveFolderStatus && makedev(status.stx_dev_major, status.stx_dev_minor) != folderStatus.st_dev;
        // Volumes are offered as roots instead. The exception keeps the way to the home folder
        // open: with the home "/home/anna", a separately mounted "/home" stays visible here, while
        // buildRootItems gives it no root.
        if (mountPoint && !IsHomeOrAncestor(path, home))
            continue;
        const bool isDir = S_ISDIR(status.stx_mode);
        // The earlier test caught entries listed as regular files; this one catches links to
        // files, devices and entries of unreported type.
        if (s_HiddenRegularFiles && !isDir)
            continue;
        list.push_back(std::unique_ptr<FileSystemItem>(new FileSystemItem(path, this, Known{isDir})));
        // The question is put to the item, so it has to be built before it can be dropped again.
        if (s_HiddenFilePacage && list.back()->isFilePackage())
            list.pop_back();
    }
    closedir(dir);
    return list;
}

// Reads the folder on the first call and returns the kept list afterwards. Null means not a
// folder; an empty list means nothing to show or a folder that could not be opened.
const std::vector<std::unique_ptr<FileSystemItem>>* FileSystemItem::children()
{
    if (!m_children)
    {
        if (!m_isDir)
            return nullptr;
        // Read before the observer is called, because willAddChildren is given the count.
        // m_children is still unset during that call.
        ItemList list = readChildren();
        FileSystemItemObserver* observer = ItemState().observer;
        if (observer != nullptr)
            observer->willAddChildren(*this, static_cast<int>(list.size()));
        m_children = std::move(list);
        if (observer != nullptr)
            observer->didAddChildren(*this);
    }
    return &*m_children;
}

int FileSystemItem::numberOfChildren()
{
    const ItemList* list = children();
    return list == nullptr ? 0 : static_cast<int>(list->size());
}

FileSystemItem* FileSystemItem::childAtIndex(int index)
{
    const ItemList* list = children();
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->size()))
        return nullptr;
    return (*list)[static_cast<size_t>(index)].get();
}

// Does not read the folder: -1 stands both for children not read yet and for an item that is not
// among them.
int FileSystemItem::indexOfChild(const FileSystemItem* child) const
{
    if (!m_children)
        return -1;
    for (size_t i = 0; i < m_children->size(); ++i)
        if ((*m_children)[i].get() == child)
            return static_cast<int>(i);
    return -1;
}

// Tells whether the folder has a subfolder to show without building items or calling the observer.
// It stops at the first match and keeps the answer until the path changes or the children are
// released or synced. Dot names, listed names and non-folders are passed over here without asking
// the s_ switches.
bool FileSystemItem::hasChild()
{
    if (m_hasChild)
        return *m_hasChild;
    bool found = false;
    DIR* dir = m_isDir ? opendir(m_fullPath.c_str()) : nullptr;
    if (dir != nullptr)
    {
        const int dirFd = dirfd(dir);
        const std::vector<std::string>* hidden = GetHiddenPath(ItemState().hiddenFileFolder);
        std::optional<std::unordered_set<std::string>> invisible;
        while (const dirent* e = readdir(dir))
        {
            const ListedEntry entry{e->d_name, e->d_type};
            if (entry.name[0] == '.')
                continue; // also "." and ".."
            if (entry.type == DT_REG)
                continue;
            const std::string path = FPlatformPath::JoinPath(m_fullPath, entry.name);
            if (!CheckHiddenIn(hidden, path))
                continue;
            if (entry.type != DT_DIR)
            {
                // A link or an entry of unreported type needs a status call that follows links; a
                // link to a folder counts as one.
                struct stat st;
                if (!MakeFSSpec(&st, path) || !S_ISDIR(st.st_mode))
                    continue;
            }
            // The folder's own list is read at most once, and not at all when no entry gets this
            // far.
            if (!invisible)
                invisible = InvisibleNames(m_fullPath);
            if (invisible->count(entry.name) != 0)
                continue;
            if (IsListedLink(dirFd, entry) && LinkTargetInvisible(path))
                continue;
            found = true;
            break;
        }
        closedir(dir);
    }
    m_hasChild = found;
    return found;
}

void FileSystemItem::releaseChildren()
{
    // Cleared even when no children were read, since hasChild may have stored an answer without
    // them.
    m_hasChild.reset();
    if (!m_children)
        return;
    FileSystemItemObserver* observer = ItemState().observer;
    if (observer != nullptr)
        observer->willRemoveChildren(*this, static_cast<int>(m_children->size()));
    m_children.reset();
    if (observer != nullptr)
        observer->didRemoveChildren(*this);
}

void FileSystemItem::reloadData()
{
    // A folder nobody has opened stays unread; its next children() call reads current data anyway.
    if (!m_children)
        return;
    releaseChildren();
    children();
}

// Brings a read list up to date while keeping the item objects whose names remain, so pointers to
// them and their own subtrees survive, unlike with reloadData. Items are matched by name alone.
void FileSystemItem::syncChildren()
{
    m_hasChild.reset();
    if (!m_children)
        return;
    ItemList fresh = readChildren();
    FileSystemItemObserver* observer = ItemState().observer;
    std::unordered_set<std::string> freshNames;
    for (const std::unique_ptr<FileSystemItem>& child : fresh)
        freshNames.insert(child->real_name());
    // Goes from the last row up, so that erasing one does not shift the rows still to be checked,
    // and each announced row is valid at that moment.
    for (int row = static_cast<int>(m_children->size()) - 1; row >= 0; --row)
    {
        if (freshNames.count((*m_children)[static_cast<size_t>(row)]->real_name()) != 0)
            continue;
        if (observer != nullptr)
            observer->willRemoveChild(*this, row);
        m_children->erase(m_children->begin() + row);
        if (observer != nullptr)
            observer->didRemoveChild(*this);
    }
    std::unordered_set<std::string> kept;
    for (const std::unique_ptr<FileSystemItem>& child : *m_children)
        kept.insert(child->real_name());
    // The children that stay keep the fresh order, so each new one goes
    // where the fresh list has it.
    for (size_t i = 0; i < fresh.size(); ++i)
    {
        // The object already in the tree stays; its fresh double is discarded with `fresh`.
        if (kept.count(fresh[i]->real_name()) != 0)
            continue;
        // With "a" and "c" kept and "a", "b", "c" fresh, "b" has i = 1 and goes in at row 1,
        // before "c". The limit to the list's size keeps the insert position within the list.
        const int row = static_cast<int>(std::min(i, m_children->size()));
        if (observer != nullptr)
            observer->willInsertChild(*this, row);
        // The fresh item was created with this item as its parent, so moving it in needs no
        // further change.
        m_children->insert(m_children->begin() + row, std::move(fresh[i]));
        if (observer != nullptr)
            observer->didInsertChild(*this);
    }
}

bool FileSystemItem::isWritable() const
{
    const auto& test = ItemState().writableTest;
    if (test)
        return test(m_fullPath);
    return access(m_fullPath.c_str(), W_OK) == 0;
}

// --- Renames --------------------------------------------------------------------

namespace
{
// Renames `oldPath` to `name` in the same folder; the new path goes to
// `newPath`. 0 or an errno value; nothing changes on failure.
int RenameInPlace(const std::string& oldPath, const std::u16string& name, std::string& newPath)
{
    std::string bytes;
    // The name must be encodable and valid before the disk is touched; this check also comes ahead
    // of the one for a missing file.
    if (!FPlatformPath::EncodeName(name, bytes) || !FPlatformPath::IsValidName(bytes))
        return EINVAL;
    if (oldPath.empty() || oldPath == "/")
        return EINVAL;
    if (!FileSystemItem::MakeFSSpec(nullptr, oldPath))
        return errno != 0 ? errno : ENOENT;
    newPath = FPlatformPath::JoinPath(FPlatformPath::ParentFolder(oldPath), bytes);
    // An existing entry of the new name is not overwritten; the errno value goes back to the
    // caller.
    return FPlatformFileOps::RenameNoReplace(oldPath, newPath);
}

void AnnounceRename(FileSystemItem* item, const std::string& oldPath, const std::string& newPath,
                    const std::u16string& oldName)
{
    // Undo needs where the entry is now and what it was called before, hence the new path with the
    // old name.
    if (FileSystemItemWindow* window = FileSystemItem::window())
        window->registerRenameUndo(newPath, oldName);
    // The object is empty when the renamed path has no item in the tree; receivers then have the
    // two paths to go by.
    FNotificationCenter::Default().Post(kNote_FolderRenamedNotification,
                                        item != nullptr ? FNotificationObject(item) : FNotificationObject(),
                                        {{kInfo_OldPath, FPlatformPath::DecodeName(oldPath)},
                                         {kInfo_NewPath, FPlatformPath::DecodeName(newPath)}});
}
}

int FileSystemItem::ChangeName(const std::u16string& newName)
{
    if (m_parent == nullptr)
        return EINVAL; // a volume's mount point
    // Copies are needed because setFullPath overwrites both members before the rename is
    // announced.
    const std::string oldPath = m_fullPath;
    const std::u16string oldName = m_name;
    std::string newPath;
    if (const int rc = RenameInPlace(oldPath, newName, newPath); rc != 0)
        return rc;
    // Runs after the disk rename succeeded, so a failure leaves the item and its children as they
    // were. The item object itself stays; its children are released and read again on demand.
    setFullPath(newPath);
    AnnounceRename(this, oldPath, newPath, oldName);
    return 0;
}

int FileSystemItem::ChangeNameOfPath(const std::string& path, const std::u16string& newName)
{
    // An item in the tree is renamed through its own method so that its path and children follow;
    // for a root this gives EINVAL.
    if (FileSystemItem* item = findItemByPath(path))
        return item->ChangeName(newName);
    std::string newPath;
    if (const int rc = RenameInPlace(path, newName, newPath); rc != 0)
        return rc;
    // With no item to ask, the old display name is decoded from the last part of the path.
    AnnounceRename(nullptr, path, newPath, FPlatformPath::DecodeName(FPlatformPath::LastComponent(path)));
    return 0;
}
