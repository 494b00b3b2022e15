#pragma once

#include "FPlatformFireWireTypes.h"

// Takes the bus's deliveries for one open device (requests to its pseudo
// address spaces). Post is called on the bus's thread and must return soon;
// the owner runs each delivery later on a thread of its own, in order, with
// FPlatformFireWirePseudoSpace::Dispatch.
class FPlatformFireWireDispatcher
{
public:
    virtual ~FPlatformFireWireDispatcher() = default;
    virtual void Post(FPlatformFireWireDelivery delivery) = 0;
};
