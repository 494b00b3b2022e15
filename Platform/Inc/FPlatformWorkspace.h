// The desktop's workspace services: the mounted volumes, the trash, opening
// documents and web pages with the user's preferred programs, and starting
// programs.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "FPlatformTrash.h"

namespace FPlatformWorkspace
{
// The mount points of the file systems a user would browse
// (FPlatformVolumes::Browsable()), in that order: "/" first.
std::vector<std::string> MountedLocalVolumePaths();

// Moves the entries `names` of `folder` to the trash, one at a time, each
// with its info file (FPlatformTrash). Every name is tried; returns 0 when
// all went, else the negated errno of the first that failed (-EINVAL for a
// name that is not one component, -ENOENT for a missing one).
int Recycle(const std::string& folder, const std::vector<std::string>& names);

// Moves the one entry `name` of `folder` to the trash as Recycle does and
// tells where it went, so that PutBackItem can return it: 0 or an errno
// value.
int RecycleItem(const std::string& folder, const std::string& name, FPlatformTrash::Trashed& where);
// Puts an item RecycleItem moved to the trash back as `name` of `folder`,
// never over anything there (EEXIST): 0 or an errno value (the item then
// stays in the trash).
int PutBackItem(const FPlatformTrash::Trashed& item, const std::string& folder, const std::string& name);

// Opens a URL ("scheme:..."; http, https, mailto, file ...) with the
// user's preferred program. 0 or an errno value (EINVAL when the text is
// not a URL, so it can never pass for an option of the opener). `ended`,
// when given, gets the opener's exit status once it ends, on another thread
// (FPlatformLaunch::Open).
int OpenURL(const std::string& url, std::function<void(int status)> ended = {});

// Opens an existing file or folder with the user's preferred program (a
// relative path is taken from the current folder). 0 or an errno value;
// `ended` as for OpenURL.
int OpenFile(const std::string& path, std::function<void(int status)> ended = {});

// Starts the program at `path` with `args`, directly (posix_spawn, no
// shell, no search through PATH), detached in a session of its own, with
// standard input, output and error on /dev/null and no other descriptor of
// this process: a program that runs on after its starter ends holds none of
// the starter's pipes open. 0 or an errno value. When `child` is null the
// program is reaped in the background; else its id is stored there and the
// caller waits for it.
int LaunchApplication(const std::string& path, const std::vector<std::string>& args, pid_t* child = nullptr);
}
