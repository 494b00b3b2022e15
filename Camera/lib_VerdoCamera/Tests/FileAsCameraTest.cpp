/*
 * Tests a camera that is backed by an ordinary file. Mounting only registers a path, which then
 * appears in the camera list with "FILE@" in front; opening the camera creates or extends the file
 * and stamps it so that it answers the probe. Reads and writes name a high and a low address,
 * which select a window and a place within the file. Some tests go through the general camera
 * calls, where mounting must come before opening, while others use the stream functions directly
 * and then inspect the file's bytes.
 */
#include "FileAsCamera.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TestFolders.h"
#include "CameraLinkage.h"
#include "LinkageTestSupport.h"

namespace {

using lvtest::LinkageTest;

// Gives each test its own temporary folder, so image files from one test do not reach another.
class FileCameraTest : public LinkageTest {
 protected:
  std::string FilePath(const std::string& name = "camera.img") const { return folder_ / name; }
  std::string Contents(const std::string& path) const { return lvtest::ReadFile(path); }

  // Gives null when the path cannot be mounted, without trying to open it.
  CameraControlBlock* MountAndOpen(const std::string& path) {
    if (MountFileAsCamera(path.c_str()) == nullptr) return nullptr;
    return OpenCamera(("FILE@" + path).c_str());
  }

  lvtest::TempFolder folder_;
};

TEST_F(FileCameraTest, MountedFileIsListedAsACamera) {
  const std::string p = FilePath();
  ASSERT_NE(MountFileAsCamera(p.c_str()), nullptr);
  EXPECT_FALSE(lvtest::Exists(p));  // mounting touches no file
  EXPECT_EQ(CountAttachedCameras(), 1u);
  char path[kCameraPathBytes];
  ASSERT_EQ(GetPathOfNthCamera(0, path), 1);
  EXPECT_EQ(std::string(path), "FILE@" + p);
  EXPECT_EQ(GetPathOfNthCamera(1, path), 0);
  EXPECT_EQ(LookUpCameraIndexByCameraPath(("FILE@" + p).c_str()), 0);
  // A path that is not mounted gives -1, which keeps it apart from the valid index 0.
  EXPECT_EQ(LookUpCameraIndexByCameraPath("FILE@/elsewhere"), -1);
  EXPECT_EQ(LookUpCameraIndexByCameraPath(""), -1);
}

TEST_F(FileCameraTest, MountRefusesWhatCannotBeACameraPath) {
  EXPECT_EQ(MountFileAsCamera(nullptr), nullptr);
  // The slash plus kLongestMountedFilePath - 1 letters is exactly the limit; one more letter is
  // refused and the count stays at 1.
  const std::string longest = "/" + std::string(kLongestMountedFilePath - 1, 'a');
  ASSERT_NE(MountFileAsCamera(longest.c_str()), nullptr);
  EXPECT_EQ(MountFileAsCamera((longest + "a").c_str()), nullptr);
  EXPECT_EQ(CountDevicesFILE(), 1u);
  char path[kCameraPathBytes];
  ASSERT_EQ(GetPathOfNthCamera(0, path), 1);
  EXPECT_EQ(std::strlen(path), kLongestCameraPath);  // "FILE@" and the path fit exactly

  // After the linkage is cleaned up the mounted paths are gone and new mounts are refused.
  CleanUpCameraLinkage();
  EXPECT_EQ(MountFileAsCamera("/x"), nullptr);
  EXPECT_EQ(CountDevicesFILE(), 0u);
}

TEST_F(FileCameraTest, UnmountRemovesTheFirstPathBeginningWithTheText) {
  for (const char* p : {"/a/cam.bin", "/a/cam", "/b"}) ASSERT_NE(MountFileAsCamera(p), nullptr);
  // The mounted path must begin with the given text, not the other way round, so "/a/cam" is not
  // removed here.
  UnmountFileAsCamera("/a/cam/with/a/longer/path");  // longer than any: nothing
  EXPECT_EQ(CountDevicesFILE(), 3u);
  // "/a/cam.bin" was mounted earlier and also begins with this text, so it goes and the exact
  // match "/a/cam" stays. The remaining entries move down to indexes 0 and 1.
  UnmountFileAsCamera("/a/cam");
  char name[kLongestMountedFilePath + 1];
  ASSERT_EQ(CountDevicesFILE(), 2u);
  ASSERT_EQ(GetNameOfNthDeviceFILE(0, name), 1);
  EXPECT_STREQ(name, "/a/cam");
  ASSERT_EQ(GetNameOfNthDeviceFILE(1, name), 1);
  EXPECT_STREQ(name, "/b");
  EXPECT_EQ(GetNameOfNthDeviceFILE(2, name), 0);
}

TEST_F(FileCameraTest, OpeningMakesAFileThatAnswersTheProbe) {
  const std::string p = FilePath();
  CameraControlBlock* block = MountAndOpen(p);
  ASSERT_NE(block, nullptr);
  const std::string image = Contents(p);
  // The stamp "1394" occupies the last four bytes, from 0x1011C04 to the end at 0x1011C08, and
  // everything before it is blanks. That offset is where address FFFF:F0000404 lands.
  ASSERT_EQ(image.size(), 0x1011C08u);
  EXPECT_EQ(image.substr(0x1011C04), "1394");
  EXPECT_EQ(image.find_first_not_of(' '), 0x1011C04u);
  EXPECT_EQ(IsCameraReadable(block), 1);
  EXPECT_EQ(block->configuration.swapFlag, 1u);  // defaults: values reversed
  // A second open only probes.
  EXPECT_EQ(OpenCamera(("FILE@" + p).c_str()), block);
  EXPECT_EQ(block->openCount, 2u);
}

TEST_F(FileCameraTest, IntegersLandBigEndianAndReadBack) {
  const std::string p = FilePath();
  CameraControlBlock* block = MountAndOpen(p);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(WriteIntegerToCamera(block, 0x108, 0x1009, 0x11223344), 1);
  // Window 0x1009 starts at file offset 0x1001400, so low address 0x108 lands at 0x1001508. The
  // most significant byte comes first whatever the host's byte order.
  EXPECT_EQ(Contents(p).substr(0x1001508, 4), "\x11\x22\x33\x44");
  u32 value = 0;
  ASSERT_EQ(ReadIntegerFromCamera(block, 0x108, 0x1009, &value), 1);
  EXPECT_EQ(value, 0x11223344u);

  // The reboot goes to the default camera, here the file.
  ASSERT_EQ(RebootCamera(), 1);
  const u32 word = kCameraRebootWordFirst;
  const char bigEndian[4] = {static_cast<char>(word >> 24), static_cast<char>(word >> 16),
                             static_cast<char>(word >> 8), static_cast<char>(word)};
  // The reboot word goes to 1000:00000000, which maps to offset 0x400. The explicit length of 4
  // keeps any zero byte in the expected string.
  EXPECT_EQ(Contents(p).substr(0x400, 4), std::string(bigEndian, 4));
}

// Each accepted high address has its own stretch of the file, and the offset is the start of that
// stretch plus the low address. For 0x1001 the start is 0x800, so 0x00FFFFFF gives 0x10007FF and
// 0x01000000 is refused. The top four bits of the low address are ignored for 0x0006 and 0xFFFF,
// as 0xF00003FF and 0xF0000404 show. The high address is compared in full, so 0x00010006 does not
// pass for 0x0006.
TEST(FileAsCamera, WindowsMapAddressesToFileOffsets) {
  struct Case {
    u32 hi;
    u32 lo;
    bool accepted;
    u32 offset;
  };
  const Case cases[] = {
      {0x0006, 0x00000000, true, 0x0000000},  {0x0006, 0x000003FF, true, 0x00003FF},
      {0x0006, 0x00000400, false, 0},         {0x0006, 0xF00003FF, true, 0x00003FF},
      {0x1000, 0x00000000, true, 0x0000400},  {0x1001, 0x00FFFFFF, true, 0x10007FF},
      {0x1001, 0x01000000, false, 0},         {0x1006, 0x000003FF, true, 0x1000BFF},
      {0x1007, 0x00000080, true, 0x1001080},  {0x1009, 0x0000FFFF, true, 0x10113FF},
      {0x1009, 0x00010000, false, 0},         {0x1FFF, 0x00000000, true, 0x1011400},
      {0xFFFF, 0xF0000404, true, 0x1011C04},  {0xFFFF, 0x00001000, true, 0x1012800},
      {0xFFFF, 0x0001FFFF, true, 0x10317FF},  {0xFFFF, 0x00020000, false, 0},
      {0x1002, 0x00000000, false, 0},         {0x00010006, 0x00000000, false, 0},
  };
  for (const Case& c : cases) {
    u32 offset = 0xDEADBEEF;
    EXPECT_EQ(RemapDeviceSpaceToFileOffset(c.lo, c.hi, &offset), c.accepted) << std::hex << c.hi << ":" << c.lo;
    // The offset is meaningful only after an accepted address, so refused cases do not check it.
    if (c.accepted) {
      EXPECT_EQ(offset, c.offset) << std::hex << c.hi << ":" << c.lo;
    }
  }
}

// Only the first address is tested against the window. A start at 0x400 in window 0x0006 is
// refused, while four bytes starting at the last address of window 0x1001 are written on past its
// end, at offsets 0x10007FF to 0x1000802.
TEST_F(FileCameraTest, AccessesOnlyCheckTheirStart) {
  const std::string p = FilePath();
  FILE* stream = OpenFileAsCamera(p.c_str());
  ASSERT_NE(stream, nullptr);
  const u8 four[4] = {1, 2, 3, 4};
  EXPECT_EQ(WriteBytesFILE(stream, 0x00000400, 0x0006, four, 4), 0);
  EXPECT_EQ(WriteBytesFILE(stream, 0xF00003FF, 0x0006, four, 1), 1);
  ASSERT_EQ(WriteBytesFILE(stream, 0x00FFFFFF, 0x1001, four, 4), 1);
  // Closing flushes the stream's buffer, so the contents read next include the writes.
  fclose(stream);
  const std::string image = Contents(p);
  EXPECT_EQ(image[0x3FF], '\x01');
  EXPECT_EQ(image.substr(0x10007FF, 4), "\x01\x02\x03\x04");
}

// Address FFFF:00010000 maps to 0x1021800, beyond the stamped size, so the file first grows to
// 0x1021804 to cover the four bytes. The read then returns the blanks just added, and the growth
// remains after closing.
TEST_F(FileCameraTest, ReadPastTheEndPadsTheFileFirst) {
  const std::string p = FilePath();
  FILE* stream = OpenFileAsCamera(p.c_str());
  ASSERT_NE(stream, nullptr);
  u8 bytes[4] = {9, 9, 9, 9};
  ASSERT_EQ(ReadBytesFILE(stream, 0x00010000, 0xFFFF, bytes, 4), 1);
  EXPECT_EQ(GetFileSize4(stream), 0x1021804u);
  for (u8 b : bytes) EXPECT_EQ(b, 0x20);
  EXPECT_EQ(ReadBytesFILE(nullptr, 0, 0x0006, bytes, 4), 0);
  EXPECT_EQ(ReadBytesFILE(stream, 0, 0x0007, bytes, 4), 0);
  fclose(stream);
  EXPECT_EQ(Contents(p).size(), 0x1021804u);
}

// Seeking to 2500 in a three-byte file appends 2497 blanks and leaves the position there; seeking
// back to 1 only moves the position.
TEST_F(FileCameraTest, SeekWithPaddingGrowsInBlanksAndKeepsLongerFiles) {
  const std::string p = FilePath("small.bin");
  ASSERT_TRUE(lvtest::WriteFile(p, "abc"));
  FILE* stream = fopen(p.c_str(), "rb+");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(SeekWithPadding(stream, 2500), 1);
  EXPECT_EQ(ftello(stream), 2500);
  ASSERT_EQ(SeekWithPadding(stream, 1), 1);  // no shrinking
  EXPECT_EQ(ftello(stream), 1);
  EXPECT_EQ(GetFileSize4(stream), 2500u);
  EXPECT_EQ(ftello(stream), 1);  // position kept
  fclose(stream);
  EXPECT_EQ(Contents(p), "abc" + std::string(2497, ' '));
}

// Existing bytes are kept and the file is only extended to the full size, so "hello" survives at
// the front. A path that cannot be opened for update or stamped gives null.
TEST_F(FileCameraTest, OpeningKeepsAnExistingFileAndRefusesWhatItCannotUpdate) {
  const std::string p = FilePath();
  ASSERT_TRUE(lvtest::WriteFile(p, "hello"));
  FILE* stream = OpenFileAsCamera(p.c_str());
  ASSERT_NE(stream, nullptr);
  fclose(stream);
  EXPECT_EQ(Contents(p).substr(0, 5), "hello");
  EXPECT_EQ(Contents(p).size(), 0x1011C08u);

  EXPECT_EQ(OpenFileAsCamera(folder_.Path().c_str()), nullptr);  // a folder
  EXPECT_EQ(OpenFileAsCamera(FilePath("missing/camera.img").c_str()), nullptr);
  EXPECT_EQ(OpenFileAsCamera(""), nullptr);
  EXPECT_EQ(OpenFileAsCamera(nullptr), nullptr);
  EXPECT_EQ(OpenFileAsCamera("/dev/full"), nullptr);  // the stamp cannot be written

  // Root can write to a file despite mode 0444, so the refusal can only be checked as another
  // user.
  if (geteuid() != 0) {
    const std::string readOnly = FilePath("readonly.img");
    ASSERT_TRUE(lvtest::WriteFile(readOnly, "keep"));
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    EXPECT_EQ(OpenFileAsCamera(readOnly.c_str()), nullptr);
    EXPECT_EQ(Contents(readOnly), "keep");
  }
}

TEST_F(FileCameraTest, FailedStreamTransfersGiveZero) {
  // A stream that cannot write: a read past the end cannot pad, so it fails
  // instead of handing back bytes it never read.
  const std::string p = FilePath("short.bin");
  ASSERT_TRUE(lvtest::WriteFile(p, std::string(8, 'x')));
  FILE* readOnly = fopen(p.c_str(), "rb");
  ASSERT_NE(readOnly, nullptr);
  u8 bytes[16];
  std::memset(bytes, 0x77, sizeof bytes);
  // Offset 4 plus 4 bytes ends exactly at the file's 8 bytes, so no padding is needed and a
  // read-only stream is enough. Asking for 16 would need 20 bytes and fails.
  EXPECT_EQ(ReadBytesFILE(readOnly, 4, 0x0006, bytes, 4), 1);
  EXPECT_EQ(bytes[0], 'x');
  EXPECT_EQ(ReadBytesFILE(readOnly, 4, 0x0006, bytes, 16), 0);
  EXPECT_EQ(WriteBytesFILE(readOnly, 0, 0x0006, bytes, 4), 0);
  fclose(readOnly);

  // On Linux every write to /dev/full fails for lack of space. Stdio may hold such an error back
  // until it flushes, so the 0 shows that the failure is noticed before the call returns.
  FILE* full = fopen("/dev/full", "rb+");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(WriteBytesFILE(full, 0, 0x0006, bytes, 4), 0);
  fclose(full);
}

}  // namespace
