/*
 * Hands files and folders to the desktop: items to and from the trash, links and documents to
 * xdg-open, and programs to posix_spawn. Paths are made absolute first, and the trash functions
 * hold the folder open as a descriptor while they act on names in it. Results are 0 or an errno
 * value, positive everywhere except in Recycle, which returns it negated. The launch functions do
 * not wait for what they start.
 */
#include "FPlatformWorkspace.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "FPlatformFileOps.h"
#include "FPlatformLaunch.h"
#include "FPlatformPath.h"
#include "FPlatformTrash.h"
#include "FPlatformVolumes.h"

extern char** environ;

namespace FPlatformWorkspace
{
// Helpers of this file only (inside the namespace, so that no file compiled
// with it in one unit can clash with them).
namespace
{
// Gives an empty string when a relative path has no current folder to start from; callers turn
// that into EINVAL.
std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return FPlatformPath::Normalize(path, "/");
    const std::string base = FPlatformPath::CurrentFolder();
    return base.empty() ? std::string() : FPlatformPath::Normalize(path, base);
}

// Checks only the scheme and the absence of control characters. "mailto:a" passes; "1a:b" fails
// because a digit may not come first, and "/tmp/a:b" fails at the slash. Since a letter must come
// first, the text cannot reach xdg-open looking like an option.
bool IsURL(const std::string& text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    for (size_t i = 0; i < colon; ++i)
    {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!(letter || (i > 0 && other)))
            return false;
    }
    // This also refuses a NUL, which would cut the text short once it is passed as a C string.
    for (char c : text)
    {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// Moves the entry `name` of the folder open as `dirFd` (the absolute path
// `base`) to the trash; 0 or an errno value, `where` as MoveToTrash's.
int RecycleAt(int dirFd, const std::string& base, const std::string& name, FPlatformTrash::Trashed* where)
{
    if (!FPlatformPath::IsValidName(name))
        return EINVAL;
    const std::string path = base == "/" ? "/" + name : base + "/" + name;
    if (const int fault = FPlatformFileOps::InjectedFault(FPlatformFileOps::Operation::kRecycle, path))
        return fault;
    // The link itself is examined, so a link that leads nowhere can still be recycled.
    struct stat st{};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    return FPlatformTrash::MoveToTrash(dirFd, name, path, where);
}

// Waits on a detached thread so that a child nobody else waits for does not stay behind as a
// zombie.
void Reap(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
}
}

std::vector<std::string> MountedLocalVolumePaths()
{
    std::vector<std::string> paths;
    for (const FPlatformVolume& volume : FPlatformVolumes::Browsable())
        paths.push_back(volume.mountPoint);
    return paths;
}

// Goes on after a failure and reports the first one: if the second of three names gives ENOENT and
// the third EACCES, the result is -ENOENT.
int Recycle(const std::string& folder, const std::vector<std::string>& names)
{
    const std::string base = Absolute(folder);
    // O_PATH needs no read permission on the folder and is enough for calls relative to it.
    const int dirFd = base.empty() ? -1 : open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // With nothing to recycle, a folder that cannot be opened is no error.
    if (dirFd < 0)
        return names.empty() ? 0 : -(base.empty() ? EINVAL : errno);
    int first = 0;
    for (const std::string& name : names)
    {
        const int status = RecycleAt(dirFd, base, name, nullptr);
        if (first == 0 && status != 0)
            first = -status;
    }
    close(dirFd);
    return first;
}

int RecycleItem(const std::string& folder, const std::string& name, FPlatformTrash::Trashed& where)
{
    const std::string base = Absolute(folder);
    const int dirFd = base.empty() ? -1 : open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return base.empty() ? EINVAL : errno;
    const int status = RecycleAt(dirFd, base, name, &where);
    close(dirFd);
    return status;
}

int PutBackItem(const FPlatformTrash::Trashed& item, const std::string& folder, const std::string& name)
{
    const std::string base = Absolute(folder);
    // Opened for reading, unlike the O_PATH folders above, so the folder must be readable here.
    const int dirFd = base.empty() ? -1 : open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return base.empty() ? EINVAL : errno;
    const int status = FPlatformTrash::PutBack(item, dirFd, name);
    close(dirFd);
    return status;
}

int OpenURL(const std::string& url, std::function<void(int status)> ended)
{
    if (!IsURL(url))
        return EINVAL;
    return FPlatformLaunch::Open(url, "xdg-open", nullptr, std::move(ended));
}

int OpenFile(const std::string& path, std::function<void(int status)> ended)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        return EINVAL;
    const std::string absolute = Absolute(path);
    // Follows links, so a missing file or a dangling link is reported here instead of by the
    // launched helper.
    struct stat st{};
    if (absolute.empty() || stat(absolute.c_str(), &st) != 0)
        return absolute.empty() ? EINVAL : errno;
    return FPlatformLaunch::Open(absolute, "xdg-open", nullptr, std::move(ended));
}

// With `child` set, the caller owns the process and must wait for it; with null, Reap does.
int LaunchApplication(const std::string& path, const std::vector<std::string>& args, pid_t* child)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        return EINVAL;
    const std::string program = Absolute(path);
    if (program.empty())
        return EINVAL;
    std::vector<std::string> strings;
    strings.push_back(program);
    for (const std::string& arg : args)
    {
        if (arg.find('\0') != std::string::npos)
            return EINVAL;
        strings.push_back(arg);
    }
    // The pointers lead into `strings`, so they are taken only once it is complete: a later
    // push_back could move the texts.
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    short flags = 0;
#ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID;
#endif
    FPlatformLaunch::SetDefaultSignals(attr, flags);
    // The actions run in this order in the child: descriptor 1 must be open before it is
    // duplicated to 2, and closing starts at 3 to spare these three.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    pid_t pid = 0;
    // The error comes back as the result, not in errno, and the program path is used as it is,
    // without a PATH search.
    const int err = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0)
        return err;
    if (child != nullptr)
        *child = pid;
    else
        Reap(pid);
    return 0;
}
}
