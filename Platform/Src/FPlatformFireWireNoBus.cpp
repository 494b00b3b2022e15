#include "FPlatformFireWireNoBus.h"

std::uint32_t FPlatformFireWireNoBus::WatchUnits(UnitHandler)
{
    // One number serves every watch: there is nothing to tell them apart by.
    return 1;
}

std::uint32_t FPlatformFireWireNoBus::WatchInterest(std::uint32_t, MessageHandler)
{
    return 0;
}

void FPlatformFireWireNoBus::Unwatch(std::uint32_t)
{
}

std::uint32_t FPlatformFireWireNoBus::CreateDevice(std::uint32_t, std::unique_ptr<FPlatformFireWireDevice>& device)
{
    device.reset();
    return kFireWireResultGone;
}
