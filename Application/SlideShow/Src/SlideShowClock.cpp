/*
 * Answers with the steady clock's seconds and a real sleep, unless an installed hook takes the
 * call instead. Both hooks sit in function-local statics, made on first use, and one mutex guards
 * them for callers and setters.
 */
#include "SlideShowClock.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace
{
std::mutex& SlideClockMutex()
{
    static std::mutex mutex;
    return mutex;
}
SlideShowClock::NowHook& SlideNowHook()
{
    static SlideShowClock::NowHook hook;
    return hook;
}
SlideShowClock::SleepHook& SlideSleepHook()
{
    static SlideShowClock::SleepHook hook;
    return hook;
}
} // namespace

double SlideShowClock::Now()
{
    // Copied under the lock and called outside it: a hook may then call this clock or a setter
    // itself without locking the same mutex twice.
    NowHook hook;
    {
        std::lock_guard<std::mutex> lock(SlideClockMutex());
        hook = SlideNowHook();
    }
    if (hook)
        return hook();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SlideShowClock::Sleep(double seconds)
{
    SleepHook hook;
    {
        std::lock_guard<std::mutex> lock(SlideClockMutex());
        hook = SlideSleepHook();
    }
    if (hook)
    {
        hook(seconds);
        return;
    }
    if (seconds > 0.0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

SlideShowClock::NowHook SlideShowClock::SetNowHook(NowHook hook)
{
    std::lock_guard<std::mutex> lock(SlideClockMutex());
    std::swap(SlideNowHook(), hook);
    return hook;
}

SlideShowClock::SleepHook SlideShowClock::SetSleepHook(SleepHook hook)
{
    std::lock_guard<std::mutex> lock(SlideClockMutex());
    std::swap(SlideSleepHook(), hook);
    return hook;
}
