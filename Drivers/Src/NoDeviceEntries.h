// The entries of a driver-type record whose transport lists no device: nothing
// is counted, named or opened, and every transfer fails as on a null handle.
#pragma once

#include "DeviceDriverType.h"

namespace nodevice {
inline u32 CountDevices() { return 0; }
inline s32 GetNameOfNthDevice(u32, char*) { return 0; }
inline DriverControl* OpenDevice(const char*) { return nullptr; }
inline s32 CloseDevice(DriverControl* handle) { return handle != nullptr ? 1 : 0; }
inline s32 ReadBytes(DriverControl*, u64, u8*, u32, u32) { return -1; }
inline s32 WriteBytes(DriverControl*, u64, const u8*, u32, u32) { return -1; }

// A record with these entries; `cameraDriven` gives it the failing
// camera-driven read, `configuration` is its configuration query.
constexpr DeviceDriverType DriverType(const char* name, const char* driverName, bool cameraDriven,
                                      s32 (*configuration)(DriverControl*, BrenikConfigurationRecord*)) {
  return {name,       driverName, CountDevices, GetNameOfNthDevice, OpenDevice, CloseDevice, ReadBytes,
          WriteBytes, cameraDriven ? ReadBytes : nullptr, configuration};
}
}  // namespace nodevice
