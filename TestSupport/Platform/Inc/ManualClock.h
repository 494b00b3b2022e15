// Test helper: the main queue on a manual clock while the object lives.
// Timers fire only when the test advances the clock, at exact virtual times.
// Header-only so that the tests of the libraries above the platform layer
// can use it.
#pragma once

#include <memory>

#include "FMainQueue.h"
#include "FMainQueueManualClock.h"

namespace lvtest
{
class ManualClock
{
public:
    ManualClock() : m_clock(std::make_shared<FMainQueueManualClock>())
    {
        m_previous = FMainQueue::SetBackend(m_clock);
    }
    ~ManualClock() { FMainQueue::SetBackend(m_previous); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    // Moves the clock forward, firing the timers that fall due.
    void Advance(double seconds) { m_clock->Advance(seconds); }
    // Runs the work posted to the main queue.
    void RunPending() { m_clock->RunPending(); }
    double Now() const { return m_clock->Now(); }
    FMainQueueManualClock& Clock() { return *m_clock; }

private:
    std::shared_ptr<FMainQueueManualClock> m_clock;
    std::shared_ptr<FMainQueue::Backend> m_previous;
};
} // namespace lvtest
