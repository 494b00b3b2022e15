// The transports' threads against the callers' threads: the device
// notifier's list through a burst of arrivals and departures, and a pseudo
// address space taking packets while another thread waits on its event.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "CameraMatching.h"
#include "CameraSim.h"
#include "CameraSimFireWire.h"
#include "CameraSimUSB.h"
#include "FCriticalSection.h"
#include "FDeviceNotify.h"
#include "FIOFireWireDevice.h"

namespace {

using lvtest::CameraSimFireWire;
using lvtest::CameraSimUSB;

// The attached devices as a driver client keeps them: appended on arrival,
// every equal entry removed on departure, under a critical section.
FCriticalSection gListLock;
std::vector<u32> gList;

void ListAdd(unsigned int handle) {
  gListLock.Lock();
  gList.push_back(handle);
  gListLock.Unlock();
}

void ListRemove(unsigned int handle) {
  gListLock.Lock();
  std::erase(gList, handle);
  gListLock.Unlock();
}

std::vector<u32> SortedList() {
  gListLock.Lock();
  std::vector<u32> list = gList;
  gListLock.Unlock();
  std::sort(list.begin(), list.end());
  return list;
}

// Starts a notifier that keeps the list.
void StartListing(FDeviceNotify& notify) {
  notify.SetDeviceAddHandler(ListAdd);
  notify.SetDeviceRemoveHandler(ListRemove);
  notify.Start();
}

// Whether the list comes to hold exactly `handles` within a few seconds.
bool ListBecomes(std::vector<u32> handles) {
  std::sort(handles.begin(), handles.end());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (SortedList() != handles) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

constexpr int kBurstThreads = 4;
constexpr int kBurstRounds = 40;

// Runs the burst: each thread attaches and detaches its cameras over and
// over while the list is read, and leaves one attached. `attach` and
// `detach` are the bus's; returns the handles left attached.
template <class Attach, class Detach>
std::vector<u32> Burst(Attach attach, Detach detach) {
  lvtest::CameraSim cameras[kBurstThreads];
  std::vector<u32> left(kBurstThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kBurstThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kBurstRounds; ++round) {
        const u32 first = attach(cameras[t]);
        const u32 second = attach(cameras[t]);
        detach(first);
        if (round + 1 < kBurstRounds)
          detach(second);
        else
          left[t] = second;
        (void)SortedList();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return left;
}

TEST(DriversConcurrency, TheNotifierListFollowsABurstOfUSBArrivalsAndDepartures) {
  gList.clear();
  CameraSimUSB usb;
  lvtest::ScopedPlatformUSB scope(&usb);
  CameraSimUSB::Descriptor camera;
  camera.vendor = kUSBVerdoVendorID;
  camera.product = kUSBVerdoProductID;
  camera.release = kUSBVerdoDeviceID;
  lvtest::CameraSim present;
  const u32 early = usb.Attach(present, camera);
  {
    FDeviceNotify notify(FDeviceNotify::kDeviceTransportUSB);
    StartListing(notify);
    std::vector<u32> left = Burst([&](lvtest::CameraSim& c) { return usb.Attach(c, camera); },
                                  [&](u32 handle) { usb.Detach(handle); });
    left.push_back(early);
    EXPECT_TRUE(ListBecomes(left));
    for (u32 handle : usb.Handles()) usb.Detach(handle);
    EXPECT_TRUE(ListBecomes({}));
  }
}

TEST(DriversConcurrency, TheNotifierListFollowsABurstOfFireWireArrivalsAndDepartures) {
  gList.clear();
  CameraSimFireWire bus;
  lvtest::ScopedPlatformFireWire scope(&bus);
  CameraSimFireWire::Unit camera;
  camera.properties = CameraSimFireWire::UnitProperties(kFireWireVerdoUnitSpecID, kFireWireVerdoUnitSWVersionFirst);
  CameraSimFireWire::Unit stranger;
  lvtest::CameraSim present;
  const u32 early = bus.Attach(present, camera);
  {
    FDeviceNotify notify(FDeviceNotify::kDeviceTransportFireWire);
    StartListing(notify);
    // Every other attach is a unit that is no camera.
    std::mutex kindsLock;
    std::map<u32, bool> isCamera;  // of the units attached now
    u32 attaches = 0;
    std::vector<u32> left = Burst(
        [&](lvtest::CameraSim& c) {
          std::lock_guard<std::mutex> guard(kindsLock);
          const bool cameraUnit = attaches++ % 2 == 0;
          const u32 unit = bus.Attach(c, cameraUnit ? camera : stranger);
          isCamera[unit] = cameraUnit;
          return unit;
        },
        [&](u32 unit) {
          std::lock_guard<std::mutex> guard(kindsLock);
          bus.Detach(unit);
          isCamera.erase(unit);
        });
    std::vector<u32> cameras = {early};
    for (u32 unit : left)
      if (isCamera[unit]) cameras.push_back(unit);
    EXPECT_TRUE(ListBecomes(cameras));
    for (u32 unit : bus.Units()) bus.Detach(unit);
    EXPECT_TRUE(ListBecomes({}));
  }
}

// ---- A pseudo space under load ---------------------------------------------------------

bool CountBytes(u32 length, u8*, u16, u64, uintptr_t refCon) {
  reinterpret_cast<std::atomic<u32>*>(refCon)->fetch_add(length);
  return true;
}

TEST(DriversConcurrency, APseudoSpaceTakesPacketsWhileAnotherThreadWaitsThenIsReleased) {
  lvtest::CameraSim camera;
  CameraSimFireWire bus;
  lvtest::ScopedPlatformFireWire scope(&bus);
  FIOFireWireDevice device;
  ASSERT_TRUE(device.Connect(bus.Attach(camera)));
  std::vector<u8> buffer(4096);
  std::atomic<u32> received{0};
  u64 address = 0;
  ASSERT_TRUE(device.AllocatePseudoAddressSpace(buffer.data(), 4096, address, true, CountBytes,
                                                reinterpret_cast<uintptr_t>(&received), nullptr, 0));
  // Another thread waits on the event, as the camera-driven transfer does.
  std::atomic<bool> done{false};
  std::atomic<u32> events{0};
  std::thread waiter([&] {
    while (!done.load())
      if (device.WaitForPseudoAddressSpaceEvent(0.01)) events.fetch_add(1);
  });
  constexpr u32 kPackets = 400;
  constexpr u32 kPacketBytes = 16;
  for (u32 i = 0; i < kPackets; ++i)
    bus.PostWrite(address + (i * kPacketBytes) % 4096, std::vector<u8>(kPacketBytes, static_cast<u8>(i)));
  // Released while packets still come.
  while (received.load() < kPackets * kPacketBytes / 4 || events.load() == 0) std::this_thread::yield();
  EXPECT_TRUE(device.ReleasePseudoAddressSpace(address));
  const u32 atRelease = received.load();
  bus.WaitForPosted();
  done = true;
  waiter.join();

  // Nothing was served after the release; what was served was answered.
  EXPECT_EQ(received.load(), atRelease);
  u32 served = 0;
  for (const lvtest::CameraSimFireWireRecord& r : bus.Transcript())
    if (r.kind == lvtest::CameraSimFireWireRecord::kHostWrite && r.result == kFireWireResultSuccess) ++served;
  EXPECT_EQ(served * kPacketBytes, atRelease);
  EXPECT_GE(atRelease, kPackets * kPacketBytes / 4);
  EXPECT_GT(events.load(), 0u);
}

}  // namespace
