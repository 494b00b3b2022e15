// FSCVolEnumFolderPosix: the root of the "disk" class, the list of volumes
// ("Computer" and the user's mounts). Its sub-folders are the volumes'
// root folders; it holds no files and cannot be changed (Rename and
// DeleteFolder throw FExceptionFileIO).
#pragma once

#include "FListingFolder.h"
#include "FUnicodeStr.h"

class FSCVolEnumFolderPosix : public FListingFolder
{
public:
    // `url` is the scheme alone ("disk").
    explicit FSCVolEnumFolderPosix(const unsigned short* url);

    // The escaped names of the volumes, boot volume first.
    void FindFolders(FArray<FUnicodeStr>& names) override;
    // The root folder of the volume with that escaped name, or null.
    FIFolder* CreateFolderHandle(const unsigned short* name, bool create) override;
    // The scheme.
    FUnicodeStr GetURL() const override;

private:
    FUnicodeStr m_strURL;
};
