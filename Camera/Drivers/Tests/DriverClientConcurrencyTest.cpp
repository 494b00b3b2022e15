// The driver clients under several threads: the first use from two threads
// at once, calls on one handle serialised by its lock, and the device list
// read while the notifier changes it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CameraRegisterMap.h"
#include "CameraSim.h"
#include "DriverClientFixture.h"
#include "DriverClientTestSupport.h"
#include "DriverControl.h"
#include "ThreadCount.h"
#include "DriversTestSupport.h"
#include "F1394ClientMacOSX.h"
#include "FUSBClientMacOSX.h"
#include "ManualCameraClock.h"
#include "QuadletOrder.h"

namespace {

using lvtest::CameraSim;
using lvtest::CameraSimFireWire;
using lvtest::CameraSimUSB;
using USBRecord = lvtest::CameraSimUSBRecord;
using Bytes = std::vector<u8>;
using driverstest::Counting;

class DriverClientConcurrencyTest : public driverstest::DriverClientFixture {};

TEST_F(DriverClientConcurrencyTest, TheFirstUseFromTwoThreadsStartsOneNotifierAndListsTheDevicesPresent) {
  usb_.Attach(cameras_[0], lvtest::MatchingUSBCamera());
  usb_.Attach(cameras_[1], lvtest::MatchingUSBCamera());
  bus_.Attach(cameras_[2], lvtest::MatchingFireWireCamera());
  // Taken before any client call, so the two threads expected on top of it at the end are the
  // notifiers. The four users are joined by then and do not count.
  const size_t threads = lvtest::ThreadCount();
  // Holds the users back until all four exist. Without it the first could finish its call before
  // the last was created, and the first uses would not overlap.
  std::atomic<bool> go{false};
  u32 counts[4] = {};
  std::vector<std::thread> users;
  for (int i = 0; i < 4; ++i) {
    users.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      // Even threads use USB and odd ones FireWire, so each client gets its first use from two
      // threads. Each thread writes its own element, so counts needs no lock.
      counts[i] = i % 2 == 0 ? CountDevicesFUSB() : CountDevicesF1394();
    });
  }
  go.store(true);
  for (std::thread& user : users) user.join();
  // Both USB users must see both cameras, including the one that did not start the notifier.
  EXPECT_EQ(counts[0], 2u);
  EXPECT_EQ(counts[2], 2u);
  EXPECT_EQ(counts[1], 1u);
  EXPECT_EQ(counts[3], 1u);
  // One notifier thread per client.
  EXPECT_TRUE(lvtest::ThreadCountBecomes(threads + 2));
}

TEST_F(DriverClientConcurrencyTest, CallsOnOneHandleTakeTurns) {
  const Bytes first = Counting(3000, 1);
  const Bytes second = Counting(3000, 101);
  cameras_[0].WriteMemory(kFileAccessBufferAddress, first.data(), 3000);
  cameras_[0].WriteMemory(kFileAccessBufferAddress + 0x10000, second.data(), 3000);
  usb_.Attach(cameras_[0], lvtest::MatchingUSBCamera());
  DriverControl* handle = OpenUSBDevice_OSX("1");
  ASSERT_NE(handle, nullptr);
  // Opening makes requests of its own. They are dropped so that the counts below cover the three
  // threads alone.
  usb_.ClearTranscript();

  // Two readers of two blocks and a writer of a register, all on one handle:
  // each call's requests (address, length, data) must come together.
  auto reader = [handle](u64 address, const Bytes* expected, bool* ok) {
    *ok = true;
    Bytes read(expected->size());
    for (int i = 0; i < 30; ++i) {
      *ok = *ok && ReadBytesFUSB(handle, address, read.data(), static_cast<u32>(read.size()), 0) == 1;
      // Block reads arrive with their quadlets reversed, so the data is turned back before it is
      // compared with what was written to the camera.
      Bytes back(read.size());
      CopyReversingQuadlets(read.data(), back.data(), static_cast<u32>(read.size()));
      *ok = *ok && back == *expected;
    }
  };
  // Each flag is written by one thread and read after the joins, so plain bools are enough.
  bool firstOk = false, secondOk = false, writerOk = true;
  std::thread a(reader, kFileAccessBufferAddress, &first, &firstOk);
  std::thread b(reader, kFileAccessBufferAddress + 0x10000, &second, &secondOk);
  std::thread writer([&] {
    for (u32 i = 0; i < 100; ++i)
      writerOk = writerOk && WriteIntegerFUSB(handle, CameraAddressLow(kFileSizeRegister),
                                              CameraAddressHigh(kFileSizeRegister), i) == 1;
  });
  a.join();
  b.join();
  writer.join();
  EXPECT_TRUE(firstOk);
  EXPECT_TRUE(secondOk);
  EXPECT_TRUE(writerOk);
  const std::vector<USBRecord> transcript = usb_.Transcript();
  size_t blocks = 0, quadlets = 0;
  // A block must follow its address and length requests directly, and a register write its address
  // request. If another thread's request slipped in between, the entries just before would not
  // match.
  for (size_t i = 0; i < transcript.size(); ++i) {
    const USBRecord& r = transcript[i];
    if (r.kind == USBRecord::kBulkIn) {
      ++blocks;
      // Guards the two look-backs: at i below 2 the index would wrap around.
      ASSERT_GE(i, 2u);
      EXPECT_EQ(transcript[i - 1].request, 4);  // its length
      EXPECT_EQ(transcript[i - 2].request, 0);  // its address
    } else if (r.kind == USBRecord::kControl && r.request == 9) {
      ++quadlets;
      ASSERT_GE(i, 1u);
      EXPECT_EQ(transcript[i - 1].request, 1);  // its address
    }
  }
  // Two readers make 30 calls each, and 3000 bytes fit one piece of 16384, which gives 60 bulk
  // reads. The writer adds one quadlet for each of its 100 calls.
  EXPECT_EQ(blocks, 60u);
  EXPECT_EQ(quadlets, 100u);
  EXPECT_EQ(CloseUSBDevice_OSX(handle), 1);
}

TEST_F(DriverClientConcurrencyTest, TheListIsReadWhileDevicesComeAndGo) {
  // Attached and listed before the lister starts, so it holds the first place while the second
  // camera is appended behind it.
  const u32 stays = usb_.Attach(cameras_[0], lvtest::MatchingUSBCamera());
  ASSERT_EQ(CountDevicesFUSB(), 1u);
  std::atomic<bool> done{false};
  // Written by the lister alone and read after it is joined.
  bool consistent = true;
  std::thread lister([&] {
    while (!done.load()) {
      // The three queries are separate calls and the list may change between them. So the counts
      // are held to the range 1 to 2 and not compared with each other; the first entry alone is
      // checked exactly.
      const u32 count = CountDevicesFUSB();
      char names[64];
      u32 size = sizeof names;
      // The names lie one after another, each with its terminator, so the strcmp below sees the
      // first name alone.
      const u32 written = EnumerateDevicesFUSB(names, &size);
      char name[kDeviceNameBytes];
      // The camera that stays is always listed first.
      consistent = consistent && count >= 1 && count <= 2 && written >= 1 && written <= 2 &&
                   std::strcmp(names, std::to_string(stays).c_str()) == 0 && GetNameOfNthDeviceFUSB(0, name) == 1 &&
                   std::string(name) == std::to_string(stays);
    }
  });
  for (int i = 0; i < 50; ++i) {
    const u32 handle = usb_.Attach(cameras_[1], lvtest::MatchingUSBCamera());
    usb_.Detach(handle);
  }
  ASSERT_TRUE(lvtest::Eventually([] { return CountDevicesFUSB() == 1; }));
  done.store(true);
  lister.join();
  EXPECT_TRUE(consistent);
}

}  // namespace
