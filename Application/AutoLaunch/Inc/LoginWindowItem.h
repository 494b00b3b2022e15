// The helper program's login item and its place in the install tree.
//
// The login item is the autostart entry "LumiVaneHelper"
// ($XDG_CONFIG_HOME/autostart/LumiVaneHelper.desktop): its "Exec" holds the
// helper's path, "X-LumiVane-Hide" whether it starts hidden. Only that entry
// is ever read, changed or removed (entries of other programs are never
// taken for it), and it is written only when its content changes.
//
// The helper lives at <exe dir>/../libexec/lumivane/LumiVaneHelper beside
// the running program (bin/LumiVane in an install tree, Application/LumiVane
// in a build tree).
#pragma once

#include <string>

// The name of the helper's login item and of its executable.
extern const char* const kLVHelperName;

// Edits the helper's login item:
// - with `remove`: deletes it (true also when there was none); false when
//   the autostart folder does not exist;
// - else, when it exists: true without writing when its program is `path`
//   exactly, else its program becomes `path` (its hide flag stays);
// - else, with `addIfMissing`: a new item {program `path`, hidden} (the
//   autostart folder is made when missing); without `addIfMissing`, true when
//   the autostart folder exists, false when it does not.
// False when the item cannot be written (`path` not absolute, say).
bool CheckLoginWindowPList(const std::string& path, bool addIfMissing, bool remove);
// CheckLoginWindowPList(path, addIfMissing, false).
bool AddLVHelperToLoginWindow(const std::string& path, bool addIfMissing);
// CheckLoginWindowPList("", false, true).
bool RemoveLVHelperFromLoginWindow();

// Adds the login item with the helper's path derived from the running
// program. 0 on success, else an errno value (ENOENT when the program's own
// path is unknown, else the error of writing the item).
int AutoLaunchInit();

// The running program's own executable (/proc/self/exe); "" when unknown.
std::string LVOwnExecutable();
// The helper's path derived from LVOwnExecutable(); "" when unknown.
std::string LVHelperPath();
// Makes LVOwnExecutable() answer `path` (tests point it into a private
// install tree); "" returns to the real one.
void SetLVOwnExecutableForTesting(const std::string& path);
