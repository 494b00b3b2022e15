// The main queue on a clock that moves only when told to: tests install it
// with FMainQueue::SetBackend and advance time by hand, so that timers fire
// at exact virtual times without waiting.
//
// Time is kept in whole nanoseconds, so that a 0.02 s timer fires exactly 50
// times in one second. The main thread is the thread that last advanced the
// clock (or made it).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "FMainQueue.h"

class FMainQueueManualClock : public FMainQueue::Backend
{
public:
    FMainQueueManualClock();

    void Post(std::function<void()> work) override;
    FMainQueue::TimerId StartTimer(double seconds, bool repeats, std::function<void()> fire) override;
    void Cancel(FMainQueue::TimerId id) override;
    double Now() const override;
    bool IsMainThread() const override;
    // Advances the clock by `seconds`.
    void RunFor(double seconds) override;

    // Moves the clock forward by `seconds` (negative counts as 0): runs the
    // posted work, then fires the timers that fall due up to the new time in
    // the order of their due times (ties in the order the timers were
    // started), each at its own due time, running posted work after each.
    void Advance(double seconds);
    // Runs the posted work (and what it posts) without moving the clock.
    void RunPending();
    // The timers that have not ended.
    std::size_t TimerCount() const;
    // Posted work not yet run.
    std::size_t PendingCount() const;

private:
    struct Timer
    {
        std::int64_t due;
        std::int64_t interval;
        bool repeats;
        std::uint64_t order;
        std::shared_ptr<std::function<void()>> fire;
    };
    void RunPosted();

    mutable std::mutex m_mutex;
    std::int64_t m_now = 0;
    FMainQueue::TimerId m_nextId = 1;
    std::uint64_t m_nextOrder = 0;
    std::map<FMainQueue::TimerId, Timer> m_timers;
    std::deque<std::function<void()>> m_posted;
    std::thread::id m_mainThread;
};
