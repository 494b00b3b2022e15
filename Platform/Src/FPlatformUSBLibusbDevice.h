#pragma once

// A device listed by the libusb backend. Holds a reference to the libusb
// device for its life; Open and Close open and close a libusb handle on it.

#include <cstdint>
#include <memory>

#include "FPlatformUSBDevice.h"

struct libusb_device;
struct libusb_device_handle;

class FPlatformUSBLibusbDevice final : public FPlatformUSBDevice
{
public:
    explicit FPlatformUSBLibusbDevice(libusb_device* device);
    ~FPlatformUSBLibusbDevice() override;
    FPlatformUSBLibusbDevice(const FPlatformUSBLibusbDevice&) = delete;
    FPlatformUSBLibusbDevice& operator=(const FPlatformUSBLibusbDevice&) = delete;

    std::uint32_t Open() override;
    std::uint32_t Close() override;
    std::uint32_t GetConfigurationCount(std::uint8_t& count) override;
    std::uint32_t GetConfigurationDescriptor(std::uint8_t index, FPlatformUSBConfiguration& configuration) override;
    std::uint32_t SetConfiguration(std::uint8_t value) override;
    std::uint32_t CreateInterface(std::uint8_t number, std::unique_ptr<FPlatformUSBInterface>& interface) override;
    std::uint32_t DeviceRequest(FPlatformUSBRequest& request) override;
    std::uint32_t ResetDevice() override;

private:
    libusb_device* m_Device;
    libusb_device_handle* m_Handle = nullptr;
};
