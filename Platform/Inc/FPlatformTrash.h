// Moving items to the trash, after the freedesktop.org Trash specification:
// the home trash is $XDG_DATA_HOME/Trash (files/ and info/*.trashinfo); an
// item on another file system goes to $topdir/.Trash/$uid (when the shared
// $topdir/.Trash exists, is a real folder and has the sticky bit) or else to
// $topdir/.Trash-$uid, $topdir being the mount point of that file system.
// Everything is done synchronously: when a call returns 0 the item is in the
// trash, with its info file written.
#pragma once

#include <string>

namespace FPlatformTrash
{
// Where an item went: the trash folder and the item's name in its files/
// (its info file is that name with ".trashinfo" in info/).
struct Trashed
{
    std::string trashDir;
    std::string name;
};

// Moves the entry `name` of the folder open as `dirFd` to the trash.
// `originalPath` is the entry's absolute native path, recorded in its info
// file. Returns 0, or an errno value (EXDEV when no trash can be used for
// the item's file system); on failure nothing is left in the trash. Where
// the item went goes to `where` when given.
int MoveToTrash(int dirFd, const std::string& name, const std::string& originalPath, Trashed* where = nullptr);

// Moves the entry into the trash folder `trashDir` (which holds files/ and
// info/, made when missing with mode 0700), recording `infoPath` (absolute
// for the home trash, relative to $topdir for a volume's trash). Returns 0
// or an errno value; `where` as for MoveToTrash.
int MoveToTrashFolder(const std::string& trashDir, int dirFd, const std::string& name,
                      const std::string& infoPath, Trashed* where = nullptr);

// Puts an item that went to the trash back as the entry `name` of the
// folder open as `dirFd`, never over anything there (EEXIST), and removes
// its info file. Returns 0 or an errno value (the item then stays in the
// trash).
int PutBack(const Trashed& item, int dirFd, const std::string& name);

// The trash folder for items of the file system mounted at `topdir`:
// $topdir/.Trash/$uid or $topdir/.Trash-$uid, made when needed. "" when
// neither can be used safely.
std::string VolumeTrashFolder(const std::string& topdir);

// The home trash folder ($XDG_DATA_HOME/Trash); "" when it cannot be made.
std::string HomeTrashFolder();

// The Path= value of an info file: every byte but the unreserved ones
// (letters, digits, "-_.~!*'()") and "/" as %XX.
std::string EscapeInfoPath(const std::string& path);
}
