// Shared by the automatic-launch tests: the private preference folder and
// autostart folder, and the text of a preference file as the writer makes it.
#pragma once

#include <cstdlib>
#include <string>

#include "TestFolders.h"

namespace lvtest
{
inline std::string ConfigFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    return config != nullptr ? config : "";
}
inline std::string TorvaFolder() { return ConfigFolder() + "/TORVA"; }
inline std::string PrefFilePath() { return TorvaFolder() + "/AutoLaunchPreferences.xml"; }
inline std::string AutostartFolder() { return ConfigFolder() + "/autostart"; }
inline std::string HelperEntryPath() { return AutostartFolder() + "/LumiVaneHelper.desktop"; }

// UTF-16 little-endian with its byte order mark, as the XML writer writes.
inline std::string Utf16File(const std::string& ascii)
{
    std::string bytes = "\xFF\xFE";
    for (char c : ascii)
    {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// The preference file as the programs write it: <AUTO_LAUNCH_PREFS State="True" />
// (or "False") and a line feed.
inline std::string StateFile(bool enabled)
{
    return Utf16File(std::string("<AUTO_LAUNCH_PREFS State=\"") + (enabled ? "True" : "False") + "\" />\n");
}

// Starts every test without the folders the tests make.
inline void RemovePrivateFolders()
{
    TempFolder::Remove(TorvaFolder());
    TempFolder::Remove(AutostartFolder());
}
}
