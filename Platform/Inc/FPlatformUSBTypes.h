#pragma once

// The result codes, pipe properties and time-out rule shared by the USB
// backend's classes (FPlatformUSB, FPlatformUSBDevice, FPlatformUSBInterface).

#include <cstdint>

// Result codes.
inline constexpr std::uint32_t kUSBResultSuccess = 0;
inline constexpr std::uint32_t kUSBResultPipeStalled = 0xE000404Fu;
inline constexpr std::uint32_t kUSBResultTimeout = 0xE0004051u;
inline constexpr std::uint32_t kUSBResultNotResponding = 0xE00002EDu;
inline constexpr std::uint32_t kUSBResultGone = 0x10000003u;
inline constexpr std::uint32_t kUSBResultFailed = 0xE00002BCu;  // anything else

// Transfer types and directions of a pipe, as the endpoint descriptor has them.
inline constexpr std::uint8_t kUSBTransferControl = 0;
inline constexpr std::uint8_t kUSBTransferIsochronous = 1;
inline constexpr std::uint8_t kUSBTransferBulk = 2;
inline constexpr std::uint8_t kUSBTransferInterrupt = 3;
inline constexpr std::uint8_t kUSBDirectionOut = 0;
inline constexpr std::uint8_t kUSBDirectionIn = 1;
inline constexpr std::uint8_t kUSBDirectionAny = 2;  // the control pipe

struct FPlatformUSBPipeProperties
{
    std::uint8_t transferType = kUSBTransferControl;
    std::uint8_t direction = kUSBDirectionAny;
    std::uint16_t maxPacketSize = 0;
};

// The one time-out a backend applies for a request's two.
std::uint32_t FPlatformUSBTimeout(std::uint32_t noDataTimeout, std::uint32_t completionTimeout);

