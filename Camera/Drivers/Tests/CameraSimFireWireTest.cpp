// The simulated FireWire face itself: watches, handles, payload limits and
// request routing that the device and notifier tests rely on.
#include "CameraSimFireWire.h"

#include <gtest/gtest.h>

#include <vector>

#include "CameraRegisterMap.h"
#include "FIOFireWireDeviceImpl.h"

namespace {

using lvtest::CameraSimFireWire;

// Follows one bus through attaching, watching, detaching and unwatching; the order matters, since
// later expectations count the events of earlier steps.
TEST(CameraSimFireWire, WatchesReportUnitsWithTheirPropertiesAndInterestMessagesUntilDetached) {
  lvtest::CameraSim a, b, c;
  CameraSimFireWire bus;
  CameraSimFireWire::Unit bare;
  bare.properties.clear();
  EXPECT_EQ(bus.Attach(a), 1u);
  std::vector<u32> added;
  std::vector<size_t> propertyCounts;
  // Starting a watch reports the units already attached, so unit 1 arrives during this call.
  const u32 watch = bus.WatchUnits([&](u32 unit, const FPlatformFireWireProperties& properties) {
    added.push_back(unit);
    propertyCounts.push_back(properties.size());
  });
  ASSERT_NE(watch, 0u);
  EXPECT_EQ(added, std::vector<u32>{1});
  EXPECT_EQ(bus.Attach(b, bare), 2u);
  // A unit attached with its default properties carries two, the bare one none.
  EXPECT_EQ(propertyCounts, (std::vector<size_t>{2, 0}));

  std::vector<std::pair<u32, u32>> messages;
  EXPECT_EQ(bus.WatchInterest(3, [](u32, u32) {}), 0u);  // no such unit
  const u32 interest = bus.WatchInterest(1, [&](u32 unit, u32 message) { messages.emplace_back(unit, message); });
  ASSERT_NE(interest, 0u);
  bus.SendMessage(1, 0xE0000300u);
  bus.SendMessage(2, 0xE0000300u);  // nobody listens to unit 2
  bus.Detach(1);
  EXPECT_EQ(bus.Attach(c), 1u);  // the lowest free handle
  bus.SendMessage(1, 0xE0000300u);  // the old interest watch ended with its unit
  // Detaching sends the termination message as the last one this watch gets; the message to the
  // new unit 1 is missing, although the handle is the same.
  EXPECT_EQ(messages, (std::vector<std::pair<u32, u32>>{{1, 0xE0000300u}, {1, kFireWireMessageServiceIsTerminated}}));
  EXPECT_EQ(added, (std::vector<u32>{1, 2, 1}));

  bus.Unwatch(watch);
  bus.Detach(2);
  bus.Attach(a);
  // Attaching again after Unwatch adds no fourth entry.
  EXPECT_EQ(added.size(), 3u);
  bus.SetWatchFails(true);
  EXPECT_EQ(bus.WatchUnits(nullptr), 0u);
}

// `size` goes in as the bytes wanted and comes back as the bytes moved. Of 1000 asked, the unit's
// limit lets 512 through, and once the device's own limit is set to 128, only 128.
TEST(CameraSimFireWire, BlockTransactionsMoveAtMostTheSmallerPayloadLimit) {
  lvtest::CameraSim camera;
  CameraSimFireWire bus;
  CameraSimFireWire::Unit unit;
  unit.largestPayload = 512;
  std::unique_ptr<FPlatformFireWireDevice> device;
  ASSERT_EQ(bus.CreateDevice(bus.Attach(camera, unit), device), kFireWireResultSuccess);
  ASSERT_EQ(device->Open(), kFireWireResultSuccess);
  std::vector<u8> buffer(1000);
  const FPlatformFireWireAddress at{0, 0x1009, 0x10000000};
  u32 size = 1000;
  EXPECT_EQ(device->Read(at, buffer.data(), size, false, 0), kFireWireResultSuccess);
  EXPECT_EQ(size, 512u);
  FIOFireWireDeviceImpl::MySetMaxPacket(*device, 128);
  size = 1000;
  EXPECT_EQ(device->Write(at, buffer.data(), size, false, 0), kFireWireResultSuccess);
  EXPECT_EQ(size, 128u);
  // A detached unit's device is offline.
  bus.Detach(1);
  size = 4;
  EXPECT_EQ(device->Read(at, buffer.data(), size, false, 0), kFireWireResultOffline);
  // The failed read sets the size to 0, so no byte counts as moved.
  EXPECT_EQ(size, 0u);
}

}  // namespace
