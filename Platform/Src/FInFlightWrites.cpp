/*
 * Counts running writes in one process-wide atomic counter.
 */
#include "FInFlightWrites.h"

#include <atomic>

namespace
{
std::atomic<int> g_writes{0};
}

void FInFlightWrites::Begin()
{
    g_writes.fetch_add(1);
}

void FInFlightWrites::End()
{
    int now = g_writes.load();
    // An End without a Begin leaves the count at 0.
    while (now > 0 && !g_writes.compare_exchange_weak(now, now - 1))
    {
    }
}

int FInFlightWrites::Count()
{
    return g_writes.load();
}
