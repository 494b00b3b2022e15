// The number of threads of this process, counted in /proc/self/task, for the
// tests that check that a component starts and ends its threads. Header-only
// so that the tests of the libraries above the platform layer can use it too.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace lvtest
{
// The threads of this process, as /proc/self/task lists them.
inline std::size_t ThreadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// The thread count to compare with later: one thread is started and joined
// first, so that runtimes which add a helper thread of their own at the first
// thread creation (ThreadSanitizer does) have done so before counting.
inline std::size_t SettledThreadCount()
{
    std::thread([] {}).join();
    // The joined thread may linger in the list for a moment: wait until the
    // count holds still.
    std::size_t count = ThreadCount();
    for (int i = 0; i < 100; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::size_t now = ThreadCount();
        if (now == count)
            break;
        count = now;
    }
    return count;
}

// Whether the thread count reaches `expected` within a few seconds: a joined
// thread leaves /proc/self/task a moment after the join returns.
inline bool ThreadCountBecomes(std::size_t expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ThreadCount() != expected)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace lvtest
