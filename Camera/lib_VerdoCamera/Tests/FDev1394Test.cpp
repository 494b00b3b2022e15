/*
 * Exercises the FDev1394 wrapper and its device listing against simulated cameras. The listing
 * tests follow the size argument, which carries the buffer's room in and the needed size out,
 * terminator included. The wrapper tests address the camera by a high part and a low offset, first
 * with no camera behind the object and then with one. In the second case, values sent through the
 * wrapper are compared with the simulator's own registers, and the control block's open count
 * shows that the wrapper's lifetime holds one use of the camera.
 */
#include "FDev1394.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LinkageTestSupport.h"

namespace {

using lvtest::CameraSim;
using lvtest::LinkageTest;

// An empty list still needs one byte for its terminator. With a null buffer, a size of 0 is raised
// to 1 while 5 is left alone; with a real buffer the size becomes the 1 byte used.
TEST_F(LinkageTest, EnumerateWithoutCamerasAsksForOneByte) {
  unsigned int size = 0;
  EXPECT_EQ(FDev1394::EnumerateDevices(nullptr, size), 0u);
  EXPECT_EQ(size, 1u);
  size = 5;
  EXPECT_EQ(FDev1394::EnumerateDevices(nullptr, size), 0u);
  EXPECT_EQ(size, 5u);
  char buffer[4] = {'x', 'x', 'x', 'x'};
  size = sizeof buffer;
  EXPECT_EQ(FDev1394::EnumerateDevices(buffer, size), 0u);
  EXPECT_EQ(size, 1u);
  EXPECT_STREQ(buffer, "");
  buffer[0] = 'x';
  size = 0;  // no room at all: nothing is written
  EXPECT_EQ(FDev1394::EnumerateDevices(buffer, size), 0u);
  EXPECT_EQ(buffer[0], 'x');
}

TEST_F(LinkageTest, EnumerateAppendsWhatFitsAndTellsTheFullSize) {
  CameraSim first;
  first.InstallAsLinkageTransport(2);
  CameraSim second;
  second.InstallAsLinkageTransport(2);
  char buffer[32];
  // Filling the buffer with 'x' makes the string comparisons depend on a terminator written by the
  // call.
  std::memset(buffer, 'x', sizeof buffer);
  unsigned int size = 6;  // "USB@1" and its terminator
  // The return value counts both cameras although only one name fits. The size comes back as 12,
  // for two five-letter names, a newline and the terminator, and feeds straight into the next
  // call.
  EXPECT_EQ(FDev1394::EnumerateDevices(buffer, size), 2u);
  EXPECT_STREQ(buffer, "USB@1");
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(FDev1394::EnumerateDevices(buffer, size), 2u);
  EXPECT_STREQ(buffer, "USB@1\nUSB@2");
  EXPECT_EQ(size, 12u);

  // A camera without a name still counts and keeps its separator: an empty name, a newline, five
  // letters and the terminator make 7.
  first.SetNameless(true);
  size = sizeof buffer;
  EXPECT_EQ(FDev1394::EnumerateDevices(buffer, size), 2u);
  EXPECT_STREQ(buffer, "\nUSB@2");
  EXPECT_EQ(size, 7u);
}

TEST_F(LinkageTest, WrapperWithoutCameraAnswersFalse) {
  FDev1394 device(nullptr);
  EXPECT_EQ(device.GetDeviceName(), nullptr);
  EXPECT_FALSE(device.IsConnected());
  u32 words[2] = {1, 2};
  EXPECT_FALSE(device.Read(0x1009, 0, 8, words, 0));
  EXPECT_FALSE(device.ReadBytes(0x1009, 0, 8, words, 0));
  EXPECT_FALSE(device.Write(0x1009, 0, 8, words, 0));
  EXPECT_FALSE(device.WriteBytes(0x1009, 0, 8, words, 0));
  EXPECT_FALSE(device.ReadBig(0x1009, 0, 8, words, 0));
  // The third argument of this overload is the value handed back when the read fails.
  EXPECT_EQ(device.Read(0x1009, 0, 0xDEAD), 0xDEADu);
  // A failed ReadInteger leaves the caller's variable untouched.
  unsigned int value = 7;
  EXPECT_EQ(device.ReadInteger(0x1009, 0, &value), 0);
  EXPECT_EQ(value, 7u);
  EXPECT_FALSE(device.Write(0x1000, 0, kCameraRebootWordFirst));
}

TEST_F(LinkageTest, WrapperDrivesItsCameraAndGivesTheUseBack) {
  CameraSim camera;
  camera.InstallAsLinkageTransport(1);
  camera.SetWord(kFileSizeRegister, 0x12345678u);
  CameraControlBlock* block = nullptr;
  {
    FDev1394 device("1394@1");
    ASSERT_STREQ(device.GetDeviceName(), "1394@1");
    // Looking the block up by path does not add a use, so the count of 1 belongs to the wrapper
    // alone.
    block = FindOrMakeCameraControlBlock("1394@1");
    EXPECT_EQ(block->openCount, 1u);
    EXPECT_TRUE(device.IsConnected());
    EXPECT_EQ(device.Read(0x1009, 0x104, 0u), 0x12345678u);
    unsigned int value = 0;
    EXPECT_EQ(device.ReadInteger(0x1009, 0x104, &value), 1);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_TRUE(device.Write(0x1009, 0x108, 0xAABBCCDDu));
    EXPECT_EQ(camera.Word(kFileAttributesRegister), 0xAABBCCDDu);

    u32 words[2] = {0x01020304u, 0x05060708u};
    // Eight bytes from 0x104 also cover the register at 0x108, so this replaces the 0xAABBCCDD
    // written above.
    EXPECT_TRUE(device.Write(0x1009, 0x104, 8, words, 0));
    u32 back[2] = {};
    EXPECT_TRUE(device.Read(0x1009, 0x104, 8, back, 0));
    EXPECT_EQ(back[1], 0x05060708u);
    EXPECT_TRUE(device.ReadBig(0x1009, 0x104, 8, back, 0));
    EXPECT_EQ(back[0], 0x01020304u);

    const u8 bytes[4] = {'a', 'b', 'c', 'd'};
    EXPECT_TRUE(device.WriteBytes(0x1009, 0x10000000, 4, bytes, 0));
    u8 again[4] = {};
    EXPECT_TRUE(device.ReadBytes(0x1009, 0x10000000, 4, again, 0));
    EXPECT_EQ(std::memcmp(again, bytes, 4), 0);

    EXPECT_TRUE(device.Write(0x1000, 0, kCameraRebootWordFirst));
    EXPECT_EQ(camera.RebootWords(), std::vector<u32>{kCameraRebootWordFirst});
  }
  // Leaving the inner scope destroyed the wrapper, which must give back its use; the block itself
  // remains readable.
  EXPECT_EQ(block->openCount, 0u);
}

}  // namespace
