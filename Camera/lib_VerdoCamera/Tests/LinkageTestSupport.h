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

// One simulated camera on the transport of the test's parameter (1 FireWire,
// 2 USB), opened, with the transcript and the clock's sleeps cleared.
class OneCameraTest : public LinkageTest, public ::testing::WithParamInterface<u32> {
 protected:
  void SetUp() override {
    LinkageTest::SetUp();
    camera_.InstallAsLinkageTransport(GetParam());
    block_ = OpenCamera(PathOf(camera_).c_str());
    ASSERT_NE(block_, nullptr);
    camera_.ClearTranscript();
    clock_.ClearSleeps();
  }

  CameraSim camera_;
  CameraControlBlock* block_ = nullptr;
};

inline std::string TransportName(const ::testing::TestParamInfo<u32>& info) {
  return info.param == 1 ? "FireWire" : "USB";
}

// The accesses of a transcript at one address.
inline std::vector<CameraSimAccess> AccessesAt(const std::vector<CameraSimAccess>& transcript, u64 address) {
  std::vector<CameraSimAccess> found;
  for (const CameraSimAccess& a : transcript) {
    if (a.address == address) found.push_back(a);
  }
  return found;
}

// The values written at one address, in order (failed writes left out).
inline std::vector<u32> WrittenValues(const std::vector<CameraSimAccess>& transcript, u64 address) {
  std::vector<u32> values;
  for (const CameraSimAccess& a : transcript) {
    if (a.address == address && a.direction == CameraSimAccess::kWrite && a.ok) values.push_back(a.value);
  }
  return values;
}

// The number of accesses of one direction whose range starts within
// [from, to).
inline size_t CountAccesses(const std::vector<CameraSimAccess>& transcript, CameraSimAccess::Direction direction,
                            u64 from, u64 to) {
  size_t count = 0;
  for (const CameraSimAccess& a : transcript) {
    if (a.direction == direction && a.address >= from && a.address < to) ++count;
  }
  return count;
}

// Bytes that differ from their neighbours and from those of another seed.
inline std::vector<u8> Pattern(u32 count, u8 seed) {
  std::vector<u8> bytes(count);
  for (u32 i = 0; i < count; ++i) bytes[i] = static_cast<u8>(seed + i * 7);
  return bytes;
}

inline s32 ReadRegister(CameraControlBlock* block, u64 address, u32* value) {
  return ReadIntegerFromCamera(block, CameraAddressLow(address), CameraAddressHigh(address), value);
}

inline s32 WriteRegister(CameraControlBlock* block, u64 address, u32 value) {
  return WriteIntegerToCamera(block, CameraAddressLow(address), CameraAddressHigh(address), value);
}

}  // namespace lvtest
