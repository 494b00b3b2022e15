// The shared request slot: waiters take it in the order they came, each as
// soon as the request before it stops working, and a waiter gives up at its
// stop or time-out without holding up the line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "FAsync.h"
#include "FAsyncSignal.h"
#include "FIPManagerRequest.h"
#include "RequestSlot.h"

namespace
{
// Waits (up to ten seconds) until `done` holds; the slot's line changes are
// signalled, so this wakes with them.
template <typename Done>
bool SlotWaitUntil(Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done())
    {
        const std::uint64_t seen = FAsyncSignal::Count();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        FAsyncSignal::WaitPast(seen, 0.05);
    }
    return true;
}

TEST(RequestSlotConcurrency, ThreeWaitersTakeTheSlotInTheOrderTheyCame)
{
    RequestSlot slot;
    FIPManagerRequest holder;
    holder.m_Async.m_eState.store(FAsync::kStateWorking);
    slot.Set(&holder);

    FIPManagerRequest mine[3];
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
    {
        waiters.emplace_back([&, i] {
            FIPManagerRequest* own = &mine[i];
            // The submit runs under the slot's lock: the next in line finds
            // this request working.
            const RequestSlot::Taken taken = slot.Take(own, {own}, {}, 10.0, [own] {
                own->m_Async.m_eState.store(FAsync::kStateWorking);
            });
            ASSERT_EQ(taken, RequestSlot::Taken::kTaken);
            EXPECT_EQ(slot.Current(), own);
            {
                std::lock_guard<std::mutex> lock(orderMutex);
                order.push_back(i);
            }
            // Others would barge in now if the line did not hold them.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            own->m_Async.m_eState.store(FAsync::kStateDone);
        });
        // The next waiter comes only once this one stands in line.
        ASSERT_TRUE(SlotWaitUntil([&] { return slot.Waiting() == static_cast<std::size_t>(i + 1); }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        std::lock_guard<std::mutex> lock(orderMutex);
        EXPECT_TRUE(order.empty()) << "no one takes a slot whose request works";
    }
    holder.m_Async.m_eState.store(FAsync::kStateDone);
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(slot.Waiting(), 0u);
}

TEST(RequestSlotConcurrency, AWaiterThatGivesUpLeavesTheLineToTheNext)
{
    RequestSlot slot;
    FIPManagerRequest holder;
    holder.m_Async.m_eState.store(FAsync::kStateWorking);
    slot.Set(&holder);
    FIPManagerRequest first;
    FIPManagerRequest second;
    std::atomic<bool> closing{false};
    RequestSlot::Taken firstTaken = RequestSlot::Taken::kTaken;
    RequestSlot::Taken secondTaken = RequestSlot::Taken::kStopped;
    std::thread a([&] { firstTaken = slot.Take(&first, {&first}, [&] { return closing.load(); }); });
    ASSERT_TRUE(SlotWaitUntil([&] { return slot.Waiting() == 1; }));
    std::thread b([&] { secondTaken = slot.Take(&second, {&second}, {}, 10.0); });
    ASSERT_TRUE(SlotWaitUntil([&] { return slot.Waiting() == 2; }));
    // The first waiter's window closes: it is woken, not left to a pause.
    closing.store(true);
    FAsyncSignal::Notify();
    a.join();
    EXPECT_EQ(firstTaken, RequestSlot::Taken::kStopped);
    // Clearing the slot lets the second go.
    slot.Set(nullptr);
    b.join();
    EXPECT_EQ(secondTaken, RequestSlot::Taken::kTaken);
    EXPECT_EQ(slot.Current(), &second);

    // A time-out ends a wait behind a request that keeps working.
    second.m_Async.m_eState.store(FAsync::kStateWorking);
    FIPManagerRequest late;
    EXPECT_EQ(slot.Take(&late, {&late}, {}, 0.02), RequestSlot::Taken::kTimedOut);
    EXPECT_EQ(slot.Current(), &second);
    EXPECT_EQ(slot.Waiting(), 0u);
    // The caller's own request never blocks it.
    EXPECT_EQ(slot.Take(&late, {&late, &second}, {}, 0.02), RequestSlot::Taken::kTaken);
    EXPECT_EQ(slot.Current(), &late);
}
} // namespace
