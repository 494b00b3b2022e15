/*
 * Runs posted work and timers on the thread that calls Run or RunFor, timed by the steady clock.
 * Turn is the loop behind both: it takes posted work first, then the earliest due timer, and
 * otherwise sleeps until the deadline, the next timer or a notification. One mutex guards the
 * queue, the timers, the stop flag and the main thread's id; it is released around each callback,
 * so callbacks may post, start, cancel or stop.
 */
#include "FMainQueueLoop.h"

#include <cmath>

namespace
{
// Seconds as a clock duration; negative and NaN count as 0, anything beyond
// about a century as a century (the sum with a time point must not overflow).
std::chrono::steady_clock::duration ToDuration(double seconds)
{
    // Negated because NaN fails every comparison and so lands here too.
    if (!(seconds > 0.0))
        return std::chrono::steady_clock::duration::zero();
    if (seconds > 3.0e9)
        seconds = 3.0e9;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}
} // namespace

FMainQueueLoop::FMainQueueLoop() : m_origin(Clock::now()), m_mainThread(std::this_thread::get_id()) {}

void FMainQueueLoop::Post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back(std::move(work));
    }
    m_wake.notify_all();
}

FMainQueue::TimerId FMainQueueLoop::StartTimer(double seconds, bool repeats, std::function<void()> fire)
{
    Clock::duration interval = ToDuration(seconds);
    // A repeat of 0 seconds would be due again at once, and Turn would never reach its deadline
    // check or sleep.
    if (repeats && interval < std::chrono::microseconds(100))
        interval = std::chrono::microseconds(100);
    FMainQueue::TimerId id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = m_nextId++;
        m_timers.emplace(id, Timer{Clock::now() + interval, interval, repeats, m_nextOrder++,
                                   std::make_shared<std::function<void()>>(std::move(fire))});
    }
    // The new timer may be due before the one the loop is sleeping for.
    m_wake.notify_all();
    return id;
}

void FMainQueueLoop::Cancel(FMainQueue::TimerId id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An unknown id does nothing. A callback already taken by Turn still runs to its end.
    m_timers.erase(id);
}

double FMainQueueLoop::Now() const
{
    return std::chrono::duration<double>(Clock::now() - m_origin).count();
}

bool FMainQueueLoop::IsMainThread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::this_thread::get_id() == m_mainThread;
}

void FMainQueueLoop::Run()
{
    Turn(std::nullopt);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared after the turn, so a Stop made before Run ends that Run at once. RunFor leaves the
    // flag set, so a Stop inside a nested RunFor also ends the outer Run.
    m_stop = false;
}

void FMainQueueLoop::RunFor(double seconds)
{
    Turn(Clock::now() + ToDuration(seconds));
}

void FMainQueueLoop::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

void FMainQueueLoop::Turn(std::optional<Clock::time_point> deadline)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_mainThread = std::this_thread::get_id();
    while (!m_stop)
    {
        if (!m_posted.empty())
        {
            std::function<void()> work = std::move(m_posted.front());
            m_posted.pop_front();
            lock.unlock();
            work();
            lock.lock();
            continue;
        }
        const Clock::time_point now = Clock::now();
        auto next = m_timers.end();
        // Of timers due at the same time, the one started first goes first.
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (next == m_timers.end() || it->second.due < next->second.due ||
                (it->second.due == next->second.due && it->second.order < next->second.order))
                next = it;
        if (next != m_timers.end() && next->second.due <= now)
        {
            // This share keeps the callback alive if it cancels its own timer.
            std::shared_ptr<std::function<void()>> fire = next->second.fire;
            if (next->second.repeats)
            {
                // The next time follows the schedule, not the late firing, but
                // a loop that fell far behind does not fire a burst.
                next->second.due += next->second.interval;
                // With a 1 s interval due at 10.0, a firing at 10.2 sets 11.0; one at 12.5 finds
                // 11.0 already past and sets 13.5.
                if (next->second.due < now)
                    next->second.due = now + next->second.interval;
            }
            else
                m_timers.erase(next);
            lock.unlock();
            (*fire)();
            lock.lock();
            continue;
        }
        // Checked only once nothing is ready, so RunFor(0) still runs the posted work and due
        // timers.
        if (deadline && now >= *deadline)
            return;
        std::optional<Clock::time_point> wake = deadline;
        if (next != m_timers.end() && (!wake || next->second.due < *wake))
            wake = next->second.due;
        if (wake)
            m_wake.wait_until(lock, *wake);
        else
            m_wake.wait(lock);
    }
}
