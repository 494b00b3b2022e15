#pragma once

#include <cstdint>

// Suspends the calling thread for `us` microseconds, resuming after signals.
void SleepMicroseconds(std::uint32_t us);
