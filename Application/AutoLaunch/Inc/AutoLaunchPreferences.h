// The automatic-launch preference file that the program and its helper
// share: "AutoLaunchPreferences.xml" in the folder "TORVA" of the user's
// preferences folder ($XDG_CONFIG_HOME/TORVA), read and written with the
// property-tree XML reader and writer.
//
// As the programs write it, the file holds one element:
//   <AUTO_LAUNCH_PREFS State="True" />   (or "False"), then a line feed,
// UTF-16 with its byte order mark. "True" (exactly) means automatic launching
// is on; any other value means off. A missing folder, a missing file, a file
// that cannot be parsed and a root without "State" all mean on.
//
// No Qt here: the helper program links this library too.
#pragma once

#include "FUnicodeStr.h"

class FIFolder;

// "AutoLaunchPreferences.xml".
extern const FUnicodeStr gAutoPrefFileName;

// The folder "TORVA" of the preferences folder, opened without making it
// (null when it does not exist); `exists` tells whether the preference file
// can be opened for reading there. The caller closes the folder handle.
FIFolder* CheckForPrefFile(bool& exists);

// The automatic-launch state as described above.
bool GetEnableStatePref();

// Writes "State" = "True" or "False", keeping whatever else an existing file
// holds (its elements and attributes; element texts, which the program never
// writes, are left out); a file that cannot be parsed is replaced by one
// holding only the root and "State". Writes nothing when the folder "TORVA"
// does not exist. The file is replaced only once the new one is complete
// (a failed write leaves it as it was). True when written.
bool SetEnableStatePref(bool enable);
