// Runs one body on several threads released at the same moment, for tests
// of code that threads meet in.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace lvtest
{
// Runs `body(i)` for i = 0 .. count − 1, each on a thread of its own, all
// released together; returns when every thread has finished.
template <class Body>
void RunTogether(int count, Body body)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            body(i);
        });
    go = true;
    for (std::thread& t : threads)
        t.join();
}
} // namespace lvtest
