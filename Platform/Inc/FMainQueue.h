// The main thread's queue: work handed to the main thread from any thread,
// and timers that fire on the main thread.
//
// The queue runs on a backend: a manual clock in tests
// (FMainQueueManualClock), a loop of its own for programs without a window
// toolkit (FMainQueueLoop), or the window toolkit's event loop. Until a
// backend is installed, the first use installs an FMainQueueLoop. Workers
// reach windows only through Post.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class FMainQueue
{
public:
    // Identifies a timer; 0 is never a timer.
    using TimerId = std::uint64_t;

    // What a backend provides. Post is called from any thread; the other
    // operations on the main thread (the backends here accept them from any
    // thread). Calls of posted work and of timers happen on the main thread,
    // outside the backend's locks.
    class Backend
    {
    public:
        virtual ~Backend() = default;
        // Queues `work` to run on the main thread at the next turn of its loop.
        virtual void Post(std::function<void()> work) = 0;
        // Starts a timer that calls `fire` `seconds` from now (negative counts
        // as 0) and, when `repeats`, every `seconds` after that (at least
        // 0.1 ms apart) until cancelled.
        virtual TimerId StartTimer(double seconds, bool repeats, std::function<void()> fire) = 0;
        // Stops a timer; unknown or finished timers are ignored. A timer
        // cancelled from inside its own call is not called again.
        virtual void Cancel(TimerId id) = 0;
        // The backend's clock in seconds (arbitrary origin, never decreasing).
        virtual double Now() const = 0;
        // True on the thread that runs the backend's loop.
        virtual bool IsMainThread() const = 0;
        // Turns the loop on the main thread for up to `seconds` (nested runs
        // are allowed), running the work and timers that become due.
        virtual void RunFor(double seconds) = 0;
    };

    // Hands `work` to the main thread. Thread-safe.
    static void Post(std::function<void()> work);
    // Runs `work` on the main thread and returns when it has run: at once
    // when called on the main thread, else through Post and a wait.
    static void PostAndWait(std::function<void()> work);
    // Starts a timer (see Backend::StartTimer).
    static TimerId StartTimer(double seconds, bool repeats, std::function<void()> fire);
    // Stops a timer (see Backend::Cancel).
    static void Cancel(TimerId id);
    // The clock of the backend, in seconds.
    static double Now();
    static bool IsMainThread();
    // Turns the main loop for up to `seconds` (see Backend::RunFor).
    static void RunFor(double seconds);

    // Installs `backend` for the whole process and returns the one it
    // replaces (null when none was installed). Null installs nothing and
    // leaves the choice to the next use. Timers of the old backend stay with
    // it.
    static std::shared_ptr<Backend> SetBackend(std::shared_ptr<Backend> backend);
    // The backend in use (installing the default loop when none is).
    static std::shared_ptr<Backend> CurrentBackend();
};
