#include "FPlatformFileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "FPlatformPath.h"
#include "FPlatformXattr.h"
#include "FReplacementFile.h"

namespace FPlatformFileOps
{
// Helpers of this file only (inside the namespace, so that no file compiled
// with it in one unit can clash with them).
namespace
{
// --- Small helpers -------------------------------------------------------------

// Closes a descriptor when it goes out of scope.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    void Reset(int fd = -1)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }
    // Hands the descriptor over without closing it.
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes now and reports the close's own failure (a delayed write error).
    int Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd;
};

// Opens the regular file `path` for reading (a link is followed unless
// `noFollow`) without waiting on what is no regular file: a pipe opened with
// O_NONBLOCK returns at once, and the open descriptor is checked again, so a
// file that became a pipe or a device since it was looked at is refused.
int OpenRegularForReading(int dirFd, const std::string& path, bool noFollow, Fd& in, struct stat& st)
{
    in.Reset(openat(dirFd, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0)));
    if (!in.Valid())
        return errno;
    if (fstat(in.Get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : ENOTSUP;
    // Reads of a regular file never wait; blocking reads are the plain kind.
    const int flags = fcntl(in.Get(), F_GETFL);
    if (flags >= 0)
        fcntl(in.Get(), F_SETFL, flags & ~O_NONBLOCK);
    return 0;
}

bool HasNul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

std::string TemporaryName(const std::string& name)
{
    return FReplacementFile::TemporaryNameBeside(name);
}

ssize_t WriteAll(int fd, const char* data, size_t size, const std::string& srcPath)
{
    size_t done = 0;
    while (done < size)
    {
        if (const int fault = FPlatformFileOps::InjectedFault(FPlatformFileOps::Operation::kWrite, srcPath))
        {
            errno = fault;
            return -1;
        }
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
        {
            errno = EIO;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Copies the data of `srcFd` into `dstFd` from their current offsets: in the
// kernel where it can, else through a buffer.
int CopyData(int srcFd, int dstFd, const std::string& srcPath)
{
    using FPlatformFileOps::InjectedFault;
    using FPlatformFileOps::Operation;
    posix_fadvise(srcFd, 0, 0, POSIX_FADV_SEQUENTIAL);
    bool inKernel = true;
    while (inKernel)
    {
        if (const int fault = InjectedFault(Operation::kRead, srcPath))
            return fault;
        if (const int fault = InjectedFault(Operation::kWrite, srcPath))
            return fault;
        const ssize_t n = copy_file_range(srcFd, nullptr, dstFd, nullptr, size_t(1) << 26, 0);
        if (n > 0)
            continue;
        if (n == 0)
            break; // the end, or a file system that reports no size: the loop below makes sure
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EBADF &&
            errno != EPERM)
            return errno;
        inKernel = false;
    }
    constexpr size_t kBufferSize = size_t(1) << 20;
    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    for (;;)
    {
        if (const int fault = InjectedFault(Operation::kRead, srcPath))
            return fault;
        const ssize_t n = read(srcFd, buffer.get(), kBufferSize);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        if (WriteAll(dstFd, buffer.get(), static_cast<size_t>(n), srcPath) < 0)
            return errno;
    }
}

// Gives `fd` the permission bits and times of `st`.
int CopyModeAndTimes(int fd, const struct stat& st)
{
    if (fchmod(fd, st.st_mode & 0777) != 0)
        return errno;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return futimens(fd, times) == 0 ? 0 : errno;
}

// Writes the data, codes, mode and times of the open regular file `srcFd`
// into the new file `name` of `dirFd` (which must not exist), and syncs it.
// On failure the new file is removed.
int WriteFileCopy(int srcFd, const struct stat& st, int dirFd, const std::string& name, const std::string& srcPath)
{
    Fd out(openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.Valid())
        return errno;
    int status = CopyData(srcFd, out.Get(), srcPath);
    if (status == 0)
    {
        FPlatformXattr::CopyTypeCreator(srcFd, out.Get());
        status = CopyModeAndTimes(out.Get(), st);
    }
    if (status == 0 && fsync(out.Get()) != 0)
        status = errno;
    const int closed = out.Close();
    if (status == 0)
        status = closed;
    if (status != 0)
        unlinkat(dirFd, name.c_str(), 0);
    return status;
}

// The names in the open folder `fd` (without "." and ".."); 0 or an errno
// value. The descriptor stays open and its own position is not used.
int ListNames(int fd, std::vector<std::string>& names)
{
    const int listFd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (dir == nullptr)
    {
        const int err = errno;
        if (listFd >= 0)
            close(listFd);
        return err;
    }
    int status = 0;
    for (;;)
    {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr)
        {
            status = errno;
            break;
        }
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return status;
}

// Removes the entry `name` of `dirFd` with everything below it, never
// following a link.
int RemoveTreeAt(int dirFd, const std::string& name, int depth = 0)
{
    struct stat st{};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode))
        return unlinkat(dirFd, name.c_str(), 0) == 0 ? 0 : errno;
    if (depth > 256)
        return ELOOP;
    Fd fd(openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid())
        return errno;
    std::vector<std::string> names;
    int first = ListNames(fd.Get(), names);
    for (const std::string& child : names)
    {
        const int status = RemoveTreeAt(fd.Get(), child, depth + 1);
        if (first == 0)
            first = status;
    }
    fd.Reset();
    if (first != 0)
        return first;
    return unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int CopyEntryInto(int srcDirFd, const std::string& srcName, const std::string& srcPath, int dstDirFd,
                  const std::string& dstName, int depth);

// Fills the new, empty folder `dstFd` with copies of the entries of `srcFd`.
int CopyFolderContents(int srcFd, const std::string& srcPath, int dstFd, int depth)
{
    if (depth > 256)
        return ELOOP;
    std::vector<std::string> names;
    if (const int status = ListNames(srcFd, names))
        return status;
    for (const std::string& name : names)
    {
        if (const int status = CopyEntryInto(srcFd, name, srcPath + "/" + name, dstFd, name, depth + 1))
            return status;
    }
    return 0;
}

// Copies the entry `srcName` of `srcDirFd` as the new entry `dstName` of
// `dstDirFd` (which must not exist): files with their data, folders with
// their trees, links as links. On failure what was made is removed.
int CopyEntryInto(int srcDirFd, const std::string& srcName, const std::string& srcPath, int dstDirFd,
                  const std::string& dstName, int depth)
{
    struct stat st{};
    if (fstatat(srcDirFd, srcName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISREG(st.st_mode))
    {
        Fd in;
        if (const int status = OpenRegularForReading(srcDirFd, srcName, true, in, st))
            return status;
        return WriteFileCopy(in.Get(), st, dstDirFd, dstName, srcPath);
    }
    if (S_ISLNK(st.st_mode))
    {
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = readlinkat(srcDirFd, srcName.c_str(), target.data(), target.size());
        if (n < 0)
            return errno;
        if (static_cast<size_t>(n) >= target.size())
            return ENAMETOOLONG; // changed while read
        target.resize(static_cast<size_t>(n));
        return symlinkat(target.c_str(), dstDirFd, dstName.c_str()) == 0 ? 0 : errno;
    }
    if (!S_ISDIR(st.st_mode))
        return ENOTSUP; // devices, pipes and sockets are not copied

    Fd src(openat(srcDirFd, srcName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!src.Valid())
        return errno;
    if (mkdirat(dstDirFd, dstName.c_str(), 0700) != 0)
        return errno;
    int status = 0;
    {
        Fd dst(openat(dstDirFd, dstName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dst.Valid())
            status = errno;
        else
        {
            status = CopyFolderContents(src.Get(), srcPath, dst.Get(), depth);
            // Mode and times last: a read-only source folder must not stop
            // the filling, and filling changes the time.
            if (status == 0)
                status = CopyModeAndTimes(dst.Get(), st);
            if (status == 0 && fsync(dst.Get()) != 0)
                status = errno;
        }
    }
    if (status != 0)
        RemoveTreeAt(dstDirFd, dstName);
    return status;
}

// Whether the folder `source` is the open folder `dirFd` or lies above it:
// a copy of it there would never end.
bool IsSameOrAbove(const std::string& source, int dirFd)
{
    const std::string from = FPlatformPath::RealPath(source);
    const std::string into = FPlatformPath::RealPath("/proc/self/fd/" + std::to_string(dirFd));
    return !from.empty() && !into.empty() && (into == from || into.rfind(from + "/", 0) == 0);
}

// Copies the item at `srcPath` as `name` into the open folder `dirFd`: made
// under a temporary name, then renamed without replacing. A link given as
// `srcPath` is followed (`follow`) or copied as a link. The folder is synced
// once the name is in place.
int CopyItemInto(const std::string& srcPath, int dirFd, const std::string& name, bool follow)
{
    struct stat st{};
    if (lstat(srcPath.c_str(), &st) != 0)
        return errno;
    std::string source = srcPath;
    if (S_ISLNK(st.st_mode) && follow)
    {
        source = FPlatformPath::RealPath(srcPath);
        if (source.empty())
            return errno;
        if (lstat(source.c_str(), &st) != 0)
            return errno;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
        return ENOTSUP; // pipes, sockets and devices are never opened
    if (S_ISDIR(st.st_mode) && IsSameOrAbove(source, dirFd))
        return EINVAL;
    const std::string temporary = TemporaryName(name);
    int status = 0;
    if (S_ISREG(st.st_mode))
    {
        Fd in;
        struct stat opened{};
        if ((status = OpenRegularForReading(AT_FDCWD, source, true, in, opened)) != 0)
            return status;
        status = WriteFileCopy(in.Get(), opened, dirFd, temporary, source);
    }
    else
    {
        Fd parentFd(open(FPlatformPath::ParentFolder(source).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parentFd.Valid())
            return errno;
        status = CopyEntryInto(parentFd.Get(), FPlatformPath::LastComponent(source), source, dirFd, temporary, 0);
    }
    if (status != 0)
        return status;
    status = RenameNoReplaceUnchecked(dirFd, temporary, dirFd, name);
    if (status != 0)
    {
        RemoveTreeAt(dirFd, temporary);
        return status;
    }
    fsync(dirFd);
    return 0;
}

// Opens a destination folder for creating entries in it.
int OpenFolder(const std::string& folder, Fd& fd)
{
    if (folder.empty() || HasNul(folder))
        return EINVAL;
    fd.Reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.Valid() ? 0 : errno;
}

enum class Transfer
{
    kCopy,
    kMove,
};

// Copies or moves the item `given` as `name` into the open folder `dirFd`.
int TransferItem(const std::string& given, int dirFd, const std::string& name, Transfer how, bool followLink = true)
{
    // "/", "." and ".." name no item; final slashes do not count.
    std::string path = given;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (HasNul(path) || !FPlatformPath::IsValidName(FPlatformPath::LastComponent(path)) ||
        !FPlatformPath::IsValidName(name))
        return EINVAL;
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0)
        return errno;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (how == Transfer::kCopy)
        return CopyItemInto(path, dirFd, name, followLink);
    int status = FPlatformFileOps::InjectedFault(FPlatformFileOps::Operation::kRename, path);
    if (status == 0)
        status = RenameNoReplaceUnchecked(AT_FDCWD, path, dirFd, name);
    if (status == EXDEV)
    {
        // Another file system: the item as it is (a link as a link), and the
        // source goes only once its copy is complete and synced.
        status = CopyItemInto(path, dirFd, name, false);
        if (status == 0)
            status = RemoveTreeAt(AT_FDCWD, path);
    }
    return status;
}

int TransferItemTo(const std::string& src, const std::string& folder, const std::string& name, Transfer how,
                   bool followLink = true)
{
    Fd dirFd;
    if (const int status = OpenFolder(folder, dirFd))
        return status;
    return TransferItem(src, dirFd.Get(), name, how, followLink);
}

int TransferItems(const std::vector<std::string>& paths, const std::string& folder, Transfer how)
{
    Fd dirFd;
    if (const int status = OpenFolder(folder, dirFd))
        return status;
    int first = 0;
    for (const std::string& path : paths)
    {
        const int status = TransferItem(path, dirFd.Get(), FPlatformPath::LastComponent(path), how);
        if (first == 0)
            first = status;
    }
    return first;
}
}

int OpenRegularFile(const std::string& path, int& fd)
{
    fd = -1;
    if (path.empty() || HasNul(path))
        return EINVAL;
    // Looked at before it is opened: a pipe, socket or device never is.
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : ENOTSUP;
    Fd in;
    if (const int status = OpenRegularForReading(AT_FDCWD, path, false, in, st))
        return status;
    fd = in.Release();
    return 0;
}

int CopyFile(const std::string& src, const std::string& folder, const std::string& name)
{
    if (src.empty() || HasNul(src) || folder.empty() || HasNul(folder) || !FPlatformPath::IsValidName(name))
        return EINVAL;
    Fd in;
    {
        int fd = -1;
        if (const int status = OpenRegularFile(src, fd))
            return status;
        in.Reset(fd);
    }
    struct stat st{};
    if (fstat(in.Get(), &st) != 0)
        return errno;
    struct stat existing{};
    const std::string target = FPlatformPath::JoinPath(folder, name);
    if (lstat(target.c_str(), &existing) == 0)
        return EEXIST;

    FReplacementFile out(target, 0600);
    if (!out.IsOpen())
        return out.Error();
    if (const int status = CopyData(in.Get(), out.Descriptor(), src))
        return status;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(out.Descriptor(), times) != 0)
        return errno;
    return out.Commit(in.Get(), FReplacementFile::Placement::kNoReplace) ? 0 : out.Error();
}

int CopyItemTo(const std::string& src, const std::string& folder, const std::string& name, bool followLink)
{
    return TransferItemTo(src, folder, name, Transfer::kCopy, followLink);
}

int MoveItemTo(const std::string& src, const std::string& folder, const std::string& name)
{
    return TransferItemTo(src, folder, name, Transfer::kMove);
}

int RemoveTree(const std::string& given)
{
    // Without its final slashes: "link/" would name what the link leads to.
    std::string path = given;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty() || HasNul(path) || !FPlatformPath::IsValidName(FPlatformPath::LastComponent(path)))
        return EINVAL;
    return RemoveTreeAt(AT_FDCWD, path);
}

int CopyItems(const std::vector<std::string>& paths, const std::string& folder)
{
    return TransferItems(paths, folder, Transfer::kCopy);
}

int MoveItems(const std::vector<std::string>& paths, const std::string& folder)
{
    return TransferItems(paths, folder, Transfer::kMove);
}

bool IsDeletable(const std::string& path)
{
    if (path.empty() || HasNul(path) || InjectedFault(Operation::kDelete, path) != 0)
        return false;
    const std::string base = FPlatformPath::CurrentFolder();
    const std::string normal = FPlatformPath::Normalize(path, base.empty() ? "/" : base);
    if (normal == "/")
        return false;
    const std::string folder = FPlatformPath::ParentFolder(normal);
    struct stat item{}, dir{};
    if (lstat(normal.c_str(), &item) != 0 || stat(folder.c_str(), &dir) != 0)
        return false;
    if (item.st_dev != dir.st_dev && S_ISDIR(item.st_mode))
        return false; // a mounted volume's root
    if (S_ISREG(item.st_mode) && (item.st_mode & 0222) == 0)
        return false; // locked
    struct statvfs vfs{};
    if (statvfs(folder.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0)
        return false;
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return false;
    const uid_t uid = geteuid();
    if ((dir.st_mode & S_ISVTX) != 0 && uid != 0 && uid != item.st_uid && uid != dir.st_uid)
        return false;
    return true;
}

int FolderWritable(const std::string& path)
{
    if (path.empty() || HasNul(path))
        return ENOENT;
    if (const int fault = InjectedFault(Operation::kCreate, path))
        return fault;
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    struct statvfs vfs{};
    if (statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0)
        return EROFS;
    if (access(path.c_str(), W_OK | X_OK) != 0)
        return errno == EROFS ? EROFS : EACCES;
    return 0;
}

bool OnSameFileSystem(const std::string& item, const std::string& folder)
{
    // Without its final slashes: "link/" would name what the link leads to.
    std::string path = item;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty() || folder.empty() || HasNul(path) || HasNul(folder) ||
        InjectedFault(Operation::kFileSystem, path) != 0)
        return false;
    struct stat itemStatus{}, folderStatus{};
    return lstat(path.c_str(), &itemStatus) == 0 && stat(folder.c_str(), &folderStatus) == 0 &&
           itemStatus.st_dev == folderStatus.st_dev;
}
}
