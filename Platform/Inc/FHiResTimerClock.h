#pragma once

// Seconds since the system started, from a monotonic clock: the time base of
// the stopwatch.
double FHiResTimerClockNow();
