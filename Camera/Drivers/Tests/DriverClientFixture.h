// The fixture of the driver-client tests: simulated cameras on a simulated
// USB bus and FireWire bus, the clients started afresh over them, a manual
// camera-link clock and the debug texts.
#pragma once

#include <gtest/gtest.h>

#include "CameraSim.h"
#include "DriverClientTestSupport.h"
#include "DebugCapture.h"
#include "DriversTestSupport.h"
#include "ManualCameraClock.h"

namespace driverstest {

class DriverClientFixture : public ::testing::Test {
 protected:
  lvtest::CameraSim cameras_[3];
  lvtest::CameraSimUSB usb_;
  lvtest::CameraSimFireWire bus_;
  lvtest::ScopedPlatformUSB usbScope_{&usb_};
  lvtest::ScopedPlatformFireWire busScope_{&bus_};
  lvtest::ScopedDriverClients clients_;
  lvtest::ManualCameraClock clock_;
  lvtest::ScopedCameraLinkClock clockScope_{&clock_};
  lvtest::DebugCapture log_;
};

}  // namespace driverstest
