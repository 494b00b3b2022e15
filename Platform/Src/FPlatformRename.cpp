#include "FPlatformRename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "FPlatformFileFaults.h"
#include "FPlatformPath.h"

namespace FPlatformFileOps
{
namespace
{
bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// True when `to` names the item `from` itself, under the same name or under
// other letter case as a file system that ignores case reports it.
bool IsCaseChangeOnly(int fromDirFd, const std::string& from, int toDirFd, const std::string& to)
{
    struct stat a{}, b{};
    return EqualIgnoringAsciiCase(from, to) &&
           fstatat(fromDirFd, from.c_str(), &a, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstatat(toDirFd, to.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}
}

int RenameNoReplaceUnchecked(int fromDirFd, const std::string& from, int toDirFd, const std::string& to)
{
    int err = FPlatformFileOps::InjectedFault(FPlatformFileOps::Operation::kNoReplace, from);
    if (err == 0)
    {
        if (renameat2(fromDirFd, from.c_str(), toDirFd, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        err = errno;
    }
    if (err == EEXIST)
    {
        if (IsCaseChangeOnly(fromDirFd, from, toDirFd, to))
            return renameat(fromDirFd, from.c_str(), toDirFd, to.c_str()) == 0 ? 0 : errno;
        return EEXIST;
    }
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
        return err;

    // The file system cannot refuse to replace. A file goes by a hard link,
    // which refuses an existing name by itself, then loses its old name.
    struct stat st{};
    if (fstatat(fromDirFd, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
    {
        if (linkat(fromDirFd, from.c_str(), toDirFd, to.c_str(), 0) == 0)
        {
            if (unlinkat(fromDirFd, from.c_str(), 0) == 0)
                return 0;
            const int unlinkErr = errno;
            unlinkat(toDirFd, to.c_str(), 0);
            return unlinkErr;
        }
        const int linkErr = errno;
        if (linkErr == EEXIST)
        {
            if (IsCaseChangeOnly(fromDirFd, from, toDirFd, to))
                return renameat(fromDirFd, from.c_str(), toDirFd, to.c_str()) == 0 ? 0 : errno;
            return EEXIST;
        }
        if (linkErr != EPERM && linkErr != EOPNOTSUPP && linkErr != EMLINK && linkErr != ENOSYS)
            return linkErr;
    }
    // A folder (or a file system without hard links): look just before.
    struct stat existing{};
    if (fstatat(toDirFd, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        !IsCaseChangeOnly(fromDirFd, from, toDirFd, to))
        return EEXIST;
    return renameat(fromDirFd, from.c_str(), toDirFd, to.c_str()) == 0 ? 0 : errno;
}

int RenameNoReplace(const std::string& from, const std::string& to)
{
    // A path written with a final slash names a folder's contents, not an
    // item that can take a name.
    if (from.empty() || to.empty() || from.find('\0') != std::string::npos || to.find('\0') != std::string::npos || from.back() == '/' || to.back() == '/' ||
        !FPlatformPath::IsValidName(FPlatformPath::LastComponent(from)) ||
        !FPlatformPath::IsValidName(FPlatformPath::LastComponent(to)))
        return EINVAL;
    if (const int fault = InjectedFault(Operation::kRename, from))
        return fault;
    return RenameNoReplaceUnchecked(AT_FDCWD, from, AT_FDCWD, to);
}

int RenameNoReplaceAt(int fromDirFd, const std::string& fromName, int toDirFd, const std::string& toName)
{
    if (!FPlatformPath::IsValidName(fromName) || !FPlatformPath::IsValidName(toName))
        return EINVAL;
    if (const int fault = InjectedFault(Operation::kRename, fromName))
        return fault;
    return RenameNoReplaceUnchecked(fromDirFd, fromName, toDirFd, toName);
}

int PlaceNewAt(int dirFd, const std::string& temporary, const std::string& name)
{
    if (!FPlatformPath::IsValidName(temporary) || !FPlatformPath::IsValidName(name))
        return EINVAL;
    return RenameNoReplaceUnchecked(dirFd, temporary, dirFd, name);
}
}
