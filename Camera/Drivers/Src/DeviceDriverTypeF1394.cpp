// The FireWire driver-type record: the FireWire client's functions, with its
// camera-driven read.
#include "DeviceDriverType.h"

#include "F1394CameraDriven.h"
#include "F1394ClientMacOSX.h"

constinit DeviceDriverType DeviceDriverTypeF1394 = {
    "F1394",        "F1394Driver",   CountDevicesF1394,          GetNameOfNthDeviceF1394,        Open1394Device_OSX,
    Close1394Device_OSX, ReadBytesF1394, WriteBytesF1394, ReadBytesCameraDrivenF1394, GetBrenikConfigurationAreaF1394};
