// The manual camera-link clock of the tests.
#include "ManualCameraClock.h"

namespace lvtest {

// Keeps a virtual time that sleeps and explicit advances move without blocking, so code waiting on
// it finishes at once. One mutex guards the time and the sleep log.
ManualCameraClock::ManualCameraClock(double startSeconds) : now_(startSeconds) {}

double ManualCameraClock::NowInSeconds() {
  std::lock_guard<std::mutex> guard(mutex_);
  return now_;
}

void ManualCameraClock::SleepTicks(u32 ticks) {
  std::lock_guard<std::mutex> guard(mutex_);
  sleeps_.push_back(ticks);
  // Divided as doubles, so 30 ticks add 0.5 seconds.
  now_ += static_cast<double>(ticks) / kCameraLinkTicksPerSecond;
}

void ManualCameraClock::Advance(double seconds) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Leaves no entry in the log, so TotalTicks counts slept time alone.
  now_ += seconds;
}

std::vector<u32> ManualCameraClock::Sleeps() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return sleeps_;
}

u64 ManualCameraClock::TotalTicks() const {
  std::lock_guard<std::mutex> guard(mutex_);
  u64 total = 0;
  for (u32 ticks : sleeps_) total += ticks;
  return total;
}

void ManualCameraClock::ClearSleeps() {
  std::lock_guard<std::mutex> guard(mutex_);
  sleeps_.clear();
}

}  // namespace lvtest
