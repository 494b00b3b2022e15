/*
 * Implements a waitable flag with a POSIX mutex and condition variable. Signal and Reset change
 * the flag under the mutex, and WaitForFlag tests it under the same mutex, so no signal slips in
 * between a test and the sleep that follows. A consuming wait clears the flag before unlocking, so
 * one signal satisfies one such waiter.
 */
#include "FSyncObjectImplementation.h"

#include <cerrno>
#include <ctime>

namespace
{
constexpr long kNanosPerSecond = 1000000000L;
}  // namespace

timespec FSyncObjectImplementation::AddTimeout(const timespec& now, int timeoutMs)
{
    timespec deadline = now;
    if (timeoutMs > 0)
    {
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        // Brings the nanoseconds back below one second, as pthread_cond_timedwait requires. From
        // 10 s 900000000 ns, 1200 ms give 11 s 1100000000 ns, carried to 12 s 100000000 ns.
        if (deadline.tv_nsec >= kNanosPerSecond)
        {
            deadline.tv_sec += deadline.tv_nsec / kNanosPerSecond;
            deadline.tv_nsec %= kNanosPerSecond;
        }
    }
    return deadline;
}

FSyncObjectImplementation::FSyncObjectImplementation(bool initiallySignalled) : m_bSignalled(initiallySignalled)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Must be the clock that WaitForFlag reads for its deadline; otherwise the two times could not
    // be compared.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&m_cond, &attr);
    pthread_condattr_destroy(&attr);
    pthread_mutex_init(&m_mutex, nullptr);
}

FSyncObjectImplementation::~FSyncObjectImplementation()
{
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
}

bool FSyncObjectImplementation::WaitForFlag(int timeoutMs, bool consume)
{
    pthread_mutex_lock(&m_mutex);
    bool timedOut = false;
    if (timeoutMs == -1)
    {
        while (!m_bSignalled.load(std::memory_order_relaxed))
            pthread_cond_wait(&m_cond, &m_mutex);
    }
    else if (!m_bSignalled.load(std::memory_order_relaxed))
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const timespec deadline = AddTimeout(now, timeoutMs);
        int rc = 0;
        // The deadline is absolute, so a spurious wake-up waits again without lengthening the
        // total. A time-out of 0 gives a deadline of now, and an unset flag then ends the wait at
        // once.
        while (!m_bSignalled.load(std::memory_order_relaxed) && rc == 0)
            rc = pthread_cond_timedwait(&m_cond, &m_mutex, &deadline);
        timedOut = (rc == ETIMEDOUT);
    }

    bool result = m_bSignalled.load(std::memory_order_relaxed);
    if (consume)
    {
        // A signal that arrives just as the wait runs out stays for the next
        // waiter.
        result = result && !timedOut;
        if (result)
            m_bSignalled.store(false, std::memory_order_release);
    }
    pthread_mutex_unlock(&m_mutex);
    return result;
}

void FSyncObjectImplementation::Signal()
{
    pthread_mutex_lock(&m_mutex);
    m_bSignalled.store(true, std::memory_order_release);
    pthread_cond_signal(&m_cond);
    pthread_mutex_unlock(&m_mutex);
}

void FSyncObjectImplementation::Reset()
{
    pthread_mutex_lock(&m_mutex);
    m_bSignalled.store(false, std::memory_order_release);
    pthread_mutex_unlock(&m_mutex);
}
