// FSCDiskPosix: the "disk" storage class. Its URLs are "disk://", the
// volume's name ("Computer" for the root file system, or one of the user's
// mounts), then escaped folder and item names separated by "/". It makes
// folder handles (FSCFolderPosix) and file handles (FSCFilePosix), lists
// the volumes (FSCVolEnumFolderPosix), provides the standard folders,
// converts between its paths and native paths, moves items to the trash and
// opens documents with their applications. It keeps nothing that changes
// after construction, so any number of threads may use it at once.
#pragma once

#include "FIStorageClass.h"

class FSCDiskPosix : public FIStorageClass
{
public:
    explicit FSCDiskPosix(const unsigned short* name);

    // The file `path` names, through a handle on its folder.
    FIFile* CreateFileHandle(const unsigned short* path, FIFile::OpenMode mode) override;
    // An empty path gives the list of volumes; a path holding an unescaped
    // ":" opens nothing.
    FIFolder* CreateFolderHandle(const unsigned short* path, FUnicodeStr& name, bool create) override;
    // 0 the program's folder, 1 preferences ($XDG_CONFIG_HOME, made when
    // missing), 2 the private temporary-items folder (made when missing),
    // 8 documents; other types have no counterpart here.
    bool GetStandardFolderURL(FFileSpace::StandardFolderType type, FUnicodeStr& url) const override;
    bool ConvertPathToNative(const unsigned short* path, FUnicodeStr& native) const override;
    bool ConvertNativeToPath(const unsigned short* native, FUnicodeStr& path) const override;
    FUnicodeStr GetName() const override;
    // "physical disks attached to the system"
    FUnicodeStr GetDescription() const override;
    // Opens the item with the user's preferred application (xdg-open);
    // `arguments` is not used. Throws FExceptionFileNotFound for a missing
    // item and FExceptionLaunchFailed when the opener cannot be started.
    void Launch(const unsigned short* path, const unsigned short* arguments) const override;
    bool Exists(const unsigned short* path, bool* isFolder) override;
    // Throws FExceptionFileNotFound for a missing item and FExceptionFileIO
    // ("FSCDiskPosix::MoveToTrash: move failed.") when the move fails.
    void MoveToTrash(const unsigned short* path) const override;

private:
    FUnicodeStr m_strName;
};
