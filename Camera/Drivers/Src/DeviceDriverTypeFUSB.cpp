// The USB driver-type record: the USB client's functions. It has no
// camera-driven read, and its configuration query copies nothing: the linkage
// keeps a USB camera's record at its defaults.
#include "DeviceDriverType.h"

#include "FUSBClientMacOSX.h"

namespace {
s32 CopyNoConfigurationArea(DriverControl*, BrenikConfigurationRecord*) { return GetBrenikConfigurationAreaFUSB(); }
}  // namespace

constinit DeviceDriverType DeviceDriverTypeFUSB = {
    "FUSB",         "FUSBDriver",   CountDevicesFUSB, GetNameOfNthDeviceFUSB, OpenUSBDevice_OSX, CloseUSBDevice_OSX,
    ReadBytesFUSB, WriteBytesFUSB, nullptr,          CopyNoConfigurationArea};
