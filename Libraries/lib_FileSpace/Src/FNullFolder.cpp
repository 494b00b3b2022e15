/*
 * Implements the folder interface with nothing behind it, as a base for folders that support a few
 * operations. Lookups return null, searches add nothing, and renaming or deleting a folder throws.
 */
#include "FNullFolder.h"

#include "FException.h"

void FNullFolder::Close()
{
    // The object must come from new and is gone after this call.
    delete this;
}

FIFolder* FNullFolder::CreateFolderHandle(const unsigned short*, bool)
{
    return nullptr;
}

FIFile* FNullFolder::CreateFileHandle(const unsigned short*, FIFile::OpenMode)
{
    return nullptr;
}

void FNullFolder::FindFiles(FArray<FUnicodeStr>&)
{
}

void FNullFolder::FindFolders(FArray<FUnicodeStr>&)
{
}

void FNullFolder::Rename(const unsigned short*, const unsigned short*)
{
    throw FExceptionFileIO("");
}

bool FNullFolder::DeleteFile(const unsigned short*)
{
    return false;
}

void FNullFolder::DeleteFolder(const unsigned short*, FolderDeleteMode)
{
    throw FExceptionFileIO("");
}

void FNullFolder::RegisterEventHandler(FIFolderListener*)
{
}

uint64_t FNullFolder::GetSpaceFree() const
{
    return 0;
}

bool FNullFolder::IsReadOnly() const
{
    return false;
}
