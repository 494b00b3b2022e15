/*
 * Keeps one counter, condition variable and listener for the whole process. Notify advances the
 * counter under the mutex and wakes the waiters after releasing it. WaitPast compares the counter
 * with the number its caller got from Count, so a change between those two calls ends the wait at
 * once.
 */
#include "FAsyncSignal.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace
{
struct Signal
{
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t count = 0;
    // Copied under the lock and called outside it, so that a listener may
    // notify again or be replaced while it runs.
    std::shared_ptr<const FAsyncSignal::Listener> listener;
};

Signal& TheSignal()
{
    // Never destroyed: workers may notify while the process ends.
    static Signal* signal = new Signal();
    return *signal;
}
} // namespace

void FAsyncSignal::Notify()
{
    Signal& signal = TheSignal();
    std::shared_ptr<const Listener> listener;
    {
        std::lock_guard<std::mutex> lock(signal.mutex);
        ++signal.count;
        listener = signal.listener;
    }
    signal.changed.notify_all();
    // A listener copied just before SetListener replaced it can still run after SetListener has
    // returned, so what it uses must live longer than that.
    if (listener && *listener)
        (*listener)();
}

std::uint64_t FAsyncSignal::Count()
{
    Signal& signal = TheSignal();
    std::lock_guard<std::mutex> lock(signal.mutex);
    return signal.count;
}

bool FAsyncSignal::WaitPast(std::uint64_t seen, double seconds)
{
    Signal& signal = TheSignal();
    std::unique_lock<std::mutex> lock(signal.mutex);
    // Tested again after each wake-up, so a spurious one does not end the wait.
    const auto moved = [&signal, seen] { return signal.count != seen; };
    if (seconds < 0.0)
    {
        signal.changed.wait(lock, moved);
        return true;
    }
    // Returns the predicate's final value: a change that arrives right at the time-out still gives
    // true.
    return signal.changed.wait_for(lock, std::chrono::duration<double>(seconds), moved);
}

FAsyncSignal::Listener FAsyncSignal::SetListener(Listener listener)
{
    Signal& signal = TheSignal();
    std::shared_ptr<const Listener> replaced;
    {
        std::lock_guard<std::mutex> lock(signal.mutex);
        replaced = std::exchange(signal.listener, listener ? std::make_shared<const Listener>(std::move(listener))
                                                           : nullptr);
    }
    return replaced ? *replaced : Listener();
}
