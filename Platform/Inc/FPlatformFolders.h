// The user's standard folders, after the XDG base-directory and user-dirs
// conventions. Every function returns an absolute native path without a
// final "/", or "" when the folder cannot be found (or made, where it is
// made). The environment is read at each call.
#pragma once

#include <string>

namespace FPlatformFolders
{
// $HOME, or the home folder of the user's account.
std::string Home();

// The name of the account running the process, or $USER ("" when unknown).
std::string UserName();

// $XDG_CONFIG_HOME or ~/.config: the preferences folder; made (mode 0700)
// when missing.
std::string Config();

// $XDG_DATA_HOME or ~/.local/share: application support data; made (mode
// 0700) when missing.
std::string Data();

// $XDG_CACHE_HOME or ~/.cache; made (mode 0700) when missing.
std::string Cache();

// XDG_DOCUMENTS_DIR of the user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs),
// else ~/Documents; not made. "" when the folder does not exist.
std::string Documents();

// XDG_PICTURES_DIR of the user-dirs file, else ~/Pictures; not made. "" when
// the folder does not exist.
std::string Pictures();

// The private temporary-items folder of this user: "lumivane-<uid>" in
// $TMPDIR (or /tmp), mode 0700. An existing entry of that name is used only
// when it is a real folder (not a link) owned by the user; its group and
// other permission bits are then cleared. When the name is taken by anything
// else, a folder with a random name is made once per process instead.
std::string TemporaryItems();

// The folder that holds the running program.
std::string ApplicationFolder();

// Makes `path` and its missing parents as folders with `mode`; true when it
// is a folder afterwards.
bool MakeFolders(const std::string& path, unsigned int mode);
}
