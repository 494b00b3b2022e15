#pragma once

// The USB layer of the camera transport: watching for the cameras of a vendor,
// product and release number, and driving one opened device through its
// configuration, its interface, vendor control requests and bulk pipes.
//
// FPlatformUSB is the backend. The program uses the libusb backend
// (FPlatformUSBLibusb); the tests install a simulated one with SetPlatformUSB.
//
// Devices are named by handles, 32-bit numbers of the backend's own: the
// lowest number from 1 that no listed device holds. A device is listed from
// the moment a watch reports it until it goes away, so a camera that is
// plugged in again usually gets its old handle back.
//
// Every operation answers one of the result codes of FPlatformUSBTypes.h. A device object
// (FPlatformUSBDevice) and its interface objects are used by one thread at a
// time; an interface object must be destroyed before its device object, and
// both before their backend.

#include <cstdint>
#include <functional>
#include <memory>

#include "FPlatformUSBDevice.h"
#include "FPlatformUSBInterface.h"
#include "FPlatformUSBTypes.h"

// The devices a watch reports.
struct FPlatformUSBMatch
{
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint16_t release = 0;  // the device release number (binary-coded decimal)
};

class FPlatformUSB
{
public:
    using DeviceHandler = std::function<void(std::uint32_t handle)>;

    virtual ~FPlatformUSB() = default;

    // Watches for the devices that match: `added` is called for those present
    // now, from inside Watch on the calling thread, then for each one that is
    // attached, and `removed` for each reported one that goes away, on the
    // backend's own thread. The handlers of one watch never run at the same
    // time, and none runs after Unwatch returned (unless Unwatch was called
    // from a handler). Handlers must not open devices. Returns the watch's
    // number (never 0).
    virtual std::uint32_t Watch(const FPlatformUSBMatch& match, DeviceHandler added, DeviceHandler removed) = 0;
    // Ends a watch; its devices are not reported as removed. Nothing for an
    // unknown number.
    virtual void Unwatch(std::uint32_t watch) = 0;

    // The device with that handle, not yet open; fails for a handle that no
    // listed device holds.
    virtual std::uint32_t CreateDevice(std::uint32_t handle, std::unique_ptr<FPlatformUSBDevice>& device) = 0;
};

// The installed backend, or the process's libusb backend when none is.
FPlatformUSB& CurrentPlatformUSB();
// Installs a backend (null: the libusb one) and returns the one it replaces
// (null for the libusb one). The installed backend must outlive its use.
FPlatformUSB* SetPlatformUSB(FPlatformUSB* backend);
