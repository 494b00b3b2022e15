// The noise removal keeps its working images process-wide and lets one call
// run at a time: calls from two threads on different images each give their
// single-threaded result (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Support/NoiseScenes.h"
#include "Support/TestImages.h"

namespace RemoveNoiseFIRConcurrencyTests
{
using lvtest::FIRCall;
using lvtest::Image48S;

struct Job
{
    Image48S working;
    Image48S reference;
    FIRCall call;
    Job(int cols, int rows, unsigned seed, float g2) : working(cols, rows), reference(cols, rows)
    {
        lvtest::MakeNoiseScene(reference, working, seed);
        call.g2 = g2;
    }
    // The filtered working image.
    std::vector<FPixelClass48SRGB> Run() const
    {
        Image48S w(working), r(reference);
        call.Run(w, r);
        return w.Pixels();
    }
};

TEST(RemoveNoiseFIRConcurrency, CallsFromTwoThreadsEachGiveTheirOwnResult)
{
    const Job jobs[2] = {Job(40, 31, 11, 1.0f), Job(27, 45, 12, 2.5f)};
    const std::vector<FPixelClass48SRGB> expected[2] = {jobs[0].Run(), jobs[1].Run()};
    ASSERT_FALSE(lvtest::SamePixels(expected[0], jobs[0].working.Pixels()));

    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    bool same[2] = {true, true};
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            for (int pass = 0; pass < 4; ++pass)
                same[i] = same[i] && lvtest::SamePixels(jobs[i].Run(), expected[i]);
        });
    go = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(same[0]);
    EXPECT_TRUE(same[1]);
}
} // namespace RemoveNoiseFIRConcurrencyTests
