// What the tests of the driver clients and of the whole camera stack share:
// cameras the device notifier recognises, clients started afresh over the
// backends a test installs, and waiting for the notifier's reports.
#pragma once

#include <chrono>
#include <thread>

#include "CameraMatching.h"
#include "CameraSimFireWire.h"
#include "CameraSimUSB.h"
#include "F1394ClientMacOSX.h"
#include "FUSBClientMacOSX.h"

namespace lvtest {

// A USB camera's descriptor with the numbers the notifier looks for.
inline CameraSimUSB::Descriptor MatchingUSBCamera() {
  CameraSimUSB::Descriptor descriptor;
  descriptor.vendor = kUSBVerdoVendorID;
  descriptor.product = kUSBVerdoProductID;
  descriptor.release = kUSBVerdoDeviceID;
  return descriptor;
}

// A FireWire camera unit with the numbers the notifier looks for.
inline CameraSimFireWire::Unit MatchingFireWireCamera(u32 version = kFireWireVerdoUnitSWVersionFirst) {
  CameraSimFireWire::Unit unit;
  unit.properties = CameraSimFireWire::UnitProperties(kFireWireVerdoUnitSpecID, version);
  return unit;
}

// Ends both clients' notifiers when made, so that the clients start again
// over the backends installed now, and again when it goes, before those
// backends do. Declare it after the simulated backends and their scopes.
class ScopedDriverClients {
 public:
  ScopedDriverClients() { ShutDown(); }
  ~ScopedDriverClients() { ShutDown(); }
  ScopedDriverClients(const ScopedDriverClients&) = delete;
  ScopedDriverClients& operator=(const ScopedDriverClients&) = delete;

 private:
  static void ShutDown() {
    ShutDownClientFUSB();
    ShutDownClientF1394();
  }
};

// Whether `holds()` becomes true within a few seconds: the notifier reports
// attachments and removals from its own thread.
template <class Predicate>
bool Eventually(Predicate holds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace lvtest
