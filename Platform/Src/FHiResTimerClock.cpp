/*
 * Reads the monotonic clock as seconds with a nanosecond fraction.
 */
#include "FHiResTimerClock.h"

#include <ctime>

double FHiResTimerClockNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
