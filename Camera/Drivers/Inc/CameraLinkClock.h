// The camera link's clock: the host's absolute time in seconds and sleeps in
// whole ticks of 1/60 second.
//
// Every time the camera link reads and every wait it makes go through the
// clock installed here, by default the real one (ReadTimeStampInSeconds and a
// thread sleep). Tests install a manual clock whose sleeps advance it at once,
// so that waits of seconds cost nothing and can be counted.
#pragma once

#include "TLTypes.h"

inline constexpr u32 kCameraLinkTicksPerSecond = 60;

class CameraLinkClock {
 public:
  virtual ~CameraLinkClock() = default;
  // Seconds of a clock that never goes back.
  virtual double NowInSeconds() = 0;
  // Sleeps `ticks` 60ths of a second (nothing for 0).
  virtual void SleepTicks(u32 ticks) = 0;
};

// Installs `clock` (null: the real clock) and returns the clock it replaces
// (null for the real one), so that installing the result restores it. The
// installed clock must outlive its use.
CameraLinkClock* SetCameraLinkClock(CameraLinkClock* clock);

// The installed clock's time and sleep.
double CameraLinkTimeInSeconds();
void CameraLinkSleepTicks(u32 ticks);
