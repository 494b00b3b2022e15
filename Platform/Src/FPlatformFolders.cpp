/*
 * Finds the current user's folders from environment variables, the account entry, the user-dirs
 * file and fixed names below home. An empty string means that no usable folder was found. Config,
 * data and cache folders are made on request, while documents and pictures are only reported when
 * they exist. The temporary folder is made as well, and checked to belong to this user alone
 * before it is handed out.
 */
#include "FPlatformFolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "FPlatformPath.h"

namespace
{
// stat follows links, so a link to a folder counts as one.
bool IsFolder(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An XDG variable counts only when it holds an absolute path.
std::string XdgOr(const char* variable, const char* fallbackBelowHome)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/')
        return FPlatformPath::Normalize(value, "/");
    const std::string home = FPlatformFolders::Home();
    if (home.empty())
        return "";
    return FPlatformPath::Normalize(fallbackBelowHome, home);
}

// The mode 0700 goes to folders made now; one that already exists keeps its permissions.
std::string Made(const std::string& path)
{
    if (path.empty() || !FPlatformFolders::MakeFolders(path, 0700))
        return "";
    return path;
}

// Unquotes the value of one user-dirs line: "$HOME/Documents" or an absolute
// path, with backslash escapes.
std::string UserDirValue(const std::string& raw, const std::string& home)
{
    std::string value = raw;
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return "";
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (size_t i = 0; i < value.size(); ++i)
    {
        // The backslash is skipped and the character after it taken as it is; a lone backslash at
        // the end stays.
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        out += value[i];
    }
    // $HOME must be the whole first component: with home /home/u, "$HOME/Documents" gives
    // /home/u/Documents, but "$HOMES/x" fails the test on out[5] and ends as "".
    if (out.rfind("$HOME", 0) == 0 && (out.size() == 5 || out[5] == '/'))
        return home.empty() ? "" : FPlatformPath::Normalize(home + out.substr(5), "/");
    if (!out.empty() && out[0] == '/')
        return FPlatformPath::Normalize(out, "/");
    return "";
}

// The folder a line "<key>=..." of the user-dirs file names, else the
// folder `fallback` below home; "" when that folder does not exist.
std::string UserFolder(const std::string& key, const char* fallback)
{
    const std::string home = FPlatformFolders::Home();
    const std::string config = XdgOr("XDG_CONFIG_HOME", ".config");
    std::string folder;
    if (!config.empty())
    {
        const int fd = open((config + "/user-dirs.dirs").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
        {
            std::string text;
            char buf[4096];
            ssize_t n;
            // Reading stops at 1 MiB, so an endless or huge file cannot hold up the caller or fill
            // memory.
            while (text.size() < (1u << 20) && (n = read(fd, buf, sizeof buf)) > 0)
                text.append(buf, static_cast<size_t>(n));
            close(fd);
            const std::string prefix = key + "=";
            size_t start = 0;
            while (start < text.size())
            {
                size_t end = text.find('\n', start);
                if (end == std::string::npos)
                    end = text.size();
                const std::string line = text.substr(start, end - start);
                start = end + 1;
                // The key must start the line, which passes over comment lines. The last matching
                // line decides, even when its value is unusable and sets the folder back to "".
                if (line.rfind(prefix, 0) == 0)
                    folder = UserDirValue(line.substr(prefix.size()), home);
            }
        }
    }
    // The fallback serves for a missing file, line or usable value. A folder that the file names
    // but that does not exist gives "", not the fallback.
    if (folder.empty() && !home.empty())
        folder = home + "/" + fallback;
    return IsFolder(folder) ? folder : "";
}

// The account entry of the effective user.
bool Account(std::string& name, std::string& home)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no size.
    if (size < 1024)
        size = 16384;
    std::vector<char> buf(static_cast<size_t>(size));
    passwd pw{};
    passwd* found = nullptr;
    // A user without an entry is reported as success with a null result, so both are tested. The
    // strings point into buf and are copied out before it goes.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr)
        return false;
    name = found->pw_name != nullptr ? found->pw_name : "";
    home = found->pw_dir != nullptr ? found->pw_dir : "";
    return true;
}

// Whether `path` is a real folder owned by the user; clears its group and
// other permissions. Works on a descriptor so that a link swapped in
// between cannot redirect the change.
bool IsPrivateFolder(const std::string& path)
{
    // O_NOFOLLOW makes the open fail when the last component is a link.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st{};
    bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    // A folder with 0750 has group bits and is set to 0700 here; one with 0500 has none and gets
    // its missing write bit from the next step.
    if (ok && (st.st_mode & 0077) != 0)
        ok = fchmod(fd, st.st_mode & 0700) == 0;
    if (ok && (st.st_mode & 0700) != 0700)
        ok = fchmod(fd, 0700) == 0;
    close(fd);
    return ok;
}
}

namespace FPlatformFolders
{
// The environment comes before the account entry, so a changed HOME moves the folders below it
// too; UserName asks in the opposite order.
std::string Home()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return FPlatformPath::Normalize(home, "/");
    std::string name, dir;
    if (Account(name, dir) && !dir.empty() && dir[0] == '/')
        return FPlatformPath::Normalize(dir, "/");
    return "";
}

std::string UserName()
{
    std::string name, dir;
    if (Account(name, dir) && !name.empty())
        return name;
    const char* env = std::getenv("USER");
    return env != nullptr ? env : "";
}

std::string Config()
{
    return Made(XdgOr("XDG_CONFIG_HOME", ".config"));
}

std::string Data()
{
    return Made(XdgOr("XDG_DATA_HOME", ".local/share"));
}

std::string Cache()
{
    return Made(XdgOr("XDG_CACHE_HOME", ".cache"));
}

std::string Documents()
{
    return UserFolder("XDG_DOCUMENTS_DIR", "Documents");
}

std::string Pictures()
{
    return UserFolder("XDG_PICTURES_DIR", "Pictures");
}

std::string TemporaryItems()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = (tmp != nullptr && tmp[0] == '/') ? FPlatformPath::Normalize(tmp, "/") : "/tmp";
    // The effective user id in the name lets each process of one user find the same folder, and
    // keeps users apart in a shared /tmp. A base of "/" is left out to avoid a double slash.
    const std::string fixed =
        (base == "/" ? std::string() : base) + "/lumivane-" + std::to_string(geteuid());
    if (mkdir(fixed.c_str(), 0700) == 0 || errno == EEXIST)
    {
        if (IsPrivateFolder(fixed))
            return fixed;
    }
    // The name is taken by something we cannot trust: use a random folder,
    // made once for the life of the process.
    static std::once_flag once;
    static std::string random;
    // The base of the first call that gets here is kept. A failed mkdtemp is not tried again
    // either, and later calls return "".
    std::call_once(once, [&] {
        std::string pattern = (base == "/" ? std::string() : base) + "/lumivane-" +
                              std::to_string(geteuid()) + "-XXXXXX";
        // mkdtemp replaces the X characters in place and makes the folder with mode 0700.
        if (mkdtemp(pattern.data()) != nullptr)
            random = pattern;
    });
    return random;
}

std::string ApplicationFolder()
{
    std::vector<char> buf(4096);
    for (;;)
    {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return "";
        // readlink neither ends the text with a NUL nor reports a cut. A count equal to the buffer
        // size may mean a cut path, so the buffer is doubled, 4096 to 8192, and the link read
        // again.
        if (static_cast<size_t>(n) < buf.size())
        {
            const std::string exe(buf.data(), static_cast<size_t>(n));
            return FPlatformPath::Normalize(exe + "/..", "/");
        }
        buf.resize(buf.size() * 2);
    }
}

bool MakeFolders(const std::string& path, unsigned int mode)
{
    if (path.empty() || path[0] != '/')
        return false;
    if (IsFolder(path))
        return true;
    std::string sofar;
    for (const auto& c : FPlatformPath::SplitComponents(path))
    {
        sofar += '/';
        sofar += c;
        // For /a/b/c this makes /a, /a/b and /a/b/c in turn. EEXIST covers parents that are there
        // and another process making the same folder; if a file holds the last name, the final
        // IsFolder tells.
        if (mkdir(sofar.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    return IsFolder(path);
}
}
