/*
 * Checks that the camera link clock follows real time by default and that an installed manual
 * clock takes over both time and sleeping until its scope ends. Ticks are sixtieths of a second,
 * so 30 ticks move the manual clock by 0.5.
 */
#include "CameraLinkClock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "ManualCameraClock.h"

namespace {

TEST(CameraLinkClock, RealClockAdvancesAndSleepsWholeTicks) {
  const double before = CameraLinkTimeInSeconds();
  const auto start = std::chrono::steady_clock::now();
  CameraLinkSleepTicks(3);  // 50 ms
  const auto slept = std::chrono::steady_clock::now() - start;
  // Allows 1 ms under the 50 ms that three ticks take.
  EXPECT_GE(slept, std::chrono::milliseconds(49));
  EXPECT_GE(CameraLinkTimeInSeconds() - before, 0.049);
}

TEST(CameraLinkClock, InstalledClockTakesTimeAndSleepsUntilRestored) {
  lvtest::ManualCameraClock manual(500.0);
  {
    lvtest::ScopedCameraLinkClock scope(&manual);
    EXPECT_EQ(CameraLinkTimeInSeconds(), 500.0);
    CameraLinkSleepTicks(30);
    CameraLinkSleepTicks(0);
    EXPECT_DOUBLE_EQ(CameraLinkTimeInSeconds(), 500.5);
    manual.Advance(2.0);
    EXPECT_DOUBLE_EQ(CameraLinkTimeInSeconds(), 502.5);
  }
  EXPECT_EQ(manual.Sleeps(), (std::vector<u32>{30, 0}));
  EXPECT_EQ(manual.TotalTicks(), 30u);
  // Back on the real clock: the manual clock no longer moves.
  CameraLinkSleepTicks(1);
  EXPECT_DOUBLE_EQ(manual.NowInSeconds(), 502.5);
  EXPECT_EQ(SetCameraLinkClock(nullptr), nullptr);
}

}  // namespace
