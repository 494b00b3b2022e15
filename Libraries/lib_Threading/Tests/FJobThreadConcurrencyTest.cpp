// The job thread: jobs run one at a time, in order, on one thread that is
// not the caller's; Wait and the destructor wait for the job in hand.
#include "FJobThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

TEST(FJobThreadConcurrency, JobsRunOneAtATimeInOrderOnOneThread)
{
    FJobThread worker;
    EXPECT_FALSE(worker.Busy());
    worker.Wait();  // nothing in hand

    std::vector<int> order;                 // written by the jobs only
    std::vector<std::thread::id> threads;   // likewise
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    for (int i = 0; i < 200; ++i)
    {
        worker.Run([&, i] {
            if (running.fetch_add(1) != 0)
                overlaps.fetch_add(1);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            // Some jobs last, so that Run has to wait for them.
            if (i % 50 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            running.fetch_sub(1);
        });
    }
    worker.Wait();
    EXPECT_FALSE(worker.Busy());
    EXPECT_EQ(overlaps.load(), 0);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    for (const std::thread::id& id : threads)
    {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(FJobThreadConcurrency, WaitAndTheEndWaitForTheJobInHand)
{
    // Wait returns after the job, whose writes it then sees.
    int written = 0;
    {
        FJobThread worker;
        worker.Run([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            written = 1;
        });
        EXPECT_TRUE(worker.Busy());
        worker.Wait();
        EXPECT_EQ(written, 1);

        // The end waits for the job in hand, and what the job held goes
        // before Wait returns.
        auto held = std::make_shared<int>(2);
        std::weak_ptr<int> watch = held;
        worker.Run([&, held = std::move(held)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            written = *held;
        });
        worker.Wait();
        EXPECT_TRUE(watch.expired());
        worker.Run([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            written = 3;
        });
    }
    EXPECT_EQ(written, 3);
}

TEST(FJobThreadConcurrency, JobsMayBeHandedFromSeveralThreads)
{
    FJobThread worker;
    std::atomic<int> done{0};
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                worker.Run([&] {
                    if (running.fetch_add(1) != 0)
                        overlaps.fetch_add(1);
                    done.fetch_add(1);
                    running.fetch_sub(1);
                });
        });
    for (std::thread& caller : callers)
        caller.join();
    worker.Wait();
    EXPECT_EQ(done.load(), 300);
    EXPECT_EQ(overlaps.load(), 0);
}
