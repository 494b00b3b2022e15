/*
 * Hands out one process-wide FireWire bus: the installed backend, or a built-in empty bus while
 * none is set.
 */
#include "FPlatformFireWire.h"

#include <atomic>

#include "FPlatformFireWireNoBus.h"

namespace
{
// Null stands for the empty bus.
std::atomic<FPlatformFireWire*> TheInstalledFireWire{nullptr};
}

FPlatformFireWire& CurrentPlatformFireWire()
{
    FPlatformFireWire* installed = TheInstalledFireWire.load(std::memory_order_acquire);
    if (installed != nullptr)
        return *installed;
    static FPlatformFireWireNoBus noBus;
    return noBus;
}

FPlatformFireWire* SetPlatformFireWire(FPlatformFireWire* backend)
{
    // The previous backend goes back to the caller; nothing here deletes it.
    return TheInstalledFireWire.exchange(backend, std::memory_order_acq_rel);
}
