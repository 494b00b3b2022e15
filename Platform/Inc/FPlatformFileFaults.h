// The failures that tests inject into the steps of the file operations
// (FPlatformFileOps) and of the one safe replacement of a file
// (FReplacementFile). Part of FPlatformFileOps' namespace, but apart and
// below both, so that the replacement, which the copies use, needs nothing
// of the copies.
#pragma once

#include <functional>
#include <string>

namespace FPlatformFileOps
{
// --- Injected failures (tests) ----------------------------------------------

// The steps at which a failure can be injected.
enum class Operation
{
    kRename,    // the rename(2) step of renames and moves (EXDEV: a move copies)
    kNoReplace, // the no-replace rename of the file system (EINVAL: as where
                // the file system cannot refuse, so files go by link and unlink)
    kRead,      // each read of a copied file's data
    kWrite,     // each write of a copied file's data or of a replacement's
                // (FReplacementFile)
    kSync,      // the fsync of a replacement's file before it takes its name
    kReplace,   // the rename of a replacement's file to the target's name
    kDelete,    // IsDeletable: any errno makes the item undeletable
    kRecycle,   // moving one name to the trash (FPlatformWorkspace::Recycle)
    kCreate,    // making a new item in a folder: FolderWritable (the folder's
                // path) and a replacement's temporary file (the target's)
    kFileSystem, // OnSameFileSystem: any errno puts the item on another file
                 // system than the folder
};

// Called with the operation and the path it works on (the source of a
// rename, read or copy; the item of a delete or recycle; the target of a
// replacement's write, sync and rename); an errno value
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
