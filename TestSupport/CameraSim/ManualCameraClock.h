// A camera-link clock for tests: time stands still until a sleep or Advance
// moves it, and every sleep is recorded in ticks of 1/60 second.
#pragma once

#include <mutex>
#include <vector>

#include "CameraLinkClock.h"

namespace lvtest {

class ManualCameraClock final : public CameraLinkClock {
 public:
  explicit ManualCameraClock(double startSeconds = 1000.0);

  double NowInSeconds() override;
  void SleepTicks(u32 ticks) override;  // advances the clock at once

  void Advance(double seconds);
  std::vector<u32> Sleeps() const;  // the ticks of each sleep, in order
  u64 TotalTicks() const;
  void ClearSleeps();

 private:
  mutable std::mutex mutex_;
  double now_;
  std::vector<u32> sleeps_;
};

// Installs a clock for a scope and puts the previous one back at its end.
class ScopedCameraLinkClock {
 public:
  explicit ScopedCameraLinkClock(CameraLinkClock* clock) : previous_(SetCameraLinkClock(clock)) {}
  ~ScopedCameraLinkClock() { SetCameraLinkClock(previous_); }
  ScopedCameraLinkClock(const ScopedCameraLinkClock&) = delete;
  ScopedCameraLinkClock& operator=(const ScopedCameraLinkClock&) = delete;

 private:
  CameraLinkClock* previous_;
};

}  // namespace lvtest
