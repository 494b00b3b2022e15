#pragma once

#include <cstdint>
#include <memory>

#include "FPlatformFireWireDispatcher.h"
#include "FPlatformFireWirePhysicalSpace.h"
#include "FPlatformFireWirePseudoSpace.h"
#include "FPlatformFireWireTypes.h"

// One unit on the bus, made from its handle. Destroying the object closes the
// unit when it is still open; address spaces must be destroyed first.
//
// Transactions run synchronously on the caller's thread. A quadlet travels as
// the bus carries it: its four bytes in bus order (most significant first),
// held in a 32-bit word in memory order. Block bytes pass as they are.
// `failOnReset` and `generation` are the transaction's bus-reset rule (false
// and 0: carried out whatever the generation).
class FPlatformFireWireDevice
{
public:
    virtual ~FPlatformFireWireDevice() = default;

    virtual std::uint32_t Open() = 0;
    virtual std::uint32_t Close() = 0;
    // Hands the deliveries of the unit's pseudo spaces to `dispatcher` from
    // now on, until RemoveCallbackDispatcher returns.
    virtual std::uint32_t AddCallbackDispatcher(FPlatformFireWireDispatcher& dispatcher) = 0;
    virtual void RemoveCallbackDispatcher() = 0;

    virtual std::uint32_t GetGenerationAndNodeID(std::uint32_t& generation, std::uint16_t& node) = 0;
    virtual std::uint32_t BusReset() = 0;
    // The largest payload of one block transaction of this device (0: the
    // bus's own limit).
    virtual void SetMaxPacket(std::uint32_t bytes) = 0;

    virtual std::uint32_t ReadQuadlet(const FPlatformFireWireAddress& address, std::uint32_t& value,
                                      bool failOnReset, std::uint32_t generation) = 0;
    virtual std::uint32_t WriteQuadlet(const FPlatformFireWireAddress& address, std::uint32_t value,
                                       bool failOnReset, std::uint32_t generation) = 0;
    // Move up to `size` bytes; `size` receives the count moved, which may be
    // less than asked (the transaction's payload limit).
    virtual std::uint32_t Read(const FPlatformFireWireAddress& address, void* buffer, std::uint32_t& size,
                               bool failOnReset, std::uint32_t generation) = 0;
    virtual std::uint32_t Write(const FPlatformFireWireAddress& address, const void* buffer, std::uint32_t& size,
                                bool failOnReset, std::uint32_t generation) = 0;

    // A pseudo space of `size` bytes over `buffer` (its backing store), with
    // `refCon` handed to its handlers; null when none can be made.
    virtual std::unique_ptr<FPlatformFireWirePseudoSpace> CreatePseudoAddressSpace(std::uint32_t size,
                                                                                   std::uintptr_t refCon,
                                                                                   std::uint8_t* buffer) = 0;
    // A physical space of `size` bytes over `buffer`; null when none can be
    // made.
    virtual std::unique_ptr<FPlatformFireWirePhysicalSpace> CreatePhysicalAddressSpace(std::uint32_t size,
                                                                                       std::uint8_t* buffer) = 0;
};
