/*
 * Translates between escaped disk paths, whose first component names a volume, and native paths or
 * open FDiskRef handles. Going in, a path is split, each component is decoded and checked, the
 * volume is looked up by name, and the rest is opened one child at a time from its root. Going
 * out, the volume holding a native path supplies the first component and the remaining names are
 * escaped again. Folder creation shares the inward walk, while deletion works on one name inside
 * an already open folder and can fall back to the trash.
 */
#include "SCDiskPosix.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FException.h"
#include "FFileSpace.h"
#include "FPlatformPath.h"
#include "FPlatformTrash.h"
#include "FPlatformVolumes.h"
#include "FSCDiskPosix.h"
#include "PathUtils.h"
#include "UnicodeText.h"

namespace
{
const FUnicodeStr& Slash()
{
    static const FUnicodeStr slash("/");
    return slash;
}

// The non-empty "/"-separated components of a disk path.
std::vector<FUnicodeStr> Components(const unsigned short* path)
{
    FArray<FUnicodeStr> parts;
    PathSplit(path, parts, Slash().GetUnicodeString());
    std::vector<FUnicodeStr> out;
    for (auto& part : parts.m_Vector)
    {
        // Empty parts are dropped, so "/USB//docs/" and "USB/docs" resolve alike.
        if (!part.IsEmpty())
            out.push_back(std::move(part));
    }
    return out;
}

// The disk path of a normalized absolute native path: the volume's name and
// the components below its mount point, escaped, joined with "/".
FUnicodeStr DiskPathFromNative(const std::string& native)
{
    std::string rest;
    const FPlatformVolume volume = FPlatformVolumes::ForPath(FPlatformVolumes::Current(), native, rest);
    FUnicodeStr path = EncodeDiskName(volume.name);
    for (const auto& component : FPlatformPath::SplitComponents(rest))
    {
        // Each name is escaped before it is appended, which keeps the joining slashes plain. With
        // a volume USB mounted at /mnt/usb, /mnt/usb/docs becomes "USB/docs".
        path += Slash();
        path += EncodeDiskName(component);
    }
    return path;
}

// Resolves escaped components from a volume's root; with `create`, missing
// folders are made on the way.
bool ResolveComponents(const std::vector<FUnicodeStr>& components, FDiskRef& ref, bool create)
{
    ref.Reset();
    if (components.empty() || !CreateFSRefFromVolumeName(components[0].GetUnicodeString(), ref))
        return false;
    for (size_t i = 1; i < components.size(); ++i)
    {
        std::string name;
        if (!DecodeDiskName(components[i].GetUnicodeString(), name))
        {
            ref.Reset();
            return false;
        }
        FDiskRef child;
        if (!child.OpenChild(ref, name))
        {
            // Read errno at once, before another call can overwrite it. Only a missing entry may
            // be created; other failures end the walk.
            const bool missing = errno == ENOENT;
            // EEXIST is accepted because another process may create the folder between the failed
            // open and mkdirat. The second OpenChild then decides whether the entry is usable.
            // Folders already made stay on disk if a later component fails.
            if (!create || !missing || !ref.IsFolder() ||
                (mkdirat(ref.FolderFd(), name.c_str(), 0777) != 0 && errno != EEXIST) ||
                !child.OpenChild(ref, name))
            {
                ref.Reset();
                return false;
            }
        }
        // The child replaces its parent, so ref is always the starting point for the next
        // component.
        ref = std::move(child);
    }
    // An existing file as the last component opens without error, so a create request has to
    // reject it here.
    if (create && !ref.IsFolder())
    {
        ref.Reset();
        return false;
    }
    return true;
}

// Resolves a normalized absolute native path through the volumes.
bool RefFromNativePath(const std::string& native, FDiskRef& ref)
{
    std::string rest;
    const FPlatformVolume volume = FPlatformVolumes::ForPath(FPlatformVolumes::Current(), native, rest);
    if (!ref.OpenRoot(volume.mountPoint))
        return false;
    // These components are raw native names, so they are validated directly instead of going
    // through DecodeDiskName.
    for (const auto& component : FPlatformPath::SplitComponents(rest))
    {
        FDiskRef child;
        if (!FPlatformPath::IsValidName(component) || !child.OpenChild(ref, component))
        {
            ref.Reset();
            return false;
        }
        ref = std::move(child);
    }
    return true;
}

// True for a regular file with none of its three write bits set: 0444 is locked, 0644 is not.
// Folders and symbolic links never count as locked.
bool IsLocked(const struct stat& st)
{
    return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}
}

void RegisterStorageClassDisk()
{
    const FUnicodeStr name("disk");
    FFileSpace::RegisterStorageClass(name.GetUnicodeString(), new FSCDiskPosix(name.GetUnicodeString()));
}

// Validity is tested on the decoded bytes, since a character hidden by an escape appears only
// then. On false, native may already have been written and must not be used.
bool DecodeDiskName(const unsigned short* escaped, std::string& native)
{
    FUnicodeStr decoded;
    FFileSpace::URLDecode(escaped, decoded);
    return FPlatformPath::EncodeName(UnicodeText::ToU16(decoded), native) && FPlatformPath::IsValidName(native);
}

FUnicodeStr EncodeDiskName(const std::string& native)
{
    const FUnicodeStr text = UnicodeText::FromU16(FPlatformPath::DecodeName(native));
    FUnicodeStr escaped;
    FFileSpace::URLEncode(text.GetUnicodeString(), escaped);
    return escaped;
}

bool CreateFSRefFromPath(const unsigned short* path, FDiskRef& ref)
{
    return ResolveComponents(Components(path), ref, false);
}

bool CreateFSRefFromVolumeName(const unsigned short* name, FDiskRef& ref)
{
    ref.Reset();
    std::string native;
    FPlatformVolume volume;
    if (!DecodeDiskName(name, native) || !FPlatformVolumes::FindByName(FPlatformVolumes::Current(), native, volume))
        return false;
    return ref.OpenRoot(volume.mountPoint);
}

FUnicodeStr CreateURLFromNativePath(const unsigned short* scheme, const std::string& native, bool isFolder)
{
    FUnicodeStr url(scheme);
    url += "://";
    url += DiskPathFromNative(native);
    if (isFolder)
        url += Slash();
    return url;
}

FUnicodeStr CreateURLFromFSRef(const unsigned short* scheme, const FDiskRef& ref)
{
    // An invalid ref still yields a URL, made of the scheme and "://" alone.
    if (!ref.IsValid())
    {
        FUnicodeStr url(scheme);
        url += "://";
        return url;
    }
    return CreateURLFromNativePath(scheme, ref.NativePath(), ref.IsFolder());
}

void CreatePathListFromFSRef(FArray<FUnicodeStr>& list, const FDiskRef& ref, bool& isFolder)
{
    list.m_Vector.clear();
    // Set before the validity test, so the caller gets a value even when the list stays empty.
    isFolder = ref.IsFolder();
    if (!ref.IsValid())
        return;
    const FUnicodeStr path = DiskPathFromNative(ref.NativePath());
    // The entries remain escaped, with the volume name first.
    PathSplit(path.GetUnicodeString(), list, Slash().GetUnicodeString());
}

FUnicodeStr CreatePathFromFSRef(const FDiskRef& ref)
{
    return ref.IsValid() ? DiskPathFromNative(ref.NativePath()) : FUnicodeStr();
}

// Missing folders along the path are made too, and a folder that already exists counts as success.
// The last parameter is ignored.
bool CreateDirectory(const unsigned short* path, FDiskRef& ref, const unsigned short*)
{
    return ResolveComponents(Components(path), ref, true);
}

// Only the volume has to exist, because nothing below it is opened. The output native is assigned
// only on success.
bool ConvertPathToNativeWithSC(const unsigned short* path, FUnicodeStr& native, const unsigned short*)
{
    const std::vector<FUnicodeStr> components = Components(path);
    if (components.empty())
        return false;
    std::string volumeName;
    FPlatformVolume volume;
    if (!DecodeDiskName(components[0].GetUnicodeString(), volumeName) ||
        !FPlatformVolumes::FindByName(FPlatformVolumes::Current(), volumeName, volume))
        return false;
    // The mount point is taken apart so that its components and the decoded names can be joined in
    // one go: /mnt/usb and "USB/docs" give /mnt/usb/docs.
    std::vector<std::string> parts = FPlatformPath::SplitComponents(volume.mountPoint);
    for (size_t i = 1; i < components.size(); ++i)
    {
        std::string name;
        if (!DecodeDiskName(components[i].GetUnicodeString(), name))
            return false;
        parts.push_back(std::move(name));
    }
    native = UnicodeText::FromU16(FPlatformPath::DecodeName(FPlatformPath::JoinAbsolute(parts)));
    return true;
}

bool ConvertNativeToPathWithSC(const unsigned short* native, FUnicodeStr& path, const unsigned short*)
{
    std::string bytes;
    // A NUL inside the name is refused, since native calls taking C strings would stop at it.
    if (!FPlatformPath::EncodeName(UnicodeText::ToU16(native), bytes) || bytes.find('\0') != std::string::npos)
        return false;
    std::string base = "/";
    // Relative text, including empty text, is resolved against the current folder.
    if (bytes.empty() || bytes[0] != '/')
    {
        base = FPlatformPath::CurrentFolder();
        if (base.empty())
            return false;
    }
    path = DiskPathFromNative(FPlatformPath::Normalize(bytes, base));
    return true;
}

int FSMoveToTrash(const FDiskRef& ref)
{
    if (!ref.IsValid())
        return ENOENT;
    if (ref.IsRoot())
        return EBUSY; // a volume itself cannot go to the trash
    return FPlatformTrash::MoveToTrash(ref.ParentFd(), ref.Name(), ref.NativePath());
}

// Reports failure in two ways: a missing or read-only item throws, while other errors come back as
// an errno value, with 0 for success.
int DeleteFileWithRef(const unsigned short* name, const FDiskRef& folder)
{
    FUnicodeStr decoded;
    FFileSpace::URLDecode(name, decoded);
    std::string native;
    if (!DecodeDiskName(name, native))
        throw FExceptionFileNotFound(decoded.GetASCIIString());
    struct stat st{};
    // Links are not followed, so the entry examined is the link itself, which is also what
    // unlinkat removes.
    if (fstatat(folder.FolderFd(), native.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
            throw FExceptionFileNotFound(decoded.GetASCIIString());
        return errno;
    }
    // unlinkat checks permissions on the containing folder, not on the file, so without this test
    // a read-only file could be deleted.
    if (IsLocked(st))
        throw FExceptionReadOnly(decoded.GetASCIIString());
    // Folders need AT_REMOVEDIR, which succeeds only on empty ones.
    if (unlinkat(folder.FolderFd(), native.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0)
        return 0;
    switch (errno)
    {
    case EACCES:
    case EPERM:
    case EROFS:
        throw FExceptionReadOnly(decoded.GetASCIIString());
    case ENOENT:
        throw FExceptionFileNotFound(decoded.GetASCIIString());
    // POSIX allows either code for a folder that still has entries.
    case ENOTEMPTY:
    case EEXIST:
    {
        // A folder that is not empty goes to the trash instead.
        FDiskRef item;
        if (!item.OpenChild(folder, native))
            return errno;
        return FSMoveToTrash(item);
    }
    default:
        return errno;
    }
}

// Tests whether the text before the first ':' names a current volume; without a colon the whole
// text is tried. The name is compared without URL decoding, unlike in the path functions above.
bool IsFullPath(const unsigned short* text)
{
    FUnicodeStr volume(text);
    const unsigned short* units = volume.GetUnicodeString();
    unsigned int end = 0;
    while (end < volume.GetLength() && units[end] != ':')
        ++end;
    if (end == 0 || end > 255)
        return false;
    std::string native;
    FPlatformVolume found;
    return FPlatformPath::EncodeName(UnicodeText::ToU16(volume).substr(0, end), native) &&
           FPlatformVolumes::FindByName(FPlatformVolumes::Current(), native, found);
}

bool FSRefIsFolder(const FDiskRef& ref)
{
    return ref.IsFolder();
}

bool GetApplicationFSRef(FDiskRef& ref)
{
    ref.Reset();
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink adds no terminator and cuts long targets silently, so a completely filled buffer is
    // treated as truncated.
    if (n <= 0 || static_cast<size_t>(n) >= buf.size())
        return false;
    return RefFromNativePath(FPlatformPath::Normalize(std::string(buf.data(), static_cast<size_t>(n)), "/"), ref);
}

const char* ErrnoName(int error)
{
    // This glibc extension returns the symbolic name, such as "ENOENT", or null for an unknown
    // number.
    const char* name = strerrorname_np(error);
    return name != nullptr ? name : "unknown error";
}
