/*
 * Checks the time functions against the running clock, and the system queries against fixed
 * values. The clock tests put a call or a sleep between two stamps and assert only an order or a
 * lower bound, so a machine that oversleeps does not fail them. Their numbers rest on one
 * time-base tick being one nanosecond, which the first test pins down.
 */
#include "TLTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TLOSType.h"

namespace {

TEST(TLTime, FirstStampCalibratesANanosecondTimeBase) {
  // Taken before the globals are looked at: the values below are expected once a stamp has been
  // read.
  const u64 stamp = ReadTimeStamp();
  EXPECT_GT(stamp, 0u);
  EXPECT_EQ(IsTimePPCSetUp, 1u);
  EXPECT_EQ(TypeOfTimebase, 603u);
  EXPECT_DOUBLE_EQ(TimeBaseTicksPerNanosecond, 1.0);
  EXPECT_EQ(TimeBaseTicksPerMillisecond, 1000000u);
  EXPECT_EQ(TimeBaseTicksPerSecond, 1000000000u);
  // Integer division: a sixtieth of a second is 16666666 ticks, the fraction dropped.
  EXPECT_EQ(TimeBaseTicksPerTick, 1000000000u / 60);
  EXPECT_DOUBLE_EQ(SecondsPerTimeBaseTick, 1e-9);
  EXPECT_LE(SetUpOriginOfTimebase, stamp);
  EXPECT_EQ(MeasureTimeBaseTicksPerSecond(), 1000000000u / 60);
  EXPECT_EQ(ConvertCPUTicksToMilliseconds(5000000), 5u);
}

TEST(TLTime, StampsNeverDecrease) {
  u64 last = ReadTimeStamp();
  double lastSeconds = ReadTimeStampInSeconds();
  for (int i = 0; i < 100000; ++i) {
    const u64 now = ReadTimeStamp();
    ASSERT_GE(now, last);
    last = now;
    const double seconds = ReadTimeStampInSeconds();
    ASSERT_GE(seconds, lastSeconds);
    lastSeconds = seconds;
  }
}

TEST(TLTime, SecondsStampsCoverASleep) {
  const double before = ReadTimeStampInSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const double after = ReadTimeStampInSeconds();
  // The bound stays 1 ms under the 30 ms slept, which leaves room for rounding.
  EXPECT_GE(after - before, 0.029);
}

TEST(TLTime, RoughFrequencyIsTheWholeSecondsOfTheStamp) {
  // A second may turn over between the calls, so the result is held between two readings instead
  // of compared with one.
  const u64 before = ReadTimeStamp() / 1000000000u;
  const u64 rough = RoughTimeStampFrequency();
  const u64 after = ReadTimeStamp() / 1000000000u;
  EXPECT_GE(rough, before);
  EXPECT_LE(rough, after);
}

TEST(TLTime, ElapsedReplacesTheStartByTheDifference) {
  u64 t = ReadTimeStamp();
  // Kept apart because ElapsedTimePPC overwrites t with the difference.
  const u64 start = t;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const u64 elapsed = ElapsedTimePPC(&t);
  EXPECT_EQ(elapsed, t);
  EXPECT_GE(elapsed, 2000000u);
  EXPECT_LE(start + elapsed, ReadTimeStamp());
}

TEST(TLTime, DelayWithoutYieldWaitsAtLeastItsTime) {
  const u64 before = ReadTimeStamp();
  const u32 low = DelayWithoutYield(0);
  const u64 after = ReadTimeStamp();
  // The low word lies between the stamps around the call (modulo 2^32).
  EXPECT_LE(static_cast<u32>(low - static_cast<u32>(before)), static_cast<u32>(after - before));

  const u64 start = ReadTimeStamp();
  DelayWithoutYield(3);
  EXPECT_GE(ReadTimeStamp() - start, 3000000u);
}

TEST(TLTime, UnusedCountersReadZero) {
  // Starts at 7 so that a call that leaves its argument untouched fails the test.
  u64 value = 7;
  GetRealTimePPC(&value);
  EXPECT_EQ(value, 0u);
  value = 7;
  GetTimeBasePPC(&value);
  EXPECT_EQ(value, 0u);
}

TEST(TLOSType, IdentifiesTheSystem) {
  u32 general = 0;
  u32 special = 0;
  EXPECT_EQ(IdentifyOS(&general, &special), 1);
  EXPECT_EQ(general, 1u);
  EXPECT_EQ(special, 0x10005u);
  EXPECT_EQ(IsTrapAvailable(), 0);
}

}  // namespace
