// FSCEnumFolder: the root of the file space (the handle for an empty URL).
// Its sub-folders are the registered storage classes, by scheme name;
// opening one of them opens that whole URL ("disk" gives the list of
// volumes). It holds no files and cannot be changed; its URL is empty.
#pragma once

#include "FListingFolder.h"

class FSCEnumFolder : public FListingFolder
{
public:
    FIFolder* CreateFolderHandle(const unsigned short* name, bool create) override;
    void FindFolders(FArray<FUnicodeStr>& names) override;
    // Throw FException "Cannot rename storage classes" / "Cannot delete
    // storage classes".
    void Rename(const unsigned short* oldName, const unsigned short* newName) override;
    void DeleteFolder(const unsigned short* name, FolderDeleteMode mode) override;
    FUnicodeStr GetURL() const override;
};
