/*
 * Implements a folder of the file space on a local disk, working from an FDiskRef that stands for
 * the open folder. Names come in escaped and pass through DecodeDiskName before they reach a
 * system call; names read from the disk go out through EncodeDiskName. Children are reached
 * relative to the folder's descriptor in m_Ref, not by a path put together from text. Opening a
 * child gives null on failure, while Rename and DeleteFolder turn system error codes into
 * file-space exceptions.
 */
#include "FSCFolderPosix.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "FDebug.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FPlatformFileOps.h"
#include "FPlatformVolumes.h"
#include "FPlatformXattr.h"
#include "FSCFilePosix.h"
#include "PathUtils.h"
#include "SCDiskPosix.h"

namespace
{
// File type and creator codes for new files, by extension (case ignored).
struct TypeCreator
{
    const char* extension;
    const char* type;
    const char* creator;
};
const TypeCreator kTypeCreators[] = {
    {".k7r", "K7R ", "LMVN"},
    {".url", "LINK", "MSIE"},
};

// The extension is taken from the name as passed in, still escaped. A name without an extension,
// or with one outside the table, leaves the file unstamped.
void StampTypeCreator(int fd, const unsigned short* name)
{
    FUnicodeStr ext;
    if (!GetFilenameExt(FUnicodeStr(name), ext))
        return;
    for (const auto& entry : kTypeCreators)
    {
        if (ext.StrICmp(entry.extension) == 0)
        {
            FPlatformXattr::SetTypeCreator(fd, entry.type, entry.creator);
            return;
        }
    }
}

}

FSCFolderPosix::FSCFolderPosix(const unsigned short* scheme, FDiskRef&& ref)
    : m_pListener(nullptr), m_strScheme(scheme), m_Ref(std::move(ref))
{
}

void FSCFolderPosix::Close()
{
    // The object frees itself, so it must have come from new, as in CreateFolderHandle, and no
    // member may be touched after this call.
    delete this;
}

FIFolder* FSCFolderPosix::CreateFolderHandle(const unsigned short* name, bool)
{
    std::string native;
    FDiskRef child;
    if (!DecodeDiskName(name, native) || !child.OpenChild(m_Ref, native))
    {
        FDebugPrintf("%s failed with %d\n", "FSCFolderPosix::CreateFolderHandle: openat", errno);
        return nullptr;
    }
    if (!child.IsFolder())
        return nullptr;
    // The new folder takes over the opened reference, and the scheme is handed down so that the
    // child's URLs begin as this folder's do.
    return new FSCFolderPosix(m_strScheme.GetUnicodeString(), std::move(child));
}

FIFile* FSCFolderPosix::CreateFileHandle(const unsigned short* name, FIFile::OpenMode mode)
{
    std::string native;
    if (!DecodeDiskName(name, native))
        return nullptr;
    struct stat st{};
    // Flag 0 follows links, so a link to a folder is refused below just as a folder is.
    if (fstatat(m_Ref.FolderFd(), native.c_str(), &st, 0) != 0)
    {
        // A missing file is created only when the mode asks for writing; a read of a missing name,
        // or another error, ends here with null.
        if (errno != ENOENT || (mode & FIFile::kOpenWrite) == 0)
            return nullptr;
        // O_EXCL makes the call fail with EEXIST when somebody else has made the name since the
        // check above. That is no failure here: the code goes on to open what is there, but stamps
        // type and creator only on a file it made itself.
        const int fd = openat(m_Ref.FolderFd(), native.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            StampTypeCreator(fd, name);
            close(fd);
        }
        else if (errno != EEXIST)
            return nullptr;
    }
    else if (S_ISDIR(st.st_mode))
        return nullptr;

    FDiskRef file;
    if (!file.OpenChild(m_Ref, native))
    {
        FDebugPrintf("%s failed with %d\n", "FSCFolderPosix::CreateFileHandle: fstatat", errno);
        return nullptr;
    }
    if (file.IsFolder())
        return nullptr;
    return new FSCFilePosix(m_strScheme.GetUnicodeString(), file, mode);
}

void FSCFolderPosix::priList(FArray<FUnicodeStr>& names, bool folders, const char* operation)
{
    // A fresh descriptor is opened because closedir closes the one given to fdopendir; m_Ref's own
    // descriptor has to stay open, and its read position stays untouched.
    const int fd = openat(m_Ref.FolderFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr)
    {
        // When fdopendir fails the descriptor still belongs to this method. The error is printed
        // before close, which could change errno.
        FDebugPrintf("%s failed with %d\n", operation, errno);
        if (fd >= 0)
            close(fd);
        return;
    }
    for (;;)
    {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end,
        // so it must be zero before each call. After an error the names gathered so far stay in
        // the list.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr)
        {
            if (errno != 0)
                FDebugPrintf("%s failed with %d\n", operation, errno);
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
        {
            // Links count as what they point to (a broken one as a file).
            struct stat st{};
            isFolder = fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder != folders)
            continue;
        FUnicodeStr escaped = EncodeDiskName(name);
        if (!escaped.IsEmpty())
            names.m_Vector.push_back(std::move(escaped));
    }
    closedir(dir);
}

void FSCFolderPosix::FindFiles(FArray<FUnicodeStr>& names)
{
    priList(names, false, "FSCFolderPosix::FindFiles: readdir");
}

void FSCFolderPosix::FindFolders(FArray<FUnicodeStr>& names)
{
    priList(names, true, "FSCFolderPosix::FindFolders: readdir");
}

void FSCFolderPosix::Rename(const unsigned short* oldName, const unsigned short* newName)
{
    // The decoded names serve the exception texts; the rename itself uses the native names in from
    // and to.
    FUnicodeStr oldDecoded, newDecoded;
    FFileSpace::URLDecode(oldName, oldDecoded);
    FFileSpace::URLDecode(newName, newDecoded);
    std::string from, to;
    struct stat st{};
    // The link itself is examined, not its target, so a broken link can be renamed too.
    if (!DecodeDiskName(oldName, from) ||
        fstatat(m_Ref.FolderFd(), from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        throw FExceptionFileNotFound(oldDecoded.GetASCIIString());
    if (!DecodeDiskName(newName, to))
        throw FExceptionFileIO(newDecoded.GetASCIIString());
    // POSIX lets a write-protected file be renamed if its folder is writable; the file space
    // refuses it. Mode 0444 & 0222 is 0 and throws, 0644 & 0222 is 0200 and passes.
    if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)
        throw FExceptionReadOnly(newDecoded.GetASCIIString());

    // The error comes back as the result, not in errno. A code without a case of its own, such as
    // EEXIST, ends as FExceptionFileIO.
    const int status = FPlatformFileOps::RenameNoReplaceAt(m_Ref.FolderFd(), from, m_Ref.FolderFd(), to);
    switch (status)
    {
    case 0:
        return;
    case EACCES:
    case EPERM:
    case EROFS:
        throw FExceptionReadOnly(newDecoded.GetASCIIString());
    case EBUSY:
    case ETXTBSY:
        throw FExceptionFileInUse(newDecoded.GetASCIIString());
    default:
        FDebugPrintf("%s failed with %d\n", "FSCFolderPosix::Rename", status);
        throw FExceptionFileIO(newDecoded.GetASCIIString());
    }
}

bool FSCFolderPosix::DeleteFile(const unsigned short* name)
{
    return DeleteFileWithRef(name, m_Ref) == 0;
}

void FSCFolderPosix::DeleteFolder(const unsigned short*, FolderDeleteMode)
{
    const char* what = m_Ref.NativePath().c_str();
    if (m_Ref.IsRoot())
        throw FExceptionReadOnly(what);
    // The folder removes itself by its name in the parent folder. AT_REMOVEDIR takes an empty
    // folder only, whatever delete mode was passed, since both arguments are ignored.
    if (unlinkat(m_Ref.ParentFd(), m_Ref.Name().c_str(), AT_REMOVEDIR) == 0)
        return;
    switch (errno)
    {
    case EACCES:
    case EPERM:
    case EROFS:
        throw FExceptionReadOnly(what);
    // POSIX allows either ENOTEMPTY or EEXIST for a folder that still has content, so both mean
    // the same here.
    case ENOTEMPTY:
    case EEXIST:
    case EBUSY:
        throw FExceptionFileInUse(what);
    case ENOENT:
        throw FExceptionFileNotFound(what);
    default:
        throw FExceptionFileIO(what);
    }
}

FUnicodeStr FSCFolderPosix::GetURL() const
{
    return CreateURLFromFSRef(m_strScheme.GetUnicodeString(), m_Ref);
}

FUnicodeStr FSCFolderPosix::GetParentURL() const
{
    FArray<FUnicodeStr> path;
    bool isFolder = false;
    CreatePathListFromFSRef(path, m_Ref, isFolder);
    // The volume's root: its parent is the list of volumes.
    FUnicodeStr url = m_strScheme;
    url += "://";
    if (path.m_Vector.size() <= 1)
        return url;
    // A list of Vol, a, b loses b and gives the scheme followed by "://Vol/a/".
    path.m_Vector.pop_back();
    FUnicodeStr joined;
    PathJoin(path, joined, FUnicodeStr("/").GetUnicodeString());
    url += joined;
    url += "/";
    return url;
}

void FSCFolderPosix::RegisterEventHandler(FIFolderListener* listener)
{
    m_pListener = listener;
}

uint64_t FSCFolderPosix::GetSpaceFree() const
{
    if (IsReadOnly())
        return 0;
    struct statvfs vfs{};
    // When the volume cannot be asked, the largest value is returned, so that an unknown amount
    // does not look like a full disk.
    if (fstatvfs(m_Ref.FolderFd(), &vfs) != 0)
        return ~uint64_t(0);
    // The cast comes first so that the product is formed in 64 bits: 1000 free blocks of 4096
    // bytes give 4096000.
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

bool FSCFolderPosix::IsReadOnly() const
{
    struct statvfs vfs{};
    // A failed fstatvfs does not count as read-only; the access check then decides. It needs
    // search permission as well as write permission, since entries cannot be made in a folder
    // without both, and it tests the effective user.
    const bool readOnlyVolume = fstatvfs(m_Ref.FolderFd(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
    if (!readOnlyVolume && faccessat(m_Ref.FolderFd(), ".", W_OK | X_OK, AT_EACCESS) == 0)
        return false;
    FDebugPrintf("errno %d in IsReadOnly for folder %s\n", readOnlyVolume ? EROFS : errno,
                 GetURL().GetASCIIString());
    return true;
}

bool FSCFolderPosix::GetFolderAttribs(FolderAttribs* attribs)
{
    struct stat st{};
    if (fstat(m_Ref.FolderFd(), &st) != 0)
        return false;
    FArray<FUnicodeStr> path;
    bool isFolder = false;
    CreatePathListFromFSRef(path, m_Ref, isFolder);
    FUnicodeStr name;
    if (!path.m_Vector.empty())
        FFileSpace::URLDecode(path.m_Vector.back().GetUnicodeString(), name);
    FUnicodeStr ext;
    const bool hidden = (name.GetLength() > 0 && name.GetUnicodeString()[0] == '.') ||
                        (GetFilenameExt(name, ext) && ext.StrICmp(".app") == 0);
    // Just two bits are set or cleared and the others keep the caller's values, so *attribs must
    // be initialised before the call.
    FolderAttribs flags = *attribs;
    flags = hidden ? (flags | kFolderHiddenOrPackage) : (flags & ~FolderAttribs(kFolderHiddenOrPackage));
    flags = IsReadOnly() ? (flags | kFolderReadOnly) : (flags & ~FolderAttribs(kFolderReadOnly));
    *attribs = flags;
    return true;
}

int FSCFolderPosix::GetDriveType() const
{
    return FPlatformVolumes::DriveType(m_Ref.NativePath());
}

bool FSCFolderPosix::Exists(const unsigned short*, bool*)
{
    return false;
}
