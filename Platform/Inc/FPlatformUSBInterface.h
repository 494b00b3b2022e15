#pragma once

#include <cstdint>

#include "FPlatformUSBTypes.h"

// An interface of an open device. Pipes are numbered from 1 in the order of
// the interface's endpoints; pipe 0 is the device's control pipe. Destroying
// the object closes the interface when it is still open.
class FPlatformUSBInterface
{
public:
    virtual ~FPlatformUSBInterface() = default;

    // Claims and releases the interface.
    virtual std::uint32_t Open() = 0;
    virtual std::uint32_t Close() = 0;
    virtual std::uint32_t GetEndpointCount(std::uint8_t& count) = 0;
    virtual std::uint32_t GetPipeProperties(std::uint8_t pipe, FPlatformUSBPipeProperties& properties) = 0;
    // Reads up to `size` bytes; `size` receives the count read.
    virtual std::uint32_t ReadPipe(std::uint8_t pipe, void* buffer, std::uint32_t& size,
                                   std::uint32_t noDataTimeout, std::uint32_t completionTimeout) = 0;
    // Writes all `size` bytes, or fails.
    virtual std::uint32_t WritePipe(std::uint8_t pipe, const void* buffer, std::uint32_t size,
                                    std::uint32_t noDataTimeout, std::uint32_t completionTimeout) = 0;
    // Clears a stalled pipe; nothing for pipe 0.
    virtual std::uint32_t ResetPipe(std::uint8_t pipe) = 0;
};
