/*
 * Hands one current-request slot to waiting callers in order of arrival. Take draws a ticket and
 * repeats TryTake until that ticket heads the line and no working request outside the caller's own
 * holds the slot; giving up goes through Leave, so the tickets behind can advance. m_Mutex guards
 * the line and the ticket counter, and FAsyncSignal tells waiting Take calls to look again.
 */
#include "RequestSlot.h"

#include <algorithm>
#include <chrono>

#include "FAsync.h"
#include "FAsyncSignal.h"
#include "FIPManagerRequest.h"

void RequestSlot::Set(FIPManagerRequest* request)
{
    m_Current.store(request);
    FAsyncSignal::Notify();
}

// A stored request stops holding the slot once its state leaves kStateWorking. The state is read
// through the pointer, so a stored request must stay alive.
bool RequestSlot::IsTakenFrom(const FIPManagerRequest* slot, Own own)
{
    return slot != nullptr && std::find(own.begin(), own.end(), slot) == own.end() &&
           slot->m_Async.m_eState.load() == FAsync::kStateWorking;
}

RequestSlot::Ticket RequestSlot::Enter()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const Ticket ticket = m_NextTicket++;
    m_Line.push_back(ticket);
    return ticket;
}

void RequestSlot::Leave(Ticket ticket)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto at = std::find(m_Line.begin(), m_Line.end(), ticket);
        if (at == m_Line.end())
            return;
        m_Line.erase(at);
    }
    // The next in line may be free to go now.
    FAsyncSignal::Notify();
}

bool RequestSlot::TryTake(Ticket ticket, FIPManagerRequest* mine, Own own, const Submit& submit)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Line.empty() || m_Line.front() != ticket || IsTakenFrom(m_Current.load(), own))
            return false;
        m_Current.store(mine);
        // Runs under m_Mutex, so submit must not call back into the line's methods, which would
        // deadlock.
        if (submit)
            submit();
        m_Line.pop_front();
    }
    FAsyncSignal::Notify();
    return true;
}

RequestSlot::Taken RequestSlot::Take(FIPManagerRequest* mine, Own own, const std::function<bool()>& stop,
                                     double timeoutSeconds, const Submit& submit)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Ticket ticket = Enter();
    for (;;)
    {
        // Read before looking, so that a change after the look ends the wait.
        const std::uint64_t seen = FAsyncSignal::Count();
        if (TryTake(ticket, mine, own, submit))
            return Taken::kTaken;
        if (stop && stop())
        {
            Leave(ticket);
            return Taken::kStopped;
        }
        // A negative timeout never ends in kTimedOut; zero allows a single try.
        double wait = -1.0;
        if (timeoutSeconds >= 0.0)
        {
            wait = timeoutSeconds - std::chrono::duration<double>(Clock::now() - start).count();
            if (wait <= 0.0)
            {
                Leave(ticket);
                return Taken::kTimedOut;
            }
        }
        FAsyncSignal::WaitPast(seen, wait);
    }
}

std::size_t RequestSlot::Waiting() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Line.size();
}
