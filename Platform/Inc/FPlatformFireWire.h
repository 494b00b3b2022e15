#pragma once

// The FireWire layer of the camera transport: watching the bus's units and
// their interest messages, and driving one opened unit through quadlet and
// block transactions and the host's pseudo and physical address spaces.
//
// FPlatformFireWire is the bus backend. There is no backend for real
// hardware: with none installed the bus has no unit (watches report nothing,
// every unit is gone at open). The tests install the camera simulator's bus
// with SetPlatformFireWire; a kernel backend would implement this interface.
//
// Units are named by handles, 32-bit numbers of the backend's own: the lowest
// number from 1 that no listed unit holds.
//
// Every operation answers one of the result codes of FPlatformFireWireTypes.h.
// A device object (FPlatformFireWireDevice) is used by one thread at a time
// (deliveries aside); address spaces are destroyed before their device, and
// devices before their backend.

#include <cstdint>
#include <functional>
#include <memory>

#include "FPlatformFireWireDevice.h"
#include "FPlatformFireWireTypes.h"

class FPlatformFireWire
{
public:
    using UnitHandler = std::function<void(std::uint32_t unit, const FPlatformFireWireProperties& properties)>;
    using MessageHandler = std::function<void(std::uint32_t unit, std::uint32_t message)>;

    virtual ~FPlatformFireWire() = default;

    // Watches the bus's units: `added` is called for every unit present now,
    // from inside WatchUnits on the calling thread, then for each one that
    // arrives, on the backend's own thread. `added` may call WatchInterest for
    // the unit it is given (and nothing else of the backend): that watch
    // covers the very unit reported, while a watch made later might find its
    // handle held by another unit. Returns the watch's number, or 0 when the
    // watch cannot start.
    virtual std::uint32_t WatchUnits(UnitHandler added) = 0;
    // Watches one listed unit's interest messages (among them the two that
    // tell it is going away), on the backend's thread. Returns the watch's
    // number, or 0 for a unit that is not listed.
    virtual std::uint32_t WatchInterest(std::uint32_t unit, MessageHandler handler) = 0;
    // Ends a watch of either kind: none of its handlers runs after Unwatch
    // returned (unless Unwatch was called from one). Nothing for an unknown
    // number.
    virtual void Unwatch(std::uint32_t watch) = 0;

    // The unit with that handle, not yet open; kFireWireResultGone for a
    // handle that no listed unit holds. Handlers must not call this.
    virtual std::uint32_t CreateDevice(std::uint32_t unit, std::unique_ptr<FPlatformFireWireDevice>& device) = 0;
};

// The installed backend, or the empty bus when none is.
FPlatformFireWire& CurrentPlatformFireWire();
// Installs a backend (null: the empty bus) and returns the one it replaces
// (null for the empty bus). The installed backend must outlive its use.
FPlatformFireWire* SetPlatformFireWire(FPlatformFireWire* backend);
