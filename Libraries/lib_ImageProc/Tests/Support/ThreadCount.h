// The number of threads of this process, counted in /proc/self/task.
#pragma once

#include <dirent.h>

#include <chrono>
#include <thread>

inline int ThreadCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

// The thread count to compare with later: one thread is started and joined
// first, so that runtimes which add a helper thread of their own at the first
// thread creation (ThreadSanitizer does) have done so before counting.
inline int SettledThreadCount()
{
    std::thread([] {}).join();
    // The joined thread may linger in the list for a moment: wait until the
    // count holds still.
    int count = ThreadCount();
    for (int i = 0; i < 100; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int now = ThreadCount();
        if (now == count)
            break;
        count = now;
    }
    return count;
}

// Whether the thread count reaches `expected` within a few seconds: a joined
// thread leaves /proc/self/task a moment after the join returns.
inline bool ThreadCountBecomes(int expected)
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
