// Programs started when the user logs in: one desktop entry per program in
// $XDG_CONFIG_HOME/autostart, named "<name>.desktop" (the XDG autostart
// convention). An entry is ours by its exact file name only; entries of
// other programs are never read for a match, changed or removed.
//
// The entry holds the program and its arguments in "Exec", quoted after the
// Desktop Entry rules (so any path, with blanks, quotes or "%", comes back
// exactly), and whether the program starts hidden in "X-LumiVane-Hide".
#pragma once

#include <string>
#include <vector>

namespace FPlatformAutostart
{
struct Entry
{
    std::string program;            // absolute path of the executable
    std::vector<std::string> args;  // its arguments
    bool hide = false;              // starts without showing windows
};

// $XDG_CONFIG_HOME/autostart (made, mode 0700, when missing); "" when it
// cannot be made.
std::string Folder();

// True for a name an entry may carry: letters, digits, ".", "_" and "-",
// not starting with ".".
bool IsValidEntryName(const std::string& name);

// Writes the entry `name` (replacing an entry of that name): completely into
// a temporary file of the folder first, then renamed over; nothing is
// written when the entry already holds exactly this content, so its time
// stays. Returns 0 or an errno value (EINVAL for a bad name, a program that
// is not an absolute path, or one holding "=" or NUL, which the format
// cannot carry).
int Add(const std::string& name, const std::string& program, bool hide, const std::vector<std::string>& args = {});

// Removes the entry `name`; 0 also when there was none.
int Remove(const std::string& name);

// Reads the entry `name`; false when it is missing or holds no program.
bool Find(const std::string& name, Entry& entry);

// One argument as the Desktop Entry format writes it in "Exec" (quoted
// where it holds a reserved character, "%" doubled), before the escapes of
// string values.
std::string QuoteExecArgument(const std::string& arg);

// The arguments of an "Exec" value (escapes of string values already
// undone); false for an unterminated quote or a dangling escape. Field codes
// ("%f", "%u", ...) are dropped, "%%" gives "%".
bool ParseExec(const std::string& value, std::vector<std::string>& args);
}
