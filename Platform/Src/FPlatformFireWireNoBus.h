#pragma once

// The bus in place when no FireWire backend is installed: it has no unit.
// Watches start and report nothing, interest watches and opens find no unit.

#include "FPlatformFireWire.h"

class FPlatformFireWireNoBus final : public FPlatformFireWire
{
public:
    std::uint32_t WatchUnits(UnitHandler added) override;
    std::uint32_t WatchInterest(std::uint32_t unit, MessageHandler handler) override;
    void Unwatch(std::uint32_t watch) override;
    std::uint32_t CreateDevice(std::uint32_t unit, std::unique_ptr<FPlatformFireWireDevice>& device) override;
};
