/*
 * Runs real threads through FIThread and checks exit values, exceptions, priorities, destruction
 * and sleeping. Each worker runs RunJob on a Job and stays blocked on its event until the test
 * sets it, so the running state can be examined without a race. The test then polls for the exit
 * or lets Destroy wait for it.
 */
#include "FEvent.h"
#include "FIThread.h"
#include "FSleep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace
{
// Shared by the test and its worker through a raw pointer, so it must outlive the thread; Destroy
// ensures that by waiting. Fill in the plain fields before setting the event, because the worker
// reads them after its wait returns.
struct Job
{
    FEvent go;
    std::atomic<bool> finished{false};
    int result = 0;
    unsigned int delayMs = 0;
    bool throwIt = false;
};

int RunJob(void* arg)
{
    Job* job = static_cast<Job*>(arg);
    job->go.Wait(-1);
    FSleep(job->delayMs);
    // Set before the throw, so a test can tell that the function got this far even when it ends by
    // exception.
    job->finished = true;
    if (job->throwIt)
        throw std::runtime_error("worker failed");
    return job->result;
}

void WaitForExit(const FIThread* thread)
{
    // Call this before Destroy, which sets the caller's pointer to null.
    while (!thread->HasExited())
        FSleep(1);
}
}  // namespace

TEST(FIThreadConcurrency, ExitValueAppearsWhenTheFunctionReturns)
{
    Job job;
    job.result = 42;
    FIThread* thread = FIThread::Create(&RunJob, &job, 2);
    ASSERT_NE(thread, nullptr);
    EXPECT_FALSE(thread->HasExited());
    // The value does not fit a positive 32-bit int, so it is compared as unsigned.
    EXPECT_EQ(static_cast<unsigned>(thread->GetExitValue()), 0xABCDEFABu);
    EXPECT_EQ(thread->GetExitValue(), FIThread::kExitValueRunning);

    job.go.Set();
    WaitForExit(thread);
    EXPECT_EQ(thread->GetExitValue(), 42);
    FIThread::Destroy(thread);
    EXPECT_EQ(thread, nullptr);
}

TEST(FIThreadConcurrency, ExceptionEndsTheThreadWithDeadBeef)
{
    Job job;
    job.throwIt = true;
    FIThread* thread = FIThread::Create(&RunJob, &job, 4);
    job.go.Set();
    WaitForExit(thread);
    EXPECT_TRUE(job.finished.load());
    EXPECT_EQ(static_cast<unsigned>(thread->GetExitValue()), 0xDEADBEEFu);
    FIThread::Destroy(thread);
}

TEST(FIThreadConcurrency, DestroyWaitsForTheFunction)
{
    Job job;
    // The delay keeps the function busy when Destroy is called; a Destroy that did not wait would
    // find the finished flag still false.
    job.delayMs = 30;
    FIThread* thread = FIThread::Create(&RunJob, &job, 2);
    job.go.Set();
    FIThread::Destroy(thread);
    EXPECT_TRUE(job.finished.load()) << "Destroy returned before the function did";
    EXPECT_EQ(thread, nullptr);

    FIThread* none = nullptr;
    FIThread::Destroy(none);
    EXPECT_EQ(none, nullptr);
}

TEST(FIThreadConcurrency, PriorityIsRecorded)
{
    Job job;
    FIThread* thread = FIThread::Create(&RunJob, &job, 4);
    EXPECT_EQ(thread->GetPriority(), 4);
    thread->SetPriority(2);
    EXPECT_EQ(thread->GetPriority(), 2);
    // Needed before Destroy, which would otherwise wait forever for a worker stuck on its event.
    job.go.Set();
    FIThread::Destroy(thread);
}

TEST(FIThreadConcurrency, ManyThreadsRunTheirOwnArguments)
{
    constexpr int kThreads = 8;
    Job jobs[kThreads];
    FIThread* threads[kThreads];
    for (int i = 0; i < kThreads; ++i)
    {
        // Results 0, 3, up to 21 are distinct, so a thread given another's argument would show.
        jobs[i].result = i * 3;
        threads[i] = FIThread::Create(&RunJob, &jobs[i], 2);
    }
    for (Job& job : jobs)
        job.go.Set();
    for (int i = 0; i < kThreads; ++i)
    {
        WaitForExit(threads[i]);
        EXPECT_EQ(threads[i]->GetExitValue(), i * 3);
        FIThread::Destroy(threads[i]);
    }
}

TEST(FIThreadConcurrency, SleepsReturnForNothingAndLastAtLeastTheirTime)
{
    using Clock = std::chrono::steady_clock;
    // Zero, negative and NaN durations must simply return.
    FSleep(0);
    FIThread::Sleep(-1.0);
    FIThread::Sleep(0.0);
    FIThread::Sleep(std::nan(""));
    FIThread::Yield();

    Clock::time_point start = Clock::now();
    FIThread::Sleep(0.03);
    // One millisecond below the 30 ms requested, as tolerance; the durations are compared
    // directly, without rounding to milliseconds.
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(29000));
    start = Clock::now();
    FSleep(30);
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(29000));
}
