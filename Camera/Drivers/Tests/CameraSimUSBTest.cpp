// The simulated USB face itself: watches, handles and the stall rule that the
// device tests rely on.
#include "CameraSimUSB.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using lvtest::CameraSimUSB;

// Handles in the order the callbacks ran. Repeats are kept, so a handle that is reused shows up as
// a second entry.
struct Events {
  std::vector<u32> added;
  std::vector<u32> removed;
};

// Returns the watch's number for Unwatch. Both callbacks hold events by reference, so the watch
// has to end before events does.
u32 WatchInto(CameraSimUSB& usb, const FPlatformUSBMatch& match, Events& events) {
  return usb.Watch(
      match, [&events](u32 handle) { events.added.push_back(handle); },
      [&events](u32 handle) { events.removed.push_back(handle); });
}

TEST(CameraSimUSB, WatchesReportPresentCamerasFirstThenArrivalsAndDepartures) {
  lvtest::CameraSim a, b, c, other;
  CameraSimUSB usb;
  CameraSimUSB::Descriptor camera;
  CameraSimUSB::Descriptor otherRelease = camera;
  // The two descriptors differ in release alone, so it is the third field of the match that keeps
  // the other camera out.
  otherRelease.release = camera.release + 1;
  const FPlatformUSBMatch match{camera.vendor, camera.product, camera.release};

  EXPECT_EQ(usb.Attach(a, camera), 1u);
  EXPECT_EQ(usb.Attach(other, otherRelease), 2u);
  Events events;
  const u32 watch = WatchInto(usb, match, events);
  EXPECT_NE(watch, 0u);
  // Nothing has been attached since Watch was called, so this entry comes from the cameras already
  // present. Handle 2 has the other release and is missing.
  EXPECT_EQ(events.added, std::vector<u32>{1});

  EXPECT_EQ(usb.Attach(b, camera), 3u);
  usb.Detach(1);
  usb.Detach(2);  // never reported, so never removed
  EXPECT_EQ(usb.Attach(c, camera), 1u);  // the lowest free handle
  EXPECT_EQ(events.added, (std::vector<u32>{1, 3, 1}));
  EXPECT_EQ(events.removed, std::vector<u32>{1});

  usb.Unwatch(watch);
  usb.Detach(3);
  // With the watch ended, the departure of 3 changes the bus but no longer reaches events.
  EXPECT_EQ(events.removed, std::vector<u32>{1});
  EXPECT_EQ(usb.Handles(), std::vector<u32>{1});
}

TEST(CameraSimUSB, AStalledPipeStaysStalledUntilItIsReset) {
  lvtest::CameraSim camera;
  CameraSimUSB usb;
  const u32 handle = usb.Attach(camera);
  std::unique_ptr<FPlatformUSBDevice> device;
  ASSERT_EQ(usb.CreateDevice(handle, device), kUSBResultSuccess);
  ASSERT_EQ(device->Open(), kUSBResultSuccess);
  ASSERT_EQ(device->SetConfiguration(1), kUSBResultSuccess);
  std::unique_ptr<FPlatformUSBInterface> interface;
  ASSERT_EQ(device->CreateInterface(0, interface), kUSBResultSuccess);
  ASSERT_EQ(interface->Open(), kUSBResultSuccess);

  // A block read takes two steps: a control request that announces 8 bytes in index, then the read
  // on pipe 1. The lambda repeats both, so each attempt starts from the same state.
  auto readBlock = [&]() {
    FPlatformUSBRequest length;
    length.requestType = 0x40;
    length.request = 4;
    length.index = 8;
    EXPECT_EQ(device->DeviceRequest(length), kUSBResultSuccess);
    u8 bytes[8];
    u32 size = sizeof bytes;
    return interface->ReadPipe(1, bytes, size, 0, 0);
  };
  // One failure is queued, yet the second read stalls as well: the stall belongs to the pipe and
  // outlasts the request that caused it.
  usb.FailNext(handle, CameraSimUSB::Request::kBulkIn, kUSBResultPipeStalled);
  EXPECT_EQ(readBlock(), kUSBResultPipeStalled);
  EXPECT_EQ(readBlock(), kUSBResultPipeStalled);
  EXPECT_EQ(interface->ResetPipe(2), kUSBResultSuccess);  // another pipe
  EXPECT_EQ(readBlock(), kUSBResultPipeStalled);
  EXPECT_EQ(interface->ResetPipe(1), kUSBResultSuccess);
  EXPECT_EQ(readBlock(), kUSBResultSuccess);
  // Without a length request there is nothing to read.
  u8 bytes[8];
  u32 size = sizeof bytes;
  // The successful readBlock used up its announced length, so this read times out.
  EXPECT_EQ(interface->ReadPipe(1, bytes, size, 0, 0), kUSBResultTimeout);
  // The wrong direction is refused.
  EXPECT_EQ(interface->WritePipe(1, bytes, 8, 0, 0), kUSBResultFailed);
  interface.reset();
  device.reset();
}

}  // namespace
