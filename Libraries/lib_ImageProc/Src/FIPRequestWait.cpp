/*
 * Drives a request on an FIPManager from the calling thread until its state is no longer working,
 * or until the caller gives up through a stop callback or a timeout. Run submits the request and
 * goes on into Drive, which turns the manager with IdleFor and reports an Outcome. Cancel is Drive
 * with a stop that is true from the start. Withdraw and WaitUntilFree also look at whether the
 * manager is busy.
 */
#include "FIPRequestWait.h"

#include <chrono>
#include <cstdint>

#include "FAsync.h"
#include "FAsyncSignal.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"

FIPRequestWait::Outcome FIPRequestWait::Run(FIPManager& manager, FIPManagerRequest& request)
{
    return Run(manager, request, Options());
}

FIPRequestWait::Outcome FIPRequestWait::Drive(FIPManager& manager, FIPManagerRequest& request)
{
    return Drive(manager, request, Options());
}

FIPRequestWait::Outcome FIPRequestWait::Run(FIPManager& manager, FIPManagerRequest& request, const Options& options)
{
    manager.Request(&request);
    return Drive(manager, request, options);
}

FIPRequestWait::Outcome FIPRequestWait::Drive(FIPManager& manager, FIPManagerRequest& request, const Options& options)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    bool gaveUp = false;
    Clock::time_point gaveUpAt;
    Outcome why = Outcome::kFailed;
    FAsync& status = request.m_Async;
    while (status.m_eState.load() == FAsync::kStateWorking)
    {
        // Giving up only asks for cancellation, and the loop goes on until the request ends or
        // this many seconds have passed since then. A negative value sets no such limit.
        if (gaveUp && options.abandonAfterSeconds >= 0.0 &&
            std::chrono::duration<double>(Clock::now() - gaveUpAt).count() >= options.abandonAfterSeconds)
            break;
        if (!gaveUp)
        {
            if (options.stop && options.stop())
            {
                gaveUp = true;
                why = Outcome::kStopped;
            }
            else if (options.timeoutSeconds >= 0.0 &&
                     std::chrono::duration<double>(Clock::now() - start).count() >= options.timeoutSeconds)
            {
                gaveUp = true;
                why = Outcome::kTimedOut;
            }
            if (gaveUp)
            {
                gaveUpAt = Clock::now();
                status.m_bCancel.store(true);
            }
        }
        manager.IdleFor(request);
        if (options.betweenTurns && status.m_eState.load() == FAsync::kStateWorking)
            options.betweenTurns();
    }
    // A request that was given up reports kStopped or kTimedOut even when it still ended as done.
    return gaveUp ? why : OutcomeOf(request);
}

FIPRequestWait::Outcome FIPRequestWait::Cancel(FIPManager& manager, FIPManagerRequest& request)
{
    Options options;
    options.stop = [] { return true; };
    return Drive(manager, request, options);
}

void FIPRequestWait::Withdraw(FIPManager& manager, FIPManagerRequest& request)
{
    while (manager.IsBusy() && request.m_Async.m_eState.load() == FAsync::kStateWorking)
    {
        request.m_Async.m_bCancel.store(true);
        manager.Idle();
    }
}

void FIPRequestWait::WaitUntilFree(FIPManager& manager)
{
    while (manager.IsBusy())
    {
        // Read before the second look, so that a signal arriving between that look and the wait
        // has already moved the count past this value.
        const std::uint64_t seen = FAsyncSignal::Count();
        if (manager.IsBusy())
            FAsyncSignal::WaitPast(seen, kBusyLookSeconds);
    }
}

FIPRequestWait::Outcome FIPRequestWait::OutcomeOf(const FIPManagerRequest& request)
{
    switch (request.m_Async.m_eState.load())
    {
    case FAsync::kStateDone:
        return Outcome::kDone;
    case FAsync::kStateCancelled:
        return Outcome::kCancelled;
    default:
        return Outcome::kFailed;
    }
}
