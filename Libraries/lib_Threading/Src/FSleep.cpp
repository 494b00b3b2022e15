/*
 * Sleeps through nanosleep, splitting the time into seconds and nanoseconds: 1500000 us become 1 s
 * and 500000000 ns.
 */
#include "FSleep.h"

#include "ThreadSleep.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

void SleepMicroseconds(std::uint32_t us)
{
    if (us == 0)
        return;
    timespec remaining{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000L};
    timespec request;
    do
    {
        // After a signal, only the time still left is asked for.
        request = remaining;
    } while (nanosleep(&request, &remaining) == -1 && errno == EINTR);
}

void FSleep(unsigned int ms)
{
    // Widened to 64 bits before multiplying, then capped: 5000000 ms would exceed 32 bits of
    // microseconds.
    const std::uint64_t us = std::min<std::uint64_t>(std::uint64_t{ms} * 1000u, UINT32_MAX);
    SleepMicroseconds(static_cast<std::uint32_t>(us));
}
