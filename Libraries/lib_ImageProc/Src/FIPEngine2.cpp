#include "FIPEngine2.h"

#include "FDebug.h"
#include "FException.h"
#include "FExceptionFileWriteErrno.h"
#include "FIMemoryAllocator.h"
#include "FIPERequestGenerateToneLUT.h"
#include "FIPERequestRotate.h"
#include "FIPERequestStage1.h"
#include "FIPERequestStage2.h"
#include "FIPERequestStage3.h"
#include "FIPERequestStage4.h"
#include "FIThread.h"
#include "FString.h"
#include "FThreadedPixCrewScope.h"
#include "FaultInOnBands.h"

#include <new>

namespace
{
FUnicodeStr ExceptionText(const FException& e)
{
    return FUnicodeStr(static_cast<const char*>(FString("FIPEngine2: %s (%s)", e.What(), e.Why())));
}
}  // namespace

FIIPEngine2::~FIIPEngine2() = default;

FIIPEngine2* FIIPEngine2::Create()
{
    return new FIPEngine2();
}

void FIIPEngine2::Destroy(FIIPEngine2*& engine)
{
    delete engine;
    engine = nullptr;
}

FIPEngine2::FIPEngine2() : m_pThread(nullptr), m_pCurrentRequest(nullptr), m_bStop(false), m_bRunning(false)
{
    for (int kind = 0; kind < FIPERequest::kKindCount; ++kind)
        m_Procedures[kind] = priBuiltInProcedure(kind);
    // The large blocks of image memory that no earlier work touched fault
    // in on the band threads before they are handed out, instead of on
    // whichever thread first writes them (the loader reads a whole raw into
    // one).
    FIMemoryAllocator::SetFreshPagesFunction(&FPixelProc2::FaultInOnBands);
    try
    {
        m_pThread = FIThread::Create(&FIPEngine2::priThreadFunction, this, 2);
    }
    catch (const char* text)
    {
        throw FException(text);
    }
}

FIPEngine2::~FIPEngine2()
{
    m_bStop.store(true);
    m_evRequest.Set();
    bool exited = false;
    for (int check = 0; check < kExitChecks && !exited; ++check)
        exited = m_pThread->HasExited() || (check + 1 < kExitChecks && m_evExited.Wait(kExitCheckMs));
    if (!exited)
        FDebugPrintf("%s", kExitFailedText);
    // Joins the worker in every case: nothing of the engine outlives it.
    FIThread::Destroy(m_pThread);
}

void FIPEngine2::SetProcedure(int kind, Procedure procedure)
{
    FASSERT(kind >= 0 && kind < FIPERequest::kKindCount && kind != FIPERequest::kUnused5);
    m_Procedures[kind] = procedure ? std::move(procedure) : priBuiltInProcedure(kind);
}

FIPEngine2::Procedure FIPEngine2::priBuiltInProcedure(int kind)
{
    // Each procedure gets its request as its own class; a request whose
    // class does not match its kind arrives as null and fails the procedure's
    // first assertion.
    switch (kind)
    {
    case FIPERequest::kStage1:
        return [this](FIPERequest* r) { priProcessStage1(dynamic_cast<FIPERequestStage1*>(r)); };
    case FIPERequest::kStage2:
        return [this](FIPERequest* r) { priProcessStage2(dynamic_cast<FIPERequestStage2*>(r)); };
    case FIPERequest::kStage3:
        return [this](FIPERequest* r) { priProcessStage3(dynamic_cast<FIPERequestStage3*>(r)); };
    case FIPERequest::kStage4:
        return [this](FIPERequest* r) { priProcessStage4(dynamic_cast<FIPERequestStage4*>(r)); };
    case FIPERequest::kGenerateToneLUT:
        return [this](FIPERequest* r) { priProcessGenerateToneLUT(dynamic_cast<FIPERequestGenerateToneLUT*>(r)); };
    case FIPERequest::kRotate:
        return [this](FIPERequest* r) { priProcessRotate(dynamic_cast<FIPERequestRotate*>(r)); };
    default:
        return Procedure();
    }
}

void FIPEngine2::Request(FIPERequest* r)
{
    if (r == nullptr)
        return;
    Idle();
    if (r->Type() > FIPERequest::kRotate)
    {
        r->m_Async.Fail(FAsync::kErrRequestNotSupported, kUnsupportedText);
        return;
    }
    priThreadRequest(r);
}

void FIPEngine2::Idle()
{
    if (m_pCurrentRequest.load() != nullptr)
        m_evDone.Wait(kIdleWaitMs);
}

void FIPEngine2::priThreadRequest(FIPERequest* r)
{
    if (m_pCurrentRequest.load() != nullptr)
    {
        if (m_bRunning.load())
        {
            // The running request goes on.
            r->m_Async.Fail(FAsync::kErrBusy, kBusyText);
            return;
        }
        // Its procedure has returned: the worker is about to release it.
        m_evDone.Wait(-1);
    }
    r->m_Async.m_eError.store(FAsync::kNoError);
    r->m_Async.m_fProgress.store(0.0);
    r->m_Async.m_eState.store(FAsync::kStateWorking);
    m_bRunning.store(true);
    m_pCurrentRequest.store(r);
    m_evDone.Clear();
    m_evRequest.Set();
    Idle();
}

int FIPEngine2::priThreadFunction(void* self)
{
    FIPEngine2* engine = static_cast<FIPEngine2*>(self);
    // Every stage of a development and of a save (each strip's stages 3 and
    // 4) runs here, a hundred band passes for a large picture, many of them
    // a few milliseconds long: their band threads are kept while the worker
    // lives instead of being started and joined for each pass. They start
    // at the first pass that needs them and end with the worker.
    FPixelProc2::FThreadedPixCrewScope bandThreads;
    while (!engine->m_bStop.load())
    {
        engine->m_evRequest.Wait(-1);
        FIPERequest* r = engine->m_pCurrentRequest.load();
        if (r != nullptr)
        {
            engine->priHandleRequest(r);
            engine->m_pCurrentRequest.store(nullptr);
            engine->m_evDone.Set();
        }
    }
    engine->m_evExited.Set();
    return 0;
}

void FIPEngine2::priHandleRequest(FIPERequest* r)
{
    // After the procedure has set the request's end state its submitter may
    // delete it: from then on only the exception paths below touch it, and
    // they run only when the procedure did not end normally.
    r->m_Async.m_eError.store(FAsync::kNoError);
    r->m_Async.m_fProgress.store(0.0);
    r->m_Async.m_eState.store(FAsync::kStateWorking);
    const int32_t kind = r->Type();
    const Procedure* procedure = nullptr;
    if (kind >= 0 && kind < FIPERequest::kKindCount && m_Procedures[kind])
        procedure = &m_Procedures[kind];
    if (procedure == nullptr)
    {
        m_bRunning.store(false);
        r->m_Async.Fail(FAsync::kErrRequestNotSupported, kNotSupportedText);
        return;
    }
    try
    {
        (*procedure)(r);
        m_bRunning.store(false);
    }
    catch (const FExceptionFileWriteErrno& e)
    {
        m_bRunning.store(false);
        FDebugPrintf("FIPEngine2::priHandleRequest caught unhandled %s: %s\n", e.What(), e.Why());
        r->m_Async.FailWrite(e.GetErrno(), e.IsDiskFull() ? FUnicodeStr(e.Why()) : FUnicodeStr(ExceptionText(e)));
    }
    catch (const FException& e)
    {
        m_bRunning.store(false);
        FDebugPrintf("FIPEngine2::priHandleRequest caught unhandled %s: %s\n", e.What(), e.Why());
        r->m_Async.Fail(FAsync::kErrInternalError, ExceptionText(e));
    }
    catch (const std::bad_alloc&)
    {
        m_bRunning.store(false);
        FDebugPrintf("FIPEngine2::priHandleRequest caught unhandled bad_alloc exception\n");
        r->m_Async.Fail(FAsync::kErrOutOfMemory, kOutOfMemoryText);
    }
    catch (...)
    {
        m_bRunning.store(false);
        FDebugPrintf("FIPEngine2::priHandleRequest caught unhandled unknown exception\n");
        r->m_Async.Fail(FAsync::kErrInternalError, kUnknownExceptionText);
    }
}
