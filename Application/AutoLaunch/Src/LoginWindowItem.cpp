/*
 * Works out where the helper lives and edits its autostart entry. The editing functions all end in
 * EditLoginItem, which answers with an errno value; the bool functions compare it with 0 and
 * AutoLaunchInit passes it on. LVHelperPath builds on LVOwnExecutable, whose answer a test can
 * replace.
 */
#include "LoginWindowItem.h"
#include "FPlatformPath.h"

#include "FPlatformAutostart.h"
#include "FPlatformFolders.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

const char* const kLVHelperName = "LumiVaneHelper";

namespace
{
// Made on first use, so it is ready even for a call during the static initialization of another
// source file.
std::mutex& OwnExecutableMutex()
{
    static std::mutex m;
    return m;
}

// Empty means that no path is set and the real one counts. Read and written only while
// OwnExecutableMutex is held.
std::string& OwnExecutableOverride()
{
    static std::string path;
    return path;
}

// The autostart folder when it exists (it is not made here).
bool AutostartFolderExists()
{
    const std::string config = FPlatformFolders::Config();
    if (config.empty())
        return false;
    struct stat st{};
    return stat((config + "/autostart").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// CheckLoginWindowPList with an errno value: 0 done, ENOENT when the
// autostart folder is missing where it is not made, else the write's error.
int EditLoginItem(const std::string& path, bool addIfMissing, bool remove)
{
    const bool folderExists = AutostartFolderExists();
    if (remove)
    {
        if (!folderExists)
            return ENOENT;
        return FPlatformAutostart::Remove(kLVHelperName);
    }
    FPlatformAutostart::Entry entry;
    if (folderExists && FPlatformAutostart::Find(kLVHelperName, entry))
    {
        if (entry.program == path)
            return 0;
        // Only the program changes; the hide flag and the arguments come from the entry just
        // found.
        return FPlatformAutostart::Add(kLVHelperName, path, entry.hide, entry.args);
    }
    if (addIfMissing)
        return FPlatformAutostart::Add(kLVHelperName, path, true);
    return folderExists ? 0 : ENOENT;
}
} // namespace

bool CheckLoginWindowPList(const std::string& path, bool addIfMissing, bool remove)
{
    return EditLoginItem(path, addIfMissing, remove) == 0;
}

bool AddLVHelperToLoginWindow(const std::string& path, bool addIfMissing)
{
    return CheckLoginWindowPList(path, addIfMissing, false);
}

bool RemoveLVHelperFromLoginWindow()
{
    return CheckLoginWindowPList("", false, true);
}

int AutoLaunchInit()
{
    const std::string helper = LVHelperPath();
    if (helper.empty())
        return ENOENT;
    return EditLoginItem(helper, true, false);
}

std::string LVOwnExecutable()
{
    {
        std::lock_guard<std::mutex> lock(OwnExecutableMutex());
        if (!OwnExecutableOverride().empty())
            return OwnExecutableOverride();
    }
    char buf[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    // readlink() cuts a long path without an error and adds no final zero. A result that fills the
    // buffer may therefore be cut and counts as unknown.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf)
        return "";
    return std::string(buf, static_cast<size_t>(n));
}

std::string LVHelperPath()
{
    const std::string exe = LVOwnExecutable();
    if (exe.empty() || exe[0] != '/')
        return "";
    // Two steps up: /opt/lv/bin/LumiVane gives /opt/lv, and so
    // /opt/lv/libexec/lumivane/LumiVaneHelper.
    const std::string prefix = FPlatformPath::ParentFolder(FPlatformPath::ParentFolder(exe));
    if (prefix.empty())
        return "";
    // A prefix of "/" is dropped, so that the path starts with one slash instead of two.
    return (prefix == "/" ? std::string() : prefix) + "/libexec/lumivane/" + kLVHelperName;
}

void SetLVOwnExecutableForTesting(const std::string& path)
{
    std::lock_guard<std::mutex> lock(OwnExecutableMutex());
    OwnExecutableOverride() = path;
}
