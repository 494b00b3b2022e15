// The one wait for a request: how each way a request ends, and each way its
// caller gives up, comes out, and that the record is never left in work.
#include "FIPRequestWait.h"

#include "FAsync.h"
#include "FAsyncSignal.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// Takes a request into state 1 and ends it after a number of Idle calls
// with a given state (never when the number is 0); a request whose cancel
// flag is set ends in state 3 at the next Idle, as the real managers do.
// A busy manager fails the request at once.
class StepManager : public FIPManager
{
public:
    StepManager(int idlesToEnd, FAsync::State end, bool refuse = false, bool deaf = false)
        : m_iIdlesToEnd(idlesToEnd), m_eEnd(end), m_bRefuse(refuse), m_bDeaf(deaf)
    {
    }

    bool IsBusy() override { return m_pRequest.load() != nullptr; }
    void Request(FIPManagerRequest* r) override
    {
        if (m_bRefuse)
        {
            r->m_Async.Fail(FAsync::kErrBusy, "busy");
            return;
        }
        r->m_Async.m_eState.store(FAsync::kStateWorking);
        m_pRequest.store(r);
    }
    void Idle() override
    {
        ++idles;
        // The engine's turn: a short wait, as a manager's Idle has.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        FIPManagerRequest* r = m_pRequest.load();
        if (r == nullptr)
            return;
        if (r->m_Async.m_bCancel.load() && !m_bDeaf)
            priEnd(FAsync::kStateCancelled);
        else if (m_iIdlesToEnd > 0 && idles >= m_iIdlesToEnd)
            priEnd(m_eEnd);
    }

    int idles = 0;

private:
    void priEnd(FAsync::State state)
    {
        FIPManagerRequest* r = m_pRequest.exchange(nullptr);
        r->m_Async.m_eState.store(state);
    }

    int m_iIdlesToEnd;
    FAsync::State m_eEnd;
    bool m_bRefuse;
    bool m_bDeaf;   // keeps a cancelled request in work
    std::atomic<FIPManagerRequest*> m_pRequest{nullptr};
};

TEST(FIPRequestWait, EachEndAndEachWayOfGivingUpHasItsOutcome)
{
    using Outcome = FIPRequestWait::Outcome;
    struct Case
    {
        const char* name;
        int idlesToEnd;                 // 0: only a cancel ends it
        FAsync::State end;
        bool refuse;
        int cancelAfterTurns;           // the owner's cancel from elsewhere; 0 none
        int stopAfterTurns;             // the window closes; 0 never
        double timeout;                 // negative: none
        double abandonAfter;            // negative: wait for the end after giving up
        bool deaf;                      // the manager ignores the cancel
        Outcome outcome;
        FAsync::State finalState;
    };
    const Case cases[] = {
        {"done", 3, FAsync::kStateDone, false, 0, 0, -1.0, -1.0, false, Outcome::kDone, FAsync::kStateDone},
        {"failed", 2, FAsync::kStateFailed, false, 0, 0, -1.0, -1.0, false, Outcome::kFailed, FAsync::kStateFailed},
        {"refused at once", 0, FAsync::kStateDone, true, 0, 0, -1.0, -1.0, false, Outcome::kFailed,
         FAsync::kStateFailed},
        {"cancelled by its owner", 0, FAsync::kStateDone, false, 2, 0, -1.0, -1.0, false, Outcome::kCancelled,
         FAsync::kStateCancelled},
        {"time-out", 0, FAsync::kStateDone, false, 0, 0, 0.02, -1.0, false, Outcome::kTimedOut,
         FAsync::kStateCancelled},
        {"window closed while waiting", 0, FAsync::kStateDone, false, 0, 3, 5.0, -1.0, false, Outcome::kStopped,
         FAsync::kStateCancelled},
        {"ends before a long time-out", 4, FAsync::kStateDone, false, 0, 0, 5.0, -1.0, false, Outcome::kDone,
         FAsync::kStateDone},
        {"a cancel that is not heard is left after a while", 0, FAsync::kStateDone, false, 0, 1, -1.0, 0.02, true,
         Outcome::kStopped, FAsync::kStateWorking},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StepManager manager(c.idlesToEnd, c.end, c.refuse, c.deaf);
        FIPManagerRequest request;
        int turns = 0;
        FIPRequestWait::Options options;
        options.timeoutSeconds = c.timeout;
        options.abandonAfterSeconds = c.abandonAfter;
        options.betweenTurns = [&] {
            ++turns;
            if (c.cancelAfterTurns > 0 && turns == c.cancelAfterTurns)
                request.m_Async.m_bCancel.store(true);
        };
        if (c.stopAfterTurns > 0)
            options.stop = [&] { return turns >= c.stopAfterTurns; };
        EXPECT_EQ(FIPRequestWait::Run(manager, request, options), c.outcome);
        EXPECT_EQ(request.m_Async.m_eState.load(), c.finalState);
        EXPECT_EQ(FIPRequestWait::OutcomeOf(request) == Outcome::kCancelled, c.finalState == FAsync::kStateCancelled);
        if (c.refuse)
        {
            EXPECT_EQ(manager.idles, 0) << "a request refused at once is not driven";
        }
        if (c.stopAfterTurns > 0 && !c.deaf)
        {
            EXPECT_EQ(turns, c.stopAfterTurns) << "the stop is asked before each turn";
        }
        if (c.deaf)
        {
            // The fake goes with the record; nothing drives it any more.
            request.m_Async.m_eState.store(FAsync::kStateCancelled);
        }
    }
}

TEST(FIPRequestWait, WithdrawCancelsAndDrivesUntilTheRequestOrTheManagerIsFree)
{
    {
        // Cancel drives whatever manager it is given.
        StepManager manager(0, FAsync::kStateDone);
        FIPManagerRequest request;
        manager.Request(&request);
        EXPECT_EQ(FIPRequestWait::Cancel(manager, request), FIPRequestWait::Outcome::kStopped);
        EXPECT_EQ(request.m_Async.m_eState.load(), FAsync::kStateCancelled);
        EXPECT_EQ(FIPRequestWait::Cancel(manager, request), FIPRequestWait::Outcome::kCancelled)
            << "a request that has ended keeps its end";
    }
    StepManager manager(0, FAsync::kStateDone);
    FIPManagerRequest request;
    manager.Request(&request);
    FIPRequestWait::Withdraw(manager, request);
    EXPECT_EQ(request.m_Async.m_eState.load(), FAsync::kStateCancelled);
    EXPECT_TRUE(request.m_Async.m_bCancel.load());
    // A request the manager does not hold is not driven.
    FIPManagerRequest elsewhere;
    elsewhere.m_Async.m_eState.store(FAsync::kStateWorking);
    const int idles = manager.idles;
    FIPRequestWait::Withdraw(manager, elsewhere);
    EXPECT_EQ(manager.idles, idles);
    elsewhere.m_Async.m_eState.store(FAsync::kStateDone);
}

TEST(FIPRequestWaitConcurrency, WaitUntilFreeEndsWithTheRequestThatAnotherThreadDrives)
{
    StepManager manager(0, FAsync::kStateDone);
    FIPManagerRequest request;
    manager.Request(&request);
    std::thread driver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        request.m_Async.m_bCancel.store(true);
        manager.Idle();
    });
    FIPRequestWait::WaitUntilFree(manager);
    driver.join();
    EXPECT_FALSE(manager.IsBusy());
    EXPECT_EQ(request.m_Async.m_eState.load(), FAsync::kStateCancelled);
}

TEST(FIPRequestWait, AStateChangeWakesTheSignalsWaiters)
{
    FAsync status;
    const std::uint64_t seen = FAsyncSignal::Count();
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        status.m_eState.store(FAsync::kStateWorking);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(FAsyncSignal::WaitPast(seen, 10.0));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    worker.join();
}
} // namespace
