#include "FPlatformUSB.h"

#include <atomic>

#include "FPlatformUSBLibusb.h"

namespace
{
// Null stands for the process's libusb backend.
std::atomic<FPlatformUSB*> TheInstalledUSB{nullptr};
}

std::uint32_t FPlatformUSBTimeout(std::uint32_t noDataTimeout, std::uint32_t completionTimeout)
{
    if (noDataTimeout == 0)
        return completionTimeout;
    if (completionTimeout == 0)
        return noDataTimeout;
    return noDataTimeout < completionTimeout ? noDataTimeout : completionTimeout;
}

FPlatformUSB& CurrentPlatformUSB()
{
    FPlatformUSB* installed = TheInstalledUSB.load(std::memory_order_acquire);
    if (installed != nullptr)
        return *installed;
    // Made on first use and kept for the process's life: device notification
    // and opened cameras live that long too.
    static FPlatformUSBLibusb libusbBackend;
    return libusbBackend;
}

FPlatformUSB* SetPlatformUSB(FPlatformUSB* backend)
{
    return TheInstalledUSB.exchange(backend, std::memory_order_acq_rel);
}
