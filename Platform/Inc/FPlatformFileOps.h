// Renaming, copying and moving files and folders without ever replacing an
// existing item, and without leaving half-made items behind.
//
// Every function returns 0 or an errno value. Names (the last component of a
// path, or a name given on its own) are checked with FPlatformPath::IsValidName:
// "", ".", "..", names holding "/" or NUL give EINVAL.
//
// Failures that cannot be provoked on a test machine (which runs as root, so
// permissions refuse nothing) are injected through a hook: see FaultHook.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace FPlatformFileOps
{
// Renames `from` to `to` (two paths, relative ones taken from the current
// folder), never replacing anything at `to`: an existing file, link or
// folder, even an empty one, gives EEXIST; renaming an item to its own name
// changes nothing and succeeds. A change of letter case only
// ("a.jpg" to "A.jpg") works on file systems that ignore case too. Where the
// file system cannot refuse to replace, a file goes by link and unlink
// (which refuses by itself) and a folder is checked for just before.
int RenameNoReplace(const std::string& from, const std::string& to);

// The same between two names of two folders open as `fromDirFd`, `toDirFd`
// (which may be one folder).
int RenameNoReplaceAt(int fromDirFd, const std::string& fromName, int toDirFd, const std::string& toName);

// Copies the regular file `src` as `name` into `folder`: streamed into a
// temporary file of that folder, given the source's permission bits and
// times, synced, then renamed to `name` without replacing. EEXIST when
// `name` exists (the destination stays as it was); on any failure the
// temporary file is removed and `name` is left untouched.
int CopyFile(const std::string& src, const std::string& folder, const std::string& name);

// Copies files, folders (with their whole trees) and symbolic links (as
// links) into `folder`, each under its own last component. A tree is made
// under a temporary name and renamed into place only when complete. An item
// whose name exists in `folder` is not copied (EEXIST); every other item is
// still tried. Returns the first failure, or 0.
int CopyItems(const std::vector<std::string>& paths, const std::string& folder);

// Moves the items into `folder` like CopyItems, by rename where source and
// folder share a file system; across file systems (EXDEV) the item is
// copied, and its source removed only once the copy is complete.
int MoveItems(const std::vector<std::string>& paths, const std::string& folder);

// True when the item at `path` exists and this process may remove it: its
// folder is writable and searchable on a volume mounted read-write, the
// folder's sticky bit does not protect it, it is not a locked file (a
// regular file without write bits) and not the root of a mounted volume.
bool IsDeletable(const std::string& path);

// --- Injected failures (tests) ----------------------------------------------

// The steps at which a failure can be injected.
enum class Operation
{
    kRename,    // the rename(2) step of renames and moves (EXDEV: a move copies)
    kNoReplace, // the no-replace rename of the file system (EINVAL: as where
                // the file system cannot refuse, so files go by link and unlink)
    kRead,      // each read of a copied file's data
    kWrite,     // each write of a copied file's data
    kDelete,    // IsDeletable: any errno makes the item undeletable
    kRecycle,   // moving one name to the trash (FPlatformWorkspace::Recycle)
};

// Called with the operation and the path it works on (the source of a
// rename, read or copy; the item of a delete or recycle); an errno value
// makes that step fail with it, 0 lets it run.
using FaultHook = std::function<int(Operation op, const std::string& path)>;

// The errno that the installed hook injects, or 0 (no hook: always 0).
int InjectedFault(Operation op, const std::string& path);

// Installs a hook for its lifetime, restoring the one it replaced.
class ScopedFaultForTesting
{
public:
    explicit ScopedFaultForTesting(FaultHook hook);
    ~ScopedFaultForTesting();
    ScopedFaultForTesting(const ScopedFaultForTesting&) = delete;
    ScopedFaultForTesting& operator=(const ScopedFaultForTesting&) = delete;

private:
    FaultHook m_Previous;
};
}
