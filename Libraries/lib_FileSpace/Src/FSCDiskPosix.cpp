/*
 * Serves disk URLs by resolving a disk path to an FDiskRef and building folder handles on it.
 * Files are reached through their folder: CreateFileHandle splits off the last component, opens
 * the rest with CreateFolderHandle and asks that folder for the file. An empty path stands for the
 * list of volumes. Paths that do not resolve give null or false from the lookups, while Launch and
 * MoveToTrash throw.
 */
#include "FSCDiskPosix.h"

#include <cerrno>

#include "FDebug.h"
#include "FDiskRef.h"
#include "FException.h"
#include "FPlatformFolders.h"
#include "FPlatformLaunch.h"
#include "FPlatformPath.h"
#include "FSCFolderPosix.h"
#include "FSCVolEnumFolderPosix.h"
#include "FString.h"
#include "HandleGuard.h"
#include "PathUtils.h"
#include "SCDiskPosix.h"

namespace
{
bool HasColon(const unsigned short* path)
{
    for (const unsigned short* p = path; p != nullptr && *p != 0; ++p)
    {
        if (*p == ':')
            return true;
    }
    return false;
}

// Splits a path at its last "/": the folder's path and the item's name.
void SplitLast(const unsigned short* path, FUnicodeStr& folder, FUnicodeStr& name)
{
    const FUnicodeStr whole(path);
    const unsigned short* units = whole.GetUnicodeString();
    // The index is signed so that it can run down to -1 when there is no "/".
    int slash = static_cast<int>(whole.GetLength()) - 1;
    while (slash >= 0 && units[slash] != '/')
        --slash;
    folder.Empty();
    name.Empty();
    // Set takes the first and the last unit, both included. In "a/b.txt" the slash is at 1, so the
    // folder is unit 0 and the name is units 2 to 6. A slash at 0 leaves the folder empty.
    if (slash > 0)
        folder.Set(units, units + slash - 1);
    if (static_cast<unsigned int>(slash + 1) < whole.GetLength())
        name.Set(units + slash + 1, units + whole.GetLength() - 1);
}
}

FSCDiskPosix::FSCDiskPosix(const unsigned short* name) : m_strName(name)
{
}

FIFile* FSCDiskPosix::CreateFileHandle(const unsigned short* path, FIFile::OpenMode mode)
{
    FUnicodeStr folderPath, fileName, scratch;
    SplitLast(path, folderPath, fileName);
    // A path that ends in "/" has no file name.
    if (fileName.IsEmpty())
        return nullptr;
    // Opening a file does not create missing folders, even for writing.
    HandleGuard<FIFolder> folder(CreateFolderHandle(folderPath.GetUnicodeString(), scratch, false));
    if (folder.Get() == nullptr)
        return nullptr;
    return folder.Get()->CreateFileHandle(fileName.GetUnicodeString(), mode);
}

FIFolder* FSCDiskPosix::CreateFolderHandle(const unsigned short* path, FUnicodeStr& name, bool create)
{
    name.Empty();
    if (path == nullptr || *path == 0)
        return new FSCVolEnumFolderPosix(m_strName.GetUnicodeString());
    // Each restricted character set holds ":", so an encoded name has none; a bare colon means
    // text in another form, such as "Computer:home".
    if (HasColon(path))
        return nullptr;
    FDiskRef ref;
    if (!CreateFSRefFromPath(path, ref))
    {
        // Creation is tried only after the lookup fails, so an existing file at this path is not
        // affected by `create`.
        if (!create || !CreateDirectory(path, ref, m_strName.GetUnicodeString()))
            return nullptr;
    }
    if (!ref.IsFolder())
    {
        // A file: its folder, and its name as given (escaped).
        FArray<FUnicodeStr> parts;
        const FUnicodeStr slash("/");
        PathSplit(path, parts, slash.GetUnicodeString());
        // A doubled slash at the end would otherwise leave an empty last part in place of the
        // name. For "Computer/a/b.txt" the name is "b.txt" and the folder "Computer/a"; a
        // non-empty `name` is how the caller learns that the path was a file.
        std::erase_if(parts.m_Vector, [](const FUnicodeStr& part) { return part.IsEmpty(); });
        name = parts.m_Vector.back();
        parts.m_Vector.pop_back();
        FUnicodeStr folderPath;
        PathJoin(parts, folderPath, slash.GetUnicodeString());
        if (!CreateFSRefFromPath(folderPath.GetUnicodeString(), ref) || !ref.IsFolder())
        {
            FDebugPrintf("%s failed with %d\n", "FSCDiskPosix::CreateFolderHandle: parent folder", errno);
            name.Empty();
            return nullptr;
        }
    }
    // The folder takes over the descriptors held by `ref`.
    return new FSCFolderPosix(m_strName.GetUnicodeString(), std::move(ref));
}

bool FSCDiskPosix::GetStandardFolderURL(FFileSpace::StandardFolderType type, FUnicodeStr& url) const
{
    url.Empty();
    std::string native;
    switch (type)
    {
    case FFileSpace::kApplicationFolder:
        native = FPlatformFolders::ApplicationFolder();
        if (native.empty())
        {
            FDebugPrintf("%s failed with %d\n", "FSCDiskPosix::GetStandardFolderURL: application folder", errno);
            return false;
        }
        break;
    case FFileSpace::kPreferencesFolder:
        native = FPlatformFolders::Config();
        break;
    case FFileSpace::kTemporaryFolder:
        native = FPlatformFolders::TemporaryItems();
        break;
    case FFileSpace::kDocumentsFolder:
        native = FPlatformFolders::Documents();
        break;
    default:
        // The false result with an empty `url` lets FFileSpace go on to the next storage class.
        return false;
    }
    if (native.empty())
    {
        FDebugPrintf("%s failed with %d\n", "FSCDiskPosix::GetStandardFolderURL: FindFolder", errno);
        return false;
    }
    url = CreateURLFromNativePath(m_strName.GetUnicodeString(), native, true);
    return true;
}

bool FSCDiskPosix::ConvertPathToNative(const unsigned short* path, FUnicodeStr& native) const
{
    return ConvertPathToNativeWithSC(path, native, m_strName.GetUnicodeString());
}

bool FSCDiskPosix::ConvertNativeToPath(const unsigned short* native, FUnicodeStr& path) const
{
    return ConvertNativeToPathWithSC(native, path, m_strName.GetUnicodeString());
}

FUnicodeStr FSCDiskPosix::GetName() const
{
    return m_strName;
}

FUnicodeStr FSCDiskPosix::GetDescription() const
{
    return FUnicodeStr("physical disks attached to the system");
}

// The second parameter has no effect: the item is opened without arguments.
void FSCDiskPosix::Launch(const unsigned short* path, const unsigned short*) const
{
    const FUnicodeStr text(path);
    FDiskRef ref;
    if (!CreateFSRefFromPath(path, ref))
        throw FExceptionFileNotFound(FString("FSCDiskPosix::Launch: '%s'", text.GetASCIIString()));
    const int status = FPlatformLaunch::Open(ref.NativePath());
    if (status != 0)
        throw FExceptionLaunchFailed(
            FString("FSCDiskPosix::Launch: xdg-open(%s) returned %d", text.GetASCIIString(), status));
}

bool FSCDiskPosix::Exists(const unsigned short* path, bool* isFolder)
{
    FDiskRef ref;
    if (!CreateFSRefFromPath(path, ref))
        return false;
    // `isFolder` is written only for an item that exists.
    if (isFolder != nullptr)
        *isFolder = ref.IsFolder();
    return true;
}

void FSCDiskPosix::MoveToTrash(const unsigned short* path) const
{
    FDiskRef ref;
    if (!CreateFSRefFromPath(path, ref))
        throw FExceptionFileNotFound(
            FString("FSCDiskPosix::MoveToTrash(%s)", FUnicodeStr(path).GetASCIIString()));
    const int status = FSMoveToTrash(ref);
    if (status != 0)
    {
        // The exception carries a fixed text, so the errno value is kept in the debug output.
        FDebugPrintf("%s failed with %d\n", "FSCDiskPosix::MoveToTrash: FSMoveToTrash", status);
        throw FExceptionFileIO("FSCDiskPosix::MoveToTrash: move failed.");
    }
}
