#include "RawFileWrites.h"

#include <cstdint>

#include "FDebug.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FPropList.h"
#include "ManagerFactory.h"
#include "UnicodeTextConversion.h"

void RawFileWrites::RunRequest(FIPManager& manager, FIPManagerRequest& request, bool waitUntilFree)
{
    try
    {
        if (waitUntilFree)
            FIPRequestWait::WaitUntilFree(manager);
        FIPRequestWait::Run(manager, request);
    }
    catch (const FException&)
    {
        if (request.m_Async.m_eState.load() != FAsync::kStateFailed)
            request.m_Async.Fail(FAsync::kErrInternalError, FUnicodeStr("the request failed"));
    }
}

bool RawFileWrites::LockImage(bool lock, const std::u16string& url)
{
    const auto* units = reinterpret_cast<const unsigned short*>(url.c_str());
    // A reader fills the times; a time no file reports tells an unreadable
    // file from a read one.
    constexpr std::uint32_t kUnread = 0xFFFFFFFFu;
    FIFile::FileAttribs attribs{0, kUnread, kUnread, kUnread};
    try
    {
        FFileSpace::GetFileAttribs(units, &attribs);
        if (attribs.m_uiModTime == kUnread)
            return false;
        if (lock)
            attribs.m_uiFlags |= FIFile::kAttribReadOnly;
        else
            attribs.m_uiFlags &= ~std::uint32_t(FIFile::kAttribReadOnly);
        FFileSpace::SetFileAttribs(units, &attribs);
    }
    catch (const FException&)
    {
        // A refused change leaves the file as it was; the read below says so.
    }
    FIFile::FileAttribs after{0, kUnread, kUnread, kUnread};
    try
    {
        FFileSpace::GetFileAttribs(units, &after);
    }
    catch (const FException&)
    {
        return false;
    }
    return after.m_uiModTime != kUnread && (after.m_uiFlags & FIFile::kAttribReadOnly) != 0;
}

bool RawFileWrites::MarkImage(bool mark, bool isLocked, const std::u16string& url, FIPManager* mainManager)
{
    // A locked file is unlocked for the write and locked again afterwards,
    // whatever the write's outcome.
    if (isLocked)
        LockImage(false, url);

    // The main manager may be busy with another request (thumbnails): a
    // manager of our own then writes the mark.
    FIPManager* temporary = nullptr;
    FIPManager* manager = mainManager;
    if (manager == nullptr || manager->IsBusy())
        manager = temporary = MainManagerFactory::Create();

    FAsync::State state = FAsync::kStateFailed;
    {
        FIPManagerRequest request;
        request.m_usURL = ToFUnicode(url);
        request.m_eType = FIPManagerRequest::kRequestModify;
        request.m_pImageProps->AddPropPair("MARKBITS", mark ? "1" : "0");
        if (manager != nullptr)
            RunRequest(*manager, request, false);
        else
            request.m_Async.Fail(FAsync::kErrInternalError, FUnicodeStr("no manager"));
        state = request.m_Async.m_eState.load();
        if (state != FAsync::kStateDone)
            FDebugPrintf("FImageFileListEntry::MarkImage: IPManager returned %d (%s)\n",
                         int(request.m_Async.m_eError.load()), request.m_Async.m_sErrorStr.GetASCIIString());
    }

    if (isLocked)
        LockImage(true, url);
    if (temporary != nullptr)
        MainManagerFactory::Destroy(temporary);
    return state == FAsync::kStateDone;
}
