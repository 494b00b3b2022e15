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
