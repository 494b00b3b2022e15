/*
 * Runs load requests one at a time on a thread of its own. Handover puts the request in
 * m_pCurrentRequest and wakes the thread, which calls the handler, empties the slot, publishes the
 * outcome in the request's m_Async and signals m_evDone. RunHere does the same work on the calling
 * thread. Guarded is a wrapper that turns exceptions into outcomes. Stop, which the destructor
 * also calls, cancels the current request and joins the thread.
 */
#include "FLoaderWorker.h"

#include "FDebug.h"
#include "FExceptionFileWriteErrno.h"
#include "FIThread.h"
#include "FString.h"

#include <new>

namespace
{
constexpr int kIdleWaitMs = 100;
// 46 checks of 109 ms give a thread about 5 seconds to leave before Stop logs a message.
constexpr int kExitChecks = 46;
constexpr int kExitCheckMs = 109;
}  // namespace

FLoaderWorker::FLoaderWorker(const char* name, Handler handler)
    : m_pThread(nullptr),
      m_pCurrentRequest(nullptr),
      m_bStop(false),
      m_pName(name),
      m_Handler(std::move(handler)),
      m_bStopped(false)
{
    m_pThread = FIThread::Create(&FLoaderWorker::priThreadMain, this, 2);
}

FLoaderWorker::~FLoaderWorker()
{
    Stop();
}

int FLoaderWorker::priThreadMain(void* self)
{
    FLoaderWorker* worker = static_cast<FLoaderWorker*>(self);
    while (!worker->m_bStop.load())
    {
        worker->m_evRequest.Wait(-1);
        FLoadRequest* request = worker->m_pCurrentRequest.load();
        if (request == nullptr)
            continue;  // woken to stop
        const FLoadOutcome outcome = worker->m_Handler(request);
        // Let go first: once the state is final the owner may free the request.
        worker->m_pCurrentRequest.store(nullptr);
        Publish(request, outcome);
        worker->m_evDone.Set();
    }
    worker->m_evExited.Set();
    return 0;
}

// The test of the slot and the later store are separate steps, so calls must not overlap. A second
// request is failed with kErrBusy, not queued.
void FLoaderWorker::Handover(FLoadRequest* request)
{
    if (m_pCurrentRequest.load() != nullptr)
    {
        FLoadOutcome busy;
        busy.Fail(FAsync::kErrBusy, m_pName);
        Publish(request, busy);
        return;
    }
    request->m_Async.m_eError.store(FAsync::kNoError);
    request->m_Async.m_eState.store(FAsync::kStateWorking);
    m_pCurrentRequest.store(request);
    // Cleared before the thread is woken; the other way round could wipe out the signal of a
    // request that finished at once.
    m_evDone.Clear();
    m_evRequest.Set();
    Idle();
}

void FLoaderWorker::Idle()
{
    // The wait is bounded, so the caller gets control back after about 100 ms even when a load
    // takes longer.
    if (m_pCurrentRequest.load() != nullptr)
        m_evDone.Wait(kIdleWaitMs);
}

void FLoaderWorker::Stop()
{
    if (m_bStopped)
        return;
    m_bStopped = true;
    if (FLoadRequest* request = m_pCurrentRequest.load())
        request->m_Async.m_bCancel.store(true);
    // Set before the wake-up, so the thread finds it when it returns to the loop test.
    m_bStop.store(true);
    m_evRequest.Set();
    // Each check waits for the thread's exit signal for at most the interval,
    // so that a thread that leaves at once is joined at once (a plain sleep
    // before the first check held every closing manager for 0.109 s).
    bool exited = m_pThread->HasExited();
    for (int i = 0; i < kExitChecks && !exited; ++i)
        exited = m_evExited.Wait(kExitCheckMs) || m_pThread->HasExited();
    if (!exited)
        FDebugPrintf("%s::~%s: load thread failed to exit!\n", m_pName, m_pName);
    FIThread::Destroy(m_pThread);  // waits for the thread
}

void FLoaderWorker::RunHere(FLoadRequest* request)
{
    request->m_Async.m_eError.store(FAsync::kNoError);
    request->m_Async.m_eState.store(FAsync::kStateWorking);
    Publish(request, m_Handler(request));
}

void FLoaderWorker::Publish(FLoadRequest* request, const FLoadOutcome& outcome)
{
    FAsync& status = request->m_Async;
    if (outcome.m_eState == FAsync::kStateFailed)
        status.m_sErrorStr = outcome.m_sText;
    status.m_eError.store(outcome.m_eError);
    status.m_iWriteErrno.store(outcome.m_iWriteErrno);
    // The state is stored last with release order: a reader that sees the final state with an
    // acquiring load also sees the error values and text.
    status.m_eState.store(outcome.m_eState, std::memory_order_release);
}

// Lets a handler report failures as outcomes, which matters because priThreadMain catches nothing
// itself.
FLoadOutcome FLoaderWorker::Guarded(FLoadRequest* request, const char* name,
                                    bool (*isReaderException)(const FException&),
                                    const std::function<FLoadOutcome()>& body)
{
    FLoadOutcome outcome;
    auto described = [name](const FException& e) {
        return FUnicodeStr(static_cast<const char*>(FString("%s: %s (%s)", name, e.What(), e.Why())));
    };
    try
    {
        return body();
    }
    catch (const FExceptionFileNotFound&)
    {
        outcome.Fail(FAsync::kErrFileNotFound, request->m_usURL);
    }
    catch (const FException& e)
    {
        const auto* write = dynamic_cast<const FExceptionFileWriteErrno*>(&e);
        // Reader exceptions are sorted out first, then write errors, which keep their errno; any
        // other FException becomes an internal error.
        if (isReaderException(e) || dynamic_cast<const FExceptionFileRead*>(&e) != nullptr)
            outcome.Fail(FAsync::kErrFileReadError, described(e));
        else if (write != nullptr)
            outcome.FailWrite(write->GetErrno(), described(e));
        else
            outcome.Fail(FAsync::kErrInternalError, described(e));
    }
    catch (const std::bad_alloc&)
    {
        outcome.Fail(FAsync::kErrOutOfMemory, static_cast<const char*>(FString("%s: out of memory", name)));
    }
    catch (...)
    {
        outcome.Fail(FAsync::kErrInternalError, static_cast<const char*>(FString("%s: unknown exception", name)));
    }
    return outcome;
}
