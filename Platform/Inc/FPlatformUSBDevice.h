#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FPlatformUSBInterface.h"
#include "FPlatformUSBTypes.h"

struct FPlatformUSBConfiguration
{
    std::uint8_t value = 0;                // the number that selects the configuration
    std::vector<std::uint8_t> interfaces;  // the interface numbers, in descriptor order
};

// One control request. The data stage is `length` bytes at `data` (none for
// 0); `lengthDone` receives the bytes moved. The backend's time-out is the
// tighter of the two non-zero time-outs (milliseconds; both 0: none).
struct FPlatformUSBRequest
{
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
    void* data = nullptr;
    std::uint32_t lengthDone = 0;
    std::uint32_t noDataTimeout = 0;
    std::uint32_t completionTimeout = 0;
};

// A device made from a handle. Destroying the object closes the device when
// it is still open and drops the backend's reference to it.
class FPlatformUSBDevice
{
public:
    virtual ~FPlatformUSBDevice() = default;

    virtual std::uint32_t Open() = 0;
    virtual std::uint32_t Close() = 0;
    virtual std::uint32_t GetConfigurationCount(std::uint8_t& count) = 0;
    virtual std::uint32_t GetConfigurationDescriptor(std::uint8_t index,
                                                     FPlatformUSBConfiguration& configuration) = 0;
    virtual std::uint32_t SetConfiguration(std::uint8_t value) = 0;
    // An interface of the open device's current configuration, by its number;
    // not yet open.
    virtual std::uint32_t CreateInterface(std::uint8_t number,
                                          std::unique_ptr<FPlatformUSBInterface>& interface) = 0;
    virtual std::uint32_t DeviceRequest(FPlatformUSBRequest& request) = 0;
    virtual std::uint32_t ResetDevice() = 0;
};
