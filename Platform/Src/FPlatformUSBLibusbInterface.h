#pragma once

// An interface of a device opened through libusb: claimed by Open, released
// by Close or the destructor. Pipes 1, 2, ... are the endpoints of its
// alternate setting 0 in descriptor order.

#include <cstdint>
#include <vector>

#include "FPlatformUSBInterface.h"

struct libusb_device_handle;

class FPlatformUSBLibusbInterface final : public FPlatformUSBInterface
{
public:
    struct Endpoint
    {
        std::uint8_t address = 0;
        std::uint8_t attributes = 0;
        std::uint16_t maxPacketSize = 0;
    };

    // The device handle must outlive the interface.
    FPlatformUSBLibusbInterface(libusb_device_handle* handle, std::uint8_t number, std::vector<Endpoint> endpoints);
    ~FPlatformUSBLibusbInterface() override;

    std::uint32_t Open() override;
    std::uint32_t Close() override;
    std::uint32_t GetEndpointCount(std::uint8_t& count) override;
    std::uint32_t GetPipeProperties(std::uint8_t pipe, FPlatformUSBPipeProperties& properties) override;
    std::uint32_t ReadPipe(std::uint8_t pipe, void* buffer, std::uint32_t& size, std::uint32_t noDataTimeout,
                           std::uint32_t completionTimeout) override;
    std::uint32_t WritePipe(std::uint8_t pipe, const void* buffer, std::uint32_t size, std::uint32_t noDataTimeout,
                            std::uint32_t completionTimeout) override;
    std::uint32_t ResetPipe(std::uint8_t pipe) override;

private:
    const Endpoint* Find(std::uint8_t pipe) const;
    // A bulk or interrupt transfer on the endpoint; libusb's result.
    int Transfer(const Endpoint& endpoint, unsigned char* bytes, int length, int* done, unsigned int timeout);

    libusb_device_handle* m_Handle;
    std::uint8_t m_Number;
    std::vector<Endpoint> m_Endpoints;
    bool m_Open = false;
};
