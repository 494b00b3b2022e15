// The USB and FireWire driver clients over the simulated buses: the device
// lists and names, opening with the configuration area, block and quadlet
// transfers in pieces with retries, and the small helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CameraRegisterMap.h"
#include "CameraSim.h"
#include "DeviceDriverType.h"
#include "DriverClientFixture.h"
#include "DriverClientTestSupport.h"
#include "DriverControl.h"
#include "DriversTestSupport.h"
#include "F1394CameraDriven.h"
#include "F1394ClientMacOSX.h"
#include "FUSBClientMacOSX.h"
#include "ManualCameraClock.h"
#include "QuadletOrder.h"

namespace {

using lvtest::CameraSim;
using lvtest::CameraSimFireWire;
using lvtest::CameraSimUSB;
using lvtest::Eventually;
using FWRecord = lvtest::CameraSimFireWireRecord;
using USBRecord = lvtest::CameraSimUSBRecord;
using Bytes = std::vector<u8>;
using driverstest::Counting;
using driverstest::OfKind;

// The block tests use the camera's file access buffer as plain memory to write and read back.
constexpr u64 kClientData = kFileAccessBufferAddress;

// One client's functions, so that the cases both clients share run as one.
struct Client {
  const char* name;
  u32 (*count)();
  // Returns 1 when the name was written; a null buffer or an index past the end gives another
  // result.
  s32 (*nameOf)(u32, char*);
  // The second argument holds the buffer's capacity on entry and the bytes used on return. The
  // result is the number of names written.
  u32 (*enumerate)(char*, u32*);
  DriverControl* (*open)(const char*);
  s32 (*close)(DriverControl*);
  // Returns 1 when done, 0 when a piece has used up its tries, and -1 for a null handle or one
  // without device data. The last argument is the packet size, where 0 leaves the choice to the
  // client. The three transfers below answer the same way.
  s32 (*read)(DriverControl*, u64, u8*, u32, u32);
  s32 (*write)(DriverControl*, u64, const u8*, u32, u32);
  // The address comes in two halves, the low one first.
  s32 (*readInteger)(DriverControl*, u32, u32, u32*);
  s32 (*writeInteger)(DriverControl*, u32, u32, u32);
  // How often a piece or quadlet is tried before the call gives up.
  u32 attempts;
};

// The fixture's Attach and Detach recognise this object by its address, so tests must pass it by
// pointer or reference; a copy would be taken for FireWire. The entries are positional and follow
// the order of Client's fields.
const Client kUSB = {"USB",          CountDevicesFUSB, GetNameOfNthDeviceFUSB, EnumerateDevicesFUSB,
                     OpenUSBDevice_OSX, CloseUSBDevice_OSX, ReadBytesFUSB, WriteBytesFUSB,
                     ReadIntegerFUSB, WriteIntegerFUSB, kAttemptsFUSB};
const Client kFireWire = {"FireWire",      CountDevicesF1394,  GetNameOfNthDeviceF1394, EnumerateDevicesF1394,
                          Open1394Device_OSX, Close1394Device_OSX, ReadBytesF1394, WriteBytesF1394,
                          ReadIntegerF1394, WriteIntegerF1394, kAttemptsF1394};

// Turns the camera's bytes into what a block read is expected to deliver.
Bytes QuadletsReversed(const Bytes& bytes) {
  Bytes reversed(bytes.size());
  CopyReversingQuadlets(bytes.data(), reversed.data(), static_cast<u32>(bytes.size()));
  return reversed;
}

// Gives "none" for any result but 1, whatever the call may have left in the buffer, so that a
// missing device compares like an ordinary name.
std::string NameOf(const Client& client, u32 index) {
  char name[kDeviceNameBytes] = "none";
  return client.nameOf(index, name) == 1 ? name : "none";
}

// Closes a handle at the end of its scope.
struct Opened {
  // The open may fail and leave handle null. Tests check for that themselves, and the destructor
  // then skips the close.
  Opened(const Client& client, const char* name) : client(client), handle(client.open(name)) {}
  ~Opened() {
    if (handle != nullptr) client.close(handle);
  }
  // A copy would close the same handle a second time.
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  const Client& client;
  DriverControl* handle;
};

class DriverClientTest : public driverstest::DriverClientFixture {
 protected:
  // Attaches a camera the notifier recognises to the client's bus.
  u32 Attach(const Client& client, CameraSim& camera) {
    // The bus is chosen by the identity of the client object, not by its name.
    return &client == &kUSB ? usb_.Attach(camera, lvtest::MatchingUSBCamera())
                            : bus_.Attach(camera, lvtest::MatchingFireWireCamera());
  }
  void Detach(const Client& client, u32 handle) {
    if (&client == &kUSB)
      usb_.Detach(handle);
    else
      bus_.Detach(handle);
  }

};

// ---- The device list ---------------------------------------------------------------

TEST_F(DriverClientTest, DevicesAreListedByTheirHandlesAndFollowAttachmentAndRemoval) {
  // Each pass ends with its bus empty, so the same cameras serve both clients.
  for (const Client* client : {&kUSB, &kFireWire}) {
    SCOPED_TRACE(client->name);
    const u32 first = Attach(*client, cameras_[0]);
    const u32 second = Attach(*client, cameras_[1]);
    // The first use lists the devices present before it returns.
    EXPECT_EQ(client->count(), 2u);
    EXPECT_EQ(NameOf(*client, 0), std::to_string(first));
    EXPECT_EQ(NameOf(*client, 1), std::to_string(second));
    EXPECT_EQ(NameOf(*client, 2), "none");
    EXPECT_EQ(client->nameOf(0, nullptr), 0);

    // Enumerating writes the names that fit the capacity given in *size.
    struct Case {
      u32 capacity;
      u32 written;
      // Counts the terminators too: two one-digit names take 4 bytes.
      u32 used;
      std::string text;
    };
    const std::string both = std::to_string(first) + '\0' + std::to_string(second) + '\0';
    // Names are written whole or not at all. Capacity 4 is an exact fit, 3 has room for the first
    // name and its terminator but not for the second, and 1 cannot hold even the first.
    for (const Case& c : {Case{24, 2, 4, both}, Case{4, 2, 4, both}, Case{3, 1, 2, both.substr(0, 2)},
                          Case{1, 0, 0, ""}}) {
      char buffer[24];
      std::memset(buffer, '#', sizeof buffer);
      u32 size = c.capacity;
      EXPECT_EQ(client->enumerate(buffer, &size), c.written);
      EXPECT_EQ(size, c.used);
      EXPECT_EQ(std::string(buffer, c.used), c.text);
      // The byte after the used part must be untouched, which rules out a piece of the next name
      // or an extra terminator.
      EXPECT_EQ(buffer[c.used], '#');
    }
    u32 size = 24;
    EXPECT_EQ(client->enumerate(nullptr, &size), 0u);

    // Removing one of two devices removes its own entry only; its name then
    // opens nothing.
    Detach(*client, first);
    // The notifier works on its own thread, so a removal reaches the list some time after Detach
    // returns. The test polls for it.
    ASSERT_TRUE(Eventually([&] { return client->count() == 1; }));
    EXPECT_EQ(NameOf(*client, 0), std::to_string(second));
    EXPECT_EQ(client->open(std::to_string(first).c_str()), nullptr);
    const u32 again = Attach(*client, cameras_[2]);
    EXPECT_EQ(again, first);  // the lowest free handle
    ASSERT_TRUE(Eventually([&] { return client->count() == 2; }));
    // The list keeps the order of arrival, not of number: the reused handle 1 now stands behind
    // handle 2.
    EXPECT_EQ(NameOf(*client, 1), std::to_string(again));
    Detach(*client, second);
    Detach(*client, again);
    ASSERT_TRUE(Eventually([&] { return client->count() == 0; }));
  }
}

TEST_F(DriverClientTest, OnlyDecimalNamesOfListedDevicesOpen) {
  for (const Client* client : {&kUSB, &kFireWire}) {
    SCOPED_TRACE(client->name);
    const u32 handle = Attach(*client, cameras_[0]);
    ASSERT_EQ(handle, 1u);
    // Only the digits of a listed handle open it: nothing before, after or
    // inside the number, no sign and no leading zero.
    for (const char* name : {static_cast<const char*>(nullptr), "", "abc", "x1", "1x", " 1", "1 ", "+1", "-1", "01",
                             "1.0", "0x1", "0", "2", "999", "4294967297", "99999999999999999999999"}) {
      SCOPED_TRACE(name != nullptr ? name : "null");
      // 4294967297 is 2^32 + 1 and would turn into 1, the attached camera, if it were cut to 32
      // bits. The longest name does not fit 64 bits either.
      EXPECT_EQ(client->open(name), nullptr);
    }
    // The plain name opens, which shows that the refusals above came from the spelling and not
    // from the device.
    Opened opened(*client, "1");
    ASSERT_NE(opened.handle, nullptr);
    // The device goes while its handle is still open; Opened closes the handle at the end of the
    // pass.
    Detach(*client, handle);
  }
}

// ---- Opening and the configuration area ------------------------------------------------

TEST_F(DriverClientTest, FireWireOpenReadsTheConfigurationAreaAndTheTransferRegisters) {
  // Each entry is type, version, parameter2, parameter3. The piece limits and the camera-driven
  // size come from parameter3, the page addresses from parameter2. The camera-driven type appears
  // twice, with 512 and 1024, to show which one counts.
  cameras_[0].SetDescriptors({{kProtocolTypeReadPieceLimit, 1, 0, 256},
                              {kProtocolTypeCameraDriven, 1, 0x1008, 512},
                              {kProtocolTypeWritePieceLimit, 1, 0, 64},
                              {kProtocolTypeRegisterPage, 1, 0x1234, 0},
                              {kProtocolTypeCameraDriven, 1, 0x100A, 1024}});
  Attach(kFireWire, cameras_[0]);
  Opened opened(kFireWire, "1");
  ASSERT_NE(opened.handle, nullptr);
  const DriverControl& handle = *opened.handle;
  EXPECT_NE(handle.lock.mutex, nullptr);  // a blocking lock
  EXPECT_EQ(handle.driverType, &DeviceDriverTypeF1394);
  EXPECT_EQ(handle.clientStamp, kDriverClientStamp);
  // An exact comparison works because the fixture puts a manual clock behind the link.
  EXPECT_EQ(handle.openTime, clock_.NowInSeconds());

  BrenikConfigurationRecord record;
  std::memset(&record, 0, sizeof record);
  ASSERT_EQ(GetBrenikConfigurationAreaF1394(opened.handle, &record), 1);
  // The query hands out the whole record as opening stored it, byte for byte.
  EXPECT_EQ(std::memcmp(&record, &handle.deviceData->configuration, sizeof record), 0);
  EXPECT_EQ(record.signature, kBrenikConfigurationSignature);
  EXPECT_EQ(record.swapFlag, 1u);
  EXPECT_EQ(record.areaRead, 1u);
  EXPECT_EQ(record.descriptorCount, 5u);
  EXPECT_EQ(record.largestReadPiece, 256u);
  EXPECT_EQ(record.largestWritePiece, 64u);
  // From the second camera-driven entry; the first one's 512 is replaced.
  EXPECT_EQ(record.cameraDrivenPieceSize, 1024u);
  EXPECT_EQ(record.registerPageAddress, CameraAddress(0x1234, 0));

  // The later camera-driven descriptor names the page.
  const CameraDrivenTransferArea& area = handle.deviceData->transferArea;
  const u64 page = CameraAddress(0x100A, 0);
  EXPECT_EQ(area.valid, 1u);
  EXPECT_EQ(area.page, page);
  // The nine registers are consecutive quadlets, from page + 0xE4 up to page + 0x104 in steps of
  // 4.
  EXPECT_EQ(area.AddressInCameraHi, page + 0xE4);
  EXPECT_EQ(area.AddressInCameraLo, page + 0xE8);
  EXPECT_EQ(area.TransferSize, page + 0xEC);
  EXPECT_EQ(area.AddressInHostHi, page + 0xF0);
  EXPECT_EQ(area.AddressInHostLo, page + 0xF4);
  EXPECT_EQ(area.PacketSize, page + 0xF8);
  EXPECT_EQ(area.Command, page + 0xFC);
  EXPECT_EQ(area.Status, page + 0x100);
  EXPECT_EQ(area.lastRegister, page + 0x104);

  EXPECT_EQ(GetBrenikConfigurationAreaF1394(opened.handle, nullptr), -1);
  EXPECT_EQ(GetBrenikConfigurationAreaF1394(nullptr, &record), -1);
  EXPECT_EQ(GetBusGenerationF1394(opened.handle), static_cast<s32>(bus_.Generation()));
  EXPECT_EQ(GetBusGenerationF1394(nullptr), -1);
  // The USB client has no bus generation to give and answers -1 even for an open handle.
  EXPECT_EQ(GetBusGenerationFUSB(opened.handle), -1);
  EXPECT_EQ(GetBrenikConfigurationAreaFUSB(), 0);
  RetryDelayF1394();
}

TEST_F(DriverClientTest, AReversedSignatureOpensWithSwapFlag0) {
  // A FireWire camera that keeps its register words the other way round, and
  // any camera over USB, whose quadlets the simulator's wire order reverses.
  // On USB a descriptor count of 1 then reads as far above 50.
  CameraSim reversed(CameraSim::Options{true});
  // A single descriptor, so the count register holds 1. With its bytes reversed it reads as
  // 0x01000000, or 16777216, which the open cuts to kMostProtocolDescriptors.
  cameras_[0].SetDescriptors({{kProtocolTypeReadPieceLimit, 1, 0, 256}});
  struct Case {
    const Client* client;
    CameraSim* camera;
    u32 descriptors;
  };
  for (const Case& c : {Case{&kFireWire, &reversed, 0}, Case{&kUSB, &cameras_[0], kMostProtocolDescriptors}}) {
    SCOPED_TRACE(c.client->name);
    const u32 device = Attach(*c.client, *c.camera);
    Opened opened(*c.client, std::to_string(device).c_str());
    ASSERT_NE(opened.handle, nullptr);
    const BrenikConfigurationRecord& record = opened.handle->deviceData->configuration;
    // The signature is stored in its normal form in both cases, so swapFlag is what tells which
    // way round the camera keeps its words.
    EXPECT_EQ(record.signature, kBrenikConfigurationSignature);
    EXPECT_EQ(record.swapFlag, 0u);
    EXPECT_EQ(record.descriptorCount, c.descriptors);
  }
}

TEST_F(DriverClientTest, TheDescriptorTableIsReadUpTo50AndKeptUpToAFailedRead) {
  std::vector<ProtocolDescriptor> many;
  // The fields grow at different rates, so an entry read from the wrong place or with its fields
  // mixed up would not match.
  for (u32 i = 0; i < 60; ++i) many.push_back({0x90000 + i, i, 2 * i, 3 * i});
  cameras_[0].SetDescriptors(many);
  cameras_[1].SetDescriptors(many);
  // An entry takes 16 bytes, so this is the third quadlet of entry 10. Entries 0 to 9 are complete
  // by then, and entry 10 must be dropped whole although its first half was read. One failure is
  // enough to end the reading.
  cameras_[1].FailReadsAt(kCameraDescriptorTableAddress + 16 * 10 + 8, 1);
  struct Case {
    u32 device;
    u32 kept;
  };
  Attach(kFireWire, cameras_[0]);
  Attach(kFireWire, cameras_[1]);
  for (const Case& c : {Case{1, 50}, Case{2, 10}}) {
    SCOPED_TRACE(c.device);
    Opened opened(kFireWire, std::to_string(c.device).c_str());
    ASSERT_NE(opened.handle, nullptr);  // a failed reading does not fail the open
    const BrenikConfigurationRecord& record = opened.handle->deviceData->configuration;
    // The count is the camera's 60 cut to 50 and is not lowered when the reading stops early. Code
    // that walks the table must expect zeroed entries below the count.
    EXPECT_EQ(record.descriptorCount, 50u);
    for (u32 i = 0; i < 50; ++i) {
      const ProtocolDescriptor& d = record.descriptors[i];
      const ProtocolDescriptor expected = i < c.kept ? many[i] : ProtocolDescriptor{0, 0, 0, 0};
      EXPECT_TRUE(d.type == expected.type && d.version == expected.version &&
                  d.parameter2 == expected.parameter2 && d.parameter3 == expected.parameter3)
          << i;
    }
  }
  // A camera whose signature cannot be read opens with the defaults.
  cameras_[2].FailReadsAt(kCameraConfigurationAreaAddress, 1);
  Attach(kFireWire, cameras_[2]);
  Opened opened(kFireWire, "3");
  ASSERT_NE(opened.handle, nullptr);
  // The record counts as initialized although nothing was read from the camera; areaRead is the
  // field that tells defaults from real data.
  EXPECT_EQ(opened.handle->deviceData->configuration.areaRead, 0u);
  EXPECT_EQ(opened.handle->deviceData->configuration.initialized, 1u);
}

// ---- Transfers ------------------------------------------------------------------------

TEST_F(DriverClientTest, USBBlocksGoInPiecesOf16384AndWritesOf16) {
  Attach(kUSB, cameras_[0]);
  Opened opened(kUSB, "1");
  ASSERT_NE(opened.handle, nullptr);
  // Drops the requests made by opening, so that the pieces below belong to the write alone.
  usb_.ClearTranscript();
  const Bytes written = Counting(100);
  ASSERT_EQ(WriteBytesFUSB(opened.handle, kClientData, written.data(), 100, 0), 1);
  std::vector<u32> pieces;
  // 100 bytes are six pieces of 16 and a rest of 4.
  for (const USBRecord& r : OfKind(usb_.Transcript(), USBRecord::kBulkOut)) pieces.push_back(r.length);
  EXPECT_EQ(pieces, (std::vector<u32>{16, 16, 16, 16, 16, 16, 4}));

  const Bytes block = Counting(40000, 9);
  cameras_[0].WriteMemory(kClientData, block.data(), 40000);
  usb_.ClearTranscript();
  Bytes read(40000);
  ASSERT_EQ(ReadBytesFUSB(opened.handle, kClientData, read.data(), 40000, 0), 1);
  pieces.clear();
  // 40000 bytes are two pieces of 16384, together 32768, and a rest of 7232.
  for (const USBRecord& r : OfKind(usb_.Transcript(), USBRecord::kBulkIn)) pieces.push_back(r.length);
  EXPECT_EQ(pieces, (std::vector<u32>{16384, 16384, 7232}));
  // Blocks arrive with every quadlet reversed, as the linkage expects.
  EXPECT_EQ(read, QuadletsReversed(block));
}

TEST_F(DriverClientTest, FireWireBlocksGoInPiecesOfFourPacketsAndTransactionsOfOnePacket) {
  Attach(kFireWire, cameras_[0]);
  Opened opened(kFireWire, "1");
  ASSERT_NE(opened.handle, nullptr);
  const Bytes block = Counting(10000, 3);
  cameras_[0].WriteMemory(kClientData, block.data(), 10000);
  bus_.ClearTranscript();
  Bytes read(10000);
  // Packet size 0 with the default record: 128-byte transactions, 512-byte
  // pieces, and the last piece of 272 bytes whole.
  ASSERT_EQ(ReadBytesF1394(opened.handle, kClientData, read.data(), 10000, 0), 1);
  std::vector<u32> asked;
  for (const FWRecord& r : OfKind(bus_.Transcript(), FWRecord::kRead)) asked.push_back(r.length);
  std::vector<u32> expected;
  // 19 pieces of 512 bytes cover 9728 of the 10000. The remaining 272 are fewer than five packets,
  // so they form one piece, sent as 128, 128 and 16.
  for (int piece = 0; piece < 19; ++piece) expected.insert(expected.end(), {128, 128, 128, 128});
  expected.insert(expected.end(), {128, 128, 16});
  EXPECT_EQ(asked, expected);
  EXPECT_EQ(read, QuadletsReversed(block));

  // A packet size above the record's limit is cut to it.
  bus_.ClearTranscript();
  // 4096 is cut to 128, so the 600 bytes go as four packets of 128 and one of 88.
  ASSERT_EQ(WriteBytesF1394(opened.handle, kClientData, block.data(), 600, 4096), 1);
  asked.clear();
  for (const FWRecord& r : OfKind(bus_.Transcript(), FWRecord::kWrite)) asked.push_back(r.length);
  EXPECT_EQ(asked, (std::vector<u32>{128, 128, 128, 128, 88}));
}

TEST_F(DriverClientTest, CountsOf0AndNullHandles) {
  for (const Client* client : {&kUSB, &kFireWire}) {
    SCOPED_TRACE(client->name);
    const u32 device = Attach(*client, cameras_[0]);
    {
      // The inner scope closes the handle before the camera is detached below.
      Opened opened(*client, "1");
      ASSERT_NE(opened.handle, nullptr);
      cameras_[0].ClearTranscript();
      u8 byte = 0x5A;
      // A count of 0 is a success, not an error.
      EXPECT_EQ(client->read(opened.handle, kClientData, &byte, 0, 0), 1);
      EXPECT_EQ(client->write(opened.handle, kClientData, &byte, 0, 0), 1);
      // The camera's own transcript is checked: a count of 0 must not cause a single access, not
      // even an address request.
      EXPECT_EQ(cameras_[0].Transcript().size(), 0u);
    }
    u8 bytes[4] = {};
    u32 value = 0;
    EXPECT_EQ(client->read(nullptr, kClientData, bytes, 4, 0), -1);
    EXPECT_EQ(client->write(nullptr, kClientData, bytes, 4, 0), -1);
    EXPECT_EQ(client->readInteger(nullptr, 0, 0x1009, &value), -1);
    EXPECT_EQ(client->writeInteger(nullptr, 0, 0x1009, 1), -1);
    // Closing null reports 0, unlike the transfers, which report -1.
    EXPECT_EQ(client->close(nullptr), 0);
    // A handle without device data is refused the same way.
    DriverControl empty{};
    EXPECT_EQ(client->read(&empty, kClientData, bytes, 4, 0), -1);
    Detach(*client, device);
  }
  EXPECT_EQ(ReadBytesCameraDrivenF1394(nullptr, kClientData, nullptr, 4, 0), -1);
}

TEST_F(DriverClientTest, APieceOrQuadletIsTriedUpToItsClientsAttempts) {
  for (const Client* client : {&kUSB, &kFireWire}) {
    const u32 device = Attach(*client, cameras_[0]);
    Opened opened(*client, std::to_string(device).c_str());
    ASSERT_NE(opened.handle, nullptr);
    const u32 attempts = client->attempts;
    // With one failure fewer than the attempts, the last try succeeds and the call returns 1. With
    // as many failures as attempts, the tries run out and it returns 0.
    for (u32 failures : {attempts - 1, attempts}) {
      const s32 expected = failures < attempts ? 1 : 0;
      SCOPED_TRACE(std::string(client->name) + ", failures " + std::to_string(failures));
      Bytes read(64);
      cameras_[0].FailReadsAt(kClientData + 64, failures);
      // 64 bytes make a single piece and a single transaction on both buses, so every retry meets
      // the fault at the same address.
      EXPECT_EQ(client->read(opened.handle, kClientData + 64, read.data(), 64, 0), expected);
      cameras_[0].FailWritesAt(kClientData + 64, failures);
      // 16 bytes is the largest USB write piece; a longer write would be split and leave part of
      // the data outside the fault.
      EXPECT_EQ(client->write(opened.handle, kClientData + 64, read.data(), 16, 0), expected);
      u32 value = 0;
      cameras_[0].FailReadsAt(kFileSizeRegister, failures);
      EXPECT_EQ(client->readInteger(opened.handle, CameraAddressLow(kFileSizeRegister),
                                    CameraAddressHigh(kFileSizeRegister), &value),
                expected);
      cameras_[0].FailWritesAt(kFileSizeRegister, failures);
      EXPECT_EQ(client->writeInteger(opened.handle, CameraAddressLow(kFileSizeRegister),
                                     CameraAddressHigh(kFileSizeRegister), 7),
                expected);
      // Removes whatever faults are left so that they cannot spoil the next round or the quadlet
      // check below.
      cameras_[0].ClearFaults();
    }
    // Quadlets are host numbers.
    u32 value = 0;
    // Unlike blocks, quadlets are not handed over reversed: the number written is the number read
    // back, on both buses.
    ASSERT_EQ(client->writeInteger(opened.handle, CameraAddressLow(kFileSizeRegister),
                                   CameraAddressHigh(kFileSizeRegister), 0x12345678),
              1);
    ASSERT_EQ(client->readInteger(opened.handle, CameraAddressLow(kFileSizeRegister),
                                  CameraAddressHigh(kFileSizeRegister), &value),
              1);
    EXPECT_EQ(value, 0x12345678u);
    Detach(*client, device);
  }
}

// The piece sizes are pure arithmetic, so this test needs neither the fixture nor a camera.
TEST(DriverClientPieces, PieceRuleOfBothClients) {
  struct Case {
    s32 size;
    u32 packet;
    u32 fireWire;
    u32 usb;
    u32 usbCapped;
  };
  // Without a packet size a piece is the whole size up to the client's limit, 8108 for FireWire
  // and 16384 for USB. With one, fewer than five packets go whole and anything larger gives four
  // packets: 639 stays 639 at packet 128, while 640 gives 512. A packet of 130 gives 512, four
  // times 128, and a packet of 3 gives the same as none.
  const Case cases[] = {
      {100, 0, 100, 100, 16},          {20000, 0, 8108, 16384, 16},   {10000, 128, 512, 512, 16},
      {272, 128, 272, 272, 16},        {639, 128, 639, 639, 16},      {640, 128, 512, 512, 16},
      {20000, 1000, 4000, 4000, 16},   {20000, 130, 512, 512, 16},    {20000, 3, 8108, 16384, 16},
      {12, 0, 12, 12, 12},             {0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " with packet " + std::to_string(c.packet));
    EXPECT_EQ(CalculateIoPacketBlockSizeF1394(c.size, c.packet), c.fireWire);
    EXPECT_EQ(CalculateIoPacketBlockSizeFUSB(static_cast<u32>(c.size), c.packet, 0, false), c.usb);
    // With these last two arguments a piece is at most 16 bytes whatever the packet size; a size
    // of 12 stays 12.
    EXPECT_EQ(CalculateIoPacketBlockSizeFUSB(static_cast<u32>(c.size), c.packet, ~u64{0}, true), c.usbCapped);
  }
  // A negative size counts as above the limit.
  EXPECT_EQ(CalculateIoPacketBlockSizeF1394(-1, 0), 8108u);
  // With a packet of 128 it is treated like any size of 640 or more and gives four packets.
  EXPECT_EQ(CalculateIoPacketBlockSizeF1394(-1, 128), 512u);
}

}  // namespace
