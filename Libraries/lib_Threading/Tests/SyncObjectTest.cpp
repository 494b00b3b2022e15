/*
 * Checks the locking and signalling objects in two ways: zero time-out polls on one thread fix the
 * state rules, and extra threads show blocking and wake-up. Atomic flags carry the hand-shakes: a
 * worker raises a flag, the test polls it through WaitUntil and only then acts on the object.
 * Time-outs are in milliseconds; for Lock and Wait, 0 polls and -1 waits without limit. Measured
 * waits are checked against a lower bound only, so a slow machine does not fail them.
 */
#include "FCriticalSection.h"
#include "FEvent.h"
#include "FMutex.h"
#include "FSleep.h"
#include "FSyncObjectImplementation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Polls until `done` holds; the tests wait for other threads this way rather
// than by fixed sleeps.
template <class Predicate>
void WaitUntil(Predicate done)
{
    // The predicate runs on the calling thread and there is no time limit, so it must read atomics
    // and some other thread must eventually make it true.
    while (!done())
        FSleep(1);
}
}  // namespace

TEST(SyncObjectDeadline, CarriesNanosecondsIntoSeconds)
{
    struct Case
    {
        timespec now;
        int timeoutMs;
        timespec expected;
    };
    // Each row is start time, time-out, expected deadline. For 2750 ms, 250000000 ns plus the 750
    // ms remainder makes a full second, so 10 + 2 + 1 = 13 s and 0 ns. The last row is the largest
    // int: 2147483 s and 647 ms, where a 32-bit product in nanoseconds would overflow.
    const Case cases[] = {
        {{10, 0}, 0, {10, 0}},
        {{10, 500000000}, 500, {11, 0}},  // exactly one second of nanoseconds
        {{10, 500000000}, 499, {10, 999000000}},
        {{10, 999999999}, 1, {11, 999999}},
        {{10, 250000000}, 2750, {13, 0}},
        {{10, 123}, 100, {10, 100000123}},
        {{10, 123}, -5, {10, 123}},  // an already passed deadline
        {{10, 0}, 2147483647, {10 + 2147483, 647000000}},
    };
    for (const Case& c : cases)
    {
        const timespec got = FSyncObjectImplementation::AddTimeout(c.now, c.timeoutMs);
        EXPECT_EQ(got.tv_sec, c.expected.tv_sec) << c.timeoutMs;
        EXPECT_EQ(got.tv_nsec, c.expected.tv_nsec) << c.timeoutMs;
    }
}

TEST(FMutexConcurrency, LockPollsAndUnlockFrees)
{
    FMutex mutex;
    EXPECT_TRUE(mutex.Lock(0));
    EXPECT_FALSE(mutex.Lock(0)) << "not recursive: the same thread cannot take it twice";
    EXPECT_FALSE(mutex.Lock(-7)) << "a negative time-out other than -1 has already passed";
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(mutex.Unlock()) << "unlocking a free mutex also succeeds";
    EXPECT_TRUE(mutex.Lock(0));
    EXPECT_TRUE(mutex.Unlock());

    FMutex named("tables");
    EXPECT_TRUE(named.Lock(-1));
    EXPECT_TRUE(named.Unlock());
}

TEST(FMutexConcurrency, BaseWaitDoesNotTakeTheMutex)
{
    FMutex mutex;
    FSyncObject& base = mutex;
    EXPECT_TRUE(base.Wait(0));
    EXPECT_TRUE(base.Wait(-1));
    EXPECT_TRUE(mutex.Lock(0)) << "Wait must leave the mutex free";
    // Even the thread that holds the mutex sees it as unsignalled. A time-out of -1 would block
    // forever here, as no other thread exists to unlock it.
    EXPECT_FALSE(base.Wait(0));
    EXPECT_FALSE(base.Wait(20));
    mutex.Unlock();
}

TEST(FMutexConcurrency, TimedLockOnMutexHeldElsewhereRunsOut)
{
    FMutex mutex;
    std::atomic<bool> taken{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        EXPECT_TRUE(mutex.Lock(-1));
        taken = true;
        WaitUntil([&] { return release.load(); });
        mutex.Unlock();
    });
    // Without this wait the test thread could reach the mutex first, and the timed Lock below
    // would succeed.
    WaitUntil([&] { return taken.load(); });

    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(mutex.Lock(100));
    // The bound is 10 ms below the time-out to leave room for rounding: MillisecondsSince cuts off
    // fractions.
    EXPECT_GE(MillisecondsSince(start), 90);

    // The holder spins until this flag is set, so it must come before join.
    release = true;
    holder.join();
    EXPECT_TRUE(mutex.Lock(0));
}

TEST(FMutexConcurrency, UnlockFromAnotherThreadReleasesAWaiter)
{
    FMutex mutex;
    ASSERT_TRUE(mutex.Lock(0));
    std::atomic<bool> waiting{false};
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        // The flag only says that Lock is about to be called. Either order passes: if Unlock comes
        // first, Lock finds the mutex free.
        waiting = true;
        got = mutex.Lock(-1);
    });
    WaitUntil([&] { return waiting.load(); });
    EXPECT_TRUE(mutex.Unlock());  // a thread that does not hold it may unlock
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_FALSE(mutex.Lock(0)) << "the waiter holds it now";
}

TEST(FMutexConcurrency, GuardsASharedCounter)
{
    FMutex mutex;
    FCriticalSection section;
    // Plain integers on purpose: each is protected by its own lock alone, and a lost update would
    // leave it below 4 * 2000 = 8000.
    long mutexCounter = 0;
    long sectionCounter = 0;
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i)
            {
                // A failed ASSERT leaves only this lambda, so the thread ends early and its
                // missing rounds also show in the totals.
                ASSERT_TRUE(mutex.Lock(-1));
                ++mutexCounter;
                mutex.Unlock();
                section.Lock();
                ++sectionCounter;
                section.Unlock();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mutexCounter, kThreads * kRounds);
    EXPECT_EQ(sectionCounter, kThreads * kRounds);
}

TEST(FEventConcurrency, WaitConsumesTheSignal)
{
    FEvent event;
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(0));

    // Signals do not accumulate.
    event.Set();
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));

    event.Set();
    event.Clear();
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(-3));
}

TEST(FEventConcurrency, BaseWaitLeavesTheEventSet)
{
    FEvent event;
    // The qualified name bypasses virtual dispatch and runs the base version, which reports the
    // state without consuming the signal.
    EXPECT_FALSE(event.FSyncObject::Wait(0));
    event.Set();
    EXPECT_TRUE(event.FSyncObject::Wait(0));
    EXPECT_TRUE(event.FSyncObject::Wait(-1));
    EXPECT_TRUE(event.IsSet());
    // Through the base class the event's own Wait is called.
    FSyncObject& base = event;
    EXPECT_TRUE(base.Wait(0));
    EXPECT_FALSE(event.IsSet());
}

TEST(FEventConcurrency, TimedWaitRunsOut)
{
    FEvent event;
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(event.Wait(100));
    EXPECT_GE(MillisecondsSince(start), 90);
}

TEST(FEventConcurrency, EachSetReleasesOneWaiter)
{
    FEvent event;
    std::atomic<int> started{0};
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
    {
        waiters.emplace_back([&] {
            // Counted before Wait, so a waiter may not be blocked yet when Set is called. The
            // signal stays until a Wait consumes it, so it is not lost.
            ++started;
            if (event.Wait(-1))
                ++woken;
        });
    }
    WaitUntil([&] { return started.load() == 2; });
    event.Set();
    WaitUntil([&] { return woken.load() >= 1; });
    // Gives the second waiter time to wake wrongly; checking at once could miss it.
    FSleep(20);
    EXPECT_EQ(woken.load(), 1) << "an auto-reset event lets one waiter through per Set";
    // Must follow the first wake-up: two Sets before any Wait merge into one signal, which would
    // leave a waiter blocked and join hanging.
    event.Set();
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 2);
    EXPECT_FALSE(event.IsSet());
}

TEST(FEventConcurrency, TimedWaitSeesASetFromAnotherThread)
{
    FEvent event;
    std::thread setter([&] {
        FSleep(10);
        event.Set();
    });
    // The long time-out is just a ceiling; the wait ends after about 10 ms, or at once if Set came
    // first.
    EXPECT_TRUE(event.Wait(60000));
    setter.join();
    EXPECT_FALSE(event.IsSet());
}

TEST(WaitForAnyObjectConcurrency, ReturnsTheFirstSignalledObject)
{
    FEvent unset;
    FMutex freeMutex;
    FMutex takenMutex;
    FEvent set;
    ASSERT_TRUE(takenMutex.Lock(0));
    set.Set();

    FSyncObject* objects[] = {&unset, &takenMutex, &freeMutex, &set};
    // Indexes 2 and 3 are both signalled, and the lower one is returned.
    EXPECT_EQ(WaitForAnyObject(objects, 4, 1000), 2);
    // The index counts from the pointer passed in, so the object at 3 is reported as 0.
    EXPECT_EQ(WaitForAnyObject(objects + 3, 1, 0), 0);
    // Unlike Lock and Wait, -1 does not block here: with neither object signalled the call returns
    // -1, the same result as for an empty or negative count.
    EXPECT_EQ(WaitForAnyObject(objects, 2, -1), -1);
    EXPECT_EQ(WaitForAnyObject(objects, 0, 0), -1);
    EXPECT_EQ(WaitForAnyObject(objects, -1, 0), -1);
    EXPECT_TRUE(set.IsSet()) << "looking does not consume";
    EXPECT_TRUE(freeMutex.Lock(0)) << "looking does not take";
}
