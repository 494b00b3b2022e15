/*
 * Drives FIOUSBDevice against a simulated USB bus and camera, and compares the USB transcript, the
 * camera's memory and the exact log text with what is expected. A register access is an address
 * request followed by a quadlet request, while blocks send address and length requests and then
 * use a bulk pipe. Stalls, time-outs and lost devices each get their own recovery inside the
 * failing request, and the tests tell these apart by the records left behind. A manual clock
 * stands in for the real one and records the sleeps.
 */
#include "FIOUSBDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CameraRegisterMap.h"
#include "CameraSim.h"
#include "CameraSimUSB.h"
#include "DebugCapture.h"
#include "DriversTestSupport.h"
#include "FIOUSBDeviceImpl.h"
#include "ManualCameraClock.h"

namespace {

using lvtest::CameraSimUSB;
using USBRecord = lvtest::CameraSimUSBRecord;
using Bytes = std::vector<u8>;

// Connect writes a test quadlet here. The upper 16 bits and the lower 32 bits are given
// separately, as the address block on the wire starts with the upper ones.
constexpr u64 kTestWriteAddress = CameraAddress(0x1006, 0x80000000);
constexpr u64 kUSBData = CameraAddress(0x1009, 0x00000104);

using driverstest::Counting;
using lvtest::DebugCapture;
using driverstest::Kinds;
using driverstest::OfKind;

// Gives each test its own camera, bus, clock and log. Both scope objects point at the member
// declared just before them, so that order has to stay for the targets to outlive the scopes. The
// device under test is a local of the test body and is destroyed while the simulator is still
// installed.
class FIOUSBDeviceTest : public ::testing::Test {
 protected:
  // Attaches the camera and connects the device, then forgets what that sent.
  void Connected(FIOUSBDevice& device, const CameraSimUSB::Descriptor& descriptor = {}) {
    // Kept for FailNext, ShortenNext and Detach, which pick the camera by handle.
    handle_ = usb_.Attach(camera_, descriptor);
    ASSERT_TRUE(device.Connect(handle_));
    usb_.ClearTranscript();
    camera_.ClearTranscript();
    log_.Clear();
  }

  lvtest::CameraSim camera_;
  CameraSimUSB usb_;
  lvtest::ScopedPlatformUSB usbScope_{&usb_};
  lvtest::ManualCameraClock clock_;
  lvtest::ScopedCameraLinkClock clockScope_{&clock_};
  DebugCapture log_;
  u32 handle_ = 0;
};

// ---- Connect -------------------------------------------------------------------

TEST_F(FIOUSBDeviceTest, ConnectSetsTheConfigurationOpensTheInterfaceAndWritesTheTestQuadlet) {
  CameraSimUSB::Descriptor descriptor;
  // Neither 0 nor 1, so the checks can tell the value in the descriptor from an index or a fixed
  // number.
  descriptor.configurationValue = 3;
  handle_ = usb_.Attach(camera_, descriptor);
  FIOUSBDevice device;
  ASSERT_TRUE(device.Connect(handle_));
  EXPECT_EQ(log_.Text(), "");
  EXPECT_EQ(usb_.Configuration(handle_), 3);

  const std::vector<USBRecord> t = usb_.Transcript();
  // The device is opened and configured before its interface is created. The two control requests
  // carry the address and the length of the test write, and the bulk transfer carries its bytes.
  EXPECT_EQ(Kinds(t), (std::vector<USBRecord::Kind>{USBRecord::kCreateDevice, USBRecord::kOpenDevice,
                                                 USBRecord::kSetConfiguration, USBRecord::kCreateInterface,
                                                 USBRecord::kOpenInterface, USBRecord::kControl, USBRecord::kControl,
                                                 USBRecord::kBulkOut}));
  EXPECT_EQ(t[2].value, 3);
  EXPECT_EQ(t[3].index, 0);  // interface 0
  // Set write address 0x1006:80000000, set write length 4, then the bytes.
  EXPECT_EQ(t[5].requestType, 0x40);
  EXPECT_EQ(t[5].request, 1);
  EXPECT_EQ(t[5].data, (Bytes{0x06, 0x10, 0x00, 0x80, 0x00, 0x00}));
  EXPECT_EQ(t[6].request, 5);
  EXPECT_EQ(t[6].value, 0);
  EXPECT_EQ(t[6].index, 4);
  EXPECT_EQ(t[7].pipe, 2);
  // WriteBytes reverses each quadlet, so these bytes are in wire order, the reverse of their order
  // in the host's memory.
  EXPECT_EQ(t[7].data, (Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
  Bytes written(4);
  camera_.ReadMemory(kTestWriteAddress, written.data(), 4);
  EXPECT_EQ(written, (Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
}

// Endpoints become pipes 1, 2 and so on in the order listed, and only pipes 1 and 2 are searched
// for a bulk input and a bulk output. Their order is free. A third endpoint is logged but does no
// harm by itself, whereas a single endpoint fails before the search starts.
TEST_F(FIOUSBDeviceTest, ConnectFindsTheBulkPipesAmongPipesOneAndTwo) {
  const auto in = CameraSimUSB::BulkIn();
  const auto out = CameraSimUSB::BulkOut();
  const auto interruptIn = CameraSimUSB::Pipe(kUSBTransferInterrupt, kUSBDirectionIn);
  const auto interruptOut = CameraSimUSB::Pipe(kUSBTransferInterrupt, kUSBDirectionOut);
  const std::string pipesFound = "FIOUSBDevice::Connect: found 3 pipes (expected 2)\n";
  const std::string noPipes = "FIOUSBDevice::Connect: unable to find input and output pipes!\n";
  struct Case {
    const char* name;
    std::vector<FPlatformUSBPipeProperties> endpoints;
    bool connects;
    // The pipe that must carry the test write; 0 in the rows that do not connect, where it is not
    // looked at.
    u8 outputPipe;
    std::string log;
  };
  const Case cases[] = {
      {"in, out", {in, out}, true, 2, ""},
      {"out, in", {out, in}, true, 1, ""},
      {"three endpoints", {in, out, interruptIn}, true, 2, pipesFound},
      {"one endpoint", {in}, false, 0,
       "FIOUSBDevice::Connect: found 1 pipes (expected 2)\nFailing from insufficient endpoints!\n"},
      {"both in", {in, in}, false, 0, noPipes},
      {"bulk out only as pipe 3", {in, interruptOut, out}, false, 0, pipesFound + noPipes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lvtest::CameraSim camera;
    CameraSimUSB usb;
    lvtest::ScopedPlatformUSB scope(&usb);
    CameraSimUSB::Descriptor descriptor;
    descriptor.endpoints = c.endpoints;
    const u32 handle = usb.Attach(camera, descriptor);
    log_.Clear();
    FIOUSBDevice device;
    EXPECT_EQ(device.Connect(handle), c.connects);
    EXPECT_EQ(log_.Text(), c.log);
    const std::vector<USBRecord> t = usb.Transcript();
    if (c.connects) {
      // The test write is the one bulk transfer of Connect, so its pipe number tells which pipe
      // was chosen for output.
      const std::vector<USBRecord> out = OfKind(t, USBRecord::kBulkOut);
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].pipe, c.outputPipe);
    } else {
      // What was opened is closed again, and the device stays unusable.
      ASSERT_GE(t.size(), 2u);
      // The interface is closed before the device that it belongs to.
      EXPECT_EQ(t[t.size() - 2].kind, USBRecord::kCloseInterface);
      EXPECT_EQ(t.back().kind, USBRecord::kCloseDevice);
      EXPECT_EQ(camera.OpenCount(), camera.CloseCount());
      u32 value = 0;
      log_.Clear();
      EXPECT_FALSE(device.ReadQuadlet(kUSBData, value));
      EXPECT_EQ(log_.Text(), "FIOUSBDevice::ReadQuadlet: Not connected.\n");
    }
  }
}

// Surplus configurations and interfaces are logged, but Connect goes on with index 0 of each. The
// value 5 comes from the descriptor of that first configuration.
TEST_F(FIOUSBDeviceTest, ConnectUsesTheFirstConfigurationAndTheFirstInterface) {
  CameraSimUSB::Descriptor descriptor;
  descriptor.configurations = 2;
  descriptor.configurationValue = 5;
  descriptor.interfaces = 2;
  handle_ = usb_.Attach(camera_, descriptor);
  FIOUSBDevice device;
  ASSERT_TRUE(device.Connect(handle_));
  EXPECT_EQ(log_.Text(),
            "FIOUSBDevice::Connect: found 2 configurations (expected 1)\n"
            "FIOUSBDevice::Connect: found interface #1: 0x1 (expected only 1 interface)\n");
  EXPECT_EQ(usb_.Configuration(handle_), 5);
  const std::vector<USBRecord> created = OfKind(usb_.Transcript(), USBRecord::kCreateInterface);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].index, 0);
}

TEST_F(FIOUSBDeviceTest, ConnectSucceedsWhenTheTestWriteIsRefused) {
  // Refuses one write at this address. Connect treats its test write as a probe and logs the
  // failure, while the connection stays usable for the read below.
  camera_.FailWritesAt(kTestWriteAddress, 1);
  handle_ = usb_.Attach(camera_);
  FIOUSBDevice device;
  EXPECT_TRUE(device.Connect(handle_));
  EXPECT_EQ(log_.Text(),
            "FIOUSBDevice: Handling return 38|0|2BC (0xE00002BC)\n"
            "FIOUSBDevice::WriteBytes: error writing to bulk out pipe - 38|0|2BC (0xE00002BC)\n"
            "FIOUSBDevice::Connect: test write failed.\n");
  u32 value = 0;
  EXPECT_TRUE(device.ReadQuadlet(kUSBData, value));
}

// The rows follow the order of the steps in Connect. Of these steps, setting the configuration is
// the one that also logs a "Handling return" line. The device and the interface share the same
// plug-in message, so the text alone does not tell those two apart.
TEST_F(FIOUSBDeviceTest, ConnectFailuresLogTheStepAndCloseWhatWasOpened) {
  struct Case {
    CameraSimUSB::Request request;
    u32 code;
    std::string log;
  };
  const Case cases[] = {
      {CameraSimUSB::Request::kCreateDevice, kUSBResultFailed,
       "FIOUSBDevice::Connect: unable to create plugin. ret = 38|0|2BC (0xE00002BC), iodev = (nil)\n"},
      {CameraSimUSB::Request::kOpenDevice, kUSBResultNotResponding,
       "FIOUSBDevice::Connect: unable to open device. ret = IOReturnNotResponding\n"},
      {CameraSimUSB::Request::kConfigurationCount, kUSBResultFailed,
       "FIOUSBDevice::Connect: unable to obtain the number of configurations. ret = 38|0|2BC (0xE00002BC)\n"},
      {CameraSimUSB::Request::kConfigurationDescriptor, kUSBResultFailed,
       "FIOUSBDevice::Connect:unable to get config descriptor for index 0. ret = 38|0|2BC (0xE00002BC)\n"},
      {CameraSimUSB::Request::kSetConfiguration, kUSBResultTimeout,
       "FIOUSBDevice: Handling return IOUSBTransactionTimeout\n"
       "FIOUSBDevice::Connect: unable to set the configuration. ret = IOUSBTransactionTimeout\n"},
      {CameraSimUSB::Request::kCreateInterface, kUSBResultFailed,
       "FIOUSBDevice::Connect: unable to create plugin. ret = 38|0|2BC (0xE00002BC), iodev = (nil)\n"},
      {CameraSimUSB::Request::kOpenInterface, kUSBResultFailed,
       "FIOUSBDevice::Connect: unable to open interface. ret = 38|0|2BC (0xE00002BC)\n"},
      {CameraSimUSB::Request::kEndpointCount, kUSBResultFailed,
       "FIOUSBDevice::Connect: unable to get number of endpoints. ret = 38|0|2BC (0xE00002BC)\n"},
      {CameraSimUSB::Request::kPipeProperties, kUSBResultFailed,
       "FIOUSBDevice::Connect: unable to get pipe properties for pipe 1, err = 38|0|2BC (0xE00002BC)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    lvtest::CameraSim camera;
    CameraSimUSB usb;
    lvtest::ScopedPlatformUSB scope(&usb);
    const u32 handle = usb.Attach(camera);
    // Fails the step once, so the second Connect on the same object runs unhindered. It succeeds
    // only if the first attempt left nothing half open.
    usb.FailNext(handle, c.request, c.code);
    log_.Clear();
    FIOUSBDevice device;
    EXPECT_FALSE(device.Connect(handle));
    EXPECT_EQ(log_.Text(), c.log);
    EXPECT_EQ(camera.OpenCount(), camera.CloseCount());
    // The next attempt connects.
    EXPECT_TRUE(device.Connect(handle));
  }
  // A handle that no camera holds.
  FIOUSBDevice device;
  log_.Clear();
  EXPECT_FALSE(device.Connect(7));
  EXPECT_EQ(log_.Text(), "FIOUSBDevice::Connect: unable to create plugin. ret = IOReturnNotResponding, iodev = (nil)\n");
}

// The time-out resets the device while it is still open, then Connect gives up and closes it. No
// interface is closed because none had been created yet.
TEST_F(FIOUSBDeviceTest, SetConfigurationTimeOutResetsTheOpenDevice) {
  handle_ = usb_.Attach(camera_);
  usb_.FailNext(handle_, CameraSimUSB::Request::kSetConfiguration, kUSBResultTimeout);
  FIOUSBDevice device;
  EXPECT_FALSE(device.Connect(handle_));
  EXPECT_EQ(Kinds(usb_.Transcript()),
            (std::vector<USBRecord::Kind>{USBRecord::kCreateDevice, USBRecord::kOpenDevice, USBRecord::kSetConfiguration,
                                       USBRecord::kResetDevice, USBRecord::kCloseDevice}));
}

// ---- Register requests -----------------------------------------------------------

TEST_F(FIOUSBDeviceTest, QuadletsGoMostSignificantByteFirstAfterTheAddressBlock) {
  FIOUSBDevice device;
  Connected(device);
  // Four different bytes, so any wrong byte order gives another number than 0x01020304.
  const Bytes wire{0x01, 0x02, 0x03, 0x04};
  camera_.WriteMemory(kUSBData, wire.data(), 4);
  u32 value = 0;
  ASSERT_TRUE(device.ReadQuadlet(kUSBData, value));
  EXPECT_EQ(value, 0x01020304u);
  std::vector<USBRecord> t = usb_.Transcript();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].requestType, 0x40);
  EXPECT_EQ(t[0].request, 0);
  EXPECT_EQ(t[0].value, 0);
  EXPECT_EQ(t[0].index, 0);
  EXPECT_EQ(t[0].length, 6u);
  // The 48-bit address goes as three 16-bit words, the most significant word first but each with
  // its low byte first: 0x1009, 0x0000 and 0x0104 become 09 10, 00 00 and 04 01.
  EXPECT_EQ(t[0].data, (Bytes{0x09, 0x10, 0x00, 0x00, 0x04, 0x01}));
  // 0xC0 is 0x40 with the USB direction bit 0x80 set, as this request brings data back. Its index
  // holds the four bytes asked for.
  EXPECT_EQ(t[1].requestType, 0xC0);
  EXPECT_EQ(t[1].request, 8);
  EXPECT_EQ(t[1].value, 0);
  EXPECT_EQ(t[1].index, 4);
  EXPECT_EQ(t[1].length, 4u);

  usb_.ClearTranscript();
  const u64 target = CameraAddress(0x1000, 0x00000010);
  ASSERT_TRUE(device.WriteQuadlet(target, 0x01020304));
  t = usb_.Transcript();
  ASSERT_EQ(t.size(), 2u);
  // Reads and writes set their addresses by different requests, 0 for a read and 1 for a write.
  EXPECT_EQ(t[0].request, 1);
  EXPECT_EQ(t[0].data, (Bytes{0x00, 0x10, 0x00, 0x00, 0x10, 0x00}));
  EXPECT_EQ(t[1].requestType, 0x40);
  EXPECT_EQ(t[1].request, 9);
  EXPECT_EQ(t[1].index, 4);
  EXPECT_EQ(t[1].data, wire);
  Bytes stored(4);
  camera_.ReadMemory(target, stored.data(), 4);
  EXPECT_EQ(stored, wire);
  EXPECT_EQ(log_.Text(), "");
}

// Two particular byte patterns set off the warning, one the reverse of the other. The read still
// succeeds, so the banner is a log entry and not an error.
TEST_F(FIOUSBDeviceTest, BadQuadletsRaiseTheBanner) {
  FIOUSBDevice device;
  Connected(device);
  const std::string banner =
      "****************************************\n"
      "*****   BAD THING JUST CAME BACK   *****\n"
      "****************************************\n";
  for (const Bytes& wire : {Bytes{0x77, 0x66, 0x55, 0x44}, Bytes{0x44, 0x55, 0x66, 0x77}}) {
    camera_.WriteMemory(kUSBData, wire.data(), 4);
    log_.Clear();
    u32 value = 0;
    EXPECT_TRUE(device.ReadQuadlet(kUSBData, value));
    EXPECT_EQ(log_.Text(), banner);
  }
}

// Two of four bytes arrive without a transport error, and the device turns that into a failure of
// its own. The caller's value is left as it was.
TEST_F(FIOUSBDeviceTest, AShortQuadletAnswerFails) {
  FIOUSBDevice device;
  Connected(device);
  usb_.ShortenNext(handle_, CameraSimUSB::Request::kReadQuadlet, 2);
  u32 value = 0x12345678;
  EXPECT_FALSE(device.ReadQuadlet(kUSBData, value));
  EXPECT_EQ(value, 0x12345678u);
  EXPECT_EQ(log_.Text(),
            "FIOUSBDevice: Handling return 38|0|2BC (0xE00002BC)\n"
            "\nFIOUSBDevice::ReadQuadlet: error getting quadlet - 38|0|2BC (0xE00002BC)\n");
}

// The length is split over two 16-bit fields, the upper half in value and the lower half in index:
// 65536 is 1 and 0, and 8192 is 0 and 0x2000. The largest size of 512 passed here does not split
// the block, which arrives in one bulk transfer of the full count.
TEST_F(FIOUSBDeviceTest, BlockReadsSendTheLengthAsValueAndIndex) {
  FIOUSBDevice device;
  Connected(device);
  struct Case {
    u32 count;
    u16 value;
    u16 index;
  };
  for (const Case& c : {Case{65536, 1, 0}, Case{8192, 0, 0x2000}, Case{12, 0, 12}}) {
    SCOPED_TRACE(c.count);
    usb_.ClearTranscript();
    Bytes buffer(c.count);
    ASSERT_TRUE(device.ReadBytes(kUSBData, buffer.data(), c.count, 512));
    const std::vector<USBRecord> t = usb_.Transcript();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].request, 0);  // set read address
    EXPECT_EQ(t[1].requestType, 0x40);
    EXPECT_EQ(t[1].request, 4);
    EXPECT_EQ(t[1].value, c.value);
    EXPECT_EQ(t[1].index, c.index);
    EXPECT_EQ(t[1].length, 0u);
    EXPECT_EQ(t[2].kind, USBRecord::kBulkIn);
    EXPECT_EQ(t[2].pipe, 1);
    EXPECT_EQ(t[2].length, c.count);
  }
}

// Whole quadlets are reversed and the one to three bytes after them keep their order: 1 to 7
// becomes 4 3 2 1 5 6 7, with a warning in the log. A read of exactly four bytes takes the quadlet
// request instead, which involves neither the bulk pipe nor the prime sequence.
TEST_F(FIOUSBDeviceTest, BlockReadsReverseEveryQuadletAndKeepTheTail) {
  FIOUSBDevice device;
  Connected(device);
  const Bytes wire = Counting(8);
  camera_.WriteMemory(kUSBData, wire.data(), 8);
  struct Case {
    u32 count;
    Bytes expected;
    bool bulk;
    std::string log;
  };
  const std::string ok = "FIOUSBDevice::ReadBytes: Didn't get prime sequence, but data seems ok.\n";
  const Case cases[] = {
      {8, {4, 3, 2, 1, 8, 7, 6, 5}, true, ok},
      {7, {4, 3, 2, 1, 5, 6, 7}, true, ok + "FIOUSBDevice::ReadBytes: Whoa! reading data not quad aligned!\n"},
      {4, {4, 3, 2, 1}, false, ""},  // a quadlet request, no bulk transfer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    usb_.ClearTranscript();
    log_.Clear();
    Bytes buffer(c.count, 0xEE);
    ASSERT_TRUE(device.ReadBytes(kUSBData, buffer.data(), c.count, 0));
    EXPECT_EQ(buffer, c.expected);
    EXPECT_EQ(log_.Text(), c.log);
    const std::vector<USBRecord> t = usb_.Transcript();
    EXPECT_EQ(OfKind(t, USBRecord::kBulkIn).size(), c.bulk ? 1u : 0u);
    // Two records are the address request and the quadlet request, with no length request between
    // them.
    if (!c.bulk) {
      ASSERT_EQ(t.size(), 2u);
      EXPECT_EQ(t[1].request, 8);
    }
  }
}

// 65536 bytes is the largest block, as the test above reads it, so 65537 is the first size
// refused. A count of 0 counts as success.
TEST_F(FIOUSBDeviceTest, BlockReadsOfNothingOrMoreThanTheBufferSendNothing) {
  FIOUSBDevice device;
  Connected(device);
  Bytes buffer(65537);
  EXPECT_FALSE(device.ReadBytes(kUSBData, buffer.data(), 65537, 0));
  EXPECT_EQ(log_.Text(), "FIOUSBDevice::ReadBytes: Requested size larger than IO buffer size.\n");
  log_.Clear();
  EXPECT_TRUE(device.ReadBytes(kUSBData, buffer.data(), 0, 0));
  EXPECT_EQ(log_.Text(), "");
  EXPECT_TRUE(usb_.Transcript().empty());
}

// The camera may send the three bytes VI! ahead of a block. When they come first, a second bulk
// read fetches the block; when they don't, the first read must already have brought the whole of
// it. Anything shorter fails, and without a prime sequence the bytes received are dumped in hex,
// 16 to a line.
TEST_F(FIOUSBDeviceTest, PrimeSequenceAndShortAnswers) {
  const std::string firstNotPrime =
      "FIOUSBDevice::ReadBytes: First ReadPipe didn't return prime sequence.  Somethin's wrong.\n";
  struct Case {
    const char* name;
    bool prime;
    u32 shortAnswer;  // 0: full
    Bytes memory;     // at kUSBData; counting bytes when empty
    bool succeeds;
    u32 bulkReads;
    std::string log;
  };
  const Case cases[] = {
      {"prime, then the block", true, 0, {}, true, 2, ""},
      {"the block at once", false, 0, {}, true, 1,
       "FIOUSBDevice::ReadBytes: Didn't get prime sequence, but data seems ok.\n"},
      {"a short block", false, 18, {}, false, 1,
       firstNotPrime + "Returned 18 bytes:\n1 2 3 4 5 6 7 8 9 A B C D E F 10 \n11 12 \n"},
      {"prime, then a short block", true, 8, {}, false, 2,
       "FIOUSBDevice::ReadBytes: went to read 20 bytes but only got 8 bytes.\n"},
      // A block that itself begins with the prime bytes is taken for one; the
      // camera has nothing more to send.
      {"a block beginning with VI!", false, 0, {'V', 'I', '!', 0}, false, 2,
       "FIOUSBDevice::ReadBytes: amount of prime sequence read was not 3, but data was a prime sequence!\n"
       "FIOUSBDevice: Handling return IOUSBTransactionTimeout\n"
       "FIOUSBDevice::ReadBytes: error reading from bulk in pipe after prime sequence - IOUSBTransactionTimeout\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lvtest::CameraSim camera;
    CameraSimUSB usb;
    lvtest::ScopedPlatformUSB scope(&usb);
    const u32 handle = usb.Attach(camera);
    FIOUSBDevice device;
    ASSERT_TRUE(device.Connect(handle));
    // The last row puts the prime bytes at the start of the block itself. The first read then
    // returns all 20 bytes, and the second read that they set off runs into a time-out.
    const Bytes memory = c.memory.empty() ? Counting(20) : c.memory;
    camera.WriteMemory(kUSBData, memory.data(), static_cast<u32>(memory.size()));
    usb.SetPrime(handle, c.prime);
    if (c.shortAnswer != 0) usb.ShortenNext(handle, CameraSimUSB::Request::kBulkIn, c.shortAnswer);
    usb.ClearTranscript();
    log_.Clear();
    Bytes buffer(20, 0xEE);
    EXPECT_EQ(device.ReadBytes(kUSBData, buffer.data(), 20, 0), c.succeeds);
    EXPECT_EQ(log_.Text(), c.log);
    EXPECT_EQ(OfKind(usb.Transcript(), USBRecord::kBulkIn).size(), c.bulkReads);
    if (c.succeeds) {
      // The counting bytes 1 to 20 with each of the five quadlets reversed.
      const Bytes expected{4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 16, 15, 14, 13, 20, 19, 18, 17};
      EXPECT_EQ(buffer, expected);
    } else {
      // The data reaches the caller's buffer only after all the checks have passed, so a failed
      // read leaves it all 0xEE.
      EXPECT_EQ(buffer, Bytes(20, 0xEE));
    }
  }
}

// ---- Recovery ----------------------------------------------------------------------

TEST_F(FIOUSBDeviceTest, AStallResetsPipesAndDeviceWaitsASecondAndSendsAgain) {
  FIOUSBDevice device;
  Connected(device);
  const Bytes wire = Counting(8);
  camera_.WriteMemory(kUSBData, wire.data(), 8);
  // Hits the third request of the read, after the address and length requests have gone through.
  usb_.FailNext(handle_, CameraSimUSB::Request::kBulkIn, kUSBResultPipeStalled);
  Bytes buffer(8);
  ASSERT_TRUE(device.ReadBytes(kUSBData, buffer.data(), 8, 0));
  EXPECT_EQ(buffer, (Bytes{4, 3, 2, 1, 8, 7, 6, 5}));
  const std::vector<USBRecord> t = usb_.Transcript();
  ASSERT_EQ(t.size(), 8u);
  EXPECT_EQ(t[2].kind, USBRecord::kBulkIn);
  EXPECT_EQ(t[2].result, kUSBResultPipeStalled);
  // Pipe 0 is the control pipe, so the loop covers it and the two bulk pipes.
  for (u8 pipe = 0; pipe < 3; ++pipe) {
    EXPECT_EQ(t[3 + pipe].kind, USBRecord::kResetPipe);
    EXPECT_EQ(t[3 + pipe].pipe, pipe);
  }
  EXPECT_EQ(t[6].kind, USBRecord::kResetDevice);
  EXPECT_EQ(t[7].kind, USBRecord::kBulkIn);
  EXPECT_EQ(t[7].result, kUSBResultSuccess);
  // One sleep of 60 clock units makes up the second. The manual clock records it, so the test does
  // not really wait.
  EXPECT_EQ(clock_.Sleeps(), std::vector<u32>{60});
  EXPECT_EQ(log_.Text(),
            "FIOUSBDevice: Handling return IOUSBPipeStalled\n"
            "FIOUSBDevice::ReadBytes: Didn't get prime sequence, but data seems ok.\n");
}

TEST_F(FIOUSBDeviceTest, ThreeStallsCostTwoRecoveriesThenFail) {
  FIOUSBDevice device;
  Connected(device);
  // Three stalls in a row use up the first attempt and both repeats. The third stall gets no
  // recovery, which is why there are two resets, two sleeps and two "Handling return" lines for
  // three control requests.
  usb_.FailNext(handle_, CameraSimUSB::Request::kSetReadAddress, kUSBResultPipeStalled, 3);
  Bytes buffer(8);
  EXPECT_FALSE(device.ReadBytes(kUSBData, buffer.data(), 8, 0));
  const std::vector<USBRecord> t = usb_.Transcript();
  EXPECT_EQ(OfKind(t, USBRecord::kControl).size(), 3u);
  EXPECT_EQ(OfKind(t, USBRecord::kResetDevice).size(), 2u);
  // The failure is in the address request, so the read stops before the length and bulk steps.
  EXPECT_EQ(OfKind(t, USBRecord::kBulkIn).size(), 0u);
  EXPECT_EQ(clock_.Sleeps(), (std::vector<u32>{60, 60}));
  EXPECT_EQ(log_.Text(),
            "FIOUSBDevice: Handling return IOUSBPipeStalled\n"
            "FIOUSBDevice: Handling return IOUSBPipeStalled\n"
            "FIOUSBDevice::ReadBytes: error sending address control request - IOUSBPipeStalled\n");
}

// Unlike a stall, a time-out resets the device once but resets no pipes, does not sleep and does
// not send the request again. The connection is kept, so the caller may simply try again.
TEST_F(FIOUSBDeviceTest, ATimeOutResetsTheDeviceAndFailsAtOnce) {
  FIOUSBDevice device;
  Connected(device);
  usb_.FailNext(handle_, CameraSimUSB::Request::kBulkIn, kUSBResultTimeout);
  Bytes buffer(8);
  EXPECT_FALSE(device.ReadBytes(kUSBData, buffer.data(), 8, 0));
  EXPECT_EQ(Kinds(usb_.Transcript()), (std::vector<USBRecord::Kind>{USBRecord::kControl, USBRecord::kControl,
                                                                 USBRecord::kBulkIn, USBRecord::kResetDevice}));
  EXPECT_TRUE(clock_.Sleeps().empty());
  // Still connected: the next read goes through.
  EXPECT_TRUE(device.ReadBytes(kUSBData, buffer.data(), 8, 0));
}

TEST_F(FIOUSBDeviceTest, ALostDeviceIsClosedUntilConnectedAgain) {
  // Both codes mean that the device is lost, and both must lead to the same clean-up.
  for (u32 code : {kUSBResultNotResponding, kUSBResultGone}) {
    SCOPED_TRACE(code);
    lvtest::CameraSim camera;
    CameraSimUSB usb;
    lvtest::ScopedPlatformUSB scope(&usb);
    const u32 handle = usb.Attach(camera);
    FIOUSBDevice device;
    ASSERT_TRUE(device.Connect(handle));
    usb.FailNext(handle, CameraSimUSB::Request::kWriteQuadlet, code);
    usb.ClearTranscript();
    EXPECT_FALSE(device.WriteQuadlet(kUSBData, 1));
    // The address request succeeds and the quadlet request fails. The interface and the device are
    // then closed at once, inside the failing call.
    EXPECT_EQ(Kinds(usb.Transcript()), (std::vector<USBRecord::Kind>{USBRecord::kControl, USBRecord::kControl,
                                                                  USBRecord::kCloseInterface, USBRecord::kCloseDevice}));
    EXPECT_EQ(camera.CloseCount(), 1u);

    log_.Clear();
    u32 value = 0;
    Bytes buffer(8);
    // From here on each call is turned away at its start with its own line, until Connect is
    // called again on the same object.
    EXPECT_FALSE(device.ReadBytes(kUSBData, buffer.data(), 8, 0));
    EXPECT_FALSE(device.ReadQuadlet(kUSBData, value));
    EXPECT_FALSE(device.WriteQuadlet(kUSBData, 1));
    EXPECT_FALSE(device.WriteBytes(kUSBData, buffer.data(), 8, 0));
    EXPECT_EQ(log_.Text(),
              "FIOUSBDevice::ReadBytes: Not connected.\n"
              "FIOUSBDevice::ReadQuadlet: Not connected.\n"
              "FIOUSBDevice::WriteQuadlet: Not connected.\n"
              "FIOUSBDevice::WriteBytes: Not connected.\n");

    ASSERT_TRUE(device.Connect(handle));
    EXPECT_TRUE(device.ReadBytes(kUSBData, buffer.data(), 8, 0));
  }
}

// With the camera detached even the clean-up fails to close the interface, which is logged. Its
// line comes before that of ReadQuadlet, because the clean-up runs while the request's error is
// being handled. The second read shows that the device counts as closed all the same.
TEST_F(FIOUSBDeviceTest, AnUnpluggedCameraFailsTheNextRequestAndIsClosed) {
  FIOUSBDevice device;
  Connected(device);
  usb_.Detach(handle_);
  u32 value = 0;
  EXPECT_FALSE(device.ReadQuadlet(kUSBData, value));
  EXPECT_EQ(log_.Text(),
            "FIOUSBDevice: Handling return IOReturnNotResponding\n"
            "FIOUSBDeviceImpl::Cleanup: unable to close interface. ret = IOReturnNotResponding\n"
            "\nFIOUSBDevice::ReadQuadlet: error sending address control request - IOReturnNotResponding\n");
  log_.Clear();
  EXPECT_FALSE(device.ReadQuadlet(kUSBData, value));
  EXPECT_EQ(log_.Text(), "FIOUSBDevice::ReadQuadlet: Not connected.\n");
  EXPECT_EQ(camera_.OpenCount(), camera_.CloseCount());
}

// The transcript was cleared by Connected, so the two closes are the destructor's alone. The
// interface goes first.
TEST_F(FIOUSBDeviceTest, DestructionClosesInterfaceAndDevice) {
  {
    FIOUSBDevice device;
    Connected(device);
  }
  EXPECT_EQ(Kinds(usb_.Transcript()), (std::vector<USBRecord::Kind>{USBRecord::kCloseInterface, USBRecord::kCloseDevice}));
  EXPECT_EQ(camera_.CloseCount(), 1u);
}

// ---- Block writes ------------------------------------------------------------------

TEST_F(FIOUSBDeviceTest, BlockWritesReverseWholeQuadletsAndNeverChangeTheBuffer) {
  FIOUSBDevice device;
  Connected(device);
  const Bytes original = Counting(7);
  // The call gets a copy, so any change made to it shows against the original.
  Bytes buffer = original;
  ASSERT_TRUE(device.WriteBytes(kUSBData, buffer.data(), 7, 0));
  EXPECT_EQ(buffer, original);
  EXPECT_EQ(log_.Text(), "Whoa! writing data not quad aligned!\n");
  std::vector<USBRecord> t = usb_.Transcript();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[1].request, 5);
  // The length request carries the true count of 7, not a count rounded up to whole quadlets.
  EXPECT_EQ(t[1].index, 7);
  // The first quadlet is reversed and the three bytes left over keep their order, the same rule as
  // for reads.
  EXPECT_EQ(t[2].data, (Bytes{4, 3, 2, 1, 5, 6, 7}));
  Bytes stored(7);
  camera_.ReadMemory(kUSBData, stored.data(), 7);
  EXPECT_EQ(stored, (Bytes{4, 3, 2, 1, 5, 6, 7}));

  // A failed write leaves the buffer as it was too.
  usb_.FailNext(handle_, CameraSimUSB::Request::kBulkOut, kUSBResultFailed);
  log_.Clear();
  EXPECT_FALSE(device.WriteBytes(kUSBData, buffer.data(), 8 - 1, 0));
  EXPECT_EQ(buffer, original);
  // Searches for the line instead of comparing the whole log, which also holds the alignment
  // warning for 7 bytes and the "Handling return" line.
  EXPECT_NE(log_.Text().find("FIOUSBDevice::WriteBytes: error writing to bulk out pipe - 38|0|2BC (0xE00002BC)\n"),
            std::string::npos);
}

// ---- Return codes --------------------------------------------------------------------

TEST_F(FIOUSBDeviceTest, ReturnCodesAreLoggedByName) {
  const std::pair<u32, const char*> cases[] = {
      {0x10000003u, "IOReturnMachIPCSendError"}, {0xE00002EDu, "IOReturnNotResponding"},
      {0xE000404Fu, "IOUSBPipeStalled"},         {0xE0004051u, "IOUSBTransactionTimeout"},
      {0xE00002C0u, "38|0|2C0 (0xE00002C0)"},    {0xE0004061u, "38|1|61 (0xE0004061)"},
  };
  for (const auto& [code, text] : cases) {
    log_.Clear();
    FIOUSBDeviceImpl::printIOReturn(code);
    EXPECT_EQ(log_.Text(), text);
  }
}

}  // namespace
