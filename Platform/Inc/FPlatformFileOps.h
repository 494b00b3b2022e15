// Renaming, copying and moving files and folders without ever replacing an
// existing item, and without leaving half-made items behind.
//
// Every function returns 0 or an errno value. Names (the last component of a
// path, or a name given on its own) are checked with FPlatformPath::IsValidName:
// "", ".", "..", names holding "/" or NUL give EINVAL.
//
// Failures that cannot be provoked on a test machine (which runs as root, so
// permissions refuse nothing) are injected through a hook: see FaultHook in
// FPlatformFileFaults.h. The renames that never replace, which the copies
// and moves end with, are in FPlatformRename.h.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "FPlatformFileFaults.h"
#include "FPlatformRename.h"

namespace FPlatformFileOps
{
// What the copies and moves take: regular files, folders and symbolic
// links. Named pipes, sockets and devices are refused with ENOTSUP without
// ever being opened (opening a pipe for reading waits for a writer), and a
// file that turns into one between the look and the open is refused too.

// Opens the regular file `path` (a link leading to one is followed) for
// reading as the copies do: a named pipe, socket or device is refused with
// ENOTSUP (a folder with EISDIR) without ever being opened, and a file that
// turns into one between the look and the open is refused without waiting
// on it. The descriptor (close-on-exec, plain blocking reads) goes to `fd`,
// which the caller closes; 0 or an errno value (`fd` then -1).
int OpenRegularFile(const std::string& path, int& fd);

// Copies the regular file `src` (a link leading to one is followed) as
// `name` into `folder`: streamed into a temporary file of that folder, given
// the source's permission bits and times, synced, then renamed to `name`
// without replacing (FReplacementFile). EEXIST when `name` exists (the
// destination stays as it was), EISDIR for a folder, ENOTSUP for what is no
// regular file; on any failure the temporary file is removed and `name` is
// left untouched.
int CopyFile(const std::string& src, const std::string& folder, const std::string& name);

// Copies the item `src` as `name` into `folder`: a file with its data, a
// folder with its whole tree (links inside it stay links), made under a
// temporary name and given its name only when complete. A symbolic link
// given as `src` is followed (`followLink`: what it leads to is copied, and
// a link leading nowhere gives ENOENT) or copied as a link. A folder is
// never copied into itself or below itself (EINVAL). EEXIST when `name`
// exists in `folder`.
int CopyItemTo(const std::string& src, const std::string& folder, const std::string& name, bool followLink = true);

// Moves the item `src` as `name` into `folder` by a rename, which moves a
// symbolic link itself, never what it leads to. Across file systems (EXDEV)
// the item is copied as it is (a link as a link) and its source removed
// only once the copy is complete. EEXIST when `name` exists in `folder`.
int MoveItemTo(const std::string& src, const std::string& folder, const std::string& name);

// CopyItemTo and MoveItemTo for several items, each under its own last
// component. An item whose name exists in `folder` is not copied (EEXIST);
// every other item is still tried. Returns the first failure, or 0.
int CopyItems(const std::vector<std::string>& paths, const std::string& folder);
int MoveItems(const std::vector<std::string>& paths, const std::string& folder);

// Removes the item at `path` with everything below it, never following a
// link (a link is removed itself); 0 when it is gone or was never there.
int RemoveTree(const std::string& path);

// True when the item at `path` exists and this process may remove it: its
// folder is writable and searchable on a volume mounted read-write, the
// folder's sticky bit does not protect it, it is not a locked file (a
// regular file without write bits) and not the root of a mounted volume.
bool IsDeletable(const std::string& path);

// 0 when this process may make new items in the folder at `path` (a link
// leading to a folder counts as the folder): it is a folder, searchable and
// writable, on a volume mounted read-write. Otherwise the errno that making
// an item there gives: ENOENT (nothing there), ENOTDIR, EROFS or EACCES.
int FolderWritable(const std::string& path);

// True when the item at `item` (a symbolic link itself, never what it leads
// to: a move renames the link) lies on the file system of the folder
// `folder` (a link to the folder followed): their device numbers agree, so
// moving the item there is a rename. False when either cannot be looked at.
bool OnSameFileSystem(const std::string& item, const std::string& folder);
}
