#include "IPManager2.h"

#include "EngineUtil.h"
#include "FCamdata.h"
#include "FDebug.h"
#include "FException.h"
#include "FExceptionFileWriteErrno.h"
#include "FICache.h"
#include "FICacheObject.h"
#include "FIDataObject.h"
#include "FIDataRetriever.h"
#include "FIIPEngine2.h"
#include "FIPERequest.h"
#include "FIPManagerPrivate.h"
#include "FIPManagerRequest.h"
#include "FIPPreviewManager.h"
#include "FIPSaveManager.h"
#include "FString.h"

#include <new>

namespace
{
using EngineUtil::Release;

FUnicodeStr Text(const FString& text)
{
    return FUnicodeStr(static_cast<const char*>(text));
}
}  // namespace

IPManager2::IPManager2()
    : m_pSaveManager(nullptr),
      m_pPreviewManager(nullptr),
      m_pPrivate(nullptr),
      m_SliceClock(nullptr),
      m_pCurrentRequest(nullptr),
      m_pSaveRequest(nullptr),
      m_pPreviewRequest(nullptr),
      m_pCache(FICache::Create()),
      m_pDataRetriever(nullptr),
      m_pIPEngine(nullptr),
      m_pIPEngineReq(nullptr),
      m_eProcessState(kIdle),
      m_eNextState(kStage1),
      m_eStartState(kIdle),
      m_iRawIndex(-1),
      m_iDarkIndex(-1),
      m_iDarkSubIndex(-1),
      m_pRawImageObj(nullptr),
      m_pDarkImageObj(nullptr),
      m_pCamfileObj(nullptr),
      m_pStage1OutImageObj(nullptr),
      m_pStage2OutImageObj(nullptr),
      m_pStage2OutRefK7ImageObj(nullptr),
      m_pStage2OutRtnxImageObj(nullptr),
      m_pStage3OutImageObj(nullptr),
      m_pStage3OutLImageObj(nullptr),
      m_pStage3OutRtnxImageObj(nullptr),
      m_pStage4OutImageObj(nullptr),
      m_pToneLUTObj(nullptr),
      m_pGammaLUTObj(nullptr),
      m_pRtnxLUTObj(nullptr),
      m_pPropertiesObj(nullptr),
      m_pCaptureProps(nullptr),
      m_pCambData(nullptr),
      m_pLockedBlocks{nullptr, nullptr, nullptr},
      m_bLockedTable(false),
      m_bCleanupPending(false)
{
    m_pDataRetriever = FIDataRetriever::Create();
    try
    {
        m_pIPEngine = FIIPEngine2::Create();
    }
    catch (...)
    {
        FIDataRetriever::Destroy(m_pDataRetriever);
        throw;
    }
}

IPManager2::~IPManager2()
{
    FIPSaveManager::Destroy(m_pSaveManager);
    FIPPreviewManager::Destroy(m_pPreviewManager);
    // A stage still on the engine writes into blocks this manager has
    // locked: it is cancelled and waited for before the locks go.
    if (m_pIPEngineReq != nullptr && m_pIPEngineReq->m_Async.m_eState.load() == FAsync::kStateWorking)
    {
        m_pIPEngineReq->m_Async.m_bCancel.store(true);
        while (m_pIPEngineReq->m_Async.m_eState.load() == FAsync::kStateWorking)
            m_pIPEngine->Idle();
    }
    priCleanup();
    // A data request left running ends with the retriever, which cancels
    // and waits for its load; a handle it produced is released.
    FIDataRetriever::Destroy(m_pDataRetriever);
    Release(m_DataRequest.m_pDataObject);
    // Destroying the engine waits for its worker, so an engine request that
    // clean-up had to keep because it was still running can go afterwards.
    FIIPEngine2::Destroy(m_pIPEngine);
    delete m_pIPEngineReq;
    m_pIPEngineReq = nullptr;
    delete m_pPrivate;
    m_pPrivate = nullptr;
    FICache::Destroy(m_pCache);
}

bool IPManager2::IsBusy()
{
    return m_pPreviewRequest != nullptr || m_pSaveRequest != nullptr || m_pCurrentRequest != nullptr ||
           m_bCleanupPending;
}

void IPManager2::Request(FIPManagerRequest* r)
{
    if (r == nullptr)
        return;
    if (m_pPreviewRequest != nullptr || m_pSaveRequest != nullptr)
    {
        r->m_Async.Fail(FAsync::kErrBusy, kBusyText);
        return;
    }
    priDispatch(r);
}

void IPManager2::Idle()
{
    if (m_pCurrentRequest != nullptr)
    {
        priProcessIdle();
    }
    else
    {
        m_pIPEngine->Idle();
        m_pDataRetriever->Idle();
        if (m_bCleanupPending && m_pIPEngineReq->m_Async.m_eState.load() != FAsync::kStateWorking)
        {
            m_bCleanupPending = false;
            priCleanup();
        }
    }
    if (m_pSaveManager != nullptr)
        m_pSaveManager->Idle();
    if (m_pPreviewManager != nullptr)
        m_pPreviewManager->Idle();
    if (m_pSaveRequest != nullptr && m_pSaveRequest->m_Async.m_eState.load() != FAsync::kStateWorking)
        m_pSaveRequest = nullptr;
    if (m_pPreviewRequest != nullptr && m_pPreviewRequest->m_Async.m_eState.load() != FAsync::kStateWorking)
        m_pPreviewRequest = nullptr;
}

void IPManager2::priDispatch(FIPManagerRequest* r)
{
    if (r == nullptr)
        return;
    if (m_pCurrentRequest != nullptr || m_bCleanupPending)
    {
        r->m_Async.Fail(FAsync::kErrBusy, kBusyText);
        return;
    }
    r->m_Async.m_eError.store(FAsync::kNoError);
    // Nothing is thrown to the caller: a failure outside the developing
    // slices (which catch their own) ends the request.
    try
    {
        switch (r->m_eType)
        {
        case FIPManagerRequest::kRequestNothing:
            r->m_Async.m_eState.store(FAsync::kStateDone);
            break;
        case FIPManagerRequest::kRequestProperties:
            priHandlePropertiesRequest(r);
            break;
        case FIPManagerRequest::kRequestPreview:
            priHandlePreviewRequest(r);
            break;
        case FIPManagerRequest::kRequestDevelop:
        case FIPManagerRequest::kRequestAutoSettings:
        case FIPManagerRequest::kRequestGrayBalance:
        case FIPManagerRequest::kRequestIlluminants:
        case FIPManagerRequest::kRequestColorModes:
            priHandleDevelopRequest(r);
            break;
        case FIPManagerRequest::kRequestSave:
            priHandleSaveRequest(r);
            break;
        case FIPManagerRequest::kRequestModify:
            priHandleModifyRequest(r);
            break;
        default:
            // 4, 5, 8, and everything outside 0 to 12.
            r->m_Async.Fail(FAsync::kErrRequestNotSupported, FUnicodeStr());
            break;
        }
    }
    catch (const std::bad_alloc&)
    {
        r->m_Async.Fail(FAsync::kErrOutOfMemory, "IPManager2::Request: out of memory");
    }
    catch (const FException& e)
    {
        r->m_Async.Fail(FAsync::kErrInternalError,
                        Text(FString("IPManager2::Request: caught FException(%s, %s)!", e.What(), e.Why())));
    }
    catch (...)
    {
        r->m_Async.Fail(FAsync::kErrInternalError, "IPManager2::Request: caught exception!");
    }
}

void IPManager2::priHandleDevelopRequest(FIPManagerRequest* r)
{
    m_pCurrentRequest = r;
    m_eProcessState = kSetup;
    r->m_Async.m_fProgress.store(0.0);
    r->m_Async.m_eState.store(FAsync::kStateWorking);
    m_Timer.Clear();
    m_Timer.Start();
    // A request whose results are all cached can finish right here.
    priProcessIdle();
}

void IPManager2::priHandlePreviewRequest(FIPManagerRequest* r)
{
    priMakeAdapter();
    if (m_pPreviewManager == nullptr)
        m_pPreviewManager = FIPPreviewManager::Create(m_pPrivate, m_pDataRetriever, m_pIPEngine);
    priHandOver(m_pPreviewManager, r, kNoPreviewManagerText, m_pPreviewRequest);
}

void IPManager2::priHandleSaveRequest(FIPManagerRequest* r)
{
    priMakeAdapter();
    if (m_pSaveManager == nullptr)
        m_pSaveManager = FIPSaveManager::Create(m_pPrivate);
    priHandOver(m_pSaveManager, r, kNoSaveManagerText, m_pSaveRequest);
}

void IPManager2::priMakeAdapter()
{
    if (m_pPrivate == nullptr)
        m_pPrivate = new FIPManagerPrivate(this);
}

void IPManager2::priHandOver(FIPManager* manager, FIPManagerRequest* r, const char* noManagerText,
                             FIPManagerRequest*& inFlight)
{
    if (manager == nullptr)
    {
        r->m_Async.Fail(FAsync::kErrInternalError, noManagerText);
        return;
    }
    manager->Request(r);
    if (r->m_Async.m_eState.load() == FAsync::kStateWorking)
        inFlight = r;
}

void IPManager2::priProcessIdle()
{
    FHiResTimer slice(m_SliceClock);
    slice.Start();
    // A state that no step can have, so that the first pass always runs.
    const auto first = static_cast<ProcessState>(-1);
    ProcessState previous = first;
    try
    {
        while (m_pCurrentRequest != nullptr)
        {
            // A step that left the state as it was had to wait for a worker.
            if (m_eProcessState == previous)
                break;
            // The time limit stops neither the first step, so that every
            // slice moves on, nor the hand-over of a finished image, so that
            // a request whose results are all cached ends inside Request
            // however slow the machine is.
            if (previous != first && m_eProcessState != kPackageFinal && slice.Elapsed() >= kSliceSeconds)
                break;
            previous = m_eProcessState;
            m_pIPEngine->Idle();
            m_pDataRetriever->Idle();
            priProcessState();
            if (m_pCurrentRequest->m_Async.m_eState.load() != FAsync::kStateWorking)
            {
                m_Timer.Stop();
                m_pCurrentRequest = nullptr;
                m_eProcessState = kIdle;
                priCleanup();
                break;
            }
        }
        return;
    }
    catch (...)
    {
        FailSliceFromException(m_pCurrentRequest->m_Async);
    }
    // A failed step ends the request and the clean-up follows at once, so
    // that no lock stays held; only a stage still running on the engine
    // makes it wait (the engine request is asked to stop).
    m_Timer.Stop();
    m_pCurrentRequest = nullptr;
    m_eProcessState = kIdle;
    if (m_pIPEngineReq != nullptr && m_pIPEngineReq->m_Async.m_eState.load() == FAsync::kStateWorking)
    {
        m_pIPEngineReq->m_Async.m_bCancel.store(true);
        m_bCleanupPending = true;
        return;
    }
    priCleanup();
}

void IPManager2::FailSliceFromException(FAsync& status)
{
    try
    {
        throw;
    }
    catch (const FExceptionFileWriteErrno& e)
    {
        status.FailWrite(e.GetErrno(), e.IsDiskFull() ? FUnicodeStr(e.Why())
                                                      : Text(FString(kSliceFileIOFormat, e.What(), e.Why())));
    }
    catch (const FExceptionFileIO& e)
    {
        status.Fail(FAsync::kErrFile, Text(FString(kSliceFileIOFormat, e.What(), e.Why())));
    }
    catch (const FException& e)
    {
        status.Fail(FAsync::kErrInternalError, Text(FString(kSliceExceptionFormat, e.What(), e.Why())));
    }
    catch (...)
    {
        status.Fail(FAsync::kErrInternalError, kSliceUnknownText);
    }
}

void IPManager2::priCleanup()
{
    if (m_DataRequest.m_Async.m_eState.load() == FAsync::kStateWorking)
        FDebugPrintf("IPManager2::priCleanup: retriever request is not done!\n");
    if (m_pIPEngineReq != nullptr && m_pIPEngineReq->m_Async.m_eState.load() == FAsync::kStateWorking)
    {
        // The engine still works on it and on the locked blocks: keep both
        // for a later clean-up.
        FDebugPrintf("IPManager2::priCleanup: IP engine request is not done!\n");
    }
    else
    {
        delete m_pIPEngineReq;
        m_pIPEngineReq = nullptr;
        priUnlock(true);
    }
    for (FIDataObject** object : {&m_pRawImageObj, &m_pDarkImageObj, &m_pCamfileObj})
        Release(*object);
    delete m_pCambData;
    m_pCambData = nullptr;
    m_ExternalCamfile.clear();
    m_pCaptureProps = nullptr;
    Release(m_pPropertiesObj);
    for (FICacheObject** object :
         {&m_pStage1OutImageObj, &m_pStage2OutImageObj, &m_pStage2OutRefK7ImageObj, &m_pStage2OutRtnxImageObj,
          &m_pStage3OutImageObj, &m_pStage3OutLImageObj, &m_pStage3OutRtnxImageObj, &m_pStage4OutImageObj,
          &m_pToneLUTObj, &m_pGammaLUTObj, &m_pRtnxLUTObj})
        Release(*object);
}
