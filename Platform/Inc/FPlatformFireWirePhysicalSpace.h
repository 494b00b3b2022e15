#pragma once

#include "FPlatformFireWireTypes.h"

// A physical address space: a range of the host's bus addresses that the bus
// writes into and reads from the backing store directly, without the host's
// code. Destroying it releases the addresses; it must be destroyed before its
// device.
class FPlatformFireWirePhysicalSpace
{
public:
    virtual ~FPlatformFireWirePhysicalSpace() = default;
    virtual FPlatformFireWireAddress GetFWAddress() const = 0;
};
