// FSCFolderPosix: a handle on one folder of a disk volume. Names given to
// it are escaped components; each is decoded and looked up relative to the
// folder itself, so a name can only ever reach an item of this folder.
// New files named *.k7r or *.url get their file type and creator codes.
#pragma once

#include "FDiskRef.h"
#include "FIFolder.h"

class FSCFolderPosix : public FIFolder
{
public:
    // `ref` must be a folder.
    FSCFolderPosix(const unsigned short* scheme, FDiskRef&& ref);

    void Close() override;
    // A handle on the sub-folder; null for a file or a missing name
    // (`create` is not used: missing folders are made through the storage
    // class).
    FIFolder* CreateFolderHandle(const unsigned short* name, bool create) override;
    // Null for a missing name opened without the write bit, a folder, or a
    // name that cannot be made.
    FIFile* CreateFileHandle(const unsigned short* name, FIFile::OpenMode mode) override;
    void FindFiles(FArray<FUnicodeStr>& names) override;
    void FindFolders(FArray<FUnicodeStr>& names) override;
    // Never replaces an existing item. Throws FExceptionFileNotFound (old
    // name), FExceptionReadOnly, FExceptionFileInUse or FExceptionFileIO
    // (new name).
    void Rename(const unsigned short* oldName, const unsigned short* newName) override;
    // True only when the item is gone (a folder that is not empty goes to
    // the trash). Throws FExceptionFileNotFound and FExceptionReadOnly.
    bool DeleteFile(const unsigned short* name) override;
    // Removes this handle's own folder, which must be empty; the arguments
    // are not used. Throws on failure.
    void DeleteFolder(const unsigned short* name, FolderDeleteMode mode) override;
    FUnicodeStr GetURL() const override;
    // "disk://" for a volume's root folder.
    FUnicodeStr GetParentURL() const override;
    void RegisterEventHandler(FIFolderListener* listener) override;
    // 0 for a read-only folder; all ones when the volume cannot be asked.
    uint64_t GetSpaceFree() const override;
    // True when this process may not write into the folder or its volume is
    // mounted read-only.
    bool IsReadOnly() const override;
    // Bit 1 for a name starting with "." or ending in ".app"; bit 0 as
    // IsReadOnly.
    bool GetFolderAttribs(FolderAttribs* attribs) override;
    int GetDriveType() const override;
    // False without looking (the storage class answers this).
    bool Exists(const unsigned short* name, bool* isFolder) override;

private:
    ~FSCFolderPosix() override = default;
    void priList(FArray<FUnicodeStr>& names, bool folders, const char* operation);

    FIFolderListener* m_pListener;
    FUnicodeStr m_strScheme;
    FDiskRef m_Ref;
};
