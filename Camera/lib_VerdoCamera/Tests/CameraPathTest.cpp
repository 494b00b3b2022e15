/*
 * Checks how a camera path, a protocol word, "@" and a device name, is taken apart and what the
 * linkage makes of it. The first three tests call the look-up functions directly; the fixture
 * tests go on through FindOrMakeCameraControlBlock and OpenCamera and look at the block list, the
 * last block and the waits. A path whose word gives protocol 0 gets no block. "TCP" is a known
 * word without a driver type, so its block exists but does not open.
 */
#include <gtest/gtest.h>

#include <string>

#include "CameraLinkage.h"
#include "LinkageTestSupport.h"

namespace {

using lvtest::LinkageTest;

TEST(CameraPath, ProtocolWordIsLookedUpExactly) {
  struct Case {
    const char* path;
    u32 protocol;
  };
  // The word must match in case and length and be ended by "@": "usb@7" fails on case, "USB" on
  // the missing "@" and "USB7@" on the extra character.
  const Case cases[] = {
      {"1394@3", 1}, {"USB@7", 2}, {"FILE@/x", 3}, {"TCP@h", 4},  {"NONE@x", 0},
      {"@x", 0},     {"x", 0},     {"", 0},        {nullptr, 0},  {"usb@7", 0},
      {"USB", 0},    {"USB7@", 0}, {"ABCDEFGHIJKLMNOP@x", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetProtocolTypeInCameraPath(c.path), c.protocol) << (c.path ? c.path : "null");
}

TEST(CameraPath, DeviceNameFollowsTheFirstAt) {
  EXPECT_STREQ(ToDeviceNameInCameraPath("USB@7@8"), "7@8");
  EXPECT_STREQ(ToDeviceNameInCameraPath("FILE@"), "");
  EXPECT_EQ(ToDeviceNameInCameraPath("USB7"), nullptr);
  EXPECT_EQ(ToDeviceNameInCameraPath(nullptr), nullptr);
}

TEST(CameraPath, DriverTypeByProtocol) {
  EXPECT_EQ(LookUpDeviceDriverType(1), &DeviceDriverTypeF1394);
  EXPECT_EQ(LookUpDeviceDriverType(2), &DeviceDriverTypeFUSB);
  for (u32 protocol : {0u, 3u, 4u, 5u}) EXPECT_EQ(LookUpDeviceDriverType(protocol), nullptr) << protocol;
}

TEST_F(LinkageTest, RefusedPathsGetNoBlock) {
  // This is one character past the limit; the path of 511 in BlocksAreMadeOncePerPath is accepted.
  const std::string tooLong = "TCP@" + std::string(508, 'h');  // 512 characters
  ASSERT_EQ(tooLong.size(), 512u);
  for (const char* path : {"NONE@x", "@x", "x", "", static_cast<const char*>(nullptr), tooLong.c_str()}) {
    EXPECT_EQ(FindOrMakeCameraControlBlock(path), nullptr) << (path ? path : "null");
    EXPECT_EQ(OpenCamera(path), nullptr) << (path ? path : "null");
  }
  EXPECT_EQ(TheListOfAllCameraControlBlocks->itemCount, 0u);
}

TEST_F(LinkageTest, BlocksAreMadeOncePerPath) {
  CameraControlBlock* tcp = FindOrMakeCameraControlBlock("TCP@h");
  ASSERT_NE(tcp, nullptr);
  EXPECT_EQ(tcp->protocol, 4u);
  EXPECT_STREQ(tcp->path, "TCP@h");
  EXPECT_STREQ(tcp->deviceName, "h");
  EXPECT_EQ(tcp->driverType, nullptr);
  EXPECT_EQ(TheCameraControl, tcp);

  CameraControlBlock* usb = FindOrMakeCameraControlBlock("USB@7");
  ASSERT_NE(usb, nullptr);
  // Two paths must not share a block, or the second would take over the name and driver type of
  // the first.
  EXPECT_NE(usb, tcp);
  EXPECT_EQ(usb->driverType, &DeviceDriverTypeFUSB);
  // Found again through the trie, not only as the last block.
  EXPECT_EQ(FindOrMakeCameraControlBlock("TCP@h"), tcp);
  EXPECT_EQ(FindOrMakeCameraControlBlock("USB@7"), usb);
  EXPECT_EQ(TheListOfAllCameraControlBlocks->itemCount, 2u);
  EXPECT_EQ(TheListOfAllCameraControlBlocks->firstItem->dataAddress, usb);  // newest first

  const std::string longest = "TCP@" + std::string(507, 'h');  // 511 characters
  CameraControlBlock* block = FindOrMakeCameraControlBlock(longest.c_str());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block->path), longest);
  // A key length that does not match the path is refused.
  EXPECT_EQ(MakeNewCameraControl("TCP@z", 4), nullptr);
}

TEST_F(LinkageTest, TcpBlockNeverOpensAndMovesNothing) {
  EXPECT_EQ(OpenCamera("TCP@h"), nullptr);
  // This gives a block whether or not the failed open left one, so the open count is what shows
  // that nothing was opened.
  CameraControlBlock* tcp = FindOrMakeCameraControlBlock("TCP@h");
  ASSERT_NE(tcp, nullptr);
  EXPECT_EQ(tcp->openCount, 0u);
  EXPECT_EQ(OpenCameraDriver(tcp), 0);
  u32 value = 0;
  EXPECT_EQ(ReadIntegerFromCamera(tcp, 0, 0x1009, &value), 0);
  EXPECT_EQ(WriteBytesToCamera(tcp, 0, 0x1009, &value, 4, 0), 0);
  EXPECT_EQ(IsCameraReadable(tcp), 0);
  // The whole list is compared, so one more wait in any call above would fail here.
  EXPECT_EQ(clock_.Sleeps(), (std::vector<u32>{30, 30}));
  // A block without a camera and null blocks give 0.
  EXPECT_EQ(ReadBytesFromCamera(nullptr, 0, 0, &value, 4, 0), 0);
  EXPECT_EQ(CloseCamera(nullptr), 0);
  EXPECT_EQ(ReopenCamera(nullptr), 0);
  EXPECT_EQ(IsCameraReadable(nullptr), 0);
}

}  // namespace
