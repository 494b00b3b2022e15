/*
 * Tests timers that belong to a mode, together with the mouse state that decides the mode.
 * Pressing the left button switches to tracking and releasing it switches back; a default-mode
 * tick that falls due in between is held until the release. The tests move a manual clock and feed
 * button events by hand in a fixed order, then compare the recorded calls. The event state is
 * static, so each test resets it on entry and on exit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FEventState.h"
#include "FModeTimer.h"
#include "ManualClock.h"

namespace
{
struct EventStateReset
{
    EventStateReset() { FEventState::Reset(); }
    ~EventStateReset() { FEventState::Reset(); }
};

TEST(FEventState, KindIsThePressOrDragOnlyWhileTheLeftButtonIsHeld)
{
    lvtest::ManualClock clock;
    // Declared after the clock, so its destructor resets the event state while the clock still
    // exists.
    EventStateReset reset;
    EXPECT_EQ(FEventState::CurrentEventKind(), FEventState::Kind::Other);
    FEventState::MouseMoved();
    EXPECT_EQ(FEventState::CurrentEventKind(), FEventState::Kind::Other);
    FEventState::LeftButtonPressed();
    EXPECT_EQ(FEventState::CurrentEventKind(), FEventState::Kind::LeftMouseDown);
    EXPECT_EQ(FEventState::CurrentMode(), FEventState::Mode::Tracking);
    FEventState::MouseMoved();
    EXPECT_EQ(FEventState::CurrentEventKind(), FEventState::Kind::LeftMouseDragged);
    FEventState::LeftButtonReleased();
    EXPECT_EQ(FEventState::CurrentEventKind(), FEventState::Kind::Other);
    EXPECT_EQ(FEventState::CurrentMode(), FEventState::Mode::Default);
    EXPECT_FALSE(FEventState::IsLeftButtonHeld());
}

// Ticks of a 0.05 s timer of each mode while the button is held from 0.12 s
// to 0.31 s.
TEST(FModeTimer, DefaultModeTicksWaitForTheReleaseAndFireOnceTrackingTicksGoOn)
{
    struct Case
    {
        FModeTimer::Mode mode;
        bool repeats;
        std::vector<int> firedAtHundredths;
    };
    const Case cases[] = {
        // 0.05 and 0.10 fire; 0.15 to 0.30 wait and fire once on the release
        // at 0.31; then 0.35, 0.40.
        {FModeTimer::Mode::Default, true, {5, 10, 31, 35, 40}},
        {FModeTimer::Mode::Tracking, true, {5, 10, 15, 20, 25, 30, 35, 40}},
    };
    for (const Case& c : cases)
    {
        lvtest::ManualClock clock;
        EventStateReset reset;
        std::vector<int> fired;
        auto timer = FModeTimer::Scheduled(0.05, c.repeats, c.mode, std::string("info"), [&](FModeTimer& t) {
            EXPECT_EQ(std::any_cast<std::string>(t.UserInfo()), "info");
            // Adding 0.5 rounds to the nearest hundredth: a time of 0.3099999 s gives 31, where
            // plain truncation would give 30.
            fired.push_back(static_cast<int>(FMainQueue::Now() * 100 + 0.5));
        });
        clock.Advance(0.12);
        FEventState::LeftButtonPressed();
        clock.Advance(0.10);
        // The clock stands at 0.22 s. A move with the button held turns the press into a drag, and
        // default-mode ticks must go on waiting.
        FEventState::MouseMoved();
        clock.Advance(0.09);
        FEventState::LeftButtonReleased();
        // Runs queued work while the clock still stands at 0.31 s, so that the held tick is
        // recorded as 31.
        clock.RunPending();
        // Ends at 0.4051 s: past the tick at 0.40 with a margin for rounding in the summed
        // advances, and short of the one at 0.45.
        clock.Advance(0.0951);
        EXPECT_EQ(fired, c.firedAtHundredths) << (c.mode == FModeTimer::Mode::Default ? "default" : "tracking");
        timer->Invalidate();
    }
}

TEST(FModeTimer, OneShotFiresOnceAndInvalidatedTimersNeverFire)
{
    lvtest::ManualClock clock;
    EventStateReset reset;
    int once = 0, stopped = 0, waitingStopped = 0;
    std::weak_ptr<FModeTimer> weakOnce;
    {
        auto timer = FModeTimer::Scheduled(0.1, false, FModeTimer::Mode::Default, {}, [&](FModeTimer& t) {
            ++once;
            // A one-shot is already invalid while its action runs.
            EXPECT_FALSE(t.IsValid());
        });
        weakOnce = timer;
    }
    // The queue keeps a scheduled timer without an outside reference.
    EXPECT_FALSE(weakOnce.expired());
    auto stoppedTimer = FModeTimer::Scheduled(0.1, true, FModeTimer::Mode::Tracking, {}, [&](FModeTimer&) { ++stopped; });
    stoppedTimer->Invalidate();
    // A tick that waits for the release and is invalidated meanwhile.
    auto waiting = FModeTimer::Scheduled(0.2, false, FModeTimer::Mode::Default, {}, [&](FModeTimer&) { ++waitingStopped; });
    // Fires the one-shot at 0.1 s, before the press. The waiting timer falls due at 0.2 s, with
    // the button held.
    clock.Advance(0.15);
    FEventState::LeftButtonPressed();
    clock.Advance(0.1);
    waiting->Invalidate();
    FEventState::LeftButtonReleased();
    clock.RunPending();
    clock.Advance(1.0);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(waitingStopped, 0);
    EXPECT_TRUE(weakOnce.expired());
}

TEST(FModeTimer, ARepeatingTimerCanInvalidateItselfFromItsAction)
{
    lvtest::ManualClock clock;
    EventStateReset reset;
    int calls = 0;
    // Only a weak reference is kept, so the timer lives on through the queue alone and must be
    // gone once it has invalidated itself.
    std::weak_ptr<FModeTimer> weak = FModeTimer::Scheduled(0.01, true, FModeTimer::Mode::Default, {}, [&](FModeTimer& t) {
        if (++calls == 3)
            t.Invalidate();
    });
    // Time enough for ten ticks, of which the third is the last.
    clock.Advance(0.1);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(weak.expired());
}
} // namespace
