/*
 * Drives the timer with a fake clock, so that totals, intervals and frequency can be compared with
 * exact numbers. A last test uses the timer's default clock and therefore checks only order and
 * sign.
 */
#include "FHiResTimer.h"

#include <gtest/gtest.h>

namespace
{
// Shared by the tests that use FakeClock; each sets it before constructing its timer.
double gNow = 0.0;

double FakeClock()
{
    return gNow;
}
}  // namespace

TEST(FHiResTimer, AccumulatesCompletedIntervals)
{
    gNow = 100.0;
    FHiResTimer timer(&FakeClock);
    EXPECT_EQ(timer.Total(), 0.0);
    EXPECT_EQ(timer.ClickFreq(), 0.0);
    EXPECT_EQ(timer.Interval(), 0.0);

    timer.Start();
    gNow = 101.0;
    EXPECT_EQ(timer.Interval(), 0.0) << "no completed interval while running";
    EXPECT_EQ(timer.Elapsed(), 1.0);
    EXPECT_EQ(timer.Total(), 1.0) << "the running interval counts";
    EXPECT_EQ(timer.ClickFreq(), 0.0) << "no completed interval yet";
    timer.Stop();

    gNow = 110.0;
    timer.Start();
    gNow = 111.0;
    timer.Stop();
    gNow = 115.0;

    // The two intervals, 100 to 101 and 110 to 111, add up to 2 seconds; the pause between them is
    // not counted. Two intervals in 2 seconds give a frequency of 1, and elapsed is 115 - 110 = 5.
    EXPECT_EQ(timer.Total(), 2.0);
    EXPECT_EQ(timer.Interval(), 1.0);
    EXPECT_EQ(timer.ClickFreq(), 1.0);
    EXPECT_EQ(timer.Elapsed(), 5.0) << "elapsed runs on from the last start when stopped";

    timer.Clear();
    EXPECT_EQ(timer.Total(), 0.0);
    EXPECT_EQ(timer.ClickFreq(), 0.0);
    EXPECT_EQ(timer.Interval(), 0.0);
}

TEST(FHiResTimer, RepeatedStartAndStopAreIgnored)
{
    gNow = 5.0;
    FHiResTimer timer(&FakeClock);
    timer.Stop();  // without Start
    EXPECT_EQ(timer.Total(), 0.0);
    EXPECT_EQ(timer.ClickFreq(), 0.0);

    timer.Start();
    gNow = 6.0;
    timer.Start();  // while running: keeps the first start
    gNow = 8.0;
    timer.Stop();
    gNow = 9.0;
    timer.Stop();  // already stopped
    // Measured from the first start at 5 to the first stop at 8.
    EXPECT_EQ(timer.Interval(), 3.0);
    EXPECT_EQ(timer.Total(), 3.0);
    EXPECT_DOUBLE_EQ(timer.ClickFreq(), 1.0 / 3.0);
}

TEST(FHiResTimer, SystemClockMovesForward)
{
    FHiResTimer timer;
    EXPECT_EQ(FHiResTimer::Accuracy(), 0.001);
    timer.Start();
    const double first = timer.Elapsed();
    const double second = timer.Elapsed();
    EXPECT_GE(first, 0.0);
    EXPECT_GE(second, first);
    timer.Stop();
    EXPECT_GE(timer.Total(), 0.0);
    EXPECT_GE(timer.Interval(), 0.0);
}
