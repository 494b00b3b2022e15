/*
 * Presents the registered storage classes as the folders of a root whose own URL is empty. Opening
 * one passes its name back to FFileSpace as a bare scheme, while renaming or deleting one throws.
 */
#include "FSCEnumFolder.h"

#include "FException.h"
#include "FFileSpace.h"
#include "FSSCList.h"

FIFolder* FSCEnumFolder::CreateFolderHandle(const unsigned short* name, bool create)
{
    FUnicodeStr scratch;
    return FFileSpace::CreateFolderHandle(name, scratch, create);
}

void FSCEnumFolder::FindFolders(FArray<FUnicodeStr>& names)
{
    for (const auto& record : FSSCList::Records())
    {
        // Unregistered classes leave null records behind.
        if (record.m_pSC != nullptr)
            names.m_Vector.push_back(record.m_strName);
    }
}

void FSCEnumFolder::Rename(const unsigned short*, const unsigned short*)
{
    throw FException("Cannot rename storage classes");
}

void FSCEnumFolder::DeleteFolder(const unsigned short*, FolderDeleteMode)
{
    throw FException("Cannot delete storage classes");
}

FUnicodeStr FSCEnumFolder::GetURL() const
{
    return FUnicodeStr();
}
