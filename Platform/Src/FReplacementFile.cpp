#include "FReplacementFile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "FDebug.h"
#include "FPlatformFileFaults.h"
#include "FPlatformPath.h"
#include "FPlatformRename.h"
#include "FPlatformXattr.h"

namespace
{
constexpr std::string_view kTemporaryTag = ".lvtmp-";
constexpr std::size_t kRandomDigits = 16;

// Eight bytes from the kernel's generator; without it (a kernel too old or
// a seccomp filter) the clock, the process and an address mixed, which is
// enough since the name is only ever made with O_EXCL.
std::uint64_t RandomBits()
{
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits))
        return bits;
    struct timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_nsec) ^ (static_cast<std::uint64_t>(ts.tv_sec) << 30) ^
           (static_cast<std::uint64_t>(getpid()) << 40) ^ reinterpret_cast<std::uintptr_t>(&ts);
}

// The file a link at `path` leads to, or `path` itself when it is no link
// or leads nowhere.
std::string ResolvedTarget(const std::string& path)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    const std::string real = FPlatformPath::RealPath(path);
    return real.empty() ? path : real;
}

// 0 when a file may be put in place of the item `st` describes (a regular
// file, or a link, which is replaced itself); else why not: a folder, a
// named pipe, a socket or a device is never replaced by a file.
int ReplaceableKind(const struct stat& st)
{
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
        return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : ENOTSUP;
}
} // namespace

FReplacementFile::FReplacementFile(const std::string& target, mode_t newFileMode)
    : m_strTarget(ResolvedTarget(target))
{
    m_strFolder = FPlatformPath::ParentFolder(m_strTarget);
    m_strName = FPlatformPath::LastComponent(m_strTarget);
    if (!FPlatformPath::IsValidName(m_strName) || m_strTarget.find('\0') != std::string::npos)
    {
        m_iError = EINVAL;
        return;
    }
    // What a link leads to is replaced only when it is a regular file: a
    // named pipe or a device there is refused, never replaced.
    struct stat existing{};
    if (lstat(m_strTarget.c_str(), &existing) == 0 && (m_iError = ReplaceableKind(existing)) != 0)
    {
        FDebugPrintf("FReplacementFile: %s is no regular file: not replaced\n", m_strTarget.c_str());
        return;
    }
    m_iFolderFd = open(m_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that may be written but not read: held without reading (its
    // sync after the rename is then only tried).
    if (m_iFolderFd < 0 && errno == EACCES)
        m_iFolderFd = open(m_strFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_iFolderFd < 0)
    {
        m_iError = errno;
        FDebugPrintf("FReplacementFile: cannot open the folder of %s: %s\n", m_strTarget.c_str(), strerror(m_iError));
        return;
    }
    MakeTemporary(newFileMode);
}

FReplacementFile::FReplacementFile(int folderFd, const std::string& name, mode_t newFileMode) : m_strName(name)
{
    m_strFolder = "/proc/self/fd/" + std::to_string(folderFd);
    m_strTarget = FPlatformPath::JoinPath(m_strFolder, name);
    if (!FPlatformPath::IsValidName(name))
    {
        m_iError = EINVAL;
        return;
    }
    m_iFolderFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_iFolderFd < 0)
    {
        m_iError = errno;
        return;
    }
    // Paths through the descriptor kept here, valid as long as it is.
    m_strFolder = "/proc/self/fd/" + std::to_string(m_iFolderFd);
    m_strTarget = FPlatformPath::JoinPath(m_strFolder, name);
    MakeTemporary(newFileMode);
}

void FReplacementFile::MakeTemporary(mode_t newFileMode)
{
    if (const int fault = FPlatformFileOps::InjectedFault(FPlatformFileOps::Operation::kCreate, m_strTarget))
    {
        m_iError = fault;
        FDebugPrintf("FReplacementFile: cannot make a new file beside %s: %s\n", m_strTarget.c_str(), strerror(fault));
        return;
    }
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const std::string name = TemporaryNameBeside(m_strName);
        const int fd = openat(m_iFolderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              newFileMode & 07777);
        if (fd >= 0)
        {
            m_iFd = fd;
            m_strPath = FPlatformPath::JoinPath(m_strFolder, name);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    m_iError = errno;
    FDebugPrintf("FReplacementFile: cannot make a new file beside %s: %s\n", m_strTarget.c_str(), strerror(m_iError));
}

FReplacementFile::~FReplacementFile()
{
    if (!m_bCommitted)
        Discard();
    if (m_iFolderFd >= 0)
        close(m_iFolderFd);
}

void FReplacementFile::Discard()
{
    if (m_iFd >= 0)
    {
        close(m_iFd);
        m_iFd = -1;
    }
    if (!m_strPath.empty())
    {
        if (m_iFolderFd >= 0)
            unlinkat(m_iFolderFd, FPlatformPath::LastComponent(m_strPath).c_str(), 0);
        m_strPath.clear();
    }
}

bool FReplacementFile::Fail(const char* step, int error)
{
    m_iError = error != 0 ? error : EIO;
    FDebugPrintf("FReplacementFile: %s of %s failed: %s\n", step, m_strTarget.c_str(), strerror(m_iError));
    Discard();
    return false;
}

bool FReplacementFile::Write(const void* data, std::size_t size)
{
    if (m_iFd < 0)
    {
        m_iError = EBADF;
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size)
    {
        if (const int fault = FPlatformFileOps::InjectedFault(FPlatformFileOps::Operation::kWrite, m_strTarget))
        {
            m_iError = fault;
            return false;
        }
        const ssize_t n = write(m_iFd, bytes + done, size - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            m_iError = errno;
            return false;
        }
        if (n == 0)
        {
            m_iError = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool FReplacementFile::Commit(int modelFd, Placement placement, FolderSync folderSync)
{
    using FPlatformFileOps::InjectedFault;
    using FPlatformFileOps::Operation;
    if (m_iFd < 0 || m_bCommitted)
    {
        m_iError = EBADF;
        return false;
    }
    // The permission bits: the model's, else the replaced file's, else the
    // ones the file was made with.
    struct stat model{};
    if (modelFd >= 0)
    {
        if (fstat(modelFd, &model) != 0)
            return Fail("reading the model's mode", errno);
        if (fchmod(m_iFd, model.st_mode & 07777) != 0)
            return Fail("setting the mode", errno);
        FPlatformXattr::CopyTypeCreator(modelFd, m_iFd);
    }
    else if (placement == Placement::kReplace &&
             fstatat(m_iFolderFd, m_strName.c_str(), &model, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(model.st_mode))
    {
        if (fchmod(m_iFd, model.st_mode & 07777) != 0)
            return Fail("setting the mode", errno);
    }
    // What took the target's name meanwhile is replaced only when a file
    // may be.
    struct stat current{};
    if (placement == Placement::kReplace &&
        fstatat(m_iFolderFd, m_strName.c_str(), &current, AT_SYMLINK_NOFOLLOW) == 0)
        if (const int kind = ReplaceableKind(current))
            return Fail("checking the target", kind);
    if (const int fault = InjectedFault(Operation::kSync, m_strTarget))
        return Fail("syncing", fault);
    if (fsync(m_iFd) != 0)
        return Fail("syncing", errno);
    // The name must still lead to the file written here: anything put in
    // its place meanwhile is not what goes over the target.
    const std::string temporary = FPlatformPath::LastComponent(m_strPath);
    struct stat written{}, named{};
    if (fstat(m_iFd, &written) != 0 || fstatat(m_iFolderFd, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail("checking the name", errno);
    if (written.st_dev != named.st_dev || written.st_ino != named.st_ino)
    {
        m_iError = EEXIST;
        FDebugPrintf("FReplacementFile: %s was replaced while it was written\n", m_strPath.c_str());
        // The name is someone else's now: close without removing it.
        close(m_iFd);
        m_iFd = -1;
        m_strPath.clear();
        return false;
    }
    if (const int closed = close(std::exchange(m_iFd, -1)) != 0 ? errno : 0)
        return Fail("closing", closed);
    int placed = InjectedFault(Operation::kReplace, m_strTarget);
    if (placed == 0)
    {
        if (placement == Placement::kNoReplace)
            placed = FPlatformFileOps::PlaceNewAt(m_iFolderFd, temporary, m_strName);
        else if (renameat(m_iFolderFd, temporary.c_str(), m_iFolderFd, m_strName.c_str()) != 0)
            placed = errno;
    }
    if (placed != 0)
        return Fail("putting the new file in place", placed);
    m_bCommitted = true;
    m_strPath.clear();
    // The rename is made durable by syncing the folder; the file is in place
    // whatever this answers.
    if (folderSync == FolderSync::kNow)
        SyncFolder();
    m_iError = 0;
    return true;
}

int FReplacementFile::SyncFolder()
{
    if (!m_bCommitted || m_iFolderFd < 0)
        return EBADF;
    if (fsync(m_iFolderFd) == 0)
        return 0;
    const int error = errno;
    FDebugPrintf("FReplacementFile: syncing the folder of %s failed: %s\n", m_strTarget.c_str(), strerror(error));
    return error;
}

int FReplacementFile::ReplaceContents(const std::string& target, const void* data, std::size_t size,
                                      mode_t newFileMode)
{
    FReplacementFile file(target, newFileMode);
    if (!file.IsOpen())
        return file.Error() != 0 ? file.Error() : EIO;
    if (!file.Write(data, size) || !file.Commit())
        return file.Error() != 0 ? file.Error() : EIO;
    return 0;
}

std::string FReplacementFile::TemporaryNameBeside(std::string_view name)
{
    static const char kHex[] = "0123456789abcdef";
    std::string suffix(kTemporaryTag);
    std::uint64_t bits = RandomBits();
    for (std::size_t i = 0; i < kRandomDigits; ++i, bits >>= 4)
        suffix += kHex[bits & 15];
    // The whole within one component's limit, cut at the start of a UTF-8
    // sequence, never inside one.
    std::size_t keep = std::min(name.size(), static_cast<std::size_t>(NAME_MAX) - 1 - suffix.size());
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    std::string hidden = ".";
    hidden += name.substr(0, keep);
    hidden += suffix;
    return hidden;
}

bool FReplacementFile::IsTemporaryNameOf(std::string_view entry, std::string_view name)
{
    const std::size_t tail = kTemporaryTag.size() + kRandomDigits;
    if (entry.size() < 1 + tail || entry[0] != '.')
        return false;
    const std::string_view stem = entry.substr(1, entry.size() - 1 - tail);
    if (entry.substr(1 + stem.size(), kTemporaryTag.size()) != kTemporaryTag)
        return false;
    // The whole name, or the start of a name too long to be kept whole.
    if (stem != name && (entry.size() + 4 < NAME_MAX || name.substr(0, stem.size()) != stem))
        return false;
    for (const char c : entry.substr(entry.size() - kRandomDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}
