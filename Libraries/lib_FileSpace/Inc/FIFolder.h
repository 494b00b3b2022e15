// FIFolder: a handle on one folder of some storage class. Names passed in
// and out are single path components in the escaped form of URLs
// (FFileSpace::URLEncode); the storage class decodes them. Handles belong to
// the caller and are released with Close(); they do not depend on the
// handle or file space that made them. One thread at a time.
#pragma once

#include <cstdint>

#include "FArray.h"
#include "FIFile.h"
#include "FUnicodeStr.h"

class FIFolderListener;

class FIFolder
{
public:
    // Bit 0 read-only, bit 1 hidden or a package.
    typedef uint32_t FolderAttribs;
    enum : FolderAttribs
    {
        kFolderReadOnly = 1,
        kFolderHiddenOrPackage = 2,
    };
    // Passed to DeleteFolder; no implementation reads it.
    enum FolderDeleteMode
    {
        kDeleteIfEmpty = 0,
        kDeleteWithContents = 1,
    };
    // Results of GetDriveType.
    enum : int
    {
        kDriveNone = 0,      // a list of storage classes or volumes
        kDriveUnknown = 1,
        kDriveRemovable = 2,
        kDriveFixed = 3,
        kDriveRemote = 4,
    };

    // Destroys the handle (it deletes itself).
    virtual void Close() = 0;
    virtual FIFolder* CreateFolderHandle(const unsigned short* name, bool create) = 0;
    virtual FIFile* CreateFileHandle(const unsigned short* name, FIFile::OpenMode mode) = 0;
    // Append the names of the files / sub-folders; the array is not emptied.
    virtual void FindFiles(FArray<FUnicodeStr>& names) = 0;
    virtual void FindFolders(FArray<FUnicodeStr>& names) = 0;
    virtual void Rename(const unsigned short* oldName, const unsigned short* newName) = 0;
    virtual bool DeleteFile(const unsigned short* name) = 0;
    virtual void DeleteFolder(const unsigned short* name, FolderDeleteMode mode) = 0;
    // The folder's URL, ending in "/".
    virtual FUnicodeStr GetURL() const = 0;
    virtual FUnicodeStr GetParentURL() const = 0;
    virtual void RegisterEventHandler(FIFolderListener* listener) = 0;
    virtual uint64_t GetSpaceFree() const = 0;
    virtual bool IsReadOnly() const = 0;
    virtual bool GetFolderAttribs(FolderAttribs* attribs) = 0;
    virtual int GetDriveType() const = 0;
    virtual bool Exists(const unsigned short* name, bool* isFolder) = 0;

protected:
    virtual ~FIFolder() = default;
};
