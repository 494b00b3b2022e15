// Counts the calls into an object that began while another call into it was
// still running in another thread: a test manager holds one, and each of its
// Request and Idle calls holds a Scope for its whole length.
#pragma once

#include <atomic>

class CallOverlaps
{
public:
    class Scope
    {
    public:
        explicit Scope(CallOverlaps& counter) : m_Counter(counter)
        {
            if (m_Counter.m_iInCall.fetch_add(1) != 0)
                m_Counter.m_iOverlaps.fetch_add(1);
        }
        ~Scope() { m_Counter.m_iInCall.fetch_sub(1); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CallOverlaps& m_Counter;
    };

    int Count() const { return m_iOverlaps.load(); }

private:
    std::atomic<int> m_iInCall{0};
    std::atomic<int> m_iOverlaps{0};
};
