// The FireWire driver-type record. Until the FireWire client fills it, it
// lists no device.
#include "DeviceDriverType.h"
#include "NoDeviceEntries.h"

namespace {
s32 NoConfigurationArea(DriverControl*, BrenikConfigurationRecord*) { return -1; }
}  // namespace

DeviceDriverType DeviceDriverTypeF1394 = {
    "F1394",
    "F1394Driver",
    nodevice::CountDevices,
    nodevice::GetNameOfNthDevice,
    nodevice::OpenDevice,
    nodevice::CloseDevice,
    nodevice::ReadBytes,
    nodevice::WriteBytes,
    nodevice::ReadBytes,
    NoConfigurationArea,
};
