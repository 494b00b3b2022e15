// The state behind an FSyncObject: a flag, the mutex that guards it and a
// condition variable on the monotonic clock, so that a change of the wall
// clock cannot stretch or cut a timed wait.
#pragma once

#include <pthread.h>

#include <atomic>
#include <ctime>

class FSyncObjectImplementation
{
public:
    explicit FSyncObjectImplementation(bool initiallySignalled);
    ~FSyncObjectImplementation();

    // Waits for the flag as FSyncObject::Wait describes. With `consume`, a
    // flag found true (without the wait reporting the time-out) is reset and
    // the result is true; a wait that runs out returns false and leaves the
    // flag as it is. Without `consume` the result is the flag.
    bool WaitForFlag(int timeoutMs, bool consume);

    // Sets the flag and wakes one waiter.
    void Signal();
    // Resets the flag.
    void Reset();
    // `now` plus a time-out in milliseconds, with the nanoseconds carried
    // into the seconds; negative time-outs give `now`.
    static timespec AddTimeout(const timespec& now, int timeoutMs);

    // Reads the flag without taking the mutex.
    bool Peek() const { return m_bSignalled.load(std::memory_order_acquire); }

    FSyncObjectImplementation(const FSyncObjectImplementation&) = delete;
    FSyncObjectImplementation& operator=(const FSyncObjectImplementation&) = delete;

private:
    pthread_cond_t m_cond;
    pthread_mutex_t m_mutex;
    // Changed only under m_mutex; atomic so that Peek may read it outside.
    std::atomic<bool> m_bSignalled;
};
