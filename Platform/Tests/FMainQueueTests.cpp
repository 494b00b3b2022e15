/*
 * Tests the main queue on two kinds of backend: a manual clock, whose time moves on only when a
 * test advances it, and a loop that waits in real time. Timers and posted work go through the free
 * functions of FMainQueue to the backend installed at that moment, and the callbacks record what
 * they saw in locals that the test then checks. The installed backend is shared state, so the
 * tests that call SetBackend themselves put the former one back at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FMainQueue.h"
#include "FMainQueueLoop.h"
#include "FMainQueueManualClock.h"
#include "ManualClock.h"

namespace
{
TEST(FMainQueueManualClock, TimersFireInTimeOrder)
{
    lvtest::ManualClock clock;
    std::vector<std::pair<std::string, double>> calls;
    // Started in this order: at 0.5 s the repeating timer's 25th call comes
    // before the one-shot (equal times fire in start order).
    FMainQueue::StartTimer(0.02, true, [&] { calls.emplace_back("repeat", FMainQueue::Now()); });
    FMainQueue::StartTimer(0.5, false, [&] { calls.emplace_back("once", FMainQueue::Now()); });
    clock.Advance(1.0);

    int repeats = 0, onces = 0;
    for (size_t i = 0; i < calls.size(); ++i)
    {
        (calls[i].first == "repeat" ? repeats : onces) += 1;
        if (i > 0)
        {
            EXPECT_LE(calls[i - 1].second, calls[i].second);
        }
    }
    // 1.0 s holds 50 periods of 0.02 s, counting the one due exactly at the end of the advance.
    EXPECT_EQ(repeats, 50);
    EXPECT_EQ(onces, 1);
    ASSERT_EQ(calls.size(), 51u);
    // Pairs are compared exactly, without the tolerance of EXPECT_DOUBLE_EQ: the 25th due time
    // must be the very double 0.5, so no rounding error may build up from call to call.
    EXPECT_EQ(calls[24], std::make_pair(std::string("repeat"), 0.5));
    EXPECT_EQ(calls[25], std::make_pair(std::string("once"), 0.5));
    EXPECT_DOUBLE_EQ(calls.back().second, 1.0);
    EXPECT_DOUBLE_EQ(clock.Now(), 1.0);
    // Each call sees the clock at its own due time.
    EXPECT_DOUBLE_EQ(calls[0].second, 0.02);
    // The one-shot left the clock when it fired; the repeating timer still counts.
    EXPECT_EQ(clock.Clock().TimerCount(), 1u);
}

TEST(FMainQueueManualClock, CancelStopsATimerAlsoFromItsOwnCall)
{
    lvtest::ManualClock clock;
    int own = 0, other = 0;
    // The callback needs an id that is known only once StartTimer has returned, so both share a
    // slot that is filled before the clock moves.
    auto ownId = std::make_shared<FMainQueue::TimerId>(0);
    *ownId = FMainQueue::StartTimer(0.1, true, [&, ownId] {
        if (++own == 3)
            FMainQueue::Cancel(*ownId);
    });
    const FMainQueue::TimerId otherId = FMainQueue::StartTimer(0.25, true, [&] { ++other; });
    clock.Advance(0.6);
    // own is called at 0.1, 0.2 and 0.3 s and then cancels itself; other is called at 0.25 and 0.5
    // s.
    EXPECT_EQ(own, 3);
    EXPECT_EQ(other, 2);
    FMainQueue::Cancel(otherId);
    FMainQueue::Cancel(otherId); // a second cancel is ignored
    FMainQueue::Cancel(12345);
    clock.Advance(1.0);
    EXPECT_EQ(own, 3);
    EXPECT_EQ(other, 2);
    EXPECT_EQ(clock.Clock().TimerCount(), 0u);
}

TEST(FMainQueueManualClock, PostedWorkRunsAtTheNextTurn)
{
    lvtest::ManualClock clock;
    std::vector<std::string> order;
    FMainQueue::Post([&] {
        order.push_back("first");
        // Work posted by work runs in the same run of the queue.
        FMainQueue::Post([&] { order.push_back("chained"); });
    });
    FMainQueue::StartTimer(0.0, false, [&] { order.push_back("timer"); });
    EXPECT_TRUE(order.empty());
    // Runs posted work only: the timer of 0 s is already due but waits for the next advance.
    clock.RunPending();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "chained"}));
    clock.Advance(0); // a timer of 0 s is due at once
    EXPECT_EQ(order.back(), "timer");
    // A repeating timer of 0 s is held to 0.1 ms, so that advancing ends.
    int fast = 0;
    FMainQueue::StartTimer(0.0, true, [&] { ++fast; });
    clock.Advance(0.001);
    // 0.001 s holds ten steps of 0.1 ms.
    EXPECT_EQ(fast, 10);
}

TEST(FMainQueueConcurrency, WorkPostedFromAnotherThreadRunsOnTheMainThread)
{
    lvtest::ManualClock clock;
    const std::thread::id mainThread = std::this_thread::get_id();
    clock.RunPending(); // this thread is the main thread
    std::atomic<int> ran{0};
    // Needs no lock: only the queued work writes it, and that runs after the workers have been
    // joined.
    std::thread::id ranOn;
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            EXPECT_FALSE(FMainQueue::IsMainThread());
            for (int k = 0; k < 25; ++k)
                FMainQueue::Post([&] {
                    ranOn = std::this_thread::get_id();
                    ++ran;
                });
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_TRUE(FMainQueue::IsMainThread());
    clock.RunPending();
    EXPECT_EQ(ran.load(), 100);
    EXPECT_EQ(ranOn, mainThread);
}

TEST(FMainQueueConcurrency, LoopRunsPostedWorkAndWaitsForIt)
{
    auto loop = std::make_shared<FMainQueueLoop>();
    auto previous = FMainQueue::SetBackend(loop);
    const std::thread::id mainThread = std::this_thread::get_id();
    std::thread::id ranOn;
    int value = 0;
    std::thread worker([&] {
        // Waits until the main thread has run the work.
        FMainQueue::PostAndWait([&] {
            ranOn = std::this_thread::get_id();
            value = 42;
        });
        EXPECT_EQ(value, 42);
        // Posted after the wait is over, so Run cannot return before the work above is done.
        // Nothing else here ends Run.
        FMainQueue::Post([&] { loop->Stop(); });
    });
    loop->Run();
    worker.join();
    EXPECT_EQ(ranOn, mainThread);
    FMainQueue::SetBackend(previous);
}

TEST(FMainQueueLoop, OneShotNeverFiresEarlyAndStopEndsRun)
{
    FMainQueueLoop loop;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration firedAfter{};
    int repeats = 0;
    loop.StartTimer(0.05, false, [&] {
        firedAfter = std::chrono::steady_clock::now() - start;
        loop.Stop();
    });
    loop.StartTimer(0.01, true, [&] { ++repeats; });
    loop.Run();
    // Real time may run late but not early, so this and the next check set lower bounds only.
    EXPECT_GE(firedAfter, std::chrono::milliseconds(50));
    EXPECT_GE(repeats, 1);

    // A Stop that comes before Run makes it return at once; RunFor ends at
    // its time.
    loop.Stop();
    loop.Run();
    const double before = loop.Now();
    loop.RunFor(0.02);
    EXPECT_GE(loop.Now() - before, 0.02);
}

TEST(FMainQueue, SetBackendReturnsThePreviousOne)
{
    auto first = std::make_shared<FMainQueueManualClock>();
    auto second = std::make_shared<FMainQueueManualClock>();
    auto original = FMainQueue::SetBackend(first);
    EXPECT_EQ(FMainQueue::SetBackend(second), first);
    EXPECT_EQ(FMainQueue::CurrentBackend(), second);
    int ran = 0;
    // Goes to the backend installed now, so the queue of first stays empty.
    FMainQueue::Post([&] { ++ran; });
    first->RunPending();
    EXPECT_EQ(ran, 0);
    second->RunPending();
    EXPECT_EQ(ran, 1);
    FMainQueue::SetBackend(original);
}
} // namespace
