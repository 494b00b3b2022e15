/*
 * Locates the program's resource files on disk and supplies its version texts. ResourcePath checks
 * the name, asks ResourcesFolder for the folder and returns a path only when a regular file is
 * there; an empty string stands for failure. The folder is looked up again on each call.
 */
#include "FBundle.h"

#include <sys/stat.h>

#include <cstdlib>

#include "FPlatformFolders.h"
#include "FPlatformPath.h"

#ifndef LV_PROJECT_VERSION
#error "LV_PROJECT_VERSION must name the project version"
#endif

namespace
{
bool IsResourceFolder(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsResourceFile(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A part of a resource name that could leave the resources folder or name a
// sub-folder is refused.
bool IsSafePart(std::string_view part)
{
    // Refuses ".." anywhere, even in "a..b"; a null character would cut the path short at c_str().
    return part.find('/') == std::string_view::npos && part.find("..") == std::string_view::npos &&
           part.find('\0') == std::string_view::npos;
}
} // namespace

std::string FBundle::ResourcesFolder()
{
    // A non-empty variable wins without a check that the folder exists; the folders beside the
    // program are then not tried.
    const char* env = std::getenv("LUMIVANE_RESOURCES");
    if (env != nullptr && env[0] != '\0')
        return FPlatformPath::Normalize(env, FPlatformPath::CurrentFolder());
    const std::string programFolder = FPlatformFolders::ApplicationFolder();
    if (programFolder.empty())
        return "";
    for (const char* relative : {"../share/lumivane", "share/lumivane"})
    {
        const std::string candidate = FPlatformPath::Normalize(relative, programFolder);
        if (IsResourceFolder(candidate))
            return candidate;
    }
    return "";
}

std::string FBundle::ResourcePath(std::string_view name, std::string_view type)
{
    if (name.empty() || !IsSafePart(name) || !IsSafePart(type))
        return "";
    const std::string folder = ResourcesFolder();
    if (folder.empty())
        return "";
    std::string path = folder + "/";
    // Name "logo" with type "png" gives "png/logo.png" under the folder; the match is
    // case-sensitive, so "PNG" stays at the top level.
    if (type == "png")
        path += "png/";
    path += name;
    if (!type.empty())
    {
        path += ".";
        path += type;
    }
    return IsResourceFile(path) ? path : "";
}

std::string FBundle::Version()
{
    return LV_PROJECT_VERSION;
}

std::string FBundle::GetInfoString()
{
    return "LumiVane " + Version() + ", Copyright 2026 the LumiVane developers";
}
