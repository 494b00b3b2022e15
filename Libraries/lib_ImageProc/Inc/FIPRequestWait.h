// FIPRequestWait: the one way a caller hands a request to a manager and waits
// for its end. The caller's thread drives the manager (IdleFor the request;
// in a pool, the manager serving it), whose waits end when the engine's work
// ends; between two turns the caller may run a short turn of its own (the
// main thread keeps its input and painting going).
//
// A wait ends with the request's end state (2, 3 or 4), or when the caller
// gives up: at its time-out, or when its stop question answers true (its
// window closes). A caller that gives up asks the request to cancel and
// drives the manager on until the request has left state 1, since the
// manager holds the record until then; the outcome names why it gave up.
#pragma once

#include <functional>

class FIPManager;
class FIPManagerRequest;

class FIPRequestWait
{
public:
    enum class Outcome
    {
        kDone,        // state 2
        kCancelled,   // state 3, the request's own cancel
        kFailed,      // state 4, or never accepted
        kTimedOut,    // the time-out passed first (the request was cancelled)
        kStopped,     // the stop question answered true first (the request was cancelled)
    };

    struct Options
    {
        // Seconds from the start of the wait; negative for none.
        double timeoutSeconds = -1.0;
        // Asked before each turn; true ends the wait.
        std::function<bool()> stop;
        // Called after each turn of the manager while the request works.
        std::function<void()> betweenTurns;
        // Once the caller gave up, the seconds it waits for the cancelled
        // request to leave state 1; negative: until it has. A request still
        // in work then is the caller's to keep alive.
        double abandonAfterSeconds = -1.0;
    };

    // Submits `request` to `manager` and waits for its end.
    static Outcome Run(FIPManager& manager, FIPManagerRequest& request);
    static Outcome Run(FIPManager& manager, FIPManagerRequest& request, const Options& options);
    // Waits for a request already submitted to `manager`.
    static Outcome Drive(FIPManager& manager, FIPManagerRequest& request);
    static Outcome Drive(FIPManager& manager, FIPManagerRequest& request, const Options& options);
    // Asks a request to cancel and drives its manager until it has left
    // state 1 (kStopped when it was still working, else its end).
    static Outcome Cancel(FIPManager& manager, FIPManagerRequest& request);
    // Asks a request of a private manager to cancel and drives the manager
    // until the request has left state 1 or the manager holds none any more.
    static void Withdraw(FIPManager& manager, FIPManagerRequest& request);
    // Waits until `manager` holds no request, for a manager that another
    // thread drives: the end of any request wakes the wait, which looks
    // again at least every kBusyLookSeconds.
    static void WaitUntilFree(FIPManager& manager);
    static constexpr double kBusyLookSeconds = 0.01;
    // The outcome of a request that has ended (kFailed for one in state 0 or 1).
    static Outcome OutcomeOf(const FIPManagerRequest& request);
};
