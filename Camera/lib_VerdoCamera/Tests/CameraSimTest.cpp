// The simulated camera's file-protocol side, driven register by register
// through the linkage as the host's file protocol drives it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CRC16.h"
#include "LinkageTestSupport.h"

namespace {

using lvtest::CameraSim;
using lvtest::CameraSimAccess;
using lvtest::CameraSimFile;
using lvtest::LinkageTest;
using lvtest::Pattern;
using lvtest::ReadRegister;
using lvtest::WriteRegister;

// Opens one simulated USB camera and offers the steps of the file protocol as helpers. Single
// registers pass as numbers, while names and access buffer contents pass as bytes that the helpers
// reverse in each quadlet, so the tests themselves work in file order.
class CameraSimTest : public LinkageTest {
 protected:
  void SetUp() override {
    LinkageTest::SetUp();
    // 2 is the protocol of the word "USB", and the transport must be in place before "USB@1" is
    // opened.
    camera_.InstallAsLinkageTransport(2);
    block_ = OpenCamera("USB@1");
    ASSERT_NE(block_, nullptr);
  }

  // Writes a name as the file protocol does: zero-padded quadlets, reversed
  // for the transport.
  bool SetName(const std::string& name) {
    u8 bytes[kFileNameRegisterBytes] = {};
    std::memcpy(bytes, name.data(), name.size());
    // Adding 4 before rounding down leaves at least one zero byte after the name: 23 characters
    // make 24 bytes, and 24 make 28. The name must be short enough for that padded count to fit in
    // the register.
    const u32 count = static_cast<u32>(name.size() + 4) & ~3u;
    EndianSwapBuffer(bytes, count);
    return WriteBytesToCamera(block_, CameraAddressLow(kFileNameRegister), CameraAddressHigh(kFileNameRegister),
                              bytes, count, 0) == 1;
  }

  u32 Register(u64 address) {
    // No test expects this start value, so a read that reports success without storing anything
    // stands out.
    u32 value = 0xDEADBEEF;
    EXPECT_EQ(ReadRegister(block_, address, &value), 1) << std::hex << address;
    return value;
  }

  // Sets the CRC, offset and length first and the command register last, since the command works
  // on what the other registers hold by then. The status is read just once, so a busy command
  // comes back as busy and the caller has to poll on.
  u32 Command(u32 command, u32 offset, u32 length, u32 crc = 0) {
    EXPECT_EQ(WriteRegister(block_, kFileCrcRegister, crc), 1);
    EXPECT_EQ(WriteRegister(block_, kFileCommandOffsetRegister, offset), 1);
    EXPECT_EQ(WriteRegister(block_, kFileCommandLengthRegister, length), 1);
    EXPECT_EQ(WriteRegister(block_, kFileCommandRegister, command), 1);
    return Register(kFileCommandStatusRegister);
  }

  std::vector<u8> ReadAccessBuffer(u32 count) {
    std::vector<u8> bytes(count);
    EXPECT_EQ(ReadBytesFromCamera(block_, CameraAddressLow(kFileAccessBufferAddress),
                                  CameraAddressHigh(kFileAccessBufferAddress), bytes.data(), count, 0),
              1);
    EndianSwapBuffer(bytes.data(), count);
    return bytes;
  }

  // Takes a copy because the reversal works in place; the caller's bytes stay in file order, as
  // the CRC needs them.
  void WriteAccessBuffer(std::vector<u8> bytes) {
    EndianSwapBuffer(bytes.data(), static_cast<u32>(bytes.size()));
    EXPECT_EQ(WriteBytesToCamera(block_, CameraAddressLow(kFileAccessBufferAddress),
                                 CameraAddressHigh(kFileAccessBufferAddress), bytes.data(),
                                 static_cast<u32>(bytes.size()), 0),
              1);
  }

  // Reads a folder listing the way a file is read: name, status, size, copy, buffer. "<missing>"
  // means the name look-up was not done and "<failed>" that the copy was not, so an empty folder,
  // which gives "", can be told from both.
  std::string ReadListing(const std::string& name) {
    if (!SetName(name) || (Register(kFileStatusRegister) & kFileStatusDone) == 0) return "<missing>";
    const u32 size = Register(kFileSizeRegister);
    if (Command(kFileCommandCopyToAccessBuffer, 0, size) != kFileCommandStatusDone) return "<failed>";
    // Bytes are reversed in fours, so whole quadlets are fetched and the text is cut back to its
    // size afterwards: 10 bytes are read as 12.
    const std::vector<u8> bytes = ReadAccessBuffer((size + 3) & ~3u);
    return std::string(bytes.begin(), bytes.begin() + size);
  }

  CameraSim camera_;
  CameraControlBlock* block_ = nullptr;
};

TEST_F(CameraSimTest, NameLookUpDescribesTheFile) {
  CameraSimFile file;
  file.bytes = Pattern(300, 1);
  file.capabilities = kFileStatusReadable | kFileStatusDeletable;
  file.attributes = kFileAttributeNotTransferred;
  file.time = 1234567890;
  camera_.AddFile("/cf/images/IMG_0001.K7R", file);
  ASSERT_TRUE(SetName("/cf/images/IMG_0001.K7R"));
  EXPECT_EQ(camera_.CurrentName(), "/cf/images/IMG_0001.K7R");
  // The status register holds the file's capabilities next to the done bit, so the whole value is
  // compared.
  EXPECT_EQ(Register(kFileStatusRegister), kFileStatusDone | kFileStatusReadable | kFileStatusDeletable);
  EXPECT_EQ(Register(kFileSizeRegister), 300u);
  EXPECT_EQ(Register(kFileAttributesRegister), kFileAttributeNotTransferred);
  EXPECT_EQ(Register(kFileTimeRegister), 1234567890u);

  // Register writes act on the file named last, so the new attributes land in that file.
  ASSERT_TRUE(WriteRegister(block_, kFileAttributesRegister, kFileAttributeReadOnly));
  EXPECT_EQ(camera_.File("/cf/images/IMG_0001.K7R").attributes, kFileAttributeReadOnly);

  ASSERT_TRUE(SetName("/cf/images/none"));
  EXPECT_EQ(Register(kFileStatusRegister), 0u);  // neither busy nor done: no such file

  // Each status read uses up one busy answer, so the third one shows the file.
  camera_.SetNameLookupBusyPolls(2);
  ASSERT_TRUE(SetName("/cf/images/IMG_0001.K7R"));
  EXPECT_EQ(Register(kFileStatusRegister), kFileStatusBusy);
  EXPECT_EQ(Register(kFileStatusRegister), kFileStatusBusy);
  EXPECT_EQ(Register(kFileStatusRegister) & kFileStatusDone, kFileStatusDone);
}

TEST_F(CameraSimTest, CopyLeavesTheRangeAndItsCrc) {
  const std::vector<u8> data = Pattern(300, 3);
  camera_.AddFile("/cf/a.bin", data);
  ASSERT_TRUE(SetName("/cf/a.bin"));
  // Offset 10 and length 200 select bytes 10 to 209 of the 300.
  ASSERT_EQ(Command(kFileCommandCopyToAccessBuffer, 10, 200), kFileCommandStatusDone);
  const std::vector<u8> range(data.begin() + 10, data.begin() + 210);
  EXPECT_EQ(camera_.AccessBuffer(200), range);
  EXPECT_EQ(ReadAccessBuffer(200), range);
  // Command wrote 0 to this register beforehand, so the CRC found here was left by the copy.
  EXPECT_EQ(Register(kFileCrcRegister), CRC16(range.data(), 200));

  camera_.SetCopyCrcWrong(true);
  // The copy still reports done; only comparing the CRC with the bytes reveals the error.
  ASSERT_EQ(Command(kFileCommandCopyToAccessBuffer, 0, 300), kFileCommandStatusDone);
  EXPECT_NE(Register(kFileCrcRegister), CRC16(data.data(), 300));

  // A range beyond the file, or an unknown command, is refused.
  EXPECT_EQ(Command(kFileCommandCopyToAccessBuffer, 200, 101), CameraSim::kCommandFailed);
  EXPECT_EQ(Command(0x12345678, 0, 0), CameraSim::kCommandFailed);
}

TEST_F(CameraSimTest, CommandsCanBeBusyOrFail) {
  camera_.AddFile("/f", Pattern(8, 0));
  ASSERT_TRUE(SetName("/f"));
  camera_.SetCommandBusyPolls(2);
  camera_.SetInputBusyReads(3);
  // The poll inside Command takes the first of the two busy answers, the next line takes the
  // second, and the third poll finds the command done.
  EXPECT_EQ(Command(kFileCommandCopyToAccessBuffer, 0, 8), kFileCommandStatusBusy);
  EXPECT_EQ(Register(kFileCommandStatusRegister), kFileCommandStatusBusy);
  EXPECT_EQ(Register(kFileCommandStatusRegister), kFileCommandStatusDone);
  u32 value = 0;
  // Here the transfer itself fails with 0, unlike a busy status, which is a value brought by a
  // read that gives 1.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadRegister(block_, kFileTransferSizeRegister, &value), 0);
  EXPECT_EQ(ReadRegister(block_, kFileTransferSizeRegister, &value), 1);

  camera_.SetCommandBusyPolls(0);
  // 5 is the status the next command ends with, not a number of failures: the command after it
  // succeeds.
  camera_.FailNextCommands(5);
  EXPECT_EQ(Command(kFileCommandCopyToAccessBuffer, 0, 8), 5u);
  EXPECT_EQ(Command(kFileCommandCopyToAccessBuffer, 0, 8), kFileCommandStatusDone);
}

TEST_F(CameraSimTest, WriteCommandChecksTheCrcAndTheCapabilities) {
  camera_.AddFile("/w", Pattern(16, 0));
  CameraSimFile fixed;
  fixed.bytes = Pattern(16, 0);
  // With these two bits alone the file can be overwritten inside its 16 bytes but neither grown
  // nor deleted.
  fixed.capabilities = kFileStatusReadable | kFileStatusWritable;
  camera_.AddFile("/fixed", fixed);
  const std::vector<u8> data = {'n', 'e', 'w', '!', 'd', 'a', 't', 'a'};
  WriteAccessBuffer(data);
  const u32 crc = CRC16(data.data(), 8);

  ASSERT_TRUE(SetName("/w"));
  // One flipped bit in the CRC must stop the write before it touches the file, which the
  // comparison below confirms.
  EXPECT_EQ(Command(kFileCommandWriteFromAccessBuffer, 4, 8, crc ^ 1), CameraSim::kCommandFailed);
  EXPECT_EQ(camera_.File("/w").bytes, Pattern(16, 0));
  // Writing 8 bytes at offset 12 replaces the last 4 of the 16 and appends 4 more, which gives 20.
  EXPECT_EQ(Command(kFileCommandWriteFromAccessBuffer, 12, 8, crc), kFileCommandStatusDone);
  std::vector<u8> expected = Pattern(16, 0);
  expected.resize(12);
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(camera_.File("/w").bytes, expected);
  EXPECT_EQ(Register(kFileSizeRegister), 20u);

  // The access buffer keeps its contents when another name is set, so the same data and CRC serve
  // this file too.
  ASSERT_TRUE(SetName("/fixed"));
  EXPECT_EQ(Command(kFileCommandWriteFromAccessBuffer, 12, 8, crc), CameraSim::kCommandFailed);  // may not grow
  // 8 + 8 ends exactly at the file's 16 bytes, so nothing grows.
  EXPECT_EQ(Command(kFileCommandWriteFromAccessBuffer, 8, 8, crc), kFileCommandStatusDone);
  EXPECT_EQ(Command(kFileCommandDelete, 0, 16), CameraSim::kCommandFailed);  // may not be deleted
  EXPECT_TRUE(camera_.HasFile("/fixed"));

  ASSERT_TRUE(SetName("/w"));
  EXPECT_EQ(Command(kFileCommandDelete, 0, 20), kFileCommandStatusDone);
  EXPECT_FALSE(camera_.HasFile("/w"));
  // The name is still set, but its file is gone.
  EXPECT_EQ(Command(kFileCommandDelete, 0, 20), CameraSim::kCommandFailed);
}

TEST_F(CameraSimTest, WholeFileModeMovesWholeFilesOnly) {
  camera_.SetWholeFileMode(true);
  camera_.AddFile("/whole", Pattern(40, 9));
  ASSERT_TRUE(SetName("/whole"));
  EXPECT_EQ(Register(kFileStatusRegister) & kFileStatusWholeFile, kFileStatusWholeFile);
  EXPECT_EQ(Command(kFileCommandCopyToAccessBuffer, 10, 20), CameraSim::kCommandFailed);
  EXPECT_EQ(Command(kFileCommandCopyToAccessBuffer, 0, 40), kFileCommandStatusDone);
  EXPECT_EQ(camera_.AccessBuffer(40), Pattern(40, 9));

  const std::vector<u8> replacement = Pattern(12, 50);
  WriteAccessBuffer(replacement);
  const u32 crc = CRC16(replacement.data(), 12);
  EXPECT_EQ(Command(kFileCommandWriteFromAccessBuffer, 4, 12, crc), CameraSim::kCommandFailed);
  // A write at offset 0 replaces the file instead of overlaying it: 40 bytes become 12.
  EXPECT_EQ(Command(kFileCommandWriteFromAccessBuffer, 0, 12, crc), kFileCommandStatusDone);
  EXPECT_EQ(camera_.File("/whole").bytes, replacement);
}

TEST_F(CameraSimTest, FoldersAnswerListings) {
  camera_.AddFile("/cf/images/IMG_0001.K7R", Pattern(4, 0));
  camera_.AddFile("/cf/images/sub/IMG_0002.K7R", Pattern(4, 0));
  camera_.AddFile("/dev/Time", Pattern(4, 0));
  camera_.AddFolder("/cf/empty");
  // A line is the whole path, a tab, "A" for a file or "D" for a folder, and a newline. Only
  // direct children appear, so IMG_0002 shows up just as the folder "sub", which exists because of
  // that file alone.
  EXPECT_EQ(ReadListing("/cf/images/*"), "/cf/images/IMG_0001.K7R\tA\n/cf/images/sub\tD\n");
  EXPECT_EQ(ReadListing("/*"), "/cf\tD\n/dev\tD\n");
  EXPECT_EQ(ReadListing("/cf/*"), "/cf/empty\tD\n/cf/images\tD\n");
  EXPECT_EQ(ReadListing("/cf/empty/*"), "");
  EXPECT_EQ(ReadListing("/nothing/*"), "<missing>");
  // The raw text takes the place of the listing made from the files, and is sent as it is, even
  // without a final newline.
  camera_.SetRawListing("/cf/images", "raw\tD");
  EXPECT_EQ(ReadListing("/cf/images/*"), "raw\tD");
}

TEST_F(CameraSimTest, ConsoleShowsTextAndTakesInput) {
  camera_.SetConsoleText("hello");
  u8 window[kConsoleWindowBytes] = {};
  ASSERT_EQ(ReadIntegersFromCamera(block_, CameraAddressLow(kConsoleWindowAddress),
                                   CameraAddressHigh(kConsoleWindowAddress), window, kConsoleWindowBytes, 0),
            1);
  // The first byte of the window counts the text bytes that follow. No reversal is needed here,
  // unlike for the access buffer.
  EXPECT_EQ(window[0], 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(window + 1), 5), "hello");

  // Input has the same form: a count of 3 and three characters, so 4 bytes are written.
  u8 chunk[8] = {3, 'l', 's', '\r'};
  ASSERT_EQ(WriteIntegersToCamera(block_, CameraAddressLow(kConsoleWindowAddress),
                                  CameraAddressHigh(kConsoleWindowAddress), chunk, 4, 0),
            1);
  EXPECT_EQ(camera_.ConsoleInput(), "ls\r");

  ASSERT_TRUE(WriteRegister(block_, kConsoleEnableRegister, 1));
  EXPECT_EQ(Register(kConsoleEnableRegister), 1u);
  // Writes go on succeeding in this state, so only reading the register back shows that the
  // console stayed off.
  camera_.SetConsoleStuckOff(true);
  ASSERT_TRUE(WriteRegister(block_, kConsoleEnableRegister, 0));
  ASSERT_TRUE(WriteRegister(block_, kConsoleEnableRegister, 1));
  EXPECT_EQ(Register(kConsoleEnableRegister), 0u);
}

TEST_F(CameraSimTest, FaultsAndTranscript) {
  camera_.ClearTranscript();
  // The fault lies inside the register's quadlet, not at its start, and still hits the read that
  // covers it. It lasts for two reads.
  camera_.FailReadsAt(kFileSizeRegister + 2, 2);
  u32 value = 0;
  EXPECT_EQ(ReadRegister(block_, kFileSizeRegister, &value), 0);
  EXPECT_EQ(ReadRegister(block_, kFileSizeRegister, &value), 0);
  EXPECT_EQ(ReadRegister(block_, kFileSizeRegister, &value), 1);
  // Without a count the fault stays until ClearFaults.
  camera_.FailWritesAt(kFileTimeRegister);
  EXPECT_EQ(WriteRegister(block_, kFileTimeRegister, 1), 0);
  EXPECT_EQ(WriteRegister(block_, kFileTimeRegister, 1), 0);
  camera_.ClearFaults();
  EXPECT_EQ(WriteRegister(block_, kFileTimeRegister, 42), 1);

  const std::vector<CameraSimAccess> transcript = camera_.Transcript();
  // Failed accesses are recorded too: three reads and three writes.
  ASSERT_EQ(transcript.size(), 6u);
  EXPECT_FALSE(transcript[0].ok);
  EXPECT_TRUE(transcript[2].ok);
  EXPECT_EQ(transcript[2].width, 32u);
  EXPECT_EQ(transcript[5].direction, CameraSimAccess::kWrite);
  EXPECT_EQ(transcript[5].value, 42u);
  EXPECT_EQ(transcript[5].address, kFileTimeRegister);

  camera_.SetTranscript(false);
  camera_.ClearTranscript();
  EXPECT_EQ(ReadRegister(block_, kFileSizeRegister, &value), 1);
  EXPECT_TRUE(camera_.Transcript().empty());
}

TEST(CameraSimMemory, ReversedCopiesMatchPlainOnesAcrossPages) {
  lvtest::CameraSimMemory memory;
  // Ten bytes before a page boundary, the quadlet of bytes 8 to 11 is split between two pages.
  // From base + 1 the same quadlet is split after one byte, and the address is odd as well.
  const u64 base = lvtest::CameraSimMemory::kPageBytes * 3 - 10;
  const std::vector<u8> data = Pattern(27, 5);
  for (u64 address : {base, base + 1}) {
    memory.WriteReversingQuadlets(address, data.data(), 27);
    std::vector<u8> plain(27);
    memory.Read(address, plain.data(), 27);
    for (u32 q = 0; q < 24; q += 4)
      for (u32 i = 0; i < 4; ++i) EXPECT_EQ(plain[q + i], data[q + 3 - i]) << address << " " << q + i;
    // 27 bytes are six quadlets and a tail of three, and the tail is copied in plain order.
    for (u32 i = 24; i < 27; ++i) EXPECT_EQ(plain[i], data[i]);
    std::vector<u8> back(27);
    memory.ReadReversingQuadlets(address, back.data(), 27);
    EXPECT_EQ(back, data);
    EXPECT_EQ(memory.Crc16(address, 27), CRC16(plain.data(), 27));
  }
  // The buffer starts with nines, so the read must really store zeros for memory nobody has
  // written.
  u8 untouched[4] = {9, 9, 9, 9};
  memory.Read(0x123456789ull, untouched, 4);
  EXPECT_EQ(untouched[0], 0);
}

}  // namespace
