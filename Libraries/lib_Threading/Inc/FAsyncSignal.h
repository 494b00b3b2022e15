// FAsyncSignal: the process-wide signal of the requests' status blocks. Every
// change of an FAsync state, and of anything a caller waits on together with
// requests (the windows' shared request slot, a window that closes), bumps
// one counter and wakes every thread waiting on it, so that a waiter ends
// when what it waits for happens instead of looking again after a pause.
//
// A waiter reads Count() first, then looks at what it waits for, then calls
// WaitPast with the count it read: a change between the look and the wait
// makes WaitPast return at once, so no wake-up is lost.
//
// Threads: every member may be called from any thread. The listener runs on
// the thread that notified, outside the signal's lock.
#pragma once

#include <cstdint>
#include <functional>

class FAsyncSignal
{
public:
    // Bumps the counter and wakes every waiter, then calls the listener.
    static void Notify();
    // The number of notifications so far.
    static std::uint64_t Count();
    // Waits until the counter differs from `seen` or `seconds` have passed
    // (negative: no limit). True when the counter has moved.
    static bool WaitPast(std::uint64_t seen, double seconds);

    // Called after each notification (the windows post a note to the main
    // thread from it); empty for none. Returns the listener it replaces.
    using Listener = std::function<void()>;
    static Listener SetListener(Listener listener);
};
