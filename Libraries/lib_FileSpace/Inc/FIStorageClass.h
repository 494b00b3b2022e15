// FIStorageClass: one URL scheme of the file space. A class interprets the
// paths of its scheme and makes file and folder handles. Classes are owned
// by the file space's registry once registered, and must be usable from
// several threads at once (any serialisation they need is their own).
#pragma once

#include "FFileSpace.h"
#include "FIFile.h"
#include "FIFolder.h"
#include "FUnicodeStr.h"

class FIStorageClass
{
public:
    // A handle on the file, made when the mode has the write bit; null when
    // it does not exist and cannot be made, or names a folder. A file that
    // cannot be opened throws a member of the FExceptionFileIO branch.
    virtual FIFile* CreateFileHandle(const unsigned short* path, FIFile::OpenMode mode) = 0;
    // An empty path gives the class's root. A folder path gives its folder
    // (made with missing parents when `create`); a file path gives the
    // folder holding it and the file's escaped name in `name`, which is
    // emptied otherwise. Null when the path cannot be resolved.
    virtual FIFolder* CreateFolderHandle(const unsigned short* path, FUnicodeStr& name, bool create) = 0;
    // A folder URL ending in "/", or false.
    virtual bool GetStandardFolderURL(FFileSpace::StandardFolderType type, FUnicodeStr& url) const = 0;
    virtual bool ConvertPathToNative(const unsigned short* path, FUnicodeStr& native) const = 0;
    // A path in URL form (escaped components, no scheme), or false when the
    // native text is not this class's.
    virtual bool ConvertNativeToPath(const unsigned short* native, FUnicodeStr& path) const = 0;
    // The scheme under which the class is registered.
    virtual FUnicodeStr GetName() const = 0;
    virtual FUnicodeStr GetDescription() const = 0;
    virtual void Launch(const unsigned short* path, const unsigned short* arguments) const = 0;
    virtual bool Exists(const unsigned short* path, bool* isFolder) = 0;
    // Moves the item to the trash (or deletes it); throws on failure.
    virtual void MoveToTrash(const unsigned short* path) const = 0;

    virtual ~FIStorageClass() = default;
};
