// Shared pieces of the camera-link tests: a fixture that starts every test on
// a fresh linkage and a manual clock, and helpers over the simulator.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CameraLinkage.h"
#include "CameraRegisterMap.h"
#include "CameraSim.h"
#include "ManualCameraClock.h"

namespace lvtest {

class LinkageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CleanUpCameraLinkage();
    ASSERT_EQ(SetUpCameraLinkage(), 1);
  }
  // Closes every device while the simulated cameras still exist.
  void TearDown() override { CleanUpCameraLinkage(); }

  ManualCameraClock clock_;
  ScopedCameraLinkClock clockScope_{&clock_};
};

inline std::string PathOf(const CameraSim& camera) {
  return std::string(camera.Protocol() == 1 ? "1394@" : "USB@") + std::to_string(camera.DeviceNumber());
}

// The accesses of a transcript at one address.
inline std::vector<CameraSimAccess> AccessesAt(const std::vector<CameraSimAccess>& transcript, u64 address) {
  std::vector<CameraSimAccess> found;
  for (const CameraSimAccess& a : transcript) {
    if (a.address == address) found.push_back(a);
  }
  return found;
}

inline s32 ReadRegister(CameraControlBlock* block, u64 address, u32* value) {
  return ReadIntegerFromCamera(block, CameraAddressLow(address), CameraAddressHigh(address), value);
}

inline s32 WriteRegister(CameraControlBlock* block, u64 address, u32 value) {
  return WriteIntegerToCamera(block, CameraAddressLow(address), CameraAddressHigh(address), value);
}

}  // namespace lvtest
