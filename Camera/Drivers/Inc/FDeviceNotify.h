// Watches for the cameras of one transport, FireWire or USB, and tells its
// owner about every camera that is attached and every one that goes away.
//
// Start runs a thread of the notifier's own. It watches the transport's bus
// (CurrentPlatformFireWire or CurrentPlatformUSB, as installed then) for the
// cameras' numbers (CameraMatching.h): USB devices by vendor, product and
// release number; FireWire units by their unit specifier identifier and
// software version, among all the bus's units. The thread reports the cameras
// present first, then each arrival and departure, by the handle the bus gave
// the device (the number its driver client names and opens it by). Handlers
// run on the notifier's thread, one at a time; whatever they change that
// other threads read must share a lock with those.
//
// Once the cameras present at Start have been reported, the first-pass event
// is set (also when the watch could not start): WaitForFirstPass lets an
// owner list them before its first use.
#pragma once

#include "TLTypes.h"

class FDeviceNotifyImpl;

class FDeviceNotify {
 public:
  // The transports, numbered as the camera linkage numbers its protocols.
  enum DeviceTransport : u32 {
    kDeviceTransportFireWire = 1,
    kDeviceTransportUSB = 2,
  };

  explicit FDeviceNotify(DeviceTransport transport);
  // Ends the thread: waits up to 1000 ms for it to say it ended (logging when
  // it has not), then until it has.
  virtual ~FDeviceNotify();
  FDeviceNotify(const FDeviceNotify&) = delete;
  FDeviceNotify& operator=(const FDeviceNotify&) = delete;

  // Set both before Start.
  void SetDeviceAddHandler(void (*handler)(unsigned int));
  void SetDeviceRemoveHandler(void (*handler)(unsigned int));
  // Starts the thread; nothing when it runs already.
  void Start();
  // True once the cameras present at Start have been reported; false when
  // `timeoutMs` ran out first (-1: no limit).
  bool WaitForFirstPass(int timeoutMs);

 private:
  FDeviceNotifyImpl* m_pImp;
};
