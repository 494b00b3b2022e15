/*
 * Drives FIOFireWireDevice against a simulated FireWire bus and camera, then compares the bus
 * transcript, the camera's state and the exact debug log text with what is expected. The device
 * receives just a unit handle and reaches the simulator through the bus a scoped object installs,
 * so that object must exist before Connect. Failures and short transfers are queued ahead of the
 * call they should hit. Requests posted toward the host are served on a callback thread, so tests
 * wait for the posted requests to finish before reading buffers, handler results and records.
 */
#include "FIOFireWireDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BrenikConfigurationRecord.h"
#include "CameraRegisterMap.h"
#include "CameraSim.h"
#include "CameraSimFireWire.h"
#include "DebugCapture.h"
#include "ThreadCount.h"
#include "DriversTestSupport.h"
#include "FEvent.h"
#include "FIOFireWireDeviceImpl.h"
#include "QuadletOrder.h"

namespace {

using lvtest::CameraSimFireWire;
using Record = lvtest::CameraSimFireWireRecord;
using Request = CameraSimFireWire::Request;
using Bytes = std::vector<u8>;
using driverstest::Counting;
using lvtest::DebugCapture;
using driverstest::Kinds;
using driverstest::OfKind;

// The log prints this address as 1009:10000000, the upper 16 bits, a colon and the lower 32 bits.
// The expected strings below spell that out, so another value here would change them too.
constexpr u64 kData = kFileAccessBufferAddress;
// An error without a name in IOReturnStr, so the log shows it split into numbers, as 38|0|2C0.
constexpr u32 kSomeError = 0xE00002C0u;

// Keeps the order of the transfers and keeps zeros: {128, 128, 0} means two pieces of 128 bytes
// followed by one that moved nothing.
std::vector<u32> Moved(const std::vector<Record>& transfers) {
  std::vector<u32> moved;
  for (const Record& r : transfers) moved.push_back(r.moved);
  return moved;
}

// Gives each test its own camera, bus and log. busScope_ holds a pointer to bus_, so bus_ is
// declared before it and destroyed after it. Devices are locals of the test bodies, which means
// their destructors run while the bus is still installed and can release spaces and close the unit
// through it.
class FIOFireWireDeviceTest : public ::testing::Test {
 protected:
  // Attaches the camera and connects the device, then forgets what that did.
  void Connected(FIOFireWireDevice& device, const CameraSimFireWire::Unit& unit = {}) {
    // The handle is kept because FailNext and ShortenNext pick the unit by it. The transcript and
    // the log are cleared only after Connect, so tests can count records from zero.
    unit_ = bus_.Attach(camera_, unit);
    ASSERT_TRUE(device.Connect(unit_));
    bus_.ClearTranscript();
    camera_.ClearTranscript();
    log_.Clear();
  }

  lvtest::CameraSim camera_;
  CameraSimFireWire bus_;
  lvtest::ScopedPlatformFireWire busScope_{&bus_};
  DebugCapture log_;
  u32 unit_ = 0;
};

// ---- Connection ------------------------------------------------------------------

TEST_F(FIOFireWireDeviceTest, ConnectOpensTheUnitAndTheDestructorClosesIt) {
  unit_ = bus_.Attach(camera_);
  {
    // The inner block ends the device's life before the last checks, which look at what the
    // destructor alone sent.
    FIOFireWireDevice device;
    ASSERT_TRUE(device.Connect(unit_));
    EXPECT_EQ(log_.Text(), "");
    EXPECT_EQ(Kinds(bus_.Transcript()),
              (std::vector<Record::Kind>{Record::kCreateDevice, Record::kOpen, Record::kAddDispatcher}));
    EXPECT_EQ(camera_.OpenCount(), 1u);
    bus_.ClearTranscript();
  }
  // The destructor takes the connection down in reverse: the dispatcher is removed while the unit
  // is still open, and the close comes last.
  EXPECT_EQ(Kinds(bus_.Transcript()), (std::vector<Record::Kind>{Record::kRemoveDispatcher, Record::kClose}));
  EXPECT_EQ(camera_.CloseCount(), 1u);
  EXPECT_EQ(log_.Text(), "");
}

// Each row breaks one step of Connect. A failure up to and including the open leaves nothing to
// close, while the dispatcher is added after a successful open, so that failure must close the
// unit once. A unit that is absent or gone fails silently; the other rows log the step and the
// code.
TEST_F(FIOFireWireDeviceTest, ConnectFailuresLogAllButAGoneUnit) {
  struct Case {
    const char* name;
    Request request;  // the failing step (kCreateDevice with no unit: none attached)
    u32 code;
    bool attached;
    std::string log;
    u32 closes;
  };
  const Case cases[] = {
      {"no such unit", Request::kCreateDevice, 0, false, "", 0},
      {"gone at open", Request::kCreateDevice, kFireWireResultGone, true, "", 0},
      {"plug-in error", Request::kCreateDevice, kSomeError, true,
       "FIOFireWireDevice::FIOFireWireDevice: Unable to get plug-in interface for 1 (38|0|2C0 = 0xE00002C0)\n", 0},
      {"open error", Request::kOpen, 0xE00002C5u, true, "FIOFireWireDevice::FIOFireWireDevice: Open returned 38|0|2C5\n",
       0},
      {"dispatcher error", Request::kAddDispatcher, kSomeError, true,
       "FIOFireWireDevice::FIOFireWireDevice: AddCallbackDispatcherToRunLoop returned 38|0|2C0\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bus for each row makes the first attached unit handle 1, the number that the plug-in
    // error line prints.
    lvtest::CameraSim camera;
    CameraSimFireWire bus;
    lvtest::ScopedPlatformFireWire scope(&bus);
    const u32 unit = c.attached ? bus.Attach(camera) : 1;
    // A code of 0 queues no failure. That row fails because handle 1 belongs to no unit.
    if (c.code != 0) bus.FailNext(unit, c.request, c.code);
    log_.Clear();
    {
      // The block lets the destructor of the failed device run before opens and closes are
      // compared, so a unit left open or closed twice would show up as unequal counts.
      FIOFireWireDevice device;
      EXPECT_FALSE(device.Connect(unit));
      EXPECT_EQ(log_.Text(), c.log);
      EXPECT_EQ(camera.CloseCount(), c.closes);
      // Not connected: calls fail with their line.
      log_.Clear();
      u32 value = 0;
      EXPECT_FALSE(device.ReadQuadlet(kData, value));
      EXPECT_EQ(log_.Text(), "FIOFireWireDevice::ReadQuadlet: Not connected.\n");
    }
    // Nothing was opened that stays open.
    EXPECT_EQ(camera.OpenCount(), camera.CloseCount());
  }
}

TEST_F(FIOFireWireDeviceTest, EveryCallOfAnUnconnectedDeviceFailsWithItsLine) {
  FIOFireWireDevice device;
  u8 buffer[8] = {};
  u32 value = 0;
  u64 address = 0;
  struct Case {
    std::function<bool()> call;
    const char* line;
  };
  // The lambdas capture by reference and run in the loop below, one at a time with a cleared log,
  // so each row sees just its own line. The arguments are otherwise valid, which leaves the
  // missing connection as the reason for the failure.
  const Case cases[] = {
      {[&] { return device.ReadQuadlet(kData, value); }, "FIOFireWireDevice::ReadQuadlet: Not connected.\n"},
      {[&] { return device.WriteQuadlet(kData, 1); }, "FIOFireWireDevice::WriteQuadlet: Not connected.\n"},
      {[&] { return device.ReadBytes(kData, buffer, 8, 0); }, "FIOFireWireDevice::ReadBytes: Not connected.\n"},
      {[&] { return device.WriteBytes(kData, buffer, 8, 0); }, "FIOFireWireDevice::WriteBytes: Not connected.\n"},
      {[&] { return device.AllocatePseudoAddressSpace(buffer, 8, address, true, nullptr, 0, nullptr, 0); },
       "FIOFireWireDevice::AllocatePseudoAddressSpace: Not connected.\n"},
      {[&] { return device.AllocatePhysicalAddressSpace(buffer, 8, address); },
       "FIOFireWireDevice::AllocatePhysicalAddressSpace: Not connected.\n"},
      {[&] { return device.GetBusGeneration(value); }, "FIOFireWireDevice::GetBusGeneration: Not connected.\n"},
      {[&] { return device.BusReset(); }, "FIOFireWireDevice::BusReset: Not connected.\n"},
  };
  for (const Case& c : cases) {
    log_.Clear();
    EXPECT_FALSE(c.call());
    EXPECT_EQ(log_.Text(), c.line);
  }
  // The refusal comes before any bus request, so no row leaves a record.
  EXPECT_TRUE(bus_.Transcript().empty());
}

// ---- Transactions ------------------------------------------------------------------

TEST_F(FIOFireWireDeviceTest, QuadletsAreHostNumbersThatTravelMostSignificantByteFirst) {
  FIOFireWireDevice device;
  Connected(device);
  ASSERT_TRUE(device.WriteQuadlet(kFileCrcRegister, 0x11223344u));
  u32 value = 0;
  ASSERT_TRUE(device.ReadQuadlet(kFileCrcRegister, value));
  EXPECT_EQ(value, 0x11223344u);
  // Reading back what was written would also succeed if both directions forgot to swap bytes. The
  // camera's own word and the raw bytes in the transcript rule that out.
  EXPECT_EQ(camera_.Word(kFileCrcRegister), 0x11223344u);

  const std::vector<Record> t = bus_.Transcript();
  const std::vector<Record> writes = OfKind(t, Record::kWriteQuadlet);
  const std::vector<Record> reads = OfKind(t, Record::kReadQuadlet);
  ASSERT_EQ(writes.size(), 1u);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(writes[0].data, (Bytes{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(reads[0].data, (Bytes{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(writes[0].node, 0);
  EXPECT_EQ(writes[0].address, kFileCrcRegister);

  // The configuration area's signature reads as the word "BKCF".
  ASSERT_TRUE(device.ReadQuadlet(kCameraConfigurationAreaAddress, value));
  EXPECT_EQ(value, kBrenikConfigurationSignature);
  EXPECT_EQ(log_.Text(), "");
}

// A block is moved in a loop. Each piece asks for what is left, capped at the largest size, and
// the next one starts where the last one stopped. So 1000 bytes by 128 give seven pieces of 128,
// which is 896, and a last one of 104. A largest size of 0 sets no cap, and a count of 0 succeeds
// without a transfer.
TEST_F(FIOFireWireDeviceTest, BlocksGoInPiecesOfTheLargestSizeAndPassUnchanged) {
  struct Case {
    const char* name;
    bool write;
    u32 count;
    u32 largest;
    u32 payload;  // the unit's largest transaction
    std::vector<u32> pieces;
  };
  const std::vector<u32> sevenAnd104 = {128, 128, 128, 128, 128, 128, 128, 104};
  // The last row traces the short answers: 128 of 252 bytes are asked and 100 moved, then 128 of
  // the remaining 152 are asked and 100 moved, then the final 52 go through whole.
  const Case cases[] = {
      {"read 1000 by 128", false, 1000, 128, 0, sevenAnd104},
      {"write 1000 by 128", true, 1000, 128, 0, sevenAnd104},
      {"read 65536 at once", false, 65536, 0, 0, {65536}},
      {"write 300 at once", true, 300, 0, 0, {300}},
      {"read 0", false, 0, 0, 0, {}},
      {"write 0 by 128", true, 0, 128, 0, {}},
      // The unit moves less than asked: the rest follows from where it stopped.
      {"read 300 from a unit of 100", false, 300, 0, 100, {100, 100, 100}},
      {"write 252 by 128 to a unit of 100", true, 252, 128, 100, {100, 100, 52}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lvtest::CameraSim camera;
    CameraSimFireWire bus;
    lvtest::ScopedPlatformFireWire scope(&bus);
    CameraSimFireWire::Unit unit;
    unit.largestPayload = c.payload;
    FIOFireWireDevice device;
    ASSERT_TRUE(device.Connect(bus.Attach(camera, unit)));
    bus.ClearTranscript();

    const Bytes bytes = Counting(c.count);
    Bytes onCamera(c.count);
    if (c.write) {
      ASSERT_TRUE(device.WriteBytes(kData, bytes.data(), c.count, c.largest));
    } else {
      // The camera holds its words little-endian; the bus carries them most
      // significant byte first.
      CopyReversingQuadlets(bytes.data(), onCamera.data(), c.count);
      camera.WriteMemory(kData, onCamera.data(), c.count);
      // The spare 0xEE byte behind the block shows that ReadBytes writes no more than count bytes.
      // For a count of 0 it is the only byte, so read.data() still points at real storage.
      Bytes read(c.count + 1, 0xEE);
      ASSERT_TRUE(device.ReadBytes(kData, read.data(), c.count, c.largest));
      EXPECT_EQ(Bytes(read.begin(), read.end() - 1), bytes);
      EXPECT_EQ(read.back(), 0xEE);
    }
    const std::vector<Record> transfers = OfKind(bus.Transcript(), c.write ? Record::kWrite : Record::kRead);
    EXPECT_EQ(Moved(transfers), c.pieces);
    // The pieces must join without gap or overlap, so each address has to equal the previous one
    // plus the bytes really moved, not the bytes asked for.
    u64 next = kData;
    for (const Record& r : transfers) {
      EXPECT_EQ(r.address, next);
      next += r.moved;
    }
    if (c.write) {
      camera.ReadMemory(kData, onCamera.data(), c.count);
      Bytes back(c.count);
      // The same function converts back, because reversing a quadlet twice restores it. The counts
      // in the table are multiples of four, so there is no tail to consider.
      CopyReversingQuadlets(onCamera.data(), back.data(), c.count);
      EXPECT_EQ(back, bytes);
    }
  }
  // A piece that is short but moves something is normal progress and logs nothing.
  EXPECT_EQ(log_.Text(), "");
}

// A short piece usually just leads to another one, but a piece of zero bytes would repeat the same
// request forever, so it ends the call. The log line gives the address where that piece started,
// the size of the whole block in brackets, and the bytes asked for and left.
TEST_F(FIOFireWireDeviceTest, APieceThatMovesNothingFailsTheBlockAtOnce) {
  FIOFireWireDevice device;
  Connected(device);
  Bytes buffer(1000);
  bus_.ShortenNext(unit_, Request::kRead, 0);
  EXPECT_FALSE(device.ReadBytes(kData, buffer.data(), 1000, 128));
  EXPECT_EQ(OfKind(bus_.Transcript(), Record::kRead).size(), 1u);
  EXPECT_EQ(log_.Text(), "FIOFireWireDevice::ReadBytes 1009:10000000 (1000) moved 0 of 128 bytes with 1000 bytes left to go\n");

  // After two good pieces.
  bus_.ClearTranscript();
  log_.Clear();
  // The queued answers are used in order: two writes of 128 bytes, then one of 0. The third piece
  // therefore starts at 0x10000000 + 0x100 with 1000 - 256 = 744 bytes left, and asks for all 744
  // since no largest size is given.
  bus_.ShortenNext(unit_, Request::kWrite, 128, 2);
  bus_.ShortenNext(unit_, Request::kWrite, 0);
  EXPECT_FALSE(device.WriteBytes(kData, buffer.data(), 1000, 0));
  EXPECT_EQ(Moved(OfKind(bus_.Transcript(), Record::kWrite)), (std::vector<u32>{128, 128, 0}));
  EXPECT_EQ(log_.Text(), "FIOFireWireDevice::WriteBytes 1009:10000100 (1000) moved 0 of 744 bytes with 744 bytes left to go\n");
}

// Time-outs make the call return false like the other codes, but without a log line. For blocks,
// the line names the address of the failing piece: after two pieces of 128 bytes F0000404 has
// become F0000504, with 744 bytes left. The quadlet write line shows the value byte-swapped, so
// 0x11223344 appears as 44332211.
TEST_F(FIOFireWireDeviceTest, FailedTransactionsLogTheirCodeExceptATimeOut) {
  struct Case {
    const char* name;
    Request request;
    u32 code;
    u32 failAfter;  // good transactions first
    std::string log;
  };
  const Case cases[] = {
      {"quadlet read offline", Request::kReadQuadlet, kFireWireResultOffline, 0,
       "FIOFireWireDevice::ReadQuadlet FFFF:F0000404 returned IOReturnOffline\n"},
      {"quadlet read time-out", Request::kReadQuadlet, kFireWireResultTimeout, 0, ""},
      {"quadlet write bus reset", Request::kWriteQuadlet, kFireWireResultBusReset, 0,
       "FIOFireWireDevice::WriteQuadlet FFFF:F0000404 (44332211) returned IOFireWireBusReset\n"},
      {"quadlet write time-out", Request::kWriteQuadlet, kFireWireResultTimeout, 0, ""},
      {"block read error", Request::kRead, kSomeError, 0,
       "FIOFireWireDevice::ReadBytes FFFF:F0000404 (1000) returned 38|0|2C0 (E00002C0) with 1000 bytes left to go\n"},
      {"block read time-out", Request::kRead, kFireWireResultTimeout, 0, ""},
      {"block write offline in the third piece", Request::kWrite, kFireWireResultOffline, 2,
       "FIOFireWireDevice::WriteBytes FFFF:F0000504 (1000) returned IOReturnOffline with 744 bytes left to go\n"},
      {"block write time-out", Request::kWrite, kFireWireResultTimeout, 0, ""},
  };
  FIOFireWireDevice device;
  Connected(device);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    bus_.ClearTranscript();
    // The good transfers are queued before the failure, so the failure hits the transfer after
    // them. Capping them at 128 bytes is what splits the block, as the call itself sets no largest
    // size.
    if (c.failAfter != 0) bus_.ShortenNext(unit_, c.request, 128, c.failAfter);
    bus_.FailNext(unit_, c.request, c.code);
    Bytes buffer(1000);
    u32 value = 7;
    bool ok = true;
    switch (c.request) {
      case Request::kReadQuadlet:
        ok = device.ReadQuadlet(kCameraReadabilityAddress, value);
        EXPECT_EQ(value, 7u);  // untouched by a failed read
        break;
      case Request::kWriteQuadlet:
        ok = device.WriteQuadlet(kCameraReadabilityAddress, 0x11223344u);
        break;
      case Request::kRead:
        ok = device.ReadBytes(kCameraReadabilityAddress, buffer.data(), 1000, 0);
        break;
      default:
        ok = device.WriteBytes(kCameraReadabilityAddress, buffer.data(), 1000, 0);
        break;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(log_.Text(), c.log);
    // The failing request is also the last record, which shows that the device does not try again.
    EXPECT_EQ(bus_.Transcript().back().result, c.code);
  }
}

// A code without a name is split into its top 6 bits, the next 12 bits and the low 14 bits, each
// in hex. For 0x12345678 these are 4, 8D1 and 1678. The whole code follows in brackets.
TEST(FIOFireWireDeviceImpl, IOReturnStrNamesTwoCodesAndSplitsTheOthers) {
  EXPECT_STREQ(FIOFireWireDeviceImpl::IOReturnStr(static_cast<int>(0xE00002C0u)), "38|0|2C0 (E00002C0)");
  EXPECT_STREQ(FIOFireWireDeviceImpl::IOReturnStr(static_cast<int>(kFireWireResultTimeout)), "38|0|2D6 (E00002D6)");
  EXPECT_STREQ(FIOFireWireDeviceImpl::IOReturnStr(static_cast<int>(kFireWireResultOffline)), "IOReturnOffline");
  EXPECT_STREQ(FIOFireWireDeviceImpl::IOReturnStr(static_cast<int>(kFireWireResultBusReset)), "IOFireWireBusReset");
  EXPECT_STREQ(FIOFireWireDeviceImpl::IOReturnStr(0x12345678), "4|8D1|1678 (12345678)");
  // Each thread writes into a buffer of its own.
  const char* mine = FIOFireWireDeviceImpl::IOReturnStr(1);
  // The other thread's text is copied into a string before that thread ends, since its buffer is
  // its own. The pointer in mine must still read as before after the second call.
  std::string theirs;
  std::thread([&theirs] { theirs = FIOFireWireDeviceImpl::IOReturnStr(2); }).join();
  EXPECT_STREQ(mine, "0|0|1 (1)");
  EXPECT_EQ(theirs, "0|0|2 (2)");
}

// A new bus reports generation 1, and a reset through the device raises it to 2. When either
// request fails the call returns false and, unlike the transfers, logs nothing.
TEST_F(FIOFireWireDeviceTest, BusGenerationAndReset) {
  FIOFireWireDevice device;
  Connected(device);
  u32 generation = 0;
  ASSERT_TRUE(device.GetBusGeneration(generation));
  EXPECT_EQ(generation, 1u);
  ASSERT_TRUE(device.BusReset());
  ASSERT_TRUE(device.GetBusGeneration(generation));
  EXPECT_EQ(generation, 2u);
  bus_.FailNext(unit_, Request::kGeneration, kSomeError);
  EXPECT_FALSE(device.GetBusGeneration(generation));
  bus_.FailNext(unit_, Request::kBusReset, kSomeError);
  EXPECT_FALSE(device.BusReset());
  EXPECT_EQ(log_.Text(), "");
}

// ---- Pseudo address spaces -------------------------------------------------------------

// What a space's handler saw.
struct Seen {
  // Atomic because the handler runs on the callback thread. Note raises it after filling the other
  // fields, so a thread that sees the new count also sees those fields.
  std::atomic<u32> calls{0};
  u32 length = 0;
  u16 node = 0;
  u64 address = 0;
  uintptr_t refCon = 0;
  Bytes packet;
};

// Works as a write or a read handler. refCon carries the address of a Seen, which must outlive the
// space that the handler is registered for.
bool Note(u32 length, u8* packet, u16 node, u64 address, uintptr_t refCon) {
  Seen& seen = *reinterpret_cast<Seen*>(refCon);
  seen.length = length;
  seen.node = node;
  seen.address = address;
  seen.refCon = refCon;
  // Copies the bytes, so the test can compare them after the handler has returned.
  seen.packet.assign(packet, packet + length);
  seen.calls.fetch_add(1);
  return true;
}

TEST_F(FIOFireWireDeviceTest, APseudoSpaceReceivesWhatTheCameraWrites) {
  // Each pass builds a new device, and Connected clears the transcript and the log, so the checks
  // at the end cover that pass alone.
  for (const bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copy" : "no copy");
    FIOFireWireDevice device;
    Connected(device);
    Bytes buffer(64, 0xEE);
    Seen seen;
    u64 address = 0;
    ASSERT_TRUE(device.AllocatePseudoAddressSpace(buffer.data(), 64, address, copy, Note,
                                                  reinterpret_cast<uintptr_t>(&seen), nullptr, 0));
    EXPECT_NE(address, 0u);
    const Bytes packet = Counting(16, 0x40);
    // Writes at offset 8 rather than 0, so the buffer check also proves that the offset into the
    // space is honoured, and the sender's node is one the handler must pass on.
    bus_.PostWrite(address + 8, packet, 0xFFC3);
    bus_.WaitForPosted();

    Bytes expected(64, 0xEE);
    // With copying on, the 16 bytes land at offsets 8 to 23 of the buffer. With copying off the
    // buffer stays all 0xEE and the handler is the only one to receive the data.
    if (copy) std::copy(packet.begin(), packet.end(), expected.begin() + 8);
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(seen.calls.load(), 1u);
    EXPECT_EQ(seen.length, 16u);
    EXPECT_EQ(seen.packet, packet);
    EXPECT_EQ(seen.node, 0xFFC3);
    EXPECT_EQ(seen.address, address + 8);
    EXPECT_EQ(seen.refCon, reinterpret_cast<uintptr_t>(&seen));  // pointer-sized
    EXPECT_EQ(OfKind(bus_.Transcript(), Record::kHostWrite).back().result, kFireWireResultSuccess);

    EXPECT_TRUE(device.WaitForPseudoAddressSpaceEvent(0.05));
    const auto before = std::chrono::steady_clock::now();
    // The first wait used up the one event of the write, so this one has to run its full 50 ms
    // before it returns false.
    EXPECT_FALSE(device.WaitForPseudoAddressSpaceEvent(0.05));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
    EXPECT_EQ(log_.Text(), "");
  }
}

// A request must lie wholly inside the 64 bytes. At offset 56, 16 bytes would end at 72, and at
// offset 60, 8 bytes would end at 68, so both are refused as a whole, without a partial copy. At
// offset 48, 16 bytes end exactly at 64 and are accepted.
TEST_F(FIOFireWireDeviceTest, RequestsOutsideTheSpaceAreRefusedAndTouchNothing) {
  FIOFireWireDevice device;
  Connected(device);
  Bytes buffer(64, 0xEE);
  Seen seen;
  u64 address = 0;
  ASSERT_TRUE(device.AllocatePseudoAddressSpace(buffer.data(), 64, address, true, Note,
                                                reinterpret_cast<uintptr_t>(&seen), Note,
                                                reinterpret_cast<uintptr_t>(&seen)));
  bus_.PostWrite(address + 56, Counting(16));  // eight bytes past the end
  bus_.PostRead(address + 60, 8);
  bus_.PostWrite(address + 64, Counting(4));  // in no space
  bus_.PostWrite(address + 48, Counting(16));  // just fits
  bus_.WaitForPosted();
  std::vector<Record> requests = OfKind(bus_.Transcript(), Record::kHostWrite);
  // OfKind separates writes from reads. Putting the one read back at index 1 restores the order of
  // posting, so the indexes below match the four posts above.
  requests.insert(requests.begin() + 1, OfKind(bus_.Transcript(), Record::kHostRead).at(0));
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].result, kFireWireResultFailed);
  EXPECT_EQ(requests[1].result, kFireWireResultFailed);
  EXPECT_TRUE(requests[1].data.empty());
  EXPECT_EQ(requests[2].result, kFireWireResultFailed);
  EXPECT_EQ(requests[3].result, kFireWireResultSuccess);
  // Both handlers share this counter, so a count of 1 shows that neither ran for a refused
  // request, the read included.
  EXPECT_EQ(seen.calls.load(), 1u);
  Bytes expected(64, 0xEE);
  const Bytes last = Counting(16);
  std::copy(last.begin(), last.end(), expected.begin() + 48);
  EXPECT_EQ(buffer, expected);
  // One event, from the request that fitted.
  EXPECT_TRUE(device.WaitForPseudoAddressSpaceEvent(0));
  EXPECT_FALSE(device.WaitForPseudoAddressSpaceEvent(0));
}

// Fills the asked bytes before the answer goes out.
bool FillWithA5(u32 length, u8* packet, u16, u64, uintptr_t refCon) {
  std::fill(packet, packet + length, 0xA5);
  // Borrows Seen for its counter alone; the other fields keep their initial values.
  reinterpret_cast<Seen*>(refCon)->calls.fetch_add(1);
  return true;
}

// The read handler runs before the answer is built, so what it writes is what the camera receives:
// eight bytes of 0xA5 in place of the counting bytes. A read that is served raises an event just
// as a write does.
TEST_F(FIOFireWireDeviceTest, AReadRequestIsAnsweredFromTheBufferAfterTheReadHandler) {
  FIOFireWireDevice device;
  Connected(device);
  Bytes buffer = Counting(32);
  Seen seen;
  u64 address = 0;
  ASSERT_TRUE(device.AllocatePseudoAddressSpace(buffer.data(), 32, address, true, nullptr, 0, FillWithA5,
                                                reinterpret_cast<uintptr_t>(&seen)));
  bus_.PostRead(address + 4, 8);
  bus_.WaitForPosted();
  const Record answer = bus_.Transcript().back();
  EXPECT_EQ(answer.kind, Record::kHostRead);
  EXPECT_EQ(answer.result, kFireWireResultSuccess);
  EXPECT_EQ(answer.data, Bytes(8, 0xA5));
  EXPECT_EQ(seen.calls.load(), 1u);
  EXPECT_TRUE(device.WaitForPseudoAddressSpaceEvent(0));

  // Without a read handler the buffer answers as it stands.
  u64 second = 0;
  // Even with copying off, a read is answered from this buffer; the copy flag decides what happens
  // to incoming writes.
  Bytes plain = Counting(8, 0x10);
  ASSERT_TRUE(device.AllocatePseudoAddressSpace(plain.data(), 8, second, false, nullptr, 0, nullptr, 0));
  bus_.PostRead(second, 8);
  // Posted last on purpose: the single callback thread delivers in order, so once this has been
  // delivered the log lines of the earlier reads are written too.
  bus_.PostSkipped(second, 3);
  bus_.WaitForPosted();
  const std::vector<Record> t = bus_.Transcript();
  EXPECT_EQ(t[t.size() - 2].data, plain);
  EXPECT_EQ(t.back().result, kFireWireResultSuccess);
  // A read handler logs after its answer went out; the skipped-packet
  // handler, the last delivery, logs before.
  const std::string log = log_.Text();
  // rfind with position 0 tests whether the log starts with the text. The refCon and the command
  // ID differ from run to run, so the checks match the fixed parts around them.
  EXPECT_EQ(log.rfind("PacketReadHandler:\n\trefCon\t", 0), 0u) << log;
  EXPECT_NE(log.find("\tnodeID\t0000FFC0\n\tpacketLen\t00000008\n\tpacketOffset\t00000004\n\tcommandID\t"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("SkippedPacketHandler:\n\tskippedPacketCount\t00000003\n"), std::string::npos) << log;
}

// A space is found by its exact start address, so a + 4 does not match even though it lies inside
// the first space. A second release of the same address fails, because the first one has removed
// the space from the device's keeping.
TEST_F(FIOFireWireDeviceTest, ReleasingBySpaceAddressEndsItsRequests) {
  FIOFireWireDevice device;
  Connected(device);
  Bytes first(16), second(16);
  Seen seen;
  u64 a = 0, b = 0;
  ASSERT_TRUE(device.AllocatePseudoAddressSpace(first.data(), 16, a, true, Note, reinterpret_cast<uintptr_t>(&seen),
                                                nullptr, 0));
  ASSERT_TRUE(device.AllocatePseudoAddressSpace(second.data(), 16, b, true, Note,
                                                reinterpret_cast<uintptr_t>(&seen), nullptr, 0));
  EXPECT_NE(a, b);
  EXPECT_FALSE(device.ReleasePseudoAddressSpace(a + 4));
  EXPECT_TRUE(device.ReleasePseudoAddressSpace(a));
  EXPECT_FALSE(device.ReleasePseudoAddressSpace(a));
  bus_.PostWrite(a, Counting(4));
  bus_.PostWrite(b, Counting(4));
  bus_.WaitForPosted();
  const std::vector<Record> writes = OfKind(bus_.Transcript(), Record::kHostWrite);
  EXPECT_EQ(writes[0].result, kFireWireResultFailed);
  EXPECT_EQ(writes[1].result, kFireWireResultSuccess);
  // Both spaces report to the same Seen, so a count of 1 means that only the write to b reached a
  // handler.
  EXPECT_EQ(seen.calls.load(), 1u);
  // One record for three calls: the two refused releases did not reach the bus.
  EXPECT_EQ(OfKind(bus_.Transcript(), Record::kReleasePseudoSpace).size(), 1u);
}

// The two failures leave different things behind. When creation fails there is no space at all.
// When turning on notification fails, the space exists and its address is handed out, but it
// refuses requests, and the device keeps it until its destructor runs.
TEST_F(FIOFireWireDeviceTest, ASpaceThatCannotBeMadeOrTurnedOnFails) {
  Bytes buffer(16);
  {
    FIOFireWireDevice device;
    Connected(device);
    u64 address = 0;
    bus_.FailNext(unit_, Request::kCreatePseudoSpace, kSomeError);
    EXPECT_FALSE(device.AllocatePseudoAddressSpace(buffer.data(), 16, address, true, nullptr, 0, nullptr, 0));
    char line[80];
    // The log line holds the buffer's address, which changes from run to run, so the expected text
    // is built here.
    std::snprintf(line, sizeof line, "Unable to allocate pseudo address space 0x%lX (16)\n",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(buffer.data())));
    EXPECT_EQ(log_.Text(), line);
    // A space needs a buffer to be served from.
    EXPECT_FALSE(device.AllocatePseudoAddressSpace(nullptr, 16, address, false, nullptr, 0, nullptr, 0));

    bus_.FailNext(unit_, Request::kTurnOnNotification, kSomeError);
    address = 0;
    EXPECT_FALSE(device.AllocatePseudoAddressSpace(buffer.data(), 16, address, true, nullptr, 0, nullptr, 0));
    EXPECT_NE(address, 0u);
    bus_.PostWrite(address, Counting(4));
    bus_.WaitForPosted();
    EXPECT_EQ(bus_.Transcript().back().result, kFireWireResultFailed);
    // Cleared so that the check after the block counts the destructor's releases alone. Of the
    // three attempts just the last one made a space, hence one release.
    bus_.ClearTranscript();
  }
  // The destructor releases the space that never took a request.
  EXPECT_EQ(OfKind(bus_.Transcript(), Record::kReleasePseudoSpace).size(), 1u);
}

TEST_F(FIOFireWireDeviceTest, PhysicalSpacesAreMadeAndReleasedByBusAddress) {
  FIOFireWireDevice device;
  Connected(device);
  Bytes first(32, 0), second(32, 0);
  u64 a = 0, b = 0;
  ASSERT_TRUE(device.AllocatePhysicalAddressSpace(first.data(), 32, a));
  ASSERT_TRUE(device.AllocatePhysicalAddressSpace(second.data(), 32, b));
  EXPECT_NE(a, b);
  // The bus writes into a physical space without the host's code.
  bus_.PostWrite(b + 4, Counting(8));
  bus_.WaitForPosted();
  EXPECT_EQ(Bytes(second.begin() + 4, second.begin() + 12), Counting(8));
  // No handler and no callback are involved in a physical space, so the write raises no event.
  EXPECT_FALSE(device.WaitForPseudoAddressSpaceEvent(0));

  EXPECT_TRUE(device.ReleasePhysicalAddressSpace(a));
  EXPECT_FALSE(device.ReleasePhysicalAddressSpace(a));
  bus_.FailNext(unit_, Request::kCreatePhysicalSpace, kSomeError);
  log_.Clear();
  EXPECT_FALSE(device.AllocatePhysicalAddressSpace(first.data(), 32, a));
  char line[120];
  std::snprintf(line, sizeof line,
                "FIOFireWireDevice::AllocatePhysicalAddressSpace: CreatePhysicalAddressSpace(0x%lX, 32) failed.\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(first.data())));
  EXPECT_EQ(log_.Text(), line);
  // The one release is that of a. The failed creation left nothing to release, and b is still held
  // at this point, for the destructor.
  EXPECT_EQ(OfKind(bus_.Transcript(), Record::kReleasePhysicalSpace).size(), 1u);
}

TEST_F(FIOFireWireDeviceTest, TheDestructorReleasesEverySpaceAndEndsTheCallbackThread) {
  const size_t threads = lvtest::ThreadCount();
  // The buffers are declared outside the block so that they outlive the device, whose destructor
  // gives up the spaces that use them.
  Bytes pseudo(16), refused(16), physical(16);
  {
    FIOFireWireDevice device;
    Connected(device);
    EXPECT_EQ(lvtest::ThreadCount(), threads + 1);
    u64 address = 0;
    ASSERT_TRUE(device.AllocatePseudoAddressSpace(pseudo.data(), 16, address, true, nullptr, 0, nullptr, 0));
    // Leaves a space that was made but never turned on, which the destructor must release as well.
    // That accounts for the second pseudo space release below.
    bus_.FailNext(unit_, Request::kTurnOnNotification, kSomeError);
    ASSERT_FALSE(device.AllocatePseudoAddressSpace(refused.data(), 16, address, true, nullptr, 0, nullptr, 0));
    ASSERT_TRUE(device.AllocatePhysicalAddressSpace(physical.data(), 16, address));
    bus_.ClearTranscript();
  }
  // Spaces go before the dispatcher and the unit, and physical spaces before pseudo ones, whatever
  // the order they were allocated in.
  EXPECT_EQ(Kinds(bus_.Transcript()),
            (std::vector<Record::Kind>{Record::kReleasePhysicalSpace, Record::kReleasePseudoSpace,
                                       Record::kReleasePseudoSpace, Record::kRemoveDispatcher, Record::kClose}));
  EXPECT_TRUE(lvtest::ThreadCountBecomes(threads));
  EXPECT_EQ(log_.Text(), "");
}

// ---- Releasing while requests run ---------------------------------------------------------

struct Slow {
  // Set on entry to the handler, so the test knows that a request is being served before it
  // releases the space.
  FEvent entered;
  std::atomic<bool> finished{false};
};

// Stays inside for 30 ms after signalling and sets finished last. If a release returned without
// waiting for the handler, finished would still be false.
bool SlowHandler(u32, u8*, u16, u64, uintptr_t refCon) {
  Slow& slow = *reinterpret_cast<Slow*>(refCon);
  slow.entered.Set();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  slow.finished = true;
  return true;
}

TEST_F(FIOFireWireDeviceTest, ReleaseWaitsOutTheRequestBeingServedAndRefusesTheRest) {
  FIOFireWireDevice device;
  Connected(device);
  Bytes buffer(16);
  Slow slow;
  u64 address = 0;
  ASSERT_TRUE(device.AllocatePseudoAddressSpace(buffer.data(), 16, address, true, SlowHandler,
                                                reinterpret_cast<uintptr_t>(&slow), nullptr, 0));
  bus_.PostWrite(address, Counting(4));
  bus_.PostWrite(address, Counting(4));
  // Without this wait the release could come before the first write is taken up, and both writes
  // would be refused.
  ASSERT_TRUE(slow.entered.Wait(5000));
  // Returns only after the running handler is done, hence the check of finished on the next line.
  // The second write was already posted but not yet served, and it must now be refused.
  EXPECT_TRUE(device.ReleasePseudoAddressSpace(address));
  EXPECT_TRUE(slow.finished.load());
  bus_.WaitForPosted();
  const std::vector<Record> writes = OfKind(bus_.Transcript(), Record::kHostWrite);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].result, kFireWireResultSuccess);
  EXPECT_EQ(writes[1].result, kFireWireResultFailed);
}

// A handler that releases its own space.
struct SelfRelease {
  // The space's own device and address. AllocatePseudoAddressSpace fills in the address before any
  // write is posted, so the handler finds it set.
  FIOFireWireDevice* device;
  u64 address;
  bool released = false;
};

// Runs on the callback thread, inside the very request that a release from another thread would
// wait for. Here the release must not wait, since the handler would then be waiting for itself.
bool ReleaseOwnSpace(u32, u8*, u16, u64, uintptr_t refCon) {
  auto& self = *reinterpret_cast<SelfRelease*>(refCon);
  self.released = self.device->ReleasePseudoAddressSpace(self.address);
  return true;
}

TEST_F(FIOFireWireDeviceTest, AHandlerMayReleaseItsOwnSpace) {
  FIOFireWireDevice device;
  Connected(device);
  Bytes buffer(16);
  SelfRelease self{&device, 0};
  ASSERT_TRUE(device.AllocatePseudoAddressSpace(buffer.data(), 16, self.address, true, ReleaseOwnSpace,
                                                reinterpret_cast<uintptr_t>(&self), nullptr, 0));
  bus_.PostWrite(self.address, Counting(4));
  bus_.PostWrite(self.address, Counting(4));
  bus_.WaitForPosted();
  EXPECT_TRUE(self.released);
  const std::vector<Record> writes = OfKind(bus_.Transcript(), Record::kHostWrite);
  ASSERT_EQ(writes.size(), 2u);
  // The write whose handler released the space still completes with success and raises its event.
  // The next one finds no space and is refused.
  EXPECT_EQ(writes[0].result, kFireWireResultSuccess);
  EXPECT_EQ(writes[1].result, kFireWireResultFailed);
  EXPECT_TRUE(device.WaitForPseudoAddressSpaceEvent(0));
}

}  // namespace
