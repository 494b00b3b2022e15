// FIPEngine2: the engine behind FIIPEngine2::Create. One worker thread waits
// for a request, runs the procedure of the request's kind and signals the end.
//
// Hand-over: the submitting thread makes the request current and sets
// m_evRequest; the worker handles it, releases it (current back to null) and
// sets m_evDone. Only the current-request pointer, the running and stop flags
// and the request record cross the two threads; the events order them.
//
// The procedure of each kind can be replaced (tests, benchmarks); the
// built-in ones are the stage procedures.
#pragma once

#include "FEvent.h"
#include "FIIPEngine2.h"
#include "FIPERequest.h"

#include <array>
#include <atomic>
#include <functional>
#include <utility>

class FIThread;
class FIPERequestStage1;
class FIPERequestStage2;
class FIPERequestStage3;
class FIPERequestStage4;
class FIPERequestGenerateToneLUT;
class FIPERequestRotate;
class FStage2Process;

class FIPEngine2 : public FIIPEngine2
{
public:
    // Runs on the worker with a request of its kind. It ends by setting the
    // request's state to 2 (or 3 when it stopped on the cancel flag) as its
    // last act, and reports failures by throwing.
    using Procedure = std::function<void(FIPERequest* request)>;

    FIPEngine2();
    ~FIPEngine2() override;

    void Request(FIPERequest* r) override;
    void Idle() override;

    // Installs the procedure of `kind` (0 to 4 or 6); an empty one restores
    // the built-in procedure. Only while no request is on the worker.
    void SetProcedure(int kind, Procedure procedure);
    // The built-in procedure of `kind`, for a procedure that wraps it.
    Procedure BuiltInProcedure(int kind) { return priBuiltInProcedure(kind); }

    // Called on the worker after each run of the built-in stage-2 procedure
    // that got its turn, with the finished process: its step times and the
    // noise steps that filtered the image (benchmarks). An empty one removes
    // it. Only while no request is on the worker.
    using Stage2Observer = std::function<void(const FStage2Process& process)>;
    void SetStage2Observer(Stage2Observer observer) { m_Stage2Observer = std::move(observer); }

    // Texts the engine gives to requests.
    static constexpr const char* kBusyText = "FIPEngine2";
    static constexpr const char* kUnsupportedText = "FIPEngine2: Unsupported request.";
    static constexpr const char* kNotSupportedText = "FIPEngine2: Request not supported.";
    static constexpr const char* kOutOfMemoryText = "FIPEngine2";
    static constexpr const char* kUnknownExceptionText = "FIPEngine2: unknown exception";
    static constexpr const char* kExitFailedText = "FIPEngine2::~FIPEngine2: processing thread failed to exit!\n";

    // Destruction checks this many times, waiting this long before each
    // further check, for the worker to exit before it reports that it did not
    // (it then still waits for it).
    static constexpr int kExitChecks = 51;
    static constexpr int kExitCheckMs = 100;
    static constexpr int kIdleWaitMs = 100;

private:
    static int priThreadFunction(void* self);
    void priThreadRequest(FIPERequest* r);
    void priHandleRequest(FIPERequest* r);
    Procedure priBuiltInProcedure(int kind);

    // The stage procedures, one per kind; each asserts its required pointers
    // first, so a missing input ends the request with kErrInternalError.
    void priProcessStage1(FIPERequestStage1* r);
    void priProcessStage2(FIPERequestStage2* r);
    void priProcessStage3(FIPERequestStage3* r);
    void priProcessStage4(FIPERequestStage4* r);
    void priProcessGenerateToneLUT(FIPERequestGenerateToneLUT* r);
    void priProcessRotate(FIPERequestRotate* r);

    FIThread* m_pThread;
    FEvent m_evRequest;  // a request was handed over, or the engine is stopping
    FEvent m_evDone;     // the worker released a request
    // The request on the worker, or null once the worker has released it.
    std::atomic<FIPERequest*> m_pCurrentRequest;
    std::atomic<bool> m_bStop;
    // True from the hand-over until the procedure of the current request has
    // returned. A request whose procedure has returned is only waiting for
    // its release; the engine never reads a request's own state to find out,
    // because its submitter may already have deleted it.
    std::atomic<bool> m_bRunning;
    FEvent m_evExited;   // the worker function is returning
    std::array<Procedure, FIPERequest::kKindCount> m_Procedures;
    Stage2Observer m_Stage2Observer;
};
