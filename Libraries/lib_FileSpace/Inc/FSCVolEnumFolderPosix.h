// FSCVolEnumFolderPosix: the root of the "disk" class, the list of volumes
// ("Computer" and the user's mounts). Its sub-folders are the volumes'
// root folders; it holds no files and cannot be changed.
#pragma once

#include "FNullFolder.h"
#include "FUnicodeStr.h"

class FSCVolEnumFolderPosix : public FNullFolder
{
public:
    // `url` is the scheme alone ("disk").
    explicit FSCVolEnumFolderPosix(const unsigned short* url);

    // The escaped names of the volumes, boot volume first.
    void FindFolders(FArray<FUnicodeStr>& names) override;
    // The root folder of the volume with that escaped name, or null.
    FIFolder* CreateFolderHandle(const unsigned short* name, bool create) override;
    FUnicodeStr GetURL() const override;
    FUnicodeStr GetParentURL() const override;
    void RegisterEventHandler(FIFolderListener* listener) override;
    uint64_t GetSpaceFree() const override;
    bool IsReadOnly() const override;
    bool GetFolderAttribs(FolderAttribs* attribs) override;
    int GetDriveType() const override;
    bool Exists(const unsigned short* name, bool* isFolder) override;

private:
    FUnicodeStr m_strURL;
    FIFolderListener* m_pListener;
};
