#include "FSCEnumFolder.h"

#include "FException.h"
#include "FFileSpace.h"
#include "FSSCList.h"

FSCEnumFolder::FSCEnumFolder() : m_pListener(nullptr)
{
}

void FSCEnumFolder::Close()
{
    delete this;
}

FIFolder* FSCEnumFolder::CreateFolderHandle(const unsigned short* name, bool create)
{
    FUnicodeStr scratch;
    return FFileSpace::CreateFolderHandle(name, scratch, create);
}

FIFile* FSCEnumFolder::CreateFileHandle(const unsigned short*, FIFile::OpenMode)
{
    return nullptr;
}

void FSCEnumFolder::FindFiles(FArray<FUnicodeStr>&)
{
}

void FSCEnumFolder::FindFolders(FArray<FUnicodeStr>& names)
{
    for (const auto& record : FSSCList::Records())
    {
        if (record.m_pSC != nullptr)
            names.m_Vector.push_back(record.m_strName);
    }
}

void FSCEnumFolder::Rename(const unsigned short*, const unsigned short*)
{
    throw FException("Cannot rename storage classes");
}

bool FSCEnumFolder::DeleteFile(const unsigned short*)
{
    return false;
}

void FSCEnumFolder::DeleteFolder(const unsigned short*, FolderDeleteMode)
{
    throw FException("Cannot delete storage classes");
}

FUnicodeStr FSCEnumFolder::GetURL() const
{
    return FUnicodeStr();
}

FUnicodeStr FSCEnumFolder::GetParentURL() const
{
    return FUnicodeStr();
}

void FSCEnumFolder::RegisterEventHandler(FIFolderListener* listener)
{
    m_pListener = listener;
}

uint64_t FSCEnumFolder::GetSpaceFree() const
{
    return ~uint64_t(0);
}

bool FSCEnumFolder::IsReadOnly() const
{
    return true;
}

bool FSCEnumFolder::GetFolderAttribs(FolderAttribs* attribs)
{
    *attribs = (*attribs | kFolderReadOnly) & ~FolderAttribs(kFolderHiddenOrPackage);
    return true;
}

int FSCEnumFolder::GetDriveType() const
{
    return kDriveNone;
}

bool FSCEnumFolder::Exists(const unsigned short*, bool*)
{
    return false;
}
