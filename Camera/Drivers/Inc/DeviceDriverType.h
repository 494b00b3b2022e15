// Driver-type records: what the camera linkage calls for each transport.
//
// The linkage reaches FireWire cameras (protocol 1) through
// DeviceDriverTypeF1394 and USB cameras (protocol 2) through
// DeviceDriverTypeFUSB. Each record carries the transport's texts and one
// entry per operation the linkage needs: the functions of the transport's
// driver client (FUSBClientMacOSX.h, F1394ClientMacOSX.h). A test may install
// a simulated transport by assigning the entries (and restore them
// afterwards). Entries are changed only while no camera call runs.
//
// Results follow the camera link's C style: 1 done, 0 failed, -1 for a null
// handle (or one without device data).
#pragma once

#include "TLTypes.h"

// The handle of an opened device (DriverControl.h).
struct DriverControl;
struct BrenikConfigurationRecord;

// Device names are decimal numbers; a name buffer holds at least this many
// bytes.
inline constexpr u32 kDeviceNameBytes = 12;

struct DeviceDriverType {
  const char* name;        // "F1394" or "FUSB"
  const char* driverName;  // "F1394Driver" or "FUSBDriver"

  // The number of devices listed now.
  u32 (*countDevices)();
  // 1 and the name of the listed device with that index (from 0), or 0.
  s32 (*getNameOfNthDevice)(u32 index, char* name);
  // The handle of the opened device, or null.
  DriverControl* (*openDevice)(const char* name);
  // 1, or 0 for a null handle; the handle is gone afterwards.
  s32 (*closeDevice)(DriverControl* handle);
  // Moves `count` bytes at the camera address; 1 also for a count of 0.
  s32 (*readBytes)(DriverControl* handle, u64 address, u8* buffer, u32 count, u32 packetSize);
  s32 (*writeBytes)(DriverControl* handle, u64 address, const u8* buffer, u32 count, u32 packetSize);
  // The camera-driven block read, or null when the transport has none.
  s32 (*readBytesCameraDriven)(DriverControl* handle, u64 address, u8* buffer, u32 count,
                               u32 packetSize);
  // Copies the configuration record the client read at open (FireWire: 1, or
  // -1 without a handle); the USB client copies nothing and gives 0.
  s32 (*getConfigurationArea)(DriverControl* handle, BrenikConfigurationRecord* record);
};

extern DeviceDriverType DeviceDriverTypeF1394;
extern DeviceDriverType DeviceDriverTypeFUSB;
