// The handle of a camera device opened by a driver client.
//
// OpenUSBDevice_OSX and Open1394Device_OSX give one; every other client
// function takes it, and the close functions free it. Its lock serialises the
// calls on the device: a block or quadlet call holds it from start to end,
// retries and recovery pauses included, so a second caller for the same
// device waits (blocking, not spinning). Different devices do not block each
// other. No call may start on a handle that is being closed.
#pragma once

#include "BzkDeviceData.h"
#include "DeviceDriverType.h"
#include "TLLockOS.h"
#include "TLTypes.h"

struct DriverControl {
  LLock lock;                          // made by AllocateLLock: a blocking mutex
  BzkDeviceData* deviceData;
  // Identification, kept for inspection; nothing reads it.
  const DeviceDriverType* driverType;  // DeviceDriverTypeFUSB or DeviceDriverTypeF1394
  u32 generalOS;                       // the operating-system kind and version (IdentifyOS)
  u32 specialOS;
  u32 clientStamp;                     // kDriverClientStamp
  double openTime;                     // seconds of the camera link's clock
};

// The stamp the clients put into their handles: "BZDC".
inline constexpr u32 kDriverClientStamp = 0x425A4443u;
