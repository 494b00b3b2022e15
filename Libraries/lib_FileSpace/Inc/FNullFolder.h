// FNullFolder: a folder with nothing in it, the base of folders that
// implement only a few operations. Handles and listings are empty, Rename
// and DeleteFolder throw FExceptionFileIO (empty message), DeleteFile is
// false, there is no free space and the folder is not read-only.
#pragma once

#include "FIFolder.h"

class FNullFolder : public FIFolder
{
public:
    void Close() override;
    FIFolder* CreateFolderHandle(const unsigned short* name, bool create) override;
    FIFile* CreateFileHandle(const unsigned short* name, FIFile::OpenMode mode) override;
    void FindFiles(FArray<FUnicodeStr>& names) override;
    void FindFolders(FArray<FUnicodeStr>& names) override;
    void Rename(const unsigned short* oldName, const unsigned short* newName) override;
    bool DeleteFile(const unsigned short* name) override;
    void DeleteFolder(const unsigned short* name, FolderDeleteMode mode) override;
    void RegisterEventHandler(FIFolderListener* listener) override;
    uint64_t GetSpaceFree() const override;
    bool IsReadOnly() const override;
};
