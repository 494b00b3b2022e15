// A timer of the main queue that carries user information and runs in a
// mode of the main loop, as window code expects of its timers:
// - Default: fires only while no left button is held. A tick that falls due
//   while the button is held waits, and fires once when it is released
//   (several waiting ticks of a repeating timer fire once).
// - Tracking: fires also while the button is held (a drag, a press on a
//   control that repeats).
//
// The main queue holds a scheduled timer until it is invalidated or, when it
// does not repeat, until it has fired: the owner may keep a plain reference
// and forget it after Invalidate. Main thread only.
#pragma once

#include <any>
#include <functional>
#include <memory>

#include "FEventState.h"
#include "FMainQueue.h"

class FModeTimer : public std::enable_shared_from_this<FModeTimer>
{
public:
    enum class Mode
    {
        Default,
        Tracking,
    };

    using Action = std::function<void(FModeTimer& timer)>;

    // Starts a timer that calls `action` `seconds` from now and, when
    // `repeats`, every `seconds` after that.
    static std::shared_ptr<FModeTimer> Scheduled(double seconds, bool repeats, Mode mode, std::any userInfo,
                                                 Action action);

    ~FModeTimer();
    FModeTimer(const FModeTimer&) = delete;
    FModeTimer& operator=(const FModeTimer&) = delete;

    // Stops the timer; it is never called again (also from inside its own
    // call).
    void Invalidate();
    bool IsValid() const { return m_bValid; }

    const std::any& UserInfo() const { return m_UserInfo; }
    double TimeInterval() const { return m_dSeconds; }
    bool Repeats() const { return m_bRepeats; }
    Mode RunMode() const { return m_eMode; }
    // Calls the action now, as a tick would (a timer that does not repeat is
    // then invalidated).
    void Fire();
    // A tick now, as the clock gives one: a Default timer whose tick falls
    // while the left button is held fires once it is released. For a wait
    // whose end is signalled before the timer's next tick.
    void TickNow() { priTick(); }

private:
    FModeTimer(double seconds, bool repeats, Mode mode, std::any userInfo, Action action);
    void priTick();
    void priReleased();

    double m_dSeconds;
    bool m_bRepeats;
    Mode m_eMode;
    std::any m_UserInfo;
    Action m_Action;
    bool m_bValid = true;
    bool m_bWaiting = false;
    FMainQueue::TimerId m_TimerId = 0;
    FEventState::ObserverId m_ReleaseObserver = 0;
    // Keeps a scheduled timer alive while the queue may call it.
    std::shared_ptr<FModeTimer> m_pSelf;
};
