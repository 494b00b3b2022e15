/*
 * Presents the mounted volumes as the subfolders of one top folder: FindFolders lists their
 * escaped names, and CreateFolderHandle turns such a name into an FSCFolderPosix that carries on
 * under the same URL text.
 */
#include "FSCVolEnumFolderPosix.h"

#include "FDiskRef.h"
#include "FPlatformVolumes.h"
#include "FSCFolderPosix.h"
#include "SCDiskPosix.h"

FSCVolEnumFolderPosix::FSCVolEnumFolderPosix(const unsigned short* url) : m_strURL(url)
{
}

void FSCVolEnumFolderPosix::FindFolders(FArray<FUnicodeStr>& names)
{
    for (const auto& volume : FPlatformVolumes::Current())
        names.m_Vector.push_back(EncodeDiskName(volume.name));
}

FIFolder* FSCVolEnumFolderPosix::CreateFolderHandle(const unsigned short* name, bool)
{
    FDiskRef ref;
    if (!CreateFSRefFromVolumeName(name, ref))
        return nullptr;
    return new FSCFolderPosix(m_strURL.GetUnicodeString(), std::move(ref));
}

FUnicodeStr FSCVolEnumFolderPosix::GetURL() const
{
    return m_strURL;
}
