// The FireWire driver-type record. Until the FireWire client fills it, it
// lists no device.
#include "DeviceDriverType.h"
#include "NoDeviceEntries.h"

namespace {
s32 NoConfigurationArea(DriverControl*, BrenikConfigurationRecord*) { return -1; }
}  // namespace

constinit DeviceDriverType DeviceDriverTypeF1394 = nodevice::DriverType("F1394", "F1394Driver", true, NoConfigurationArea);
