/*
 * The file system calls that renaming rests on, with one shared instance made on first use.
 */
#include "RenameFileOperations.h"

#include <sys/stat.h>

#include "FPlatformFileOps.h"

bool RenameFileOperations::exists(const std::string& path)
{
    struct stat st{};
    // lstat does not follow links, so a symbolic link with a missing target still exists here.
    return lstat(path.c_str(), &st) == 0;
}

bool RenameFileOperations::isSameFile(const std::string& a, const std::string& b)
{
    struct stat first{};
    struct stat second{};
    if (lstat(a.c_str(), &first) != 0 || lstat(b.c_str(), &second) != 0)
        return false;
    // Two names for one inode count as the same file, for example hard links.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int RenameFileOperations::moveNoReplace(const std::string& from, const std::string& to)
{
    return FPlatformFileOps::RenameNoReplace(from, to);
}

std::shared_ptr<RenameFileOperations> RenameFileOperations::System()
{
    static const std::shared_ptr<RenameFileOperations> system = std::make_shared<RenameFileOperations>();
    return system;
}
