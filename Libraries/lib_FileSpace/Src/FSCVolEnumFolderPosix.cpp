#include "FSCVolEnumFolderPosix.h"

#include "FDiskRef.h"
#include "FPlatformVolumes.h"
#include "FSCFolderPosix.h"
#include "SCDiskPosix.h"

FSCVolEnumFolderPosix::FSCVolEnumFolderPosix(const unsigned short* url) : m_strURL(url), m_pListener(nullptr)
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

FUnicodeStr FSCVolEnumFolderPosix::GetParentURL() const
{
    return FUnicodeStr();
}

void FSCVolEnumFolderPosix::RegisterEventHandler(FIFolderListener* listener)
{
    m_pListener = listener;
}

uint64_t FSCVolEnumFolderPosix::GetSpaceFree() const
{
    return ~uint64_t(0);
}

bool FSCVolEnumFolderPosix::IsReadOnly() const
{
    return true;
}

bool FSCVolEnumFolderPosix::GetFolderAttribs(FolderAttribs* attribs)
{
    *attribs = (*attribs | kFolderReadOnly) & ~FolderAttribs(kFolderHiddenOrPackage);
    return true;
}

int FSCVolEnumFolderPosix::GetDriveType() const
{
    return kDriveNone;
}

bool FSCVolEnumFolderPosix::Exists(const unsigned short*, bool*)
{
    return false;
}
