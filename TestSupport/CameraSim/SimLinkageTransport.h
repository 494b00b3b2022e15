// The simulated FireWire (1) and USB (2) transports behind the linkage's
// driver-type records.
//
// Cameras attach with CameraSim::InstallAsLinkageTransport. While one or more
// cameras are attached, the transport's record (DeviceDriverTypeF1394 or
// DeviceDriverTypeFUSB) holds this transport's entries; the last camera to
// leave puts the record back as it was. The entries do what the driver
// clients do for the linkage:
//  - devices are listed in attachment order by their numbers in decimal;
//  - opening reads the configuration area with single-quadlet reads, as
//    each transport turns them into numbers (a FireWire record is handed to
//    the linkage, a USB one is not);
//  - block transfers hand over every quadlet with its bytes reversed, as both
//    clients deliver them; a camera-driven read moves the same bytes and is
//    marked as such in the transcript;
//  - a handle whose camera went away fails its transfers; closing frees it.
// The record goes back to what it was once the last camera has left and the
// last handle is closed, so that a handle is always closed by the transport
// that gave it.
// Handles are checked against the open ones before use, so a stale handle is
// refused, never followed.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "BrenikConfigurationRecord.h"
#include "DeviceDriverType.h"
#include "TLTypes.h"

namespace lvtest {

class CameraSim;

class SimLinkageTransport {
 public:
  // The transport of protocol 1 or 2 (any other number gives the USB one).
  static SimLinkageTransport& For(u32 protocol);

  // Returns the camera's device number.
  u32 Attach(CameraSim* camera);
  void Detach(CameraSim* camera);

  // The entries (see DeviceDriverType).
  u32 CountDevices();
  s32 GetNameOfNthDevice(u32 index, char* name);
  DriverControl* OpenDevice(const char* name);
  s32 CloseDevice(DriverControl* handle);
  s32 Transfer(DriverControl* handle, u64 address, u8* in, const u8* out, u32 count, bool cameraDriven);
  s32 GetConfigurationArea(DriverControl* handle, BrenikConfigurationRecord* record);

 private:
  struct Device {
    CameraSim* camera;  // null once the camera went away
    BrenikConfigurationRecord record;
  };
  struct Attached {
    CameraSim* camera;
    u32 number;
  };

  explicit SimLinkageTransport(u32 protocol);
  Device* FindLocked(DriverControl* handle);
  void RestoreWhenUnusedLocked();
  DeviceDriverType& Record();

  const u32 protocol_;
  std::mutex mutex_;
  std::vector<Attached> attached_;  // in attachment order
  std::vector<std::unique_ptr<Device>> devices_;
  DeviceDriverType saved_{};
  bool installed_ = false;  // the record holds this transport's entries
};

}  // namespace lvtest
