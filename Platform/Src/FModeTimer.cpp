/*
 * Runs an action after a delay, once or repeatedly, and holds a Default-mode timer back while the
 * left button is down. The queue's timer calls priTick, which fires or, during a hold, only marks
 * the timer as waiting; priReleased then fires it after the release. The object owns itself
 * through m_pSelf until Invalidate, so it lives on without an outside reference.
 */
#include "FModeTimer.h"

#include <utility>

FModeTimer::FModeTimer(double seconds, bool repeats, Mode mode, std::any userInfo, Action action)
    : m_dSeconds(seconds), m_bRepeats(repeats), m_eMode(mode), m_UserInfo(std::move(userInfo)),
      m_Action(std::move(action))
{
}

std::shared_ptr<FModeTimer> FModeTimer::Scheduled(double seconds, bool repeats, Mode mode, std::any userInfo,
                                                  Action action)
{
    std::shared_ptr<FModeTimer> timer(new FModeTimer(seconds, repeats, mode, std::move(userInfo), std::move(action)));
    timer->m_pSelf = timer;
    // The callbacks hold weak references, so m_pSelf is the only ownership that Invalidate has to
    // end.
    std::weak_ptr<FModeTimer> weak = timer;
    timer->m_TimerId = FMainQueue::StartTimer(seconds, repeats, [weak] {
        if (auto self = weak.lock())
            self->priTick();
    });
    if (mode == Mode::Default)
    {
        timer->m_ReleaseObserver = FEventState::AddReleaseObserver([weak] {
            if (auto self = weak.lock())
                self->priReleased();
        });
    }
    return timer;
}

FModeTimer::~FModeTimer()
{
    if (m_TimerId != 0)
        FMainQueue::Cancel(m_TimerId);
    if (m_ReleaseObserver != 0)
        FEventState::RemoveReleaseObserver(m_ReleaseObserver);
}

void FModeTimer::Invalidate()
{
    if (!m_bValid)
        return;
    m_bValid = false;
    m_bWaiting = false;
    if (m_TimerId != 0)
        FMainQueue::Cancel(m_TimerId);
    // Zero tells the destructor that there is nothing left to cancel.
    m_TimerId = 0;
    if (m_ReleaseObserver != 0)
        FEventState::RemoveReleaseObserver(m_ReleaseObserver);
    m_ReleaseObserver = 0;
    // The queue lets go of the timer; the caller's own reference may keep it.
    std::shared_ptr<FModeTimer> self = std::move(m_pSelf);
}

void FModeTimer::Fire()
{
    if (!m_bValid)
        return;
    // The action may drop the last outside reference.
    std::shared_ptr<FModeTimer> keep = shared_from_this();
    m_bWaiting = false;
    if (!m_bRepeats)
    {
        // A one-shot timer is done once it fires.
        Action action = m_Action;
        // Invalidated before the action, so that a Fire from inside it returns at once.
        Invalidate();
        action(*this);
        return;
    }
    m_Action(*this);
}

void FModeTimer::priTick()
{
    if (!m_bValid)
        return;
    if (m_eMode == Mode::Default && FEventState::IsLeftButtonHeld())
    {
        // Waits for the release.
        m_bWaiting = true;
        return;
    }
    Fire();
}

void FModeTimer::priReleased()
{
    // Three repeats that came due during one hold give a single firing, as they share one flag.
    if (m_bValid && m_bWaiting)
        Fire();
}
