#pragma once

// The result codes, interest messages, addresses, unit properties and
// deliveries shared by the FireWire bus's classes (FPlatformFireWire,
// FPlatformFireWireDevice and the address spaces).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Result codes.
inline constexpr std::uint32_t kFireWireResultSuccess = 0;
inline constexpr std::uint32_t kFireWireResultTimeout = 0xE00002D6u;
inline constexpr std::uint32_t kFireWireResultOffline = 0xE00002D7u;
inline constexpr std::uint32_t kFireWireResultBusReset = 0xE0008020u;
inline constexpr std::uint32_t kFireWireResultGone = 0x10000003u;    // the unit went away before it was opened
inline constexpr std::uint32_t kFireWireResultFailed = 0xE00002BCu;  // anything else

// The interest messages that tell a unit is going away; a watch may send
// others, which mean nothing here.
inline constexpr std::uint32_t kFireWireMessageServiceIsTerminated = 0xE0000010u;
inline constexpr std::uint32_t kFireWireMessageServiceIsRequestingClose = 0xE0000100u;

// A bus address: the node, then the 48-bit offset as its high 16 and low 32
// bits.
struct FPlatformFireWireAddress
{
    std::uint16_t node = 0;
    std::uint16_t high = 0;
    std::uint32_t low = 0;
};

// One property of a unit: a number or a text.
struct FPlatformFireWireValue
{
    bool isNumber = false;
    std::uint64_t number = 0;
    std::string text;
};
// A unit's properties by name ("Unit_Spec_ID", "Unit_SW_Version", ...); a
// unit may lack any of them.
using FPlatformFireWireProperties = std::map<std::string, FPlatformFireWireValue>;

class FPlatformFireWirePseudoSpace;

// One request of the bus to a pseudo address space of the host, handed to the
// device's dispatcher and run with FPlatformFireWirePseudoSpace::Dispatch.
// The handler that runs must answer it with ClientCommandIsComplete.
struct FPlatformFireWireDelivery
{
    enum Kind : std::uint8_t
    {
        kWrite,    // `packet` holds the `length` bytes written at `offset`
        kRead,     // `length` bytes asked at `offset`
        kSkipped,  // `skipped` requests were lost before they could be queued
    };
    Kind kind = kWrite;
    FPlatformFireWirePseudoSpace* space = nullptr;
    std::uint64_t command = 0;  // names the request to ClientCommandIsComplete
    std::uint32_t offset = 0;   // from the space's bus address
    std::uint32_t length = 0;
    std::uint16_t node = 0;     // the requester
    std::uint32_t high = 0;     // the destination address's high 16 bits
    std::uint32_t low = 0;      // and its low 32 bits
    std::uint32_t skipped = 0;
    std::vector<std::uint8_t> packet;
};
