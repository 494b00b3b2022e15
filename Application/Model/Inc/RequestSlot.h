// RequestSlot: the main window's shared request slot. Developing and saving
// requests of the windows take turns through it: a caller that finds
// another caller's working request in the slot waits, else puts its own
// request there and submits it.
//
// Callers that wait join a line and take the slot in the order they came,
// each as soon as the request before it stops working (or the slot is
// cleared): a change of a request's state and every change of the slot
// wake the waiters (FAsyncSignal), so no one looks again after a pause.
// Worker threads wait with Take; the main thread, which must not block,
// holds a ticket and tries with TryTake when it is woken.
//
// Threads: every member may be called from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>

class FIPManagerRequest;

class RequestSlot
{
public:
    using Own = std::initializer_list<const FIPManagerRequest*>;
    using Ticket = std::uint64_t;

    RequestSlot() = default;
    RequestSlot(const RequestSlot&) = delete;
    RequestSlot& operator=(const RequestSlot&) = delete;

    // The record whose development was last submitted, or null.
    FIPManagerRequest* Current() const { return m_Current.load(); }
    // Puts a record into the slot (null clears it) and wakes the waiters.
    void Set(FIPManagerRequest* request);

    // True when `slot` holds a working request that is none of `own`: a
    // caller owning `own` must not submit a development then.
    static bool IsTakenFrom(const FIPManagerRequest* slot, Own own);

    // Joins the line of waiters; the ticket is the place in it.
    Ticket Enter();
    // Leaves the line without taking the slot (the caller gave up).
    void Leave(Ticket ticket);
    // When `ticket` is first in line and the slot is not taken from `own`,
    // puts `mine` into the slot, calls `submit` (which hands `mine` to its
    // manager), leaves the line and returns true. `submit` runs under the
    // slot's lock, so that the next in line finds `mine` working, not a
    // record that is in the slot but not yet submitted.
    using Submit = std::function<void()>;
    bool TryTake(Ticket ticket, FIPManagerRequest* mine, Own own, const Submit& submit = {});

    enum class Taken
    {
        kTaken,
        kStopped,    // `stop` answered true first
        kTimedOut,   // `timeoutSeconds` passed first
    };
    // Joins the line and blocks until `mine` is in the slot, `stop` answers
    // true (asked at every wake-up: whoever makes it true calls
    // FAsyncSignal::Notify) or the time-out passes (negative: none). Not on
    // the main thread.
    Taken Take(FIPManagerRequest* mine, Own own, const std::function<bool()>& stop = {},
               double timeoutSeconds = -1.0, const Submit& submit = {});

    // The number of callers in line.
    std::size_t Waiting() const;

private:
    mutable std::mutex m_Mutex;
    std::atomic<FIPManagerRequest*> m_Current{nullptr};
    std::deque<Ticket> m_Line;   // oldest first
    Ticket m_NextTicket = 1;
};
