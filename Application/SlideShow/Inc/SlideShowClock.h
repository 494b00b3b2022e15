// The slide show's time: the present time in seconds on a steady clock, and
// the sleeps of the slide thread and of the main thread's wait for it. Both
// go through hooks that tests replace (a manual time, sleeps that move it).
// Any thread; a hook is set while no show runs.
#pragma once

#include <functional>

namespace SlideShowClock
{
using NowHook = std::function<double()>;
using SleepHook = std::function<void(double seconds)>;

// Seconds on the steady clock (or the installed hook's time).
double Now();
// Sleeps `seconds` (or calls the installed hook).
void Sleep(double seconds);

// Installs a hook (empty: the steady clock, the real sleep) and returns the
// one it replaces.
NowHook SetNowHook(NowHook hook);
SleepHook SetSleepHook(SleepHook hook);
}
