// FLoaderWorker: the worker thread that the three file loaders share: one
// thread, two auto-reset events (request handed over; request finished), the
// request the worker owns and a stop flag.
//
// The worker never touches a request after its state has left
// kStateWorking: it lets go of the request first and then publishes the
// final status (text, error, and the state last), so the owner may delete
// a request as soon as it sees the final state.
#pragma once

#include "FAsync.h"
#include "FEvent.h"
#include "FException.h"
#include "FLoadRequest.h"
#include "FUnicodeStr.h"

#include <atomic>
#include <functional>

class FIThread;

// How a request ended, published into its status by FLoaderWorker::Publish.
struct FLoadOutcome
{
    FAsync::State m_eState = FAsync::kStateDone;
    FAsync::ErrorCode m_eError = FAsync::kNoError;
    FUnicodeStr m_sText;
    int m_iWriteErrno = 0;

    void Fail(FAsync::ErrorCode error, const FUnicodeStr& text)
    {
        m_eState = FAsync::kStateFailed;
        m_eError = error;
        m_sText = text;
    }
    // A failed write: the status's FailWrite.
    void FailWrite(int error, const FUnicodeStr& text)
    {
        FAsync status;
        status.FailWrite(error, text);
        Fail(status.m_eError.load(), text);
        m_iWriteErrno = error;
    }
};

class FLoaderWorker
{
public:
    // Works out a request: writes its outputs and returns how it ended; never
    // writes the request's state.
    using Handler = std::function<FLoadOutcome(FLoadRequest*)>;

    // Starts the thread (priority 2). `name` is the loader's name, used as the
    // busy text and in the diagnostics; it must outlive the worker.
    FLoaderWorker(const char* name, Handler handler);
    // Stops the worker (Stop) if that has not happened.
    ~FLoaderWorker();
    FLoaderWorker(const FLoaderWorker&) = delete;
    FLoaderWorker& operator=(const FLoaderWorker&) = delete;

    // Hands `request` to the worker: refused with kErrBusy and the name while
    // the worker has a request; otherwise state 1 and error 0 (progress as
    // it is), then Idle.
    void Handover(FLoadRequest* request);
    // Waits at most 100 ms for the worker's request, when it has one.
    void Idle();
    // Cancels the worker's request, sets the stop flag, wakes the thread,
    // waits up to 46 times 0.109 s for it to exit, returning as soon as it
    // has (a diagnostic when it has not), and then joins it. Later calls do
    // nothing.
    void Stop();

    // Runs the handler in the caller's thread and publishes the outcome.
    void RunHere(FLoadRequest* request);

    // The final status, the state stored last (release).
    static void Publish(FLoadRequest* request, const FLoadOutcome& outcome);

    // Runs `body` and turns what it throws into the outcome, in this order:
    // FExceptionFileNotFound: 6 with the URL; a reader exception
    // (`isReaderException`) or a failed file read: 8; a full disk on a write:
    // 10; any other FException: 14; out of memory: 13; anything else: 14.
    // Texts "<name>: %s (%s)" (What, Why), "<name>: out of memory",
    // "<name>: unknown exception".
    static FLoadOutcome Guarded(FLoadRequest* request, const char* name,
                                bool (*isReaderException)(const FException&),
                                const std::function<FLoadOutcome()>& body);

private:
    static int priThreadMain(void* self);

    FIThread* m_pThread;
    FEvent m_evRequest;
    FEvent m_evDone;
    FEvent m_evExited;  // set by the thread as it leaves
    std::atomic<FLoadRequest*> m_pCurrentRequest;
    std::atomic<bool> m_bStop;
    const char* m_pName;
    Handler m_Handler;
    bool m_bStopped;
};
