// The main queue as a loop of its own, for programs without a window toolkit
// (the helper program): Run turns the loop on the calling thread, which
// becomes the main thread, until Stop. Timers use the monotonic clock; a
// timer never fires before its time (it may fire later when the loop is busy).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "FMainQueue.h"

class FMainQueueLoop : public FMainQueue::Backend
{
public:
    FMainQueueLoop();

    void Post(std::function<void()> work) override;
    FMainQueue::TimerId StartTimer(double seconds, bool repeats, std::function<void()> fire) override;
    void Cancel(FMainQueue::TimerId id) override;
    double Now() const override;
    bool IsMainThread() const override;
    // Turns the loop for `seconds`, or until Stop.
    void RunFor(double seconds) override;

    // Turns the loop on this thread until Stop is called (from any thread or
    // from inside a call). A Stop that came before Run makes Run return at
    // once; the request is used up when Run returns.
    void Run();
    // Ends Run (and any RunFor inside it). Thread-safe.
    void Stop();

private:
    using Clock = std::chrono::steady_clock;
    struct Timer
    {
        Clock::time_point due;
        Clock::duration interval;
        bool repeats;
        std::uint64_t order;
        std::shared_ptr<std::function<void()>> fire;
    };
    void Turn(std::optional<Clock::time_point> deadline);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    Clock::time_point m_origin;
    FMainQueue::TimerId m_nextId = 1;
    std::uint64_t m_nextOrder = 0;
    std::map<FMainQueue::TimerId, Timer> m_timers;
    std::deque<std::function<void()>> m_posted;
    bool m_stop = false;
    std::thread::id m_mainThread;
};
