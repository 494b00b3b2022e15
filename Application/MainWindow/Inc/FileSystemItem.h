// A node of the main window's folder tree: one local folder, named by its
// native path. The roots are the mounted volumes the program shows; the
// children of an item are its visible subfolders, read from the disk the
// first time they are asked for and kept until they are dropped. The class
// also decides which folders are hidden from the tree and finds the item of
// a path. Main thread only; no window code (the tree view is reached through
// FileSystemItemWindow and FileSystemItemObserver).
//
// Hidden from the tree, tested in this order for each name of a folder:
//   1. names beginning with ".";
//   2. paths listed in the root folder's ".hidden" (CheckHiddenFile);
//   3. names whose object cannot be reached (stat fails: dangling links);
//   4. and 5. names listed in their folder's own ".hidden" file, for a
//      symbolic link both its target (in the target's folder) and the link
//      itself;
//   6. mount points other than the user's home folder and its ancestors;
//   7. everything that is not a folder (links to folders are folders);
//   8. packages (none exist here).
// hasChild looks only at rules 1, 2, 4, 5 and the folder test, so an item
// may offer a disclosure triangle and then have no children.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FileSystemItem;

// What the tree view does for the items: it records renames for undo.
class FileSystemItemWindow
{
public:
    virtual ~FileSystemItemWindow() = default;
    // The folder now at `newPath` was renamed from `oldName`; undoing puts
    // the old name back (FileSystemItem::ChangeNameOfPath).
    virtual void registerRenameUndo(const std::string& newPath, const std::u16string& oldName) = 0;
};

// Told before and after children lists are made or dropped, and the root
// list dropped, so that a model over the items stays in step with them.
class FileSystemItemObserver
{
public:
    virtual ~FileSystemItemObserver() = default;
    virtual void willAddChildren(FileSystemItem& item, int count) = 0;
    virtual void didAddChildren(FileSystemItem& item) = 0;
    virtual void willRemoveChildren(FileSystemItem& item, int count) = 0;
    virtual void didRemoveChildren(FileSystemItem& item) = 0;
    virtual void willReleaseRootItems() = 0;
    virtual void didReleaseRootItems() = 0;
    // One child of `item` at `row` goes, or comes to stand at `row`
    // (syncChildren).
    virtual void willRemoveChild(FileSystemItem& item, int row) = 0;
    virtual void didRemoveChild(FileSystemItem& item) = 0;
    virtual void willInsertChild(FileSystemItem& item, int row) = 0;
    virtual void didInsertChild(FileSystemItem& item) = 0;
};

class FileSystemItem
{
public:
    // The hiding switches: all on, never changed.
    static constexpr bool s_HiddenDotFile = true;
    static constexpr bool s_HiddenHiddenFile = true;
    static constexpr bool s_HiddenInvisivleFile = true;
    static constexpr bool s_HiddenRegularFiles = true;
    static constexpr bool s_HiddenFilePacage = true;

    // --- The tree ----------------------------------------------------------
    // The number of roots, building the root list when there is none.
    static int numberOfRootItem();
    // The root at `index`, or null when the index is not below the count.
    static FileSystemItem* rootItemOfIndex(int index);
    // The item of `path` below the first root that holds it, or null. Reads
    // the children lists on the way; a path below a hidden folder is never
    // found.
    static FileSystemItem* findItemByPath(const std::string& path);
    static FileSystemItem* findItemByPath(const std::string& path, FileSystemItem* Item);
    // Drops the root list and the whole tree; the next query builds it anew.
    static void releaseRootItems();

    // --- Hiding rules ------------------------------------------------------
    // False when `path` is listed in the root folder's ".hidden" (an entry
    // without a leading "/" is taken from that folder), true otherwise.
    static bool CheckHiddenFile(const std::string& path);
    // The lines of `folderPath`/.hidden, read on first use and kept; null
    // while that file does not exist (it is looked for again next time).
    // Lines are taken whole; a last line without a line feed is dropped.
    static const std::vector<std::string>* GetHiddenPath(const std::string& folderPath);
    // True when the object at `fromPath` exists (links followed); its status
    // goes to `spec` when given.
    static bool MakeFSSpec(struct stat* spec, const std::string& fromPath);

    static void SetWindow(FileSystemItemWindow* view);
    static FileSystemItemWindow* window();
    // Installs the observer of the items (null for none); returns the one
    // it replaces.
    static FileSystemItemObserver* SetObserver(FileSystemItemObserver* observer);

    // Renames the folder at `path` to `newName`: through its item when the
    // tree holds one, else on disk alone. The undo of a rename.
    static int ChangeNameOfPath(const std::string& path, const std::u16string& newName);

    // --- One item ----------------------------------------------------------
    FileSystemItem(const std::string& path, FileSystemItem* parent);
    ~FileSystemItem();
    FileSystemItem(const FileSystemItem&) = delete;
    FileSystemItem& operator=(const FileSystemItem&) = delete;

    // Stores the path and takes the name, icon and kind from it; drops the
    // children, which are read again on the next request.
    void setFullPath(const std::string& path);

    // The visible subfolders, read on first request; null when the item is
    // not an existing folder.
    const std::vector<std::unique_ptr<FileSystemItem>>* children();
    // True once the children were read (and until they are dropped).
    bool hasChildrenList() const { return m_children.has_value(); }
    int numberOfChildren();
    FileSystemItem* childAtIndex(int index);
    // The position of `child` in the children list, or -1.
    int indexOfChild(const FileSystemItem* child) const;
    // Whether the folder has a subfolder worth a disclosure triangle, without
    // making items (kept until the children are dropped).
    bool hasChild();
    // Drops and reads the children again when they were read; else nothing.
    void reloadData();
    // Brings the children read before in step with the folder: children
    // whose folders went are removed, new folders put in their place in the
    // order, and the children that stay are kept with their own children.
    // Nothing when the children were never read.
    void syncChildren();
    // Drops the children list (they are read again when next asked for).
    void releaseChildren();

    // Renames the folder to `newName` in its folder, never replacing
    // anything. 0, or an errno value: EINVAL for "", ".", "..", names with
    // "/" or NUL and for the roots, EEXIST when the name is taken.
    int ChangeName(const std::u16string& newName);

    // Theme name of the icon ("computer", "drive-harddisk", "user-home",
    // "folder", "text-x-generic").
    const std::string& icon() const { return m_icon; }
    const std::u16string& name() const { return m_name; }
    const std::string& real_name() const { return m_realName; }
    const std::string& fullPath() const { return m_fullPath; }
    FileSystemItem* parent() const { return m_parent; }
    bool isDir() const { return m_isDir; }
    bool isFilePackage() const { return m_isFilePackage; }
    // Whether this user may write into the folder.
    bool isWritable() const;

    // --- Seams for tests ---------------------------------------------------
    // The folder whose ".hidden" is the root list (normally "/"); forgets the
    // list read so far. Empty restores "/".
    static void SetHiddenFileFolderForTesting(const std::string& folder);
    // Decides which paths are mount points (null: the file system says).
    static void SetMountPointTestForTesting(std::function<bool(const std::string&)> test);
    // Decides which paths are writable (null: access(W_OK)).
    static void SetWritableTestForTesting(std::function<bool(const std::string&)> test);

private:
    struct Known;
    FileSystemItem(const std::string& path, FileSystemItem* parent, const Known& known);
    void takePath(const std::string& path, const Known* known);
    std::vector<std::unique_ptr<FileSystemItem>> readChildren();
    static void buildRootItems();

    std::string m_icon;
    std::u16string m_name;
    std::string m_realName;
    std::string m_fullPath;
    FileSystemItem* m_parent = nullptr;
    std::optional<std::vector<std::unique_ptr<FileSystemItem>>> m_children;
    bool m_isDir = false;
    bool m_isFilePackage = false;
    std::optional<bool> m_hasChild;
};
