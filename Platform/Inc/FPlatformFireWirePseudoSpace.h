#pragma once

#include <cstdint>

#include "FPlatformFireWireTypes.h"

// A pseudo address space: a range of the host's bus addresses whose requests
// reach the host's code. Each request arrives as a delivery on the device's
// dispatcher; running it (Dispatch) calls the handler installed for its kind,
// which answers it with ClientCommandIsComplete. A read is answered with the
// bytes of the backing store at its offset once the handler completed it
// with success.
//
// Requests are delivered only while notification is on. Destroying the space
// releases its addresses and answers every request the host has not
// completed with an error; no request of it is delivered afterwards. A space
// must be destroyed before its device.
class FPlatformFireWirePseudoSpace
{
public:
    using WriteHandler = void (*)(FPlatformFireWirePseudoSpace* space, std::uint64_t command, std::uint32_t length,
                                  std::uint8_t* packet, std::uint16_t node, std::uint32_t high, std::uint32_t low,
                                  std::uintptr_t refCon);
    using ReadHandler = void (*)(FPlatformFireWirePseudoSpace* space, std::uint64_t command, std::uint32_t length,
                                 std::uint32_t offset, std::uint16_t node, std::uint32_t high, std::uint32_t low,
                                 std::uintptr_t refCon);
    using SkippedPacketHandler = void (*)(FPlatformFireWirePseudoSpace* space, std::uint64_t command,
                                          std::uint32_t count);

    virtual ~FPlatformFireWirePseudoSpace() = default;

    virtual FPlatformFireWireAddress GetFWAddress() const = 0;
    // Starts the deliveries; false when the bus refuses.
    virtual bool TurnOnNotification() = 0;
    // Answers a delivered request.
    virtual void ClientCommandIsComplete(std::uint64_t command, std::uint32_t result) = 0;

    std::uintptr_t GetRefCon() const { return m_RefCon; }
    std::uint8_t* GetBuffer() const { return m_Buffer; }
    std::uint32_t GetSize() const { return m_Size; }

    void SetWriteHandler(WriteHandler handler) { m_WriteHandler = handler; }
    void SetReadHandler(ReadHandler handler) { m_ReadHandler = handler; }
    void SetSkippedPacketHandler(SkippedPacketHandler handler) { m_SkippedPacketHandler = handler; }

    // Calls the handler of the delivery's kind; a request without one is
    // answered with kFireWireResultFailed.
    void Dispatch(FPlatformFireWireDelivery& delivery);

protected:
    FPlatformFireWirePseudoSpace(std::uint32_t size, std::uintptr_t refCon, std::uint8_t* buffer)
        : m_RefCon(refCon), m_Buffer(buffer), m_Size(size)
    {
    }

private:
    std::uintptr_t m_RefCon;
    std::uint8_t* m_Buffer;
    std::uint32_t m_Size;
    WriteHandler m_WriteHandler = nullptr;
    ReadHandler m_ReadHandler = nullptr;
    SkippedPacketHandler m_SkippedPacketHandler = nullptr;
};
