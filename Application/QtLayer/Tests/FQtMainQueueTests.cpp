/*
 * Checks FMainQueue with FQtMainQueue as its backend: timers, work handed over from another
 * thread, and timers during a dialog's own loop. QtQueue installs the backend for one test and
 * restores the previous one afterwards. Nothing fires unless the main thread turns its event loop,
 * which the tests do with RunUntil, RunFor or a modal run.
 */
#include <QApplication>
#include <QDialog>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "FMainQueue.h"
#include "FModalRun.h"
#include "FQtMainQueue.h"
#include "Support/WidgetTestSupport.h"

namespace
{
// Installs the Qt main queue for one test.
class QtQueue
{
public:
    QtQueue() : m_queue(std::make_shared<FQtMainQueue>()) { m_previous = FMainQueue::SetBackend(m_queue); }
    ~QtQueue() { FMainQueue::SetBackend(m_previous); }
    FQtMainQueue& Queue() { return *m_queue; }

private:
    std::shared_ptr<FQtMainQueue> m_queue;
    std::shared_ptr<FMainQueue::Backend> m_previous;
};

// Turns the loop until `done` holds, at most `seconds`.
template <class Done>
bool RunUntil(Done done, double seconds = 5.0)
{
    // The time limit turns a timer that never fires into a failed check instead of a hang.
    const double end = FMainQueue::Now() + seconds;
    while (!done() && FMainQueue::Now() < end)
        FMainQueue::RunFor(0.005);
    return done();
}

TEST(FQtMainQueue, TimersFireOnTheEventLoopAndEndWhenCancelled)
{
    QtQueue q;
    int oneShot = 0;
    int repeating = 0;
    int selfCancelling = 0;
    FMainQueue::StartTimer(0.02, false, [&] { ++oneShot; });
    const FMainQueue::TimerId every = FMainQueue::StartTimer(0.005, true, [&] { ++repeating; });
    // The id is known only once StartTimer returns, so the action captures the variable by
    // reference and reads it when it fires.
    FMainQueue::TimerId self = 0;
    self = FMainQueue::StartTimer(0.005, true, [&] {
        if (++selfCancelling == 3)
            FMainQueue::Cancel(self);
    });
    const double start = FMainQueue::Now();
    ASSERT_TRUE(RunUntil([&] { return oneShot == 1 && repeating >= 5 && selfCancelling >= 3; }));
    EXPECT_GE(FMainQueue::Now() - start, 0.02) << "the one-shot is not early";
    FMainQueue::Cancel(every);
    // The timer may have fired more than five times by now, so the count is noted and must stay
    // the same through the next 0.05 seconds.
    const int repeatsSoFar = repeating;
    FMainQueue::RunFor(0.05);
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(repeating, repeatsSoFar);
    EXPECT_EQ(selfCancelling, 3);
    // The one-shot timer is dropped after firing and the other two by Cancel, so none is left.
    EXPECT_EQ(q.Queue().TimerCount(), 0U);
}

TEST(FQtMainQueue, WorkAndTimersFromOtherThreadsRunOnTheMainThread)
{
    QtQueue q;
    // Atomic because record would run on the worker if the queue failed to hand it over, while the
    // main thread reads the counts.
    std::atomic<int> ranOnMain{0};
    std::atomic<int> ranElsewhere{0};
    const auto record = [&] {
        (QThread::currentThread() == QApplication::instance()->thread() ? ranOnMain : ranElsewhere)++;
    };
    std::thread worker([&] {
        EXPECT_FALSE(FMainQueue::IsMainThread());
        FMainQueue::Post(record);
        FMainQueue::StartTimer(0.01, false, record);
        FMainQueue::PostAndWait(record);
    });
    // The loop must turn before the join: PostAndWait holds the worker until the main thread has
    // run its work, so joining first would block both. The three runs come from Post, the timer
    // and PostAndWait.
    ASSERT_TRUE(RunUntil([&] { return ranOnMain.load() == 3; }));
    worker.join();
    EXPECT_EQ(ranElsewhere.load(), 0);
    EXPECT_TRUE(FMainQueue::IsMainThread());
}

TEST(FQtMainQueue, TimersFireDuringAModalRun)
{
    QtQueue q;
    // The dialog's own loop, whatever responder an earlier test left.
    const lvtest::ModalResponder none(nullptr);
    QDialog dialog;
    int ticks = 0;
    // The dialog's own loop runs the timer, which ends the run.
    const FMainQueue::TimerId tick = FMainQueue::StartTimer(0.005, true, [&] {
        if (++ticks == 3)
            dialog.done(7);
    });
    // The third tick ends the dialog with 7, and Run returns that code; no fourth tick comes in
    // between.
    EXPECT_EQ(FModalRun::Run(dialog), 7);
    EXPECT_EQ(ticks, 3);
    // The timer still repeats, and its action refers to locals of this test, so it must end before
    // they do.
    FMainQueue::Cancel(tick);
}
}
