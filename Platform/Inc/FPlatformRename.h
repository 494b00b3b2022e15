// The renames that never replace an existing item, with which the copies
// and moves (FPlatformFileOps) and the one safe replacement of a file
// (FReplacementFile) put their items in place. Part of FPlatformFileOps'
// namespace, but apart and below both. Every function returns 0 or an errno
// value.
#pragma once

#include <string>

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

// Puts the finished temporary item `temporary` of the open folder `dirFd`
// in place as `name`, never over anything (EEXIST): the last step of a new
// item made complete under a temporary name (FReplacementFile, copies).
// Unlike RenameNoReplaceAt it injects no kRename failure.
int PlaceNewAt(int dirFd, const std::string& temporary, const std::string& name);

// The rename of RenameNoReplaceAt from `from`, a name in `fromDirFd` or a
// path (AT_FDCWD: taken from the current folder), to `to` in `toDirFd`,
// without checking the names and without injecting a kRename failure: for
// the moves, which check and inject before.
int RenameNoReplaceUnchecked(int fromDirFd, const std::string& from, int toDirFd, const std::string& to);
}
