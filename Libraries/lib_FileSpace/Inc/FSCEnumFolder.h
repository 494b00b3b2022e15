// FSCEnumFolder: the root of the file space (the handle for an empty URL).
// Its sub-folders are the registered storage classes, by scheme name;
// opening one of them opens that whole URL ("disk" gives the list of
// volumes). It holds no files and cannot be changed.
#pragma once

#include "FIFolder.h"

class FSCEnumFolder : public FIFolder
{
public:
    FSCEnumFolder();

    void Close() override;
    FIFolder* CreateFolderHandle(const unsigned short* name, bool create) override;
    FIFile* CreateFileHandle(const unsigned short* name, FIFile::OpenMode mode) override;
    void FindFiles(FArray<FUnicodeStr>& names) override;
    void FindFolders(FArray<FUnicodeStr>& names) override;
    // Throw FException "Cannot rename storage classes" / "Cannot delete
    // storage classes".
    void Rename(const unsigned short* oldName, const unsigned short* newName) override;
    bool DeleteFile(const unsigned short* name) override;
    void DeleteFolder(const unsigned short* name, FolderDeleteMode mode) override;
    FUnicodeStr GetURL() const override;
    FUnicodeStr GetParentURL() const override;
    void RegisterEventHandler(FIFolderListener* listener) override;
    uint64_t GetSpaceFree() const override;
    bool IsReadOnly() const override;
    bool GetFolderAttribs(FolderAttribs* attribs) override;
    int GetDriveType() const override;
    bool Exists(const unsigned short* name, bool* isFolder) override;

private:
    FIFolderListener* m_pListener;
};
