/*
 * Gives the fixed answers of a folder that offers a listing but no storage: read-only, no drive,
 * no parent, and the largest 64-bit number as free space.
 */
#include "FListingFolder.h"

FListingFolder::FListingFolder() : m_pListener(nullptr)
{
}

FUnicodeStr FListingFolder::GetParentURL() const
{
    return FUnicodeStr();
}

void FListingFolder::RegisterEventHandler(FIFolderListener* listener)
{
    m_pListener = listener;
}

uint64_t FListingFolder::GetSpaceFree() const
{
    return ~uint64_t(0);
}

bool FListingFolder::IsReadOnly() const
{
    return true;
}

// Other bits that the caller passed in are kept.
bool FListingFolder::GetFolderAttribs(FolderAttribs* attribs)
{
    *attribs = (*attribs | kFolderReadOnly) & ~FolderAttribs(kFolderHiddenOrPackage);
    return true;
}

int FListingFolder::GetDriveType() const
{
    return kDriveNone;
}

bool FListingFolder::Exists(const unsigned short*, bool*)
{
    return false;
}
