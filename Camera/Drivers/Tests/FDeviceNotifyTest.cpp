/*
 * Checks which cameras a device watch reports, in what order, and how its thread starts and ends,
 * against simulated USB and FireWire buses. A test attaches cameras, starts a watch, then
 * attaches, detaches or sends messages while the watch's own thread calls the handlers. Those are
 * plain functions that reach the running test through file-level pointers and append signed
 * handles to one locked list, which the test waits on and compares as a whole. A test installs its
 * simulated bus before it creates the watch, so the watch, a later local, is destroyed first.
 */
#include "FDeviceNotify.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CameraMatching.h"
#include "CameraSim.h"
#include "CameraSimFireWire.h"
#include "CameraSimUSB.h"
#include "DriverClientTestSupport.h"
#include "DebugCapture.h"
#include "ThreadCount.h"
#include "DriversTestSupport.h"
#include "FCriticalSection.h"
#include "FEvent.h"

namespace {

using lvtest::CameraSimFireWire;
using lvtest::CameraSimUSB;
using lvtest::DebugCapture;

// What the handlers reported, in order: the handle of an arrival, the
// negated handle of a departure.
class Reports {
 public:
  // Runs on the watch's thread while the test reads. The event is set after the lock is released,
  // so a woken waiter can take the lock at once.
  void Add(int entry) {
    lock_.Lock();
    entries_.push_back(entry);
    lock_.Unlock();
    changed_.Set();
  }
  // Returns a copy made under the lock, so a test can compare it while further reports come in.
  std::vector<int> Entries() {
    lock_.Lock();
    std::vector<int> entries = entries_;
    lock_.Unlock();
    return entries;
  }
  // Whether `count` reports came within a few seconds.
  bool WaitFor(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Entries().size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // The wait is bounded so that the deadline is checked even when no report comes. The count
      // decides the result, not the event, so one wake-up may stand for several reports.
      changed_.Wait(100);
    }
    return true;
  }

 private:
  FCriticalSection lock_;
  std::vector<int> entries_;
  FEvent changed_;
};

// Handlers receive nothing but a handle, so the list is found through this pointer. It is valid
// only while a fixture exists, and a watch must therefore end inside its test body.
Reports* gReports = nullptr;
// Dereferenced unchecked by the slow handler, so a test must point it at an event before a camera
// can arrive.
FEvent* gSlowEntered = nullptr;

// The sign tells the two events apart: handle 3 is stored as 3 on arrival and -3 on departure.
// This needs handles that are not 0 and fit in an int.
void OnAdded(unsigned int handle) { gReports->Add(static_cast<int>(handle)); }
void OnRemoved(unsigned int handle) { gReports->Add(-static_cast<int>(handle)); }
void OnAddedSlowly(unsigned int handle) {
  gSlowEntered->Set();
  // Has to outlast the time the destructor waits for the thread, or the time-out line the test
  // expects would not be logged. The report is added only after the sleep, so its presence shows
  // that the handler ran to its end.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  gReports->Add(static_cast<int>(handle));
}

// Leaves the unit's other fields at their defaults, so the cases differ in their properties alone.
CameraSimFireWire::Unit FireWireUnit(FPlatformFireWireProperties properties) {
  CameraSimFireWire::Unit unit;
  unit.properties = std::move(properties);
  return unit;
}

class FDeviceNotifyTest : public ::testing::Test {
 protected:
  FDeviceNotifyTest() { gReports = &reports_; }
  ~FDeviceNotifyTest() override { gReports = nullptr; }

  // Sets the handlers and starts, and waits for the first pass.
  static void Started(FDeviceNotify& notify) {
    // Both handlers are in place before the thread starts, because its first pass already reports
    // the cameras present.
    notify.SetDeviceAddHandler(OnAdded);
    notify.SetDeviceRemoveHandler(OnRemoved);
    notify.Start();
    ASSERT_TRUE(notify.WaitForFirstPass(5000));
  }

  Reports reports_;
  DebugCapture log_;
  // As fixture members, the cameras outlive the buses and watches that tests create as locals.
  lvtest::CameraSim cameras_[16];
};

TEST_F(FDeviceNotifyTest, USBCamerasPresentAreReportedOnceThenEachArrivalAndDeparture) {
  CameraSimUSB usb;
  lvtest::ScopedPlatformUSB scope(&usb);
  CameraSimUSB::Descriptor otherRelease = lvtest::MatchingUSBCamera();
  // The release number is the only difference from a matching camera, so it alone must keep this
  // one from being reported.
  otherRelease.release = kUSBVerdoDeviceID + 1;
  ASSERT_EQ(usb.Attach(cameras_[0], lvtest::MatchingUSBCamera()), 1u);
  ASSERT_EQ(usb.Attach(cameras_[1], otherRelease), 2u);

  FDeviceNotify notify(FDeviceNotify::kDeviceTransportUSB);
  Started(notify);
  EXPECT_EQ(reports_.Entries(), std::vector<int>{1});
  EXPECT_TRUE(notify.WaitForFirstPass(0));  // stays set

  EXPECT_EQ(usb.Attach(cameras_[2], lvtest::MatchingUSBCamera()), 3u);
  EXPECT_EQ(usb.Attach(cameras_[3], otherRelease), 4u);
  usb.Detach(1);
  usb.Detach(2);
  // Detaching freed handle 1 and the bus gives it out again, so the same number must be reported
  // as a new arrival after its departure.
  EXPECT_EQ(usb.Attach(cameras_[4], lvtest::MatchingUSBCamera()), 1u);
  ASSERT_TRUE(reports_.WaitFor(4));
  // Handles 2 and 4 have the other release: neither their arrivals nor the departure of 2 may
  // appear.
  EXPECT_EQ(reports_.Entries(), (std::vector<int>{1, 3, -1, 1}));
  EXPECT_EQ(log_.Text(), "");
}

TEST_F(FDeviceNotifyTest, FireWireUnitsAreReportedByTheirSpecifierAndVersion) {
  const u32 first = kFireWireVerdoUnitSWVersionFirst;
  const u32 last = kFireWireVerdoUnitSWVersionLast;
  // The cases use first + 1 as a version inside the range, with the last one right after it.
  ASSERT_EQ(last, first + 2);
  FPlatformFireWireProperties noVersion = CameraSimFireWire::UnitProperties(kFireWireVerdoUnitSpecID, first);
  noVersion.erase("Unit_SW_Version");
  FPlatformFireWireProperties noSpec = CameraSimFireWire::UnitProperties(kFireWireVerdoUnitSpecID, first);
  noSpec.erase("Unit_Spec_ID");
  FPlatformFireWireProperties textSpec = CameraSimFireWire::UnitProperties(kFireWireVerdoUnitSpecID, first);
  textSpec["Unit_Spec_ID"] = {false, 0, "F1F0"};
  struct Case {
    const char* name;
    FPlatformFireWireProperties properties;
    bool reported;
  };
  const std::vector<Case> cases = {
      {"first version", CameraSimFireWire::UnitProperties(kFireWireVerdoUnitSpecID, first), true},
      {"middle version", CameraSimFireWire::UnitProperties(kFireWireVerdoUnitSpecID, first + 1), true},
      {"last version, alternative specifier", CameraSimFireWire::UnitProperties(kFireWireVerdoUnitSpecIDAlt, last),
       true},
      {"version before the first", CameraSimFireWire::UnitProperties(kFireWireVerdoUnitSpecID, first - 1), false},
      {"version after the last", CameraSimFireWire::UnitProperties(kFireWireVerdoUnitSpecIDAlt, last + 1), false},
      {"another specifier", CameraSimFireWire::UnitProperties(kFireWireVerdoUnitSpecID + 2, first), false},
      {"no version", noVersion, false},
      {"no specifier", noSpec, false},
      {"specifier as text", textSpec, false},
      {"no properties", {}, false},
  };
  CameraSimFireWire bus;
  lvtest::ScopedPlatformFireWire scope(&bus);
  // The cases present at the start, then the same arriving.
  std::vector<int> expected;
  // Filled only in the second round, with units that arrive while the watch is running.
  std::vector<u32> rejected;
  for (const Case& c : cases) {
    const u32 unit = bus.Attach(cameras_[0], FireWireUnit(c.properties));
    if (c.reported) expected.push_back(static_cast<int>(unit));
  }
  FDeviceNotify notify(FDeviceNotify::kDeviceTransportFireWire);
  Started(notify);
  EXPECT_EQ(reports_.Entries(), expected);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 unit = bus.Attach(cameras_[1], FireWireUnit(c.properties));
    if (c.reported)
      expected.push_back(static_cast<int>(unit));
    else
      rejected.push_back(unit);
  }
  // Departures: of a rejected unit nothing, of a reported one its handle.
  bus.Detach(rejected.front());
  bus.Detach(static_cast<u32>(expected.front()));
  expected.push_back(-expected.front());
  // A matching arrival closes the sequence. Waiting for its report gives the watch time to get
  // through the earlier events, so a wrong report for the rejected unit would show up in the
  // comparison.
  const u32 sentinel = bus.Attach(cameras_[2], lvtest::MatchingFireWireCamera());
  expected.push_back(static_cast<int>(sentinel));
  // Three matching cases at the start, the same three arriving, one departure and the sentinel
  // make 8 reports.
  ASSERT_TRUE(reports_.WaitFor(expected.size()));
  EXPECT_EQ(reports_.Entries(), expected);
}

TEST_F(FDeviceNotifyTest, OnlyTheTwoDepartureMessagesRemoveAUnitAndOnlyOnce) {
  CameraSimFireWire bus;
  lvtest::ScopedPlatformFireWire scope(&bus);
  const u32 unit = bus.Attach(cameras_[0], lvtest::MatchingFireWireCamera(kFireWireVerdoUnitSWVersionLast));
  const u32 other = bus.Attach(cameras_[1], lvtest::MatchingFireWireCamera());
  FDeviceNotify notify(FDeviceNotify::kDeviceTransportFireWire);
  Started(notify);
  bus.SendMessage(unit, 0xE0000300u);
  bus.SendMessage(unit, 0);
  bus.SendMessage(unit, kFireWireMessageServiceIsRequestingClose);
  bus.SendMessage(unit, kFireWireMessageServiceIsTerminated);  // the watch has ended
  bus.Detach(unit);
  bus.SendMessage(other, kFireWireMessageServiceIsTerminated);  // gone without being detached
  bus.Detach(other);
  const u32 sentinel = bus.Attach(cameras_[2], lvtest::MatchingFireWireCamera());
  // One departure for each unit, although the first gets two departure messages and a detach, and
  // the second a message and a detach.
  const std::vector<int> expected = {static_cast<int>(unit), static_cast<int>(other), -static_cast<int>(unit),
                                     -static_cast<int>(other), static_cast<int>(sentinel)};
  ASSERT_TRUE(reports_.WaitFor(expected.size()));
  EXPECT_EQ(reports_.Entries(), expected);
}

TEST_F(FDeviceNotifyTest, ASecondStartStartsNoThreadAndTheDestructorEndsIt) {
  CameraSimUSB usb;
  lvtest::ScopedPlatformUSB scope(&usb);
  // Taken before the watch exists, so the later checks are relative to whatever threads the
  // process already runs.
  const size_t threads = lvtest::ThreadCount();
  {
    FDeviceNotify notify(FDeviceNotify::kDeviceTransportUSB);
    EXPECT_FALSE(notify.WaitForFirstPass(0));  // not started
    Started(notify);
    EXPECT_EQ(lvtest::ThreadCount(), threads + 1);
    notify.Start();
    EXPECT_EQ(lvtest::ThreadCount(), threads + 1);
    usb.Attach(cameras_[0], lvtest::MatchingUSBCamera());
    ASSERT_TRUE(reports_.WaitFor(1));
  }
  EXPECT_TRUE(lvtest::ThreadCountBecomes(threads));
  // An empty log also means the destructor saw the thread exit in time, since it logs a line when
  // it does not.
  EXPECT_EQ(log_.Text(), "");
  // The ended watch reports nothing more.
  usb.Detach(1);
  EXPECT_EQ(reports_.Entries(), std::vector<int>{1});
}

TEST_F(FDeviceNotifyTest, AnUnknownTransportReportsNothing) {
  CameraSimUSB usb;
  lvtest::ScopedPlatformUSB scope(&usb);
  usb.Attach(cameras_[0], lvtest::MatchingUSBCamera());
  {
    FDeviceNotify notify(static_cast<FDeviceNotify::DeviceTransport>(3));
    // The first pass must be signalled on this path too, or callers waiting for it would sit out
    // their whole time-out.
    Started(notify);
    EXPECT_EQ(log_.Text(), "FDeviceNotifyImpl::main: Unknown device transport!\n");
  }
  // The thread ended without its exit event.
  EXPECT_EQ(log_.Text(), "FDeviceNotifyImpl::main: Unknown device transport!\n~FDeviceNotify: thread never exited!\n");
  EXPECT_TRUE(reports_.Entries().empty());
}

TEST_F(FDeviceNotifyTest, AWatchThatCannotStartEndsTheThreadAtOnce) {
  CameraSimFireWire bus;
  lvtest::ScopedPlatformFireWire scope(&bus);
  bus.Attach(cameras_[0], lvtest::MatchingFireWireCamera());
  bus.SetWatchFails(true);
  const size_t threads = lvtest::ThreadCount();
  {
    FDeviceNotify notify(FDeviceNotify::kDeviceTransportFireWire);
    Started(notify);
    // Checked while the watch object is still alive, so the thread must have ended by itself and
    // not through the destructor.
    EXPECT_TRUE(lvtest::ThreadCountBecomes(threads));
  }
  // Its exit event was set: the destructor did not have to wait.
  EXPECT_EQ(log_.Text(), "");
  EXPECT_TRUE(reports_.Entries().empty());
}

TEST_F(FDeviceNotifyTest, TheDestructorOutwaitsAHandlerPastItsTimeOut) {
  CameraSimUSB usb;
  lvtest::ScopedPlatformUSB scope(&usb);
  FEvent entered;
  gSlowEntered = &entered;
  const size_t threads = lvtest::ThreadCount();
  {
    FDeviceNotify notify(FDeviceNotify::kDeviceTransportUSB);
    notify.SetDeviceAddHandler(OnAddedSlowly);
    notify.Start();
    ASSERT_TRUE(notify.WaitForFirstPass(5000));
    // Attached after the first pass, so the slow handler does not hold that pass up.
    usb.Attach(cameras_[0], lvtest::MatchingUSBCamera());
    // Leaving the block only once the handler has been entered makes the destructor run while the
    // handler is still asleep.
    ASSERT_TRUE(entered.Wait(5000));
  }
  EXPECT_EQ(log_.Text(), "~FDeviceNotify: thread never exited!\n");
  // The handler finished before the record was freed.
  EXPECT_EQ(reports_.Entries(), std::vector<int>{1});
  EXPECT_TRUE(lvtest::ThreadCountBecomes(threads));
  gSlowEntered = nullptr;
}

}  // namespace
