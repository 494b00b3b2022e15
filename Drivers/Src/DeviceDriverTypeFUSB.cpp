// The USB driver-type record. Until the USB client fills it, it lists no
// device. It has no camera-driven read, and its configuration query copies
// nothing: the linkage keeps a USB camera's record at its defaults.
#include "DeviceDriverType.h"
#include "NoDeviceEntries.h"

namespace {
s32 CopyNoConfigurationArea(DriverControl*, BrenikConfigurationRecord*) { return 0; }
}  // namespace

constinit DeviceDriverType DeviceDriverTypeFUSB = nodevice::DriverType("FUSB", "FUSBDriver", false, CopyNoConfigurationArea);
