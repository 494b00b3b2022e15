// Noise reductions started from several threads: each waits for the one in
// progress (the bilateral table is process-wide) and gives the result it
// gives alone (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "BilateralTable.h"
#include "Denoise.h"
#include "Support/DenoiseFixtures.h"
#include "Support/TestImages.h"

namespace
{
using namespace FPixelProc2;
using lvtest::Image48S;

// Filters the image in place, with the same gains and dq on every call, so results differ only
// through the input and the NoiseParams.
void DenoiseScene(Image48S& image, const NoiseParams& p)
{
    Denoise(image.Pixmap(), &p, lvtest::IdentityRimmCamera(), FColorFloat{10.0, 10.0, 10.0}, 1.0f, 1.0f,
            FColorFloat32{1.0f, 1.0f, 1.0f});
}

TEST(DenoiseConcurrency, TwoReductionsOnTwoThreadsGiveTheirResultsAlone)
{
    // Different tables (noise scaling) and factors, so that a table rewritten
    // under the other's filter would show.
    NoiseParams first = lvtest::TypicalNoiseParams(2);
    NoiseParams second = lvtest::TypicalNoiseParams(4);
    second.m_fNoiseScaling = 0.05f;
    const Image48S inputA = lvtest::NoisyScene(40, 36, 50.0, 11);
    const Image48S inputB = lvtest::NoisyScene(44, 32, 80.0, 12);
    // The reference results are made one after the other before either thread exists, so nothing
    // can overlap them.
    Image48S aloneA(inputA), aloneB(inputB);
    DenoiseScene(aloneA, first);
    DenoiseScene(aloneB, second);

    std::atomic<bool> go{false};
    // Each vector is filled by one thread only and read after the joins, so it needs no lock.
    std::vector<Image48S> resultsA, resultsB;
    const int runs = 3;
    const auto worker = [&](const Image48S& input, const NoiseParams& p, std::vector<Image48S>& results) {
        // Holds both threads until go is set; otherwise the first could finish its runs before the
        // second is created.
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < runs; ++i)
        {
            // Each run starts from a fresh copy, because filtering the previous result again would
            // not match the single reference pass.
            results.emplace_back(input);
            DenoiseScene(results.back(), p);
        }
    };
    std::thread a(worker, std::cref(inputA), std::cref(first), std::ref(resultsA));
    std::thread b(worker, std::cref(inputB), std::cref(second), std::ref(resultsB));
    go = true;
    a.join();
    b.join();
    for (int i = 0; i < runs; ++i)
    {
        EXPECT_TRUE(lvtest::SamePixels(resultsA[i].Pixels(), aloneA.Pixels())) << i;
        EXPECT_TRUE(lvtest::SamePixels(resultsB[i].Pixels(), aloneB.Pixels())) << i;
    }
}

TEST(DenoiseConcurrency, AReductionWaitsWhileTheTableIsHeld)
{
    Image48S image = lvtest::NoisyScene(16, 16, 30.0, 13);
    const NoiseParams p = lvtest::TypicalNoiseParams(2);
    std::atomic<bool> done{false};
    // Taken before the worker starts, so the worker cannot get the mutex first.
    std::unique_lock<std::mutex> hold(GetDenoiseMutex());
    std::thread worker([&] {
        DenoiseScene(image, p);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // EXPECT rather than ASSERT: returning here would destroy a joinable thread, which ends the
    // process.
    EXPECT_FALSE(done.load());
    // Must come before the join, or the worker would wait for the mutex and the join for the
    // worker.
    hold.unlock();
    worker.join();
    EXPECT_TRUE(done.load());
}
} // namespace
