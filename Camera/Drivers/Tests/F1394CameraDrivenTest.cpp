// The camera-driven block read of the FireWire client against the simulated
// camera's side of it: block sizes, the register sequence, the host buffer
// and its pseudo space, the camera's faults and the received count.
#include "F1394CameraDriven.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CameraRegisterMap.h"
#include "CameraSim.h"
#include "DriverClientTestSupport.h"
#include "DriverControl.h"
#include "DebugCapture.h"
#include "DriversTestSupport.h"
#include "F1394ClientMacOSX.h"
#include "ManualCameraClock.h"

namespace {

using lvtest::CameraSim;
using lvtest::CameraSimAccess;
using lvtest::CameraSimFireWire;
using Record = lvtest::CameraSimFireWireRecord;
using Bytes = std::vector<u8>;
using driverstest::Counting;
using driverstest::OfKind;
using Write = std::pair<u64, u32>;  // register, value

constexpr u32 kPageHigh = 0x1008;
constexpr u64 kPage = CameraAddress(kPageHigh, 0);
constexpr u64 kCommand = kPage + 0xFC;
constexpr u64 kDrivenData = kFileAccessBufferAddress;

// The quadlets written, as the camera's registers took them.
std::vector<Write> QuadletWrites(const std::vector<Record>& transcript) {
  std::vector<Write> writes;
  for (const Record& r : OfKind(transcript, Record::kWriteQuadlet)) {
    const u32 value = static_cast<u32>(r.data[0]) << 24 | static_cast<u32>(r.data[1]) << 16 |
                      static_cast<u32>(r.data[2]) << 8 | r.data[3];
    writes.emplace_back(r.address, value);
  }
  return writes;
}

std::vector<u64> QuadletReads(const std::vector<Record>& transcript) {
  std::vector<u64> reads;
  for (const Record& r : OfKind(transcript, Record::kReadQuadlet)) reads.push_back(r.address);
  return reads;
}

// The camera link's clock of these tests: time moves only while the bus has
// nothing left to send, a second at each look. A block then times out once
// the camera has sent all it will, and never because the threads that carry
// its packets were held up on a busy machine.
class IdleBusClock final : public CameraLinkClock {
 public:
  explicit IdleBusClock(const CameraSimFireWire& bus) : bus_(bus) {}
  double NowInSeconds() override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (bus_.IsIdle()) now_ += 1.0;
    return now_;
  }
  void SleepTicks(u32 ticks) override {
    std::lock_guard<std::mutex> guard(mutex_);
    now_ += static_cast<double>(ticks) / kCameraLinkTicksPerSecond;
  }

 private:
  const CameraSimFireWire& bus_;
  std::mutex mutex_;
  double now_ = 1000.0;
};

// Closes a handle at the end of its scope (before its camera goes).
struct Closer {
  void operator()(DriverControl* handle) const { Close1394Device_OSX(handle); }
};
using Handle = std::unique_ptr<DriverControl, Closer>;

std::vector<u32> PushedBlocks(const CameraSim& camera) {
  std::vector<u32> blocks;
  for (const CameraSimAccess& a : camera.Transcript())
    if (a.path == CameraSimAccess::kCameraDriven) blocks.push_back(a.length);
  return blocks;
}

class F1394CameraDrivenTest : public ::testing::Test {
 protected:
  // Attaches a camera listing a camera-driven descriptor with that piece size
  // and opens it.
  Handle Open(CameraSim& camera, u32 piece = 128) {
    camera.SetDescriptors({{kProtocolTypeCameraDriven, 1, kPageHigh, piece}});
    const u32 unit = bus_.Attach(camera, lvtest::MatchingFireWireCamera());
    return Handle(Open1394Device_OSX(std::to_string(unit).c_str()));
  }
  // The camera's block at kDrivenData as a plain read brings it.
  Bytes PlainRead(DriverControl* handle, u32 count) {
    Bytes bytes(count);
    EXPECT_EQ(ReadBytesF1394(handle, kDrivenData, bytes.data(), count, 0), 1);
    return bytes;
  }
  void SetUp() override {
    handle_ = Open(camera_);
    ASSERT_NE(handle_, nullptr);
    data_ = handle_->deviceData;
    block_ = Counting(300000, 5);
    camera_.WriteMemory(kDrivenData, block_.data(), static_cast<u32>(block_.size()));
  }
  // Forgets what came so far, the bus's records of packets already taken
  // included.
  void Forget() {
    bus_.WaitForPosted();
    bus_.ClearTranscript();
    camera_.ClearTranscript();
    log_.Clear();
  }

  CameraSim camera_;
  CameraSimFireWire bus_;
  lvtest::ScopedPlatformFireWire busScope_{&bus_};
  IdleBusClock clock_{bus_};
  lvtest::ScopedCameraLinkClock clockScope_{&clock_};
  lvtest::ScopedDriverClients clients_;
  lvtest::DebugCapture log_;
  Handle handle_;
  BzkDeviceData* data_ = nullptr;
  Bytes block_;
};

TEST_F(F1394CameraDrivenTest, BlocksAre16PiecesOfThePieceRule) {
  struct Case {
    u32 piece;
    u32 block;
  };
  for (const Case& c : {Case{128, 8192}, Case{512, 32768}, Case{2048, 129728}}) {
    SCOPED_TRACE(c.piece);
    CameraSim camera;
    camera.SetTranscript(false);
    Handle handle = Open(camera, c.piece);
    ASSERT_NE(handle, nullptr);
    const u32 count = 2 * c.block + 100;
    camera.WriteMemory(kDrivenData, block_.data(), count);
    const Bytes expected = PlainRead(handle.get(), count);
    camera.SetTranscript(true);
    bus_.ClearTranscript();
    Bytes read(count);
    ASSERT_EQ(ReadBytesCameraDrivenF1394(handle.get(), kDrivenData, read.data(), count, 0), 1) << log_.Text();
    EXPECT_EQ(read, expected);
    EXPECT_EQ(PushedBlocks(camera), (std::vector<u32>{c.block, c.block, 100}));
    // Packet size 0 becomes the piece size, and so does a larger one.
    for (const Write& w : QuadletWrites(bus_.Transcript())) {
      if (w.first == kPage + 0xF8) {
        EXPECT_EQ(w.second, c.piece);
      }
    }
    bus_.ClearTranscript();
    ASSERT_EQ(ReadBytesCameraDrivenF1394(handle.get(), kDrivenData, read.data(), 200, 4 * c.piece), 1);
    EXPECT_EQ(QuadletWrites(bus_.Transcript())[5], Write(kPage + 0xF8, c.piece));
    bus_.Detach(bus_.Units().back());
  }
}

TEST_F(F1394CameraDrivenTest, ABlockWritesTheRegistersStartsAndTakesTheDataOnceDone) {
  struct Case {
    const char* name;
    u32 statusAtStart;
  };
  for (const Case& c : {Case{"idle camera", 0}, Case{"camera still busy", 1}, Case{"camera failed", 9}}) {
    SCOPED_TRACE(c.name);
    camera_.SetCameraDrivenStatus(c.statusAtStart);
    Forget();
    Bytes read(1000, 0xEE);
    ASSERT_TRUE(ReadBlockCameraDrivenF1394(data_, kDrivenData + 4, read.data(), 1000, 128));
    EXPECT_EQ(log_.Text(), "");
    const Bytes plain = PlainRead(handle_.get(), 1004);
    EXPECT_EQ(read, Bytes(plain.begin() + 4, plain.end()));
    std::vector<Write> expected;
    // A transfer that is not done is stopped before anything is written.
    if (c.statusAtStart != 0) expected.emplace_back(kCommand, CDT_COMMAND_STOP);
    const u64 host = data_->hostAddress;
    expected.insert(expected.end(), {{kPage + 0xE4, CameraAddressHigh(kDrivenData)},
                                     {kPage + 0xE8, CameraAddressLow(kDrivenData) + 4},
                                     {kPage + 0xF0, static_cast<u32>(host >> 32) & 0xFFFF},
                                     {kPage + 0xF4, static_cast<u32>(host)},
                                     {kPage + 0xEC, 1000},
                                     {kPage + 0xF8, 128},
                                     {kCommand, CDT_COMMAND_START}});
    EXPECT_EQ(QuadletWrites(bus_.Transcript()), expected);
    EXPECT_EQ(QuadletReads(bus_.Transcript()), (std::vector<u64>{kPage + 0x100, kPage + 0x100, kPage + 0x100}));
  }
}

TEST_F(F1394CameraDrivenTest, TheHostBufferIsMadeOnceAndGrowsForALargerBlock) {
  Forget();
  Bytes read(200000);
  ASSERT_TRUE(ReadBlockCameraDrivenF1394(data_, kDrivenData, read.data(), 1000, 128));
  ASSERT_NE(data_->hostBuffer, nullptr);
  EXPECT_EQ(data_->hostBufferSize, kCameraDrivenLargestBlock);
  const u64 first = data_->hostAddress;
  std::vector<Record> made = OfKind(bus_.Transcript(), Record::kCreatePseudoSpace);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].address, first);
  EXPECT_EQ(made[0].length, kCameraDrivenLargestBlock);

  // A block larger than the buffer: the old space goes, a new buffer and
  // space come, and the camera gets the new address.
  Forget();
  ASSERT_TRUE(ReadBlockCameraDrivenF1394(data_, kDrivenData, read.data(), 200000, 2048));
  EXPECT_EQ(read, PlainRead(handle_.get(), 200000));
  EXPECT_EQ(data_->hostBufferSize, 200000u);
  const u64 second = data_->hostAddress;
  EXPECT_NE(second, first);
  const std::vector<Record> transcript = bus_.Transcript();
  ASSERT_EQ(OfKind(transcript, Record::kReleasePseudoSpace).size(), 1u);
  EXPECT_EQ(OfKind(transcript, Record::kReleasePseudoSpace)[0].address, first);
  made = OfKind(transcript, Record::kCreatePseudoSpace);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].length, 200000u);
  const std::vector<Write> writes = QuadletWrites(transcript);
  EXPECT_EQ(writes[2], Write(kPage + 0xF0, static_cast<u32>(second >> 32) & 0xFFFF));
  EXPECT_EQ(writes[3], Write(kPage + 0xF4, static_cast<u32>(second)));

  // Smaller blocks reuse it.
  Forget();
  ASSERT_TRUE(ReadBlockCameraDrivenF1394(data_, kDrivenData, read.data(), 5000, 512));
  EXPECT_EQ(OfKind(bus_.Transcript(), Record::kCreatePseudoSpace).size(), 0u);
  EXPECT_EQ(data_->hostAddress, second);
}

TEST_F(F1394CameraDrivenTest, CameraFaultsFailTheBlockWithTheirLines) {
  const std::string prefix = "ReadBlockCameraDrivenF1394: ";
  struct Case {
    const char* name;
    void (*fault)(CameraSim&);
    std::string log;
  };
  const Case cases[] = {
      {"bad camera address", [](CameraSim& c) { c.SetCameraDrivenBadAddress(true); },
       prefix + "CDT [6]: Fail -- CDT_STATUS_BAD_DEV_ADDR.\n"},
      {"failed transfer", [](CameraSim& c) { c.SetCameraDrivenEndStatus(2); },
       prefix + "CDT [15]: Fail -- StatusFromCamera != CDT_STATUS_DONE.\n"},
      {"stops before the end", [](CameraSim& c) { c.SetCameraDrivenStopAfter(512); },
       prefix + "CDT [12a]: Fail -- Timeout waiting for enough data.\nWaited for 1000 but got 512\n"},
      {"busy 20 times", [](CameraSim& c) { c.SetCameraDrivenBusyReads(20); },
       prefix + "CDT [14]: Fail -- BusyRetryCounter > MAX_BUSY_RETRY_COUNT.\n"},
      {"cannot read the status", [](CameraSim& c) { c.FailReadsAt(kPage + 0x100, 1); },
       prefix + "CDT [1]: Fail -- Can't read Status field.\n"},
      {"cannot start", [](CameraSim& c) { c.FailWritesAt(kCommand, 1); },
       prefix + "CDT [11]: Fail -- Can't write CDT_COMMAND_START.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraSim camera;
    Handle handle = Open(camera);
    ASSERT_NE(handle, nullptr);
    camera.WriteMemory(kDrivenData, block_.data(), 1000);
    c.fault(camera);
    bus_.ClearTranscript();
    log_.Clear();
    Bytes read(1000, 0xEE);
    EXPECT_FALSE(ReadBlockCameraDrivenF1394(handle->deviceData, kDrivenData, read.data(), 1000, 128));
    // The transport's own line may come first.
    const std::string log = log_.Text();
    EXPECT_TRUE(log.size() >= c.log.size() && log.compare(log.size() - c.log.size(), c.log.size(), c.log) == 0)
        << log;
    EXPECT_EQ(read, Bytes(1000, 0xEE));  // the caller's buffer is untouched
    if (std::string(c.name) == "bad camera address") {
      // The block fails before the host address is written.
      for (const Write& w : QuadletWrites(bus_.Transcript())) EXPECT_NE(w.first, kPage + 0xF0);
    }
    bus_.Detach(bus_.Units().back());
  }
  // 19 busy answers still end in the data.
  camera_.SetCameraDrivenBusyReads(19);
  Bytes read(1000);
  ASSERT_TRUE(ReadBlockCameraDrivenF1394(data_, kDrivenData, read.data(), 1000, 128));
  EXPECT_EQ(read, PlainRead(handle_.get(), 1000));
}

TEST_F(F1394CameraDrivenTest, RepeatedPacketsCountOnce) {
  camera_.SetCameraDrivenRepeats(true);
  const u64 before = camera_.CameraDrivenPackets();
  Bytes read(20000);
  ASSERT_EQ(ReadBytesCameraDrivenF1394(handle_.get(), kDrivenData, read.data(), 20000, 128), 1) << log_.Text();
  EXPECT_EQ(read, PlainRead(handle_.get(), 20000));
  // 157 packets of 128 bytes, nearly all of them sent twice.
  EXPECT_EQ(camera_.CameraDrivenPackets() - before, 157u + 154u);
  // Repeats that bring the count no further do not make up for bytes that
  // never come.
  camera_.SetCameraDrivenStopAfter(1024);
  log_.Clear();
  EXPECT_FALSE(ReadBlockCameraDrivenF1394(data_, kDrivenData, read.data(), 2048, 128));
  EXPECT_NE(log_.Text().find("Waited for 2048 but got 1024\n"), std::string::npos);
}

TEST(F1394PacketWriteHandler, CountsEachByteOfTheBlockOnce) {
  EXPECT_TRUE(PacketWriteHandler(16, nullptr, 0, 0x1000, 0));  // nothing to count into
  CameraDrivenReceivedCount received;
  received.Reset(0x1000, 256);
  const uintptr_t ref = reinterpret_cast<uintptr_t>(&received);
  struct Case {
    u64 address;
    u32 length;
    u32 total;
  };
  const Case cases[] = {
      {0x1000, 128, 128},  // the first half
      {0x1000, 128, 128},  // again: nothing new
      {0x1040, 128, 192},  // overlapping: 64 new bytes
      {0x0FF0, 32, 192},   // before the block, then bytes already counted
      {0x1100, 64, 192},   // after the block
      {0x10C0, 0, 192},    // empty
      {0x10C1, 100, 255},  // beyond the end: cut at it
      {0x1000, 256, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_TRUE(PacketWriteHandler(c.length, nullptr, 0xFFC0, c.address, ref));
    EXPECT_EQ(received.count.load(), c.total);
  }
  received.Reset(0x1000, 256);
  EXPECT_EQ(received.count.load(), 0u);
  EXPECT_TRUE(PacketWriteHandler(0, nullptr, 0, 0x1000, 0));
}

TEST_F(F1394CameraDrivenTest, AHostBufferOrSpaceThatCannotBeHadFailsTheBlock) {
  Bytes read(1000);
  ASSERT_TRUE(ReadBlockCameraDrivenF1394(data_, kDrivenData, read.data(), 1000, 128));
  const u64 old = data_->hostAddress;
  // A buffer too large for memory: the old buffer and space are gone, and the
  // camera is never started.
  Forget();
  EXPECT_FALSE(ReadBlockCameraDrivenF1394(data_, kDrivenData, read.data(), 0xFFFFFFFFu, 128));
  EXPECT_EQ(log_.Text(), "ReadBlockCameraDrivenF1394: Can't allocate a host buffer of 4294967295 bytes.\n");
  EXPECT_EQ(data_->hostBuffer, nullptr);
  EXPECT_EQ(data_->hostBufferSize, 0u);
  ASSERT_EQ(OfKind(bus_.Transcript(), Record::kReleasePseudoSpace).size(), 1u);
  EXPECT_EQ(OfKind(bus_.Transcript(), Record::kReleasePseudoSpace)[0].address, old);
  for (const Write& w : QuadletWrites(bus_.Transcript())) EXPECT_NE(w.first, kCommand);

  // A space that cannot be made, then one whose requests cannot be turned
  // on (released again before its buffer): each fails one attempt, and the
  // read still succeeds.
  struct Case {
    CameraSimFireWire::Request request;
    size_t released;
  };
  for (const Case& c : {Case{CameraSimFireWire::Request::kCreatePseudoSpace, 0},
                        Case{CameraSimFireWire::Request::kTurnOnNotification, 1}}) {
    handle_ = Open(camera_);
    ASSERT_NE(handle_, nullptr);
    Forget();
    bus_.FailNext(bus_.Units().back(), c.request, 0xE00002BCu);
    ASSERT_EQ(ReadBytesCameraDrivenF1394(handle_.get(), kDrivenData, read.data(), 1000, 0), 1);
    EXPECT_EQ(read, PlainRead(handle_.get(), 1000));
    EXPECT_NE(log_.Text().find("ReadBlockCameraDrivenF1394: AllocatePseudoAddressSpace (0x"), std::string::npos);
    EXPECT_NE(log_.Text().find(" 129728) failed.\n"), std::string::npos);
    const std::vector<Record> transcript = bus_.Transcript();
    EXPECT_EQ(OfKind(transcript, Record::kCreatePseudoSpace).size(), 2u);
    EXPECT_EQ(OfKind(transcript, Record::kReleasePseudoSpace).size(), c.released);
  }
}

TEST_F(F1394CameraDrivenTest, CloseReleasesThePseudoSpaceBeforeTheDevice) {
  Bytes read(1000);
  ASSERT_EQ(ReadBytesCameraDrivenF1394(handle_.get(), kDrivenData, read.data(), 1000, 0), 1);
  const u64 host = data_->hostAddress;
  Forget();
  ASSERT_EQ(Close1394Device_OSX(handle_.release()), 1);
  std::vector<int> kinds;
  for (const Record& r : bus_.Transcript()) {
    if (r.kind == Record::kReleasePseudoSpace) {
      EXPECT_EQ(r.address, host);
    }
    kinds.push_back(r.kind);
  }
  EXPECT_EQ(kinds, (std::vector<int>{Record::kReleasePseudoSpace, Record::kRemoveDispatcher, Record::kClose}));
}

TEST_F(F1394CameraDrivenTest, ACountOf0MovesNothingAndTheAreaComesFromItsDescriptorOnly) {
  Forget();
  EXPECT_EQ(ReadBytesCameraDrivenF1394(handle_.get(), kDrivenData, nullptr, 0, 0), 1);
  EXPECT_EQ(bus_.Transcript().size(), 0u);

  CameraDrivenTransferArea area = data_->transferArea;
  EXPECT_EQ(area.valid, 1u);
  const ProtocolDescriptor other{kProtocolTypeReadPieceLimit, 1, 0x2000, 64};
  SetCameraDrivenTransferAreaF1394(&other, &area);
  EXPECT_EQ(area.valid, 0u);
  EXPECT_EQ(area.page, kPage);  // left as it was
  const ProtocolDescriptor driven{kProtocolTypeCameraDriven, 1, 0x2000, 64};
  SetCameraDrivenTransferAreaF1394(&driven, &area);
  EXPECT_EQ(area.valid, 1u);
  EXPECT_EQ(area.Status, CameraAddress(0x2000, 0x100));
  SetCameraDrivenTransferAreaF1394(nullptr, &area);
  EXPECT_EQ(area.valid, 0u);
}

}  // namespace
