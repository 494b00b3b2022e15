// The camera link's clock hook; without an installed clock, the real one.
#include "CameraLinkClock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "TLTime.h"

namespace {
// Null stands for the real clock.
std::atomic<CameraLinkClock*> TheCameraLinkClock{nullptr};
}  // namespace

CameraLinkClock* SetCameraLinkClock(CameraLinkClock* clock) {
  return TheCameraLinkClock.exchange(clock, std::memory_order_acq_rel);
}

double CameraLinkTimeInSeconds() {
  CameraLinkClock* clock = TheCameraLinkClock.load(std::memory_order_acquire);
  return clock != nullptr ? clock->NowInSeconds() : ReadTimeStampInSeconds();
}

void CameraLinkSleepTicks(u32 ticks) {
  CameraLinkClock* clock = TheCameraLinkClock.load(std::memory_order_acquire);
  if (clock != nullptr) {
    clock->SleepTicks(ticks);
  } else if (ticks != 0) {
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<u64>(ticks) * 1000000u / kCameraLinkTicksPerSecond));
  }
}
