/*
 * Carries out device-level USB operations through libusb: opening, reading and choosing
 * configurations, control requests and reset. Descriptor counts and configurations are read from
 * m_Device and work without opening, while SetConfiguration, CreateInterface, DeviceRequest and
 * ResetDevice need the handle that Open sets and fail without it. CreateInterface passes that same
 * handle on to the interface object, so interfaces have to be gone before Close or the destructor
 * closes it. Results go through ResultFromLibusb, so callers see only the platform's own codes.
 */
#include "FPlatformUSBLibusbDevice.h"

#include <libusb.h>

#include <vector>

#include "FPlatformUSBLibusb.h"
#include "FPlatformUSBLibusbInterface.h"

// Takes its own reference, so the device stays valid here even after the backend has unlisted it.
FPlatformUSBLibusbDevice::FPlatformUSBLibusbDevice(libusb_device* device) : m_Device(libusb_ref_device(device)) {}

FPlatformUSBLibusbDevice::~FPlatformUSBLibusbDevice()
{
    if (m_Handle != nullptr)
        libusb_close(m_Handle);
    libusb_unref_device(m_Device);
}

// Opening an open device succeeds and keeps the existing handle; opens are not counted, so one
// Close ends them all.
std::uint32_t FPlatformUSBLibusbDevice::Open()
{
    if (m_Handle != nullptr)
        return kUSBResultSuccess;
    const std::uint32_t result = FPlatformUSBLibusb::ResultFromLibusb(libusb_open(m_Device, &m_Handle));
    if (result != kUSBResultSuccess)
    {
        m_Handle = nullptr;
        return result;
    }
    // A system driver bound to the camera's interface is set aside while we
    // hold it, where the platform allows that.
    libusb_set_auto_detach_kernel_driver(m_Handle, 1);
    return kUSBResultSuccess;
}

std::uint32_t FPlatformUSBLibusbDevice::Close()
{
    if (m_Handle != nullptr)
        libusb_close(m_Handle);
    // Cleared so that a second Close, or the destructor, does not close the handle again.
    m_Handle = nullptr;
    return kUSBResultSuccess;
}

std::uint32_t FPlatformUSBLibusbDevice::GetConfigurationCount(std::uint8_t& count)
{
    libusb_device_descriptor descriptor{};
    const std::uint32_t result =
        FPlatformUSBLibusb::ResultFromLibusb(libusb_get_device_descriptor(m_Device, &descriptor));
    count = result == kUSBResultSuccess ? descriptor.bNumConfigurations : 0;
    return result;
}

// On failure `configuration` is left as it was. Interface numbers are read from alternate setting
// 0 and need not equal their position in the list.
std::uint32_t FPlatformUSBLibusbDevice::GetConfigurationDescriptor(std::uint8_t index,
                                                                   FPlatformUSBConfiguration& configuration)
{
    libusb_config_descriptor* descriptor = nullptr;
    const std::uint32_t result =
        FPlatformUSBLibusb::ResultFromLibusb(libusb_get_config_descriptor(m_Device, index, &descriptor));
    if (result != kUSBResultSuccess)
        return result;
    configuration.value = descriptor->bConfigurationValue;
    configuration.interfaces.clear();
    for (int i = 0; i < descriptor->bNumInterfaces; ++i)
    {
        const libusb_interface& interface = descriptor->interface[i];
        if (interface.num_altsetting > 0)
            configuration.interfaces.push_back(interface.altsetting[0].bInterfaceNumber);
    }
    libusb_free_config_descriptor(descriptor);
    return kUSBResultSuccess;
}

std::uint32_t FPlatformUSBLibusbDevice::SetConfiguration(std::uint8_t value)
{
    // The current value starts at -1, which no 8-bit value equals, so a failed query leads on to
    // setting the configuration.
    if (m_Handle == nullptr)
        return kUSBResultFailed;
    // Selecting the configuration in use would reset the device's state for
    // nothing (and fails while a system driver holds an interface).
    int current = -1;
    if (libusb_get_configuration(m_Handle, &current) == 0 && current == value)
        return kUSBResultSuccess;
    return FPlatformUSBLibusb::ResultFromLibusb(libusb_set_configuration(m_Handle, value));
}

// Searches the active configuration, so SetConfiguration has to come first when another one is
// wanted. `interface` stays empty on every failure.
std::uint32_t FPlatformUSBLibusbDevice::CreateInterface(std::uint8_t number,
                                                        std::unique_ptr<FPlatformUSBInterface>& interface)
{
    interface.reset();
    if (m_Handle == nullptr)
        return kUSBResultFailed;
    libusb_config_descriptor* descriptor = nullptr;
    const std::uint32_t result =
        FPlatformUSBLibusb::ResultFromLibusb(libusb_get_active_config_descriptor(m_Device, &descriptor));
    if (result != kUSBResultSuccess)
        return result;
    bool found = false;
    std::vector<FPlatformUSBLibusbInterface::Endpoint> endpoints;
    for (int i = 0; i < descriptor->bNumInterfaces && !found; ++i)
    {
        const libusb_interface& candidate = descriptor->interface[i];
        if (candidate.num_altsetting <= 0 || candidate.altsetting[0].bInterfaceNumber != number)
            continue;
        found = true;
        const libusb_interface_descriptor& setting = candidate.altsetting[0];
        // The endpoints are copied in descriptor order because that order gives the pipe numbers,
        // and because the descriptor is freed before the interface is made.
        for (int e = 0; e < setting.bNumEndpoints; ++e)
            endpoints.push_back({setting.endpoint[e].bEndpointAddress, setting.endpoint[e].bmAttributes,
                                 setting.endpoint[e].wMaxPacketSize});
    }
    libusb_free_config_descriptor(descriptor);
    if (!found)
        return kUSBResultFailed;
    interface = std::make_unique<FPlatformUSBLibusbInterface>(m_Handle, number, std::move(endpoints));
    return kUSBResultSuccess;
}

// Sends one control request on the default pipe. lengthDone is 0 unless bytes were moved, and a
// length without a buffer is refused before libusb is called.
std::uint32_t FPlatformUSBLibusbDevice::DeviceRequest(FPlatformUSBRequest& request)
{
    request.lengthDone = 0;
    if (m_Handle == nullptr || (request.length != 0 && request.data == nullptr))
        return kUSBResultFailed;
    // libusb has a single timeout, so the shorter non-zero one is used: 1000 and 5000 give 1000, 0
    // and 5000 give 5000. Two zeros give 0, which to libusb means no limit.
    const int result = libusb_control_transfer(m_Handle, request.requestType, request.request, request.value,
                                               request.index, static_cast<unsigned char*>(request.data),
                                               request.length,
                                               FPlatformUSBTimeout(request.noDataTimeout, request.completionTimeout));
    if (result > 0)
        request.lengthDone = static_cast<std::uint32_t>(result);
    return FPlatformUSBLibusb::ResultFromLibusb(result);
}

std::uint32_t FPlatformUSBLibusbDevice::ResetDevice()
{
    if (m_Handle == nullptr)
        return kUSBResultFailed;
    // When the device has to be enumerated again libusb answers LIBUSB_ERROR_NOT_FOUND, which
    // arrives here as kUSBResultFailed.
    return FPlatformUSBLibusb::ResultFromLibusb(libusb_reset_device(m_Handle));
}
