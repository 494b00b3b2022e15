/*
 * Runs the main queue on a clock that moves only through Advance, so timers fire in a repeatable
 * order without real waiting. Advance steps the clock from one due time to the next and empties
 * the posted queue before each timer; RunPending empties that queue and leaves the clock alone.
 * One mutex guards the state and is released during callbacks, which may post, start or cancel
 * timers, or advance again.
 */
#include "FMainQueueManualClock.h"

#include <cmath>
#include <limits>

namespace
{
constexpr std::int64_t kMinimumRepeatNs = 100000; // 0.1 ms

// Seconds to whole nanoseconds; negative and NaN count as 0, huge values
// as "never" within any test.
std::int64_t ToNanoseconds(double seconds)
{
    if (!(seconds > 0.0))
        return 0;
    // A quarter of the 64-bit range can be added to a clock reading of ordinary size without
    // overflow.
    if (seconds >= 9.0e9)
        return std::numeric_limits<std::int64_t>::max() / 4;
    // Whole nanoseconds add up exactly: ten steps of 0.1 s are ten times 100000000 and land on 1
    // s.
    return static_cast<std::int64_t>(std::llround(seconds * 1e9));
}
} // namespace

FMainQueueManualClock::FMainQueueManualClock() : m_mainThread(std::this_thread::get_id()) {}

void FMainQueueManualClock::Post(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_posted.push_back(std::move(work));
}

FMainQueue::TimerId FMainQueueManualClock::StartTimer(double seconds, bool repeats, std::function<void()> fire)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::int64_t interval = ToNanoseconds(seconds);
    // A repeat of 0 would stay due at the same instant and keep Advance from ending.
    if (repeats && interval < kMinimumRepeatNs)
        interval = kMinimumRepeatNs;
    const FMainQueue::TimerId id = m_nextId++;
    // Inside a timer callback m_now is normally that timer's due time. A 0.2 s timer started by
    // one firing at 0.3 is due at 0.5, and still fires within an Advance that reaches 0.5.
    m_timers.emplace(id, Timer{m_now + interval, interval, repeats, m_nextOrder++,
                               std::make_shared<std::function<void()>>(std::move(fire))});
    return id;
}

void FMainQueueManualClock::Cancel(FMainQueue::TimerId id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timers.erase(id);
}

double FMainQueueManualClock::Now() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<double>(m_now) / 1e9;
}

bool FMainQueueManualClock::IsMainThread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::this_thread::get_id() == m_mainThread;
}

void FMainQueueManualClock::RunFor(double seconds)
{
    Advance(seconds);
}

void FMainQueueManualClock::RunPosted()
{
    for (;;)
    {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_posted.empty())
                return;
            // Taken out under the lock but run without it; work it posts joins the end of the
            // queue and runs in this same call.
            work = std::move(m_posted.front());
            m_posted.pop_front();
        }
        work();
    }
}

void FMainQueueManualClock::RunPending()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The calling thread becomes the main thread that IsMainThread compares with.
        m_mainThread = std::this_thread::get_id();
    }
    RunPosted();
}

// From 0, Advance(3.5) fires a 1 s repeat at 1, 2 and 3, leaves the clock at 3.5 and the next
// firing due at 4. No firing is skipped, unlike in FMainQueueLoop.
void FMainQueueManualClock::Advance(double seconds)
{
    std::int64_t target;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mainThread = std::this_thread::get_id();
        target = m_now + ToNanoseconds(seconds);
    }
    for (;;)
    {
        RunPosted();
        std::shared_ptr<std::function<void()>> fire;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                if (it->second.due <= target &&
                    (next == m_timers.end() || it->second.due < next->second.due ||
                     (it->second.due == next->second.due && it->second.order < next->second.order)))
                    next = it;
            if (next == m_timers.end())
            {
                // A nested advance may have gone further already.
                if (m_now < target)
                    m_now = target;
                break;
            }
            // The callback reads its own due time from Now, unless a nested advance has already
            // moved the clock further; it is not turned back.
            if (m_now < next->second.due)
                m_now = next->second.due;
            fire = next->second.fire;
            // Rescheduled before the call, so that a cancel inside it ends it.
            if (next->second.repeats)
                next->second.due += next->second.interval;
            else
                m_timers.erase(next);
        }
        (*fire)();
    }
    RunPosted();
}

std::size_t FMainQueueManualClock::TimerCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A repeating timer counts until it is cancelled, a one-shot until it is taken for firing.
    return m_timers.size();
}

std::size_t FMainQueueManualClock::PendingCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posted.size();
}
