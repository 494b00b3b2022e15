/*
 * Pins an item on disk by open descriptors and keeps its name and native path beside them.
 * OpenRoot starts at a mount point and OpenChild goes down one name at a time, relative to the
 * parent's descriptor. Each reference owns its descriptors, with -1 for none: moving hands them
 * over and Reset closes them.
 */
#include "FDiskRef.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace
{
void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

int DupFd(int fd)
{
    return fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
}
}

FDiskRef::FDiskRef() : m_iParentFd(-1), m_iFolderFd(-1)
{
}

FDiskRef::~FDiskRef()
{
    Reset();
}

FDiskRef::FDiskRef(FDiskRef&& other) noexcept
    : m_iParentFd(std::exchange(other.m_iParentFd, -1)),
      m_iFolderFd(std::exchange(other.m_iFolderFd, -1)),
      m_strName(std::move(other.m_strName)),
      m_strPath(std::move(other.m_strPath))
{
    // A moved-from string may keep any text, so it is cleared to match the descriptors.
    other.m_strName.clear();
    other.m_strPath.clear();
}

FDiskRef& FDiskRef::operator=(FDiskRef&& other) noexcept
{
    if (this != &other)
    {
        Reset();
        m_iParentFd = std::exchange(other.m_iParentFd, -1);
        m_iFolderFd = std::exchange(other.m_iFolderFd, -1);
        m_strName = std::move(other.m_strName);
        m_strPath = std::move(other.m_strPath);
        other.m_strName.clear();
        other.m_strPath.clear();
    }
    return *this;
}

void FDiskRef::Reset()
{
    CloseFd(m_iParentFd);
    CloseFd(m_iFolderFd);
    m_strName.clear();
    m_strPath.clear();
}

bool FDiskRef::OpenRoot(const std::string& mountPoint)
{
    Reset();
    if (mountPoint.empty() || mountPoint[0] != '/')
    {
        errno = EINVAL;
        return false;
    }
    m_iFolderFd = open(mountPoint.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_iFolderFd < 0)
        return false;
    m_strPath = mountPoint;
    return true;
}

bool FDiskRef::OpenChild(const FDiskRef& folder, const std::string& name)
{
    Reset();
    if (!folder.IsFolder())
    {
        errno = ENOTDIR;
        return false;
    }
    struct stat st{};
    // The flags of 0 follow links, so a link to a folder counts as a folder.
    if (fstatat(folder.m_iFolderFd, name.c_str(), &st, 0) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
    {
        m_iFolderFd = openat(folder.m_iFolderFd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_iFolderFd < 0)
            return false;
    }
    m_iParentFd = DupFd(folder.m_iFolderFd);
    if (m_iParentFd < 0)
    {
        // Closing descriptors in Reset can overwrite errno, which the caller reads.
        const int err = errno;
        Reset();
        errno = err;
        return false;
    }
    m_strName = name;
    // The root's path already ends in "/": "/" and "home" give "/home", then "ann" gives
    // "/home/ann".
    m_strPath = folder.m_strPath == "/" ? "/" + name : folder.m_strPath + "/" + name;
    return true;
}
