// FListingFolder: a folder that only lists places of the file space (the
// storage classes, the volumes of a class) and cannot be changed: it holds no
// files, is read-only with unlimited space, is no drive, and answers Exists
// with false. Sub-classes say what they list and how an entry opens.
#pragma once

#include "FNullFolder.h"

class FListingFolder : public FNullFolder
{
public:
    FListingFolder();

    FUnicodeStr GetParentURL() const override;
    // Keeps the listener; no events are sent.
    void RegisterEventHandler(FIFolderListener* listener) override;
    uint64_t GetSpaceFree() const override;
    bool IsReadOnly() const override;
    // Sets bit 0, clears bit 1, keeps the others.
    bool GetFolderAttribs(FolderAttribs* attribs) override;
    int GetDriveType() const override;
    bool Exists(const unsigned short* name, bool* isFolder) override;

private:
    FIFolderListener* m_pListener;
};
