// The engine's worker against its submitting thread: hand-over, refusal,
// release, failures and shutdown. The stage procedures are replaced where a
// test needs a request that runs until it is let go.
#include "FIPEngine2.h"

#include "FDebug.h"
#include "FException.h"
#include "FExceptionFileWriteErrno.h"
#include "FIPERequestGenerateToneLUT.h"
#include "FIPERequestRotate.h"
#include "FIPERequestStage1.h"
#include "FIPERequestStage2.h"
#include "FIPERequestStage3.h"
#include "FIPERequestStage4.h"
#include "FPropList.h"
#include "Support/AsyncText.h"
#include "Support/FileTestSupport.h"
#include "ThreadCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace
{
using lvtest::Text;

// A door the worker waits at until the test opens it.
class Gate
{
public:
    // The door stays open for good: a later Pass does not stop. Both kinds of waiter share one
    // condition variable, so all are woken and each checks its own flag.
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bOpen = true;
        m_Changed.notify_all();
    }
    // Announces the arrival before waiting, so AwaitArrival can return while the worker is held
    // here. The wait gives up the mutex, which lets the test thread take it in AwaitArrival and
    // Open. If the door is already open, the wait ends at once.
    void Pass()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_bArrived = true;
        m_Changed.notify_all();
        m_Changed.wait(lock, [this] { return m_bOpen; });
    }
    // Waits until the worker stands at the door.
    void AwaitArrival()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [this] { return m_bArrived; });
    }

private:
    // Guards both flags; they are read and written only while it is held.
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    // Set once and never cleared, so each test needs a gate of its own.
    bool m_bOpen = false;
    // Remembers the arrival, so AwaitArrival also returns when the worker came first.
    bool m_bArrived = false;
};

// A request whose kind code is whatever the test says.
class AnyKindRequest : public FIPERequest
{
public:
    explicit AnyKindRequest(int32_t kind) : m_iKind(kind) {}
    // The engine chooses the procedure by this value, so a test can send kinds for which no
    // request class exists.
    int32_t Type() const override { return m_iKind; }

private:
    int32_t m_iKind;
};

// Polls through Idle until the state leaves 1; gives up after 10 s.
void RunRequestToEnd(FIIPEngine2& engine, FIPERequest& r)
{
    // The steady clock keeps the limit independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (r.m_Async.m_eState.load() == FAsync::kStateWorking && std::chrono::steady_clock::now() < deadline)
        engine.Idle();
    // In a helper a failed ASSERT returns only from the helper, so the calling test goes on to its
    // own checks.
    ASSERT_NE(r.m_Async.m_eState.load(), FAsync::kStateWorking);
}

// The state is stored last on purpose. As soon as the submitter sees it, it may delete the
// request, so nothing may touch the request after that store.
void Done(FIPERequest* r)
{
    r->m_Async.m_fProgress.store(1.0);
    r->m_Async.m_eState.store(FAsync::kStateDone);
}
}  // namespace

TEST(FIPEngine2Concurrency, NewRequestsStartIdleWithResumeWordsZero)
{
    FIPERequestStage2 r;
    EXPECT_EQ(r.Type(), FIPERequest::kStage2);
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateIdle);
    EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kNoError);
    EXPECT_EQ(r.m_Async.m_fProgress.load(), 0.0);
    EXPECT_FALSE(r.m_Async.m_bCancel.load());
    // A stage starts from its beginning only if no resume word is left over in a new request.
    for (uint32_t word : r.m_StageResume)
        EXPECT_EQ(word, 0u);
    // The numbers are fixed here because the engine looks procedures up by them. 5 is missing from
    // the row, and KindsWithoutAProcedureFail uses it as the kind with no procedure.
    EXPECT_EQ(FIPERequestStage1().Type(), 0);
    EXPECT_EQ(FIPERequestStage3().Type(), 2);
    EXPECT_EQ(FIPERequestStage4().Type(), 3);
    EXPECT_EQ(FIPERequestGenerateToneLUT().Type(), 4);
    EXPECT_EQ(FIPERequestRotate().Type(), 6);
}

TEST(FIPEngine2Concurrency, ARequestRunsOnTheWorkerAndEndsInItsProceduresState)
{
    FIPEngine2 engine;
    // Written on the worker and read here only after the request has ended.
    std::thread::id worker;
    engine.SetProcedure(FIPERequest::kRotate, [&](FIPERequest* r) {
        worker = std::this_thread::get_id();
        // The engine has set the working state before the procedure is entered.
        EXPECT_EQ(r->m_Async.m_eState.load(), FAsync::kStateWorking);
        Done(r);
    });
    FIPERequestRotate r;
    // Done writes only progress and state, so the cleared error checked below must come from the
    // engine's own reset in Request.
    r.m_Async.m_eError = FAsync::kErrFile;  // left from an earlier use
    r.m_Async.m_fProgress = 0.5;
    engine.Request(&r);
    RunRequestToEnd(engine, r);
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone);
    EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kNoError);
    EXPECT_NE(worker, std::this_thread::get_id());

    // A null request changes nothing.
    engine.Request(nullptr);
    engine.Idle();
}

TEST(FIPEngine2Concurrency, KindsWithoutAProcedureFail)
{
    struct Case
    {
        int32_t kind;
        const char* text;
    };
    // Kinds past the last one, 6, get one text, while the unused 5 and the negative -1 get the
    // other. Both texts go with the same error code.
    const Case cases[] = {
        {7, "FIPEngine2: Unsupported request."},
        {1000, "FIPEngine2: Unsupported request."},
        {5, "FIPEngine2: Request not supported."},
        {-1, "FIPEngine2: Request not supported."},
    };
    FIPEngine2 engine;
    for (const Case& c : cases)
    {
        AnyKindRequest r(c.kind);
        engine.Request(&r);
        // Returns at once if Request has already failed the request, so the loop works wherever
        // the refusal is made.
        RunRequestToEnd(engine, r);
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateFailed) << c.kind;
        EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrRequestNotSupported) << c.kind;
        EXPECT_EQ(Text(r.m_Async), c.text) << c.kind;
    }
}

TEST(FIPEngine2Concurrency, SubmittingWhileARequestRunsIsRefusedAndTheRunningOneGoesOn)
{
    FIPEngine2 engine;
    Gate gate;
    // The gate holds the procedure in the running state for as long as the test needs, without
    // relying on sleeps.
    engine.SetProcedure(FIPERequest::kStage4, [&](FIPERequest* r) {
        gate.Pass();
        Done(r);
    });
    FIPERequestStage4 running;
    engine.Request(&running);
    // Without this wait the second request might arrive before the worker had taken up the first.
    gate.AwaitArrival();
    EXPECT_EQ(running.m_Async.m_eState.load(), FAsync::kStateWorking);

    FIPERequestRotate second;
    engine.Request(&second);
    // Checked with no Idle call in between: the refusal is complete when Request returns.
    EXPECT_EQ(second.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(second.m_Async.m_eError.load(), FAsync::kErrBusy);
    EXPECT_EQ(Text(second.m_Async), "FIPEngine2");

    // Kind 7 is reported as unsupported even while the engine is occupied, so the kind is checked
    // before the busy state.
    AnyKindRequest unsupported(7);
    engine.Request(&unsupported);
    EXPECT_EQ(unsupported.m_Async.m_eError.load(), FAsync::kErrRequestNotSupported);
    EXPECT_EQ(Text(unsupported.m_Async), "FIPEngine2: Unsupported request.");

    // Neither refusal may change the request that is running.
    EXPECT_EQ(running.m_Async.m_eState.load(), FAsync::kStateWorking);
    gate.Open();
    RunRequestToEnd(engine, running);
    EXPECT_EQ(running.m_Async.m_eState.load(), FAsync::kStateDone);
}

TEST(FIPEngine2Concurrency, ARequestSubmittedRightAfterTheLastOneEndedRuns)
{
    // The submitter deletes each request as soon as it sees its end state,
    // before the worker has necessarily released it, and submits the next
    // one without calling Idle: each must wait for the release and run.
    FIPEngine2 engine;
    engine.SetProcedure(FIPERequest::kStage3, [](FIPERequest* r) { Done(r); });
    auto previous = std::make_unique<FIPERequestStage3>();
    engine.Request(previous.get());
    // The gap between the end state and the release by the worker is short, so one round would
    // seldom meet it; many rounds make a missing wait show up as kErrBusy.
    for (int i = 0; i < 300; ++i)
    {
        // A bare loop without sleep or Idle brings the next Request as close to the end state as
        // possible.
        while (previous->m_Async.m_eState.load() == FAsync::kStateWorking)
        {
        }
        ASSERT_EQ(previous->m_Async.m_eState.load(), FAsync::kStateDone) << i << " " << Text(previous->m_Async);
        // Allocated while the old request is still alive, so the two cannot have the same address.
        // The engine then cannot mistake the new request for the one it is about to release.
        auto next = std::make_unique<FIPERequestStage3>();
        previous.reset();
        engine.Request(next.get());
        previous = std::move(next);
    }
    RunRequestToEnd(engine, *previous);
    EXPECT_EQ(previous->m_Async.m_eState.load(), FAsync::kStateDone);
}

TEST(FIPEngine2Concurrency, MissingRequiredInputsEndWithAnInternalError)
{
    // The pixmaps have no pixels behind them. They only have to be non-null addresses, since each
    // request fails before any image data is used.
    FPixmapTemplate<FPixelClass48SRGB> rgb(nullptr, 1, 1, 0);
    FPixmapTemplate<FPixelClass16SMono> mono(nullptr, 1, 1, 0);
    FPixmapTemplate<FPixelClass48RGB> raw(nullptr, 1, 1, 0);
    FCamdata* camdata = reinterpret_cast<FCamdata*>(&rgb);  // never read: a missing pointer fails first
    FPropList props(nullptr, "Props");

    // Everything is set here except m_pTempData, so the error text has to name exactly that
    // member. The rotate, stage 1 and stage 2 requests below follow the same pattern.
    auto stage3 = std::make_unique<FIPERequestStage3>();
    stage3->m_pStage2Image = &rgb;
    stage3->m_pStage2ImageRtnx = &mono;
    stage3->m_pCambData = camdata;
    stage3->m_pOutImage = &rgb;
    stage3->m_pOutImageL = &mono;
    stage3->m_pOutImageRtnx = &mono;

    auto rotate = std::make_unique<FIPERequestRotate>();
    rotate->m_pOutImage = &rgb;

    auto stage1 = std::make_unique<FIPERequestStage1>();
    stage1->m_pRawImage = &raw;
    stage1->m_pDarkImage = &raw;
    stage1->m_pOutImage = &rgb;

    auto stage2 = std::make_unique<FIPERequestStage2>();
    stage2->m_pCambData = camdata;
    stage2->m_pStage1Image = &rgb;
    stage2->m_pRtnxImage = &mono;
    stage2->m_pCaptureProps = &props;

    // Nothing is set in these two, so the text is expected to name one particular member out of
    // those missing.
    auto stage4 = std::make_unique<FIPERequestStage4>();
    auto tone = std::make_unique<FIPERequestGenerateToneLUT>();

    struct Case
    {
        FIPERequest* request;
        const char* missing;
    };
    const Case cases[] = {
        {stage3.get(), "m_pTempData"}, {rotate.get(), "m_pInImage"},   {stage1.get(), "m_pCambData"},
        {stage2.get(), "m_pTempData"}, {stage4.get(), "m_pOutImage"}, {tone.get(), "m_pToneLUT"},
    };
    FIPEngine2 engine;
    for (const Case& c : cases)
    {
        engine.Request(c.request);
        RunRequestToEnd(engine, *c.request);
        EXPECT_EQ(c.request->m_Async.m_eState.load(), FAsync::kStateFailed) << c.missing;
        EXPECT_EQ(c.request->m_Async.m_eError.load(), FAsync::kErrInternalError) << c.missing;
        const std::string text = Text(c.request->m_Async);
        EXPECT_EQ(text.rfind("FIPEngine2: ", 0), 0u) << text;
        // The name may stand anywhere in the text, which leaves the wording around it free to
        // change.
        EXPECT_NE(text.find(c.missing), std::string::npos) << text;
    }

    // A request whose class does not match its kind reaches the procedure as
    // no request at all.
    class Impostor : public FIPERequestRotate
    {
    public:
        // The kind sends the object to the stage 1 procedure, although it is a rotate request and
        // no FIPERequestStage1.
        int32_t Type() const override { return kStage1; }
    } impostor;
    // With both images set, a missing input of the rotation cannot be the cause of the failure.
    impostor.m_pInImage = &rgb;
    impostor.m_pOutImage = &rgb;
    engine.Request(&impostor);
    RunRequestToEnd(engine, impostor);
    EXPECT_EQ(impostor.m_Async.m_eError.load(), FAsync::kErrInternalError);
    // The text carries the condition that failed: the procedure's conversion to its own request
    // class gave a null pointer.
    EXPECT_NE(Text(impostor.m_Async).find("r != nullptr"), std::string::npos) << Text(impostor.m_Async);
}

TEST(FIPEngine2Concurrency, ExceptionsBecomeCodesAndTheEngineGoesOn)
{
    struct Case
    {
        // A function per case, because each one throws a different type, including a plain int.
        std::function<void()> thrower;
        FAsync::ErrorCode error;
        const char* text;
        const char* debug;
    };
    // Each row gives the code and text for the request and the line expected in the debug output,
    // which can differ. A bad_alloc leaves just the engine's name in the request, and a full disk
    // passes its message on without the engine's prefix.
    const Case cases[] = {
        {[] { throw FExceptionFileRead("short read"); }, FAsync::kErrInternalError,
         "FIPEngine2: File read failed (short read)", "File read failed: short read"},
        {[] { throw std::bad_alloc(); }, FAsync::kErrOutOfMemory, "FIPEngine2",
         "FIPEngine2::priHandleRequest caught unhandled bad_alloc exception\n"},
        {[] { throw 42; }, FAsync::kErrInternalError, "FIPEngine2: unknown exception",
         "FIPEngine2::priHandleRequest caught unhandled unknown exception\n"},
        {[] { throw FExceptionFileWriteErrno("no space left on /out.tif", ENOSPC); }, FAsync::kErrDiskFull,
         "no space left on /out.tif", "no space left on /out.tif"},
        // Any other refused write is a write error, its errno kept.
        {[] { throw FExceptionFileWriteErrno("denied", EACCES); }, FAsync::kErrFileWriteError,
         "FIPEngine2: File write failed (denied)", "denied"},
    };
    FIPEngine2 engine;
    for (const Case& c : cases)
    {
        // A new capture for each case, so a line left by an earlier one cannot satisfy the check.
        lvtest::DebugCapture debug;
        // The procedure refers to the current case and stays installed after the loop turn, but it
        // is replaced before another request is submitted. It sets no state itself, so the failed
        // state must come from the engine's handler.
        engine.SetProcedure(FIPERequest::kStage1, [&](FIPERequest*) { c.thrower(); });
        FIPERequestStage1 r;
        engine.Request(&r);
        RunRequestToEnd(engine, r);
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateFailed) << c.text;
        EXPECT_EQ(r.m_Async.m_eError.load(), c.error) << c.text;
        EXPECT_EQ(Text(r.m_Async), c.text);
        EXPECT_NE(debug.Text().find(c.debug), std::string::npos) << debug.Text();
    }
    // Back to a working procedure: the engine takes the next request.
    engine.SetProcedure(FIPERequest::kStage1, [](FIPERequest* r) { Done(r); });
    FIPERequestStage1 r;
    engine.Request(&r);
    RunRequestToEnd(engine, r);
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone);

    // An empty procedure restores the built-in one.
    engine.SetProcedure(FIPERequest::kStage1, nullptr);
    FIPERequestStage1 empty;
    engine.Request(&empty);
    RunRequestToEnd(engine, empty);
    // The built-in stage 1 needs its inputs and this request has none, so the internal error shows
    // that the built-in procedure ran and not the one that always succeeds.
    EXPECT_EQ(empty.m_Async.m_eError.load(), FAsync::kErrInternalError);
}

TEST(FIPEngine2Concurrency, CancelledRequestsEndInTheProceduresState)
{
    FIPEngine2 engine;
    Gate gate;
    engine.SetProcedure(FIPERequest::kStage2, [&](FIPERequest* r) {
        gate.Pass();
        // The flag is read only after the gate, so it sees a cancel made while the request was
        // running. The engine must keep the state chosen here.
        r->m_Async.m_eState.store(r->m_Async.m_bCancel.load() ? FAsync::kStateCancelled : FAsync::kStateDone);
    });
    FIPERequestStage2 r;
    engine.Request(&r);
    gate.AwaitArrival();
    // Set before the gate opens; the other order would let the procedure finish as done.
    r.m_Async.m_bCancel.store(true);
    gate.Open();
    RunRequestToEnd(engine, r);
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateCancelled);
}

TEST(FIPEngine2Concurrency, AnIdleEngineIsDestroyedAtOnceAndLeavesNoThread)
{
    lvtest::DebugCapture debug;
    // Taken before the engine exists, as the baseline for both thread counts below.
    const std::size_t before = lvtest::SettledThreadCount();
    FIIPEngine2* engine = FIIPEngine2::Create();
    // Creating the engine starts exactly one thread, before any request is submitted.
    EXPECT_EQ(lvtest::ThreadCount(), before + 1);
    const auto start = std::chrono::steady_clock::now();
    FIIPEngine2::Destroy(engine);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Destroy takes the pointer by reference and clears it, so the caller keeps no dangling
    // pointer.
    EXPECT_EQ(engine, nullptr);
    EXPECT_TRUE(lvtest::ThreadCountBecomes(before));
    // Within the first of the 0.1 s checks (generous for loaded machines).
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(debug.Text().find("failed to exit"), std::string::npos);

    FIIPEngine2* none = nullptr;
    // Destroying a null pointer is allowed and leaves it null.
    FIIPEngine2::Destroy(none);
    EXPECT_EQ(none, nullptr);
}

TEST(FIPEngine2Concurrency, DestroyingAnEngineWaitsForTheRunningRequest)
{
    auto engine = std::make_unique<FIPEngine2>();
    Gate gate;
    engine->SetProcedure(FIPERequest::kRotate, [&](FIPERequest* r) {
        gate.Pass();
        // Keeps the procedure busy for a while after the gate has opened, so the destructor below
        // most likely starts while it is still running.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Done(r);
    });
    FIPERequestRotate r;
    engine->Request(&r);
    gate.AwaitArrival();
    gate.Open();
    engine.reset();
    // The request was finished by its procedure, not cancelled: the destructor waited until Done
    // had run.
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone);
}

TEST(FIPEngine2Concurrency, AWorkerThatDoesNotExitIsReportedAndStillWaitedFor)
{
    // A procedure that outlasts the five seconds of checks: the destructor
    // reports it, then waits for it all the same.
    lvtest::DebugCapture debug;
    // The gate and the request are declared before the engine, so they are destroyed after it and
    // the worker can use them until it ends.
    Gate gate;
    FIPERequestRotate r;
    auto engine = std::make_unique<FIPEngine2>();
    engine->SetProcedure(FIPERequest::kRotate, [&](FIPERequest* request) {
        gate.Pass();
        Done(request);
    });
    engine->Request(&r);
    gate.AwaitArrival();
    // Atomic because the destroying thread writes it while the test thread may read it.
    std::atomic<bool> destroyed{false};
    // The destructor blocks until the gate opens, so it needs a thread of its own; called on the
    // test thread, it would never let the test reach gate.Open.
    std::thread destroyer([&] {
        engine.reset();
        destroyed.store(true);
    });
    // Six times the five seconds after which the report is due, so a slow machine does not fail
    // the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (debug.Text().find("processing thread failed to exit") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(debug.Text().find("FIPEngine2::~FIPEngine2: processing thread failed to exit!\n"), std::string::npos);
    // The report has been made, yet the destructor has not returned, because the worker still
    // stands at the gate.
    EXPECT_FALSE(destroyed.load());
    gate.Open();
    // Joined before the last checks, so both the destruction and the end state of the request are
    // final when they are read.
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone);
}
