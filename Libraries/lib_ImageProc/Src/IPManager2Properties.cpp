// The questions a manager answers inside Request through its data retriever:
// the file's unique identifier, its capture properties (cached per file and
// identifier) and writes of settings into the file. Each runs the retriever
// to completion in the calling thread.
#include "IPManager2.h"

#include "EngineUtil.h"
#include "FDebug.h"
#include "FICache.h"
#include "FICacheObject.h"
#include "FIDataObject.h"
#include "FIDataRetriever.h"
#include "FIPManagerRequest.h"
#include "FPropList.h"

namespace
{
const FUnicodeStr kUniqueIDKey("UNIQUEID");
const FUnicodeStr kNoUniqueID("NO-UNIQUEID");

// The cache label of a file's capture properties.
FUnicodeStr PropertiesLabel(const FUnicodeStr& url, const FUnicodeStr& id)
{
    FUnicodeStr label(url);
    label += "-";
    label += id;
    label += "-Properties";
    return label;
}

FPropList*& HeldList(FICacheObject* object)
{
    return *static_cast<FPropList**>(object->GetPtr());
}
}  // namespace

void IPManager2::CachePropListDiscard(FICacheObject* object)
{
    FPropList::DeleteFPropList(HeldList(object));
}

void IPManager2::priStartDataRequest(FDataRequest::Kind kind, const FUnicodeStr& url)
{
    // A load left running by a developing request that ended by an exception
    // still uses the record: end it before the record is reused.
    if (m_DataRequest.m_Async.m_eState.load() == FAsync::kStateWorking)
    {
        m_DataRequest.m_Async.m_bCancel.store(true);
        priRunDataRequestToEnd();
    }
    EngineUtil::Release(m_DataRequest.m_pDataObject);
    m_DataRequest = FDataRequest();
    m_DataRequest.m_usURL = url;
    m_DataRequest.m_eKind = kind;
}

void IPManager2::priRunDataRequestToEnd()
{
    while (m_DataRequest.m_Async.m_eState.load() == FAsync::kStateWorking)
        m_pDataRetriever->Idle();
}

FAsync::State IPManager2::priAskRetriever(FDataRequest::Kind kind, uint32_t question, const FUnicodeStr& url,
                                          FPropList* list)
{
    priStartDataRequest(kind, url);
    m_DataRequest.m_uiSubKind = question;
    m_DataRequest.m_pPropList = list;
    m_pDataRetriever->Request(&m_DataRequest);
    priRunDataRequestToEnd();
    m_DataRequest.m_pPropList = nullptr;
    return m_DataRequest.m_Async.m_eState.load();
}

bool IPManager2::priGetFilesUniqueID(FIPManagerRequest* r, FUnicodeStr& id)
{
    FPropList* list = new FPropList(nullptr, "UniqueIDProp");
    const bool found =
        priAskRetriever(FDataRequest::kInfo, FDataRequest::kInfoUniqueID, r->m_usURL, list) == FAsync::kStateDone;
    if (found)
    {
        id = list->GetStrPropValue(kUniqueIDKey, kNoUniqueID);
    }
    else
    {
        r->m_Async = m_DataRequest.m_Async;
        id.Empty();
    }
    FPropList::DeleteFPropList(list);
    return found;
}

bool IPManager2::priGetCaptureProps(FIPManagerRequest* r)
{
    FUnicodeStr id;
    if (!priGetFilesUniqueID(r, id))
        return false;
    const FUnicodeStr label = PropertiesLabel(r->m_usURL, id);
    if (FICacheObject* cached = m_pCache->Alloc(label.GetUnicodeString(), 0))
    {
        m_pPropertiesObj = cached;
        m_pCaptureProps = HeldList(cached);
        return true;
    }

    // The list is read completely before it is put into the cache, so that a
    // manager in another thread never finds a list that is still being
    // filled; once in the cache it is never changed.
    FPropList* list = new FPropList(nullptr, r->m_usURL);
    if (priAskRetriever(FDataRequest::kInfo, FDataRequest::kInfoProperties, r->m_usURL, list) != FAsync::kStateDone)
    {
        r->m_Async = m_DataRequest.m_Async;
        FPropList::DeleteFPropList(list);
        return false;
    }

    bool created = false;
    FICacheObject* object = m_pCache->FindOrAlloc(label.GetUnicodeString(), sizeof(FPropList*),
                                                  [list](FICacheObject* made) {
                                                      HeldList(made) = list;
                                                      made->SetPriority(kPropertiesPriority);
                                                      made->SetDiscardHandler(&IPManager2::CachePropListDiscard);
                                                  },
                                                  created);
    if (object == nullptr)
    {
        FPropList::DeleteFPropList(list);
        r->m_Async.Fail(FAsync::kErrOutOfMemory, kPropsOutOfMemoryText);
        return false;
    }
    if (!created)
    {
        // Another manager put the same file's list in first.
        FPropList::DeleteFPropList(list);
    }
    m_pPropertiesObj = object;
    m_pCaptureProps = HeldList(object);
    return true;
}

void IPManager2::priHandlePropertiesRequest(FIPManagerRequest* r)
{
    if (r->m_pImageProps == nullptr)
    {
        r->m_Async.Fail(FAsync::kErrInvalidParameters, kPropsNullText);
        return;
    }
    if (m_pCaptureProps != nullptr)
        priCleanup();
    if (priGetCaptureProps(r))
    {
        r->m_pImageProps->CopyPropPairs(m_pCaptureProps);
        priCleanup();
        r->m_Async.m_eState.store(FAsync::kStateDone);
    }
}

void IPManager2::priHandleModifyRequest(FIPManagerRequest* r)
{
    // The identifier from before the write names the cached list to drop.
    FUnicodeStr id;
    priGetFilesUniqueID(r, id);
    if (r->m_pImageProps == nullptr)
    {
        r->m_Async.Fail(FAsync::kErrInvalidParameters, kModifyPropsNullText);
        return;
    }
    priAskRetriever(FDataRequest::kModify, 0, r->m_usURL, r->m_pImageProps);
    r->m_Async = m_DataRequest.m_Async;

    // The next properties request reads the file again; every other cache
    // object stays.
    const FUnicodeStr label = PropertiesLabel(r->m_usURL, id);
    if (FICacheObject* cached = m_pCache->Alloc(label.GetUnicodeString(), 0))
    {
        EngineUtil::Anonymise(cached);
        cached->RemoveRef();
    }
}
