// The camera file protocol against the simulated camera, over FireWire and
// USB: names, reads, CRC, writes, deletes, flags and facts, and the waits.
#include "CameraFileSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "TestFolders.h"
#include "CRC16.h"
#include "FileAsCamera.h"
#include "LinkageTestSupport.h"

namespace {

using lvtest::AccessesAt;
using lvtest::CameraSim;
using lvtest::CameraSimAccess;
using lvtest::CameraSimFile;
using lvtest::CountAccesses;
using lvtest::LinkageTest;
using lvtest::PathOf;
using lvtest::Pattern;
using lvtest::WrittenValues;

// Calls the file functions against a simulated camera and judges them twice: by their results and
// the camera's file contents, and by the transcript of register and access-buffer accesses they
// caused. The parameterized fixture runs its tests once per transport, while the other fixtures
// attach a simulator of their own. Its helpers replay the transcript to rebuild commands, so a
// test clears the transcript before the call it wants to measure. Waits are normally recorded by a
// test clock instead of being slept, which lets tests compare the exact ticks. This constant lies
// 4 GiB above the start of the access buffer, the span of a 32-bit offset.
constexpr u64 kAccessBufferEnd = kFileAccessBufferAddress + (u64{1} << 32);

// Gives a file chosen capability bits, for tests in which the camera must refuse something.
CameraSimFile FileOf(std::vector<u8> bytes, u32 capabilities) {
  CameraSimFile file;
  file.bytes = std::move(bytes);
  file.capabilities = capabilities;
  return file;
}

// The two sets differ in the growable bit alone, so a write past the end that fails with one and
// succeeds with the other depends on that bit.
constexpr u32 kAll = kFileStatusReadable | kFileStatusWritable | kFileStatusDeletable | kFileStatusGrowable;
constexpr u32 kNoGrowth = kFileStatusReadable | kFileStatusWritable | kFileStatusDeletable;

// The caller must keep from + count within the vector, as nothing is checked here; callers
// therefore assert the size first where it could have come out wrong.
std::vector<u8> Slice(const std::vector<u8>& bytes, u32 from, u32 count) {
  return std::vector<u8>(bytes.begin() + from, bytes.begin() + from + count);
}

// The file protocol on one simulated camera of the transport under test.
class FileProtocolTest : public lvtest::OneCameraTest {
 protected:
  // Later counts and "last value" queries then cover only what follows. Without it, accesses from
  // an earlier case in the same test would be counted again.
  void Forget() {
    camera_.ClearTranscript();
    clock_.ClearSleeps();
  }

  bool IsUSB() const { return GetParam() == kCameraProtocolUSB; }

  // The data and length of every write command, in order.
  std::vector<u32> WriteCommandLengths() const {
    std::vector<u32> lengths;
    // The command register carries only the command code. The length is remembered as it goes by,
    // and the latest one seen is the one the command works with.
    u32 length = 0;
    for (const CameraSimAccess& a : camera_.Transcript()) {
      if (a.direction != CameraSimAccess::kWrite) continue;
      if (a.address == kFileCommandLengthRegister) length = a.value;
      if (a.address == kFileCommandRegister && a.value == kFileCommandWriteFromAccessBuffer) lengths.push_back(length);
    }
    return lengths;
  }

  // (offset, length) of every copy command, in order.
  std::vector<std::pair<u32, u32>> CopyCommands() const {
    std::vector<std::pair<u32, u32>> copies;
    // Offset and length are tracked separately, so their order does not matter as long as both are
    // written before the command.
    u32 offset = 0, length = 0;
    for (const CameraSimAccess& a : camera_.Transcript()) {
      if (a.direction != CameraSimAccess::kWrite) continue;
      if (a.address == kFileCommandOffsetRegister) offset = a.value;
      if (a.address == kFileCommandLengthRegister) length = a.value;
      if (a.address == kFileCommandRegister && a.value == kFileCommandCopyToAccessBuffer)
        copies.emplace_back(offset, length);
    }
    return copies;
  }

  // The last value written to the transfer-size register, or -1.
  long long LastTransferSize() const {
    // A value of 0 means the size was released, and -1 means it was never set, which shows a
    // refusal before any transfer. The signed 64-bit result holds both -1 and every u32.
    const std::vector<u32> sizes = WrittenValues(camera_.Transcript(), kFileTransferSizeRegister);
    return sizes.empty() ? -1 : static_cast<long long>(sizes.back());
  }

  // A result of zero shows that no file data was sent to the camera, even if registers were
  // written.
  size_t AccessBufferWrites() const {
    return CountAccesses(camera_.Transcript(), CameraSimAccess::kWrite, kFileAccessBufferAddress, kAccessBufferEnd);
  }
};

INSTANTIATE_TEST_SUITE_P(Transports, FileProtocolTest, ::testing::Values(kCameraProtocol1394, kCameraProtocolUSB),
                         lvtest::TransportName);

// ---- Names -------------------------------------------------------------------

TEST_P(FileProtocolTest, NamesOfUpTo123CharactersFillWholeQuadletsOfTheRegister) {
  struct Case {
    u32 length;
    u32 bytes;
  };
  // The bytes written are the name plus its terminator, rounded up to a multiple of four: 3 + 1
  // gives 4, 4 + 1 = 5 gives 8, and 123 + 1 gives exactly 124.
  for (const Case c : {Case{1, 4}, Case{3, 4}, Case{4, 8}, Case{123, 124}}) {
    SCOPED_TRACE(c.length);
    std::string name(c.length, 'n');
    name[0] = '/';
    camera_.AddFile(name, Pattern(4, 0));
    Forget();
    u32 status = 0;
    ASSERT_EQ(SetFileNameInCameraCFS(block_, name.c_str(), &status), 1);
    EXPECT_EQ(status & kFileStatusDone, kFileStatusDone);
    EXPECT_EQ(camera_.CurrentName(), name);  // arrived in order through the reversing transport
    const std::vector<CameraSimAccess> writes = AccessesAt(camera_.Transcript(), kFileNameRegister);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].direction, CameraSimAccess::kWrite);
    EXPECT_EQ(writes[0].length, c.bytes);
  }

  std::string tooLong(124, 'n');
  tooLong[0] = '/';
  // The file does exist under the long name, so the failure below can only come from the length
  // check and not from a missing file.
  camera_.AddFile(tooLong, Pattern(4, 0));
  Forget();
  u32 status = 0;
  EXPECT_EQ(SetFileNameInCameraCFS(block_, tooLong.c_str(), &status), 0);
  u8 buffer[4];
  // Starting at 7 shows that a refused read sets the count to 0 and does not leave the caller's
  // old value standing.
  u32 got = 7;
  EXPECT_EQ(ReadBytesFromFileCFS(block_, tooLong.c_str(), 0, buffer, 4, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(camera_.Transcript().empty());  // nothing reached the camera
  EXPECT_EQ(SetFileNameInCameraCFS(block_, nullptr, &status), 0);
}

TEST_P(FileProtocolTest, MissingFileEndsTheLookUpAtOnce) {
  u32 status = 0;
  // A missing file is a final answer, unlike a busy status: one status read settles it, with no
  // wait and no second poll.
  EXPECT_EQ(SetFileNameInCameraCFS(block_, "/none", &status), 0);
  EXPECT_TRUE(clock_.Sleeps().empty());
  EXPECT_EQ(AccessesAt(camera_.Transcript(), kFileStatusRegister).size(), 1u);
}

// ---- Reads ---------------------------------------------------------------------

TEST_P(FileProtocolTest, ReadsAreCutAtTheEndAndReleaseTheTransferSize) {
  const std::vector<u8> data = Pattern(100, 3);
  camera_.AddFile("/f", data);
  struct Case {
    u32 offset;
    u32 count;
    s32 result;
    u32 got;
  };
  // The file has 100 bytes, so 10 bytes from offset 95 are cut to 5. A read that starts at or
  // after the end, or asks for nothing, counts as a failure with 0 bytes delivered and sends no
  // copy command.
  const Case cases[] = {{95, 10, 1, 5}, {100, 10, 0, 0}, {0, 100, 1, 100}, {13, 7, 1, 7},
                        {99, 1, 1, 1},  {200, 4, 0, 0},  {0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.count);
    Forget();
    // The eight spare bytes keep buffer[c.got] inside the vector even when the whole count is
    // delivered, and the 0xEE filling makes an overrun visible.
    std::vector<u8> buffer(c.count + 8, 0xEE);
    u32 got = 12345;
    EXPECT_EQ(ReadBytesFromFileCFS(block_, "/f", c.offset, buffer.data(), c.count, &got), c.result);
    EXPECT_EQ(got, c.got);
    if (c.result == 1) {
      EXPECT_EQ(Slice(buffer, 0, c.got), Slice(data, c.offset, c.got));
      EXPECT_EQ(buffer[c.got], 0xEE);  // nothing beyond what was delivered
      ASSERT_EQ(CopyCommands().size(), 1u);
      EXPECT_EQ(CopyCommands()[0], std::make_pair(c.offset, c.got));
      // The transfer size is set in whole quadlets and then released with 0. For the 5 bytes left
      // at offset 95 the values are (5 + 3) & ~3 = 8, then 0.
      EXPECT_EQ(WrittenValues(camera_.Transcript(), kFileTransferSizeRegister),
                (std::vector<u32>{(c.got + 3) & ~3u, 0}));
    } else {
      EXPECT_TRUE(CopyCommands().empty());
    }
  }
}

TEST_P(FileProtocolTest, LongReadsGoThroughTheHostBufferInPieces) {
  // Reading this many bytes from offset 1 is cut by one, which leaves three full host buffers and
  // a rest of six bytes. Both the piece loop and an uneven tail are used.
  const u32 size = 3 * kTransferBufferBytesCFS + 7;
  const std::vector<u8> data = Pattern(size, 11);
  camera_.AddFile("/big", data);
  std::vector<u8> buffer(size);
  u32 got = 0;
  ASSERT_EQ(ReadBytesFromFileCFS(block_, "/big", 1, buffer.data(), size, &got), 1);
  ASSERT_EQ(got, size - 1);
  EXPECT_EQ(Slice(buffer, 0, size - 1), Slice(data, 1, size - 1));
  for (const CameraSimAccess& a : camera_.Transcript()) {
    if (a.address >= kFileAccessBufferAddress) {
      EXPECT_LE(a.length, kTransferBufferBytesCFS);
    }
  }
}

TEST_P(FileProtocolTest, ReadFailsForFilesThatMayNotBeReadAndForRefusedCopies) {
  // The file is writable but lacks the readable bit, so the capabilities reported by the look-up
  // must stop the read.
  camera_.AddFile("/locked", FileOf(Pattern(40, 1), kFileStatusWritable));
  camera_.AddFile("/f", Pattern(40, 2));
  u8 buffer[40];
  u32 got = 9;
  EXPECT_EQ(ReadBytesFromFileCFS(block_, "/locked", 0, buffer, 40, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(LastTransferSize(), -1);  // refused before any transfer

  // A command that ends in a failure code (3 has the "done" bit set, yet is
  // not done) fails the read and releases the transfer size.
  for (u32 code : {CameraSim::kCommandFailed, 6u}) {
    // The transcript is cleared for each code, so the 0 seen afterwards is the release made by
    // this failed read and not one left from the round before.
    Forget();
    camera_.FailNextCommands(code);
    got = 9;
    EXPECT_EQ(ReadBytesFromFileCFS(block_, "/f", 0, buffer, 40, &got), 0) << code;
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(LastTransferSize(), 0);
    // After a failed copy the access buffer does not hold the requested range, so reading it would
    // hand the caller stale bytes.
    EXPECT_EQ(CountAccesses(camera_.Transcript(), CameraSimAccess::kRead, kFileAccessBufferAddress, kAccessBufferEnd),
              0u);
  }
  // A failed access-buffer read releases too.
  Forget();
  // One read failure is armed, after the copy itself has succeeded. The second read must then
  // work, which shows that the failed one left nothing behind that blocks the next operation.
  camera_.FailReadsAt(kFileAccessBufferAddress, 1);
  EXPECT_EQ(ReadBytesFromFileCFS(block_, "/f", 0, buffer, 40, &got), 0);
  EXPECT_EQ(LastTransferSize(), 0);
  EXPECT_EQ(ReadBytesFromFileCFS(block_, "/f", 0, buffer, 40, &got), 1);
}

TEST_P(FileProtocolTest, WholeFileCameraCopiesTheFileAndReadsTheRangeOutOfTheAccessBuffer) {
  camera_.SetWholeFileMode(true);
  const std::vector<u8> data = Pattern(100, 5);
  camera_.AddFile("/w", data);
  u8 buffer[10];
  u32 got = 0;
  ASSERT_EQ(ReadBytesFromFileCFS(block_, "/w", 50, buffer, 10, &got), 1);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(std::vector<u8>(buffer, buffer + 10), Slice(data, 50, 10));
  // The copy command names the whole file, offset 0 and length 100, although ten bytes were asked
  // for. Byte 50 of the file then lies at offset 50 of the access buffer, which is where the reads
  // below must go.
  EXPECT_EQ(CopyCommands(), (std::vector<std::pair<u32, u32>>{{0, 100}}));
  const std::vector<CameraSimAccess> transcript = camera_.Transcript();
  ASSERT_EQ(CountAccesses(transcript, CameraSimAccess::kRead, kFileAccessBufferAddress, kAccessBufferEnd), 2u);
  EXPECT_EQ(AccessesAt(transcript, kFileAccessBufferAddress + 50).size(), 1u);  // 8 bytes, then the tail
  EXPECT_EQ(AccessesAt(transcript, kFileAccessBufferAddress + 58).size(), 1u);
  EXPECT_EQ(LastTransferSize(), 0);
}

// ---- CRC and camera-driven reads (descriptors of the configuration area) -----

class FileProtocolRecordTest : public LinkageTest {};

TEST_F(FileProtocolRecordTest, CrcOnReadsIsOfferedOnlyByFireWireCamerasThatListIt) {
  struct Case {
    u32 protocol;
    u32 version;
    bool offered;
  };
  // The second and third cases each differ from the first in one point, the version or the
  // transport, so each condition is shown to be needed by itself.
  for (const Case c : {Case{1, 0x10001, true}, Case{1, 0x10000, false}, Case{2, 0x10001, false}}) {
    SCOPED_TRACE(testing::Message() << c.protocol << " " << std::hex << c.version);
    // The simulator of the previous round was destroyed at the end of that round, so the linkage
    // is cleaned up before the next one is installed and opened.
    CleanUpCameraLinkage();
    CameraSim camera;
    camera.SetDescriptors({{kProtocolTypeRegisterPage, 1, 0, 0}, {kProtocolTypeReadCRC, c.version, 0, 0}});
    camera.InstallAsLinkageTransport(c.protocol);
    CameraControlBlock* block = OpenCamera(PathOf(camera).c_str());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(IsReadCRCSupportedInCamera(block), c.offered ? 1 : 0);
    const std::vector<u8> data = Pattern(30, 8);
    camera.AddFile("/f", data);
    u8 buffer[30];
    u32 got = 0;
    // The camera now reports a wrong CRC for good data. Where checking is offered the read must
    // fail with 0 bytes; elsewhere the mismatch goes unnoticed and all 30 bytes arrive.
    camera.SetCopyCrcWrong(true);
    EXPECT_EQ(ReadBytesFromFileCFS(block, "/f", 0, buffer, 30, &got), c.offered ? 0 : 1);
    EXPECT_EQ(got, c.offered ? 0u : 30u);
    EXPECT_EQ(WrittenValues(camera.Transcript(), kFileTransferSizeRegister).back(), 0u);
    camera.SetCopyCrcWrong(false);
    EXPECT_EQ(ReadBytesFromFileCFS(block, "/f", 0, buffer, 30, &got), 1);
    EXPECT_EQ(got, 30u);
    EXPECT_EQ(std::vector<u8>(buffer, buffer + 30), data);
    // Looks at the whole transcript of this camera: where the feature is not offered, the reads
    // must not touch the CRC register at all.
    EXPECT_EQ(AccessesAt(camera.Transcript(), kFileCrcRegister).empty(), !c.offered);

    // A whole-file write checks the file it reads before laying the piece
    // over it.
    camera.SetWholeFileMode(true);
    // Writing 4 bytes at offset 8 in this mode first reads the 30 existing bytes, and that read is
    // subject to the CRC check too.
    camera.SetCopyCrcWrong(true);
    const u8 piece[4] = {1, 2, 3, 4};
    EXPECT_EQ(WriteBytesToFileCFS(block, "/f", 8, piece, 4), c.offered ? 0 : 1);
    // The file stays as it was exactly where the check is offered, because the write stopped at
    // the bad read; otherwise the piece is in it.
    EXPECT_EQ(camera.File("/f").bytes == data, c.offered);
  }
}

TEST_F(FileProtocolRecordTest, FireWireCamerasThatOfferItDeliverTheAccessBufferCameraDriven) {
  CameraSim camera;
  camera.SetDescriptors({{kProtocolTypeCameraDriven, 1, 0x1008, 512}});
  camera.InstallAsLinkageTransport(1);
  CameraControlBlock* block = OpenCamera(PathOf(camera).c_str());
  ASSERT_NE(block, nullptr);
  const std::vector<u8> data = Pattern(1000, 4);
  camera.AddFile("/f", data);
  std::vector<u8> buffer(1000);
  u32 got = 0;
  ASSERT_EQ(ReadBytesFromFileCFS(block, "/f", 0, buffer.data(), 1000, &got), 1);
  EXPECT_EQ(buffer, data);
  const std::vector<CameraSimAccess> reads = AccessesAt(camera.Transcript(), kFileAccessBufferAddress);
  // One access covers the 1000 bytes, and its path shows that the camera moved the data instead of
  // the host reading it.
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].path, CameraSimAccess::kCameraDriven);
}

// ---- Writes --------------------------------------------------------------------

TEST_P(FileProtocolTest, WritesBeyondTheEndNeedTheGrowCapability) {
  struct Case {
    const char* what;
    u32 capabilities;
    u32 offset;
    s32 result;
    u32 size;  // afterwards
  };
  // Only the end of the write matters: 98 + 4 = 102 passes the 100 bytes, so the growable bit
  // decides. At offset 120 the file ends at 124 and bytes 100 to 119 are a gap that nobody
  // supplied.
  const Case cases[] = {
      {"in place", kNoGrowth, 8, 1, 100},   {"past a fixed end", kNoGrowth, 98, 0, 100},
      {"growing", kAll, 98, 1, 102},        {"growing with a gap", kAll, 120, 1, 124},
      {"read only", kFileStatusReadable, 0, 0, 100},
  };
  const std::vector<u8> piece = {'a', 'b', 'c', 'd'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<u8> before = Pattern(100, 1);
    // The file is added anew for each case, since a successful write changes its bytes or its size
    // and the next case counts on 100 known bytes.
    camera_.AddFile("/f", FileOf(before, c.capabilities));
    Forget();
    EXPECT_EQ(WriteBytesToFileCFS(block_, "/f", c.offset, piece.data(), 4), c.result);
    const std::vector<u8> after = camera_.File("/f").bytes;
    ASSERT_EQ(after.size(), c.size);
    if (c.result == 1) {
      EXPECT_EQ(Slice(after, c.offset, 4), piece);
      // The successful cases start at offset 8 or later, so the first eight bytes must come
      // through unchanged in each of them.
      EXPECT_EQ(Slice(after, 0, 8), Slice(before, 0, 8));
      EXPECT_EQ(WriteCommandLengths(), std::vector<u32>{4});
      EXPECT_EQ(LastTransferSize(), 0);
    } else {
      EXPECT_EQ(after, before);
      EXPECT_EQ(AccessBufferWrites(), 0u);  // refused before any data moved
      EXPECT_EQ(LastTransferSize(), -1);
    }
  }
}

TEST_P(FileProtocolTest, WriteEndingPastTheLargestSizeFailsBeforeAnythingIsSent) {
  camera_.AddFile("/f", Pattern(8, 0));
  const std::vector<u8> data(32, 1);
  // The end would be 0xFFFFFFF0 + 32 = 0x100000010, which wraps to 16 in 32 bits and would pass
  // for a small file. The check has to come before the name is sent, hence the empty transcript.
  EXPECT_EQ(WriteBytesToFileCFS(block_, "/f", 0xFFFFFFF0u, data.data(), 32), 0);
  EXPECT_TRUE(camera_.Transcript().empty());
  EXPECT_EQ(WriteBytesToFileCFS(block_, "/f", 0, nullptr, 4), 0);
  // Nothing to write into a writable file is done at once.
  EXPECT_EQ(WriteBytesToFileCFS(block_, "/f", 0, data.data(), 0), 1);
  EXPECT_EQ(AccessBufferWrites(), 0u);
}

TEST_P(FileProtocolTest, WriteFailuresReleaseTheTransferSize) {
  camera_.AddFile("/f", Pattern(64, 0));
  const std::vector<u8> data = Pattern(20, 9);
  // Here the data has already reached the access buffer and the camera refuses the command itself.
  // The file keeps its old bytes, and the transfer size must still be released.
  camera_.FailNextCommands(CameraSim::kCommandFailed);
  EXPECT_EQ(WriteBytesToFileCFS(block_, "/f", 4, data.data(), 20), 0);
  EXPECT_EQ(camera_.File("/f").bytes, Pattern(64, 0));
  EXPECT_EQ(LastTransferSize(), 0);

  Forget();
  // This failure strikes earlier, while the data is moving into the access buffer. No write
  // command may follow, because the camera would store a half-filled buffer.
  camera_.FailWritesAt(kFileAccessBufferAddress + 8, 1);
  EXPECT_EQ(WriteBytesToFileCFS(block_, "/f", 4, data.data(), 20), 0);
  EXPECT_TRUE(WriteCommandLengths().empty());
  EXPECT_EQ(LastTransferSize(), 0);
}

TEST_P(FileProtocolTest, WholeFileCameraRewritesTheWholeFile) {
  camera_.SetWholeFileMode(true);
  const std::vector<u8> before = Pattern(100, 2);
  const std::vector<u8> piece = {'W', 'X', 'Y', 'Z'};
  camera_.AddFile("/w", before);
  ASSERT_EQ(WriteBytesToFileCFS(block_, "/w", 8, piece.data(), 4), 1);
  std::vector<u8> expected = before;
  std::copy(piece.begin(), piece.end(), expected.begin() + 8);
  EXPECT_EQ(camera_.File("/w").bytes, expected);
  // The file was copied once for the write; USB copies again for the read-back.
  const std::vector<std::pair<u32, u32>> copies = CopyCommands();
  ASSERT_EQ(copies.size(), IsUSB() ? 2u : 1u);
  EXPECT_EQ(copies[0], std::make_pair(0u, 100u));
  // The command covers all 100 bytes although the caller gave four: the old contents are fetched,
  // the piece is laid over bytes 8 to 11, and the result is sent as a whole.
  EXPECT_EQ(WriteCommandLengths(), std::vector<u32>{100});
  // The CRC sent belongs to the merged 100 bytes, not to the four-byte piece.
  EXPECT_EQ(WrittenValues(camera_.Transcript(), kFileCrcRegister).front(), CRC16(expected.data(), 100));

  // The whole length at offset 0 is sent without reading the file first.
  Forget();
  const std::vector<u8> replacement = Pattern(100, 77);
  // The new data replaces every byte, so there is nothing to preserve and the first copy can be
  // left out.
  ASSERT_EQ(WriteBytesToFileCFS(block_, "/w", 0, replacement.data(), 100), 1);
  EXPECT_EQ(camera_.File("/w").bytes, replacement);
  EXPECT_EQ(CopyCommands().size(), IsUSB() ? 1u : 0u);  // USB: only its read-back

  // Growing: the transfer size set before the write command is the new size.
  Forget();
  // The old size is 100 and the new one 101 + 4 = 105. Byte 100, which neither the old file nor
  // the piece covers, must be sent as zero.
  ASSERT_EQ(WriteBytesToFileCFS(block_, "/w", 101, piece.data(), 4), 1);
  EXPECT_EQ(camera_.File("/w").bytes.size(), 105u);
  EXPECT_EQ(camera_.File("/w").bytes[100], 0);
  EXPECT_EQ(WriteCommandLengths(), std::vector<u32>{105});
  const std::vector<u32> sizes = WrittenValues(camera_.Transcript(), kFileTransferSizeRegister);
  // The list may be longer than three, since the USB read-back sets and releases the size again.
  // The second entry is 105 rounded up to whole quadlets, 108.
  ASSERT_GE(sizes.size(), 3u);
  EXPECT_EQ(sizes[0], 100u);  // the copy
  EXPECT_EQ(sizes[1], 108u);  // the write
  EXPECT_EQ(sizes[2], 0u);

  // An empty file has nothing to read before the piece is laid over it.
  camera_.AddFile("/empty", std::vector<u8>{});
  Forget();
  // The file grows from 0 to 2 + 4 = 6 bytes, with two zeros ahead of the piece.
  ASSERT_EQ(WriteBytesToFileCFS(block_, "/empty", 2, piece.data(), 4), 1);
  EXPECT_EQ(camera_.File("/empty").bytes, (std::vector<u8>{0, 0, 'W', 'X', 'Y', 'Z'}));
  EXPECT_EQ(CopyCommands().size(), IsUSB() ? 1u : 0u);
}

TEST_P(FileProtocolTest, WholeFileWritesAboveTheHostLimitFailBeforeAnyDataMove) {
  camera_.SetWholeFileMode(true);
  camera_.AddFile("/w", Pattern(16, 0));
  const std::vector<u8> piece(4, 1);
  // The limit applies to the resulting file and not to the bytes passed in: four bytes at this
  // offset would make a file four bytes above it.
  EXPECT_EQ(WriteBytesToFileCFS(block_, "/w", kLargestWholeFileWriteBytes, piece.data(), 4), 0);
  EXPECT_EQ(AccessBufferWrites(), 0u);
  EXPECT_TRUE(CopyCommands().empty());
  EXPECT_EQ(LastTransferSize(), -1);
  EXPECT_EQ(camera_.File("/w").bytes, Pattern(16, 0));
}

TEST_P(FileProtocolTest, WholeFileWriteFailsWhenTheFileCannotBeReadFirst) {
  camera_.SetWholeFileMode(true);
  camera_.AddFile("/w", Pattern(40, 0));
  const std::vector<u8> piece(4, 1);
  // The fetch of the old contents fails after the camera has made its copy. Going on would
  // overwrite the rest of the file with bytes that were never read, so no write command may be
  // sent.
  camera_.FailReadsAt(kFileAccessBufferAddress, 1);
  EXPECT_EQ(WriteBytesToFileCFS(block_, "/w", 8, piece.data(), 4), 0);
  EXPECT_TRUE(WriteCommandLengths().empty());
  EXPECT_EQ(LastTransferSize(), 0);
  EXPECT_EQ(camera_.File("/w").bytes, Pattern(40, 0));
}

// A camera of the given transport with an empty file "/f", and 1,300 bytes to
// write into it.
class FileProtocolWriteTest : public LinkageTest {
 protected:
  // The camera is opened and given its file before the logs are cleared, so a test sees only the
  // accesses and waits of its own calls. The result can be null and the caller has to check it.
  CameraControlBlock* Attach(u32 protocol) {
    camera_.InstallAsLinkageTransport(protocol);
    camera_.AddFile("/f", std::vector<u8>{});
    CameraControlBlock* block = OpenCamera(PathOf(camera_).c_str());
    camera_.ClearTranscript();
    clock_.ClearSleeps();
    return block;
  }

  CameraSim camera_;
  // On USB, 1300 bytes make two pieces of 512 and a last one of 276, so a short final piece is
  // covered as well.
  const std::vector<u8> data_ = Pattern(1300, 6);
};

TEST_F(FileProtocolWriteTest, UsbWritesGoIn512BytePiecesEachReadBack) {
  CameraControlBlock* block = Attach(2);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(WriteBytesToFileCFS(block, "/f", 0, data_.data(), 1300), 1);
  EXPECT_EQ(camera_.File("/f").bytes, data_);

  // Each piece: its write command, 30 ticks, then a copy of its range.
  std::vector<std::tuple<char, u32, u32>> commands;  // 'W' write, 'C' copy; offset, length
  u32 offset = 0, length = 0;
  for (const CameraSimAccess& a : camera_.Transcript()) {
    if (a.direction != CameraSimAccess::kWrite) continue;
    if (a.address == kFileCommandOffsetRegister) offset = a.value;
    if (a.address == kFileCommandLengthRegister) length = a.value;
    // A command code other than the write is logged as 'C', so a stray command would appear as an
    // extra entry and break the comparison.
    if (a.address == kFileCommandRegister)
      commands.emplace_back(a.value == kFileCommandWriteFromAccessBuffer ? 'W' : 'C', offset, length);
  }
  const std::vector<std::tuple<char, u32, u32>> expected = {
      {'W', 0, 512}, {'C', 0, 512}, {'W', 512, 512}, {'C', 512, 512}, {'W', 1024, 276}, {'C', 1024, 276}};
  EXPECT_EQ(commands, expected);
  // There is one wait of 30 ticks per piece, between its write command and its read-back, and no
  // further wait because the simulated camera is never busy here.
  EXPECT_EQ(clock_.Sleeps(), (std::vector<u32>{30, 30, 30}));

  // A read-back shorter than its piece fails the write.
  camera_.AddFile("/g", std::vector<u8>{});
  // The camera drops one byte of each write, so 511 of the first 512 bytes are stored. The
  // read-back comes up one byte short and ends the write before the second piece.
  camera_.SetWritesLoseTail(1);
  EXPECT_EQ(WriteBytesToFileCFS(block, "/g", 0, data_.data(), 1300), 0);
  EXPECT_EQ(camera_.File("/g").bytes.size(), 511u);  // the first piece, short; no second
}

TEST_F(FileProtocolWriteTest, UsbPiecesTakeAtLeastHalfASecondEachOnTheRealClock) {
  camera_.SetTranscript(false);
  CameraControlBlock* block = Attach(2);
  ASSERT_NE(block, nullptr);
  // A null clock puts real time in place of the test clock. The camera was opened before this
  // point, so the measurement covers the write alone.
  lvtest::ScopedCameraLinkClock realClock(nullptr);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(WriteBytesToFileCFS(block, "/f", 0, data_.data(), 1300), 1);
  // Three pieces wait 30 ticks each, half a second apiece, so 1500 ms is the lower bound. No upper
  // bound is tested, since that would depend on the load of the machine.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

TEST_F(FileProtocolWriteTest, FireWireWritesGoAsOnePieceWithoutReadBack) {
  CameraControlBlock* block = Attach(1);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(WriteBytesToFileCFS(block, "/f", 0, data_.data(), 1300), 1);
  EXPECT_EQ(camera_.File("/f").bytes, data_);
  EXPECT_TRUE(clock_.Sleeps().empty());
  // A single command carries all 1300 bytes, and with no sleep recorded there is no settling time
  // and no second copy.
  EXPECT_EQ(AccessesAt(camera_.Transcript(), kFileCommandRegister).size(), 1u);
}

// ---- Deletes, flags and facts -------------------------------------------------

TEST_P(FileProtocolTest, DeleteSendsOffsetLengthCrcAndCommandInOrder) {
  // Without the deletable bit the delete must end after the look-up, before any command is sent.
  camera_.AddFile("/keep", FileOf(Pattern(10, 0), kFileStatusReadable | kFileStatusWritable));
  EXPECT_EQ(DeleteFileCFS(block_, "/keep"), 0);
  EXPECT_TRUE(AccessesAt(camera_.Transcript(), kFileCommandRegister).empty());
  EXPECT_TRUE(camera_.HasFile("/keep"));

  camera_.AddFile("/gone", Pattern(77, 0));
  Forget();
  ASSERT_EQ(DeleteFileCFS(block_, "/gone"), 1);
  EXPECT_FALSE(camera_.HasFile("/gone"));
  const std::vector<CameraSimAccess> transcript = camera_.Transcript();
  std::vector<std::pair<u64, u32>> commandWrites;
  size_t commandAt = 0;
  for (size_t i = 0; i < transcript.size(); ++i) {
    const CameraSimAccess& a = transcript[i];
    // The range takes in the CRC, offset, length and command registers and leaves out the name
    // register. commandAt ends up at the last such write, which the expected order below shows to
    // be the command.
    if (a.direction == CameraSimAccess::kWrite && a.address >= kFileCrcRegister && a.address <= kFileCommandRegister) {
      commandWrites.emplace_back(a.address, a.value);
      commandAt = i;
    }
  }
  // The delete passes the file's full length, 77, although it moves no data, and a CRC of 0. The
  // command code must come last because writing it starts the operation.
  const std::vector<std::pair<u64, u32>> expected = {{kFileCommandOffsetRegister, 0},
                                                     {kFileCommandLengthRegister, 77},
                                                     {kFileCrcRegister, 0},
                                                     {kFileCommandRegister, kFileCommandDelete}};
  EXPECT_EQ(commandWrites, expected);
  // FireWire: done once the transfer-size register reads; the status is not
  // read. USB: the command status is polled. The transfer size is not set.
  bool statusRead = false;
  // The search starts after the command, so an earlier look at the status register would not
  // count.
  for (size_t i = commandAt + 1; i < transcript.size(); ++i)
    statusRead |= transcript[i].address == kFileCommandStatusRegister;
  EXPECT_EQ(statusRead, IsUSB());
  EXPECT_TRUE(WrittenValues(transcript, kFileTransferSizeRegister).empty());

  // Only USB can report a refused delete, because over FireWire the command status is not read
  // after the command.
  if (IsUSB()) {
    camera_.AddFile("/refused", Pattern(4, 0));
    camera_.FailNextCommands(CameraSim::kCommandFailed);
    EXPECT_EQ(DeleteFileCFS(block_, "/refused"), 0);
  }
}

TEST_P(FileProtocolTest, FlagsReplaceTheTwoLowAttributeBitsAndFactsAreRead) {
  CameraSimFile file = FileOf(Pattern(321, 0), kAll);
  file.attributes = 0xF0 | kFileAttributeNotTransferred;
  file.time = 1700000000;
  camera_.AddFile("/f", file);

  // The stray bit 0x100 is dropped, the old not-transferred flag is cleared because the new flags
  // lack it, and the upper bits 0xF0 stay: the result is 0xF0 with the read-only flag.
  ASSERT_EQ(SetFileAttributeFlagsCFS(block_, "/f", kFileAttributeReadOnly | 0x100), 1);
  EXPECT_EQ(camera_.File("/f").attributes, 0xF0u | kFileAttributeReadOnly);

  u32 size = 0, time = 0, attributes = 0, status = 0;
  ASSERT_EQ(GetFileInfoCFS(block_, "/f", &size, &time, &attributes, &status), 1);
  EXPECT_EQ(size, 321u);
  EXPECT_EQ(time, 1700000000u);
  EXPECT_EQ(attributes, 0xF0u | kFileAttributeReadOnly);
  EXPECT_EQ(status, kFileStatusDone | kAll);

  // Only what is asked is read; the first failed read ends the query.
  Forget();
  // A null pointer means the fact is not wanted, and its register is then not read, which saves a
  // bus access.
  ASSERT_EQ(GetFileInfoCFS(block_, "/f", nullptr, &time, nullptr, nullptr), 1);
  EXPECT_TRUE(AccessesAt(camera_.Transcript(), kFileSizeRegister).empty());
  EXPECT_TRUE(AccessesAt(camera_.Transcript(), kFileAttributesRegister).empty());
  Forget();
  // The size is read before the time, so a failure there must leave the time register untouched.
  camera_.FailReadsAt(kFileSizeRegister, 1);
  EXPECT_EQ(GetFileInfoCFS(block_, "/f", &size, &time, &attributes, nullptr), 0);
  EXPECT_TRUE(AccessesAt(camera_.Transcript(), kFileTimeRegister).empty());
  EXPECT_EQ(GetFileInfoCFS(block_, "/none", &size, &time, &attributes, nullptr), 0);
}

// ---- Access buffer -------------------------------------------------------------

TEST_P(FileProtocolTest, AccessBufferTailsKeepTheRestOfTheirQuadlet) {
  const std::vector<u8> old = Pattern(8, 40);
  // Eight known bytes are placed first. Writing six fills one quadlet and half of the next, so
  // bytes 6 and 7 must still hold the old pattern afterwards.
  camera_.WriteMemory(kFileAccessBufferAddress, old.data(), 8);
  const std::vector<u8> data = {'a', 'b', 'c', 'd', 'e', 'f'};
  // These calls work directly on the access buffer, so the test itself holds the file-space lock
  // around them.
  LockCameraFileSpace();
  ASSERT_EQ(WriteBytesFromHostToAccessBufferCFS(block_, 0, data.data(), 6), 1);
  u8 back[6] = {};
  ASSERT_EQ(ReadBytesFromAccessBufferToHostCFS(block_, 0, back, 6), 1);
  // A length of zero is a failure in both directions at this level, unlike a zero-length file
  // write, which succeeds.
  EXPECT_EQ(ReadBytesFromAccessBufferToHostCFS(block_, 0, back, 0), 0);
  EXPECT_EQ(WriteBytesFromHostToAccessBufferCFS(block_, 0, data.data(), 0), 0);
  UnlockCameraFileSpace();
  EXPECT_EQ(std::vector<u8>(back, back + 6), data);
  std::vector<u8> expected = data;
  expected.push_back(old[6]);
  expected.push_back(old[7]);
  EXPECT_EQ(camera_.AccessBuffer(8), expected);
}

TEST_P(FileProtocolTest, AccessBufferOffsetsCarryIntoTheHighWord) {
  LockCameraFileSpace();
  u8 bytes[4];
  // Adding 0xF0000000 to the buffer's address overflows the low 32 bits: the low word becomes 0
  // and the carry raises the high word to 0x100A. Without the carry the read would go to a
  // different area of the camera.
  EXPECT_EQ(ReadBytesFromAccessBufferToHostCFS(block_, 0xF0000000u, bytes, 4), 1);
  UnlockCameraFileSpace();
  ASSERT_EQ(camera_.Transcript().size(), 1u);
  EXPECT_EQ(camera_.Transcript()[0].address, CameraAddress(0x100A, 0));
}

// ---- Waits ---------------------------------------------------------------------

class FileProtocolWaitTest : public LinkageTest {};

TEST_F(FileProtocolWaitTest, EachTransportPollsItsOwnNumberOfTimes) {
  enum What { kNameLookUp, kCopy, kWrite };
  struct Case {
    const char* what;
    u32 protocol;
    What step;
    u32 busy;
    bool ok;
    u32 ticks;  // each wait
  };
  // Each pair sits on either side of a limit. With 40 status polls allowed for a USB name, 39 busy
  // answers leave one poll to see the result, while 40 use them all up.
  const Case cases[] = {
      {"USB name 39", 2, kNameLookUp, 39, true, 6},  {"USB name 40", 2, kNameLookUp, 40, false, 6},
      {"FW name 49", 1, kNameLookUp, 49, true, 1},   {"FW name 50", 1, kNameLookUp, 50, false, 1},
      {"USB copy 19", 2, kCopy, 19, true, 24},       {"USB copy 20", 2, kCopy, 20, false, 24},
      {"FW copy 29", 1, kCopy, 29, true, 1},         {"FW copy 30", 1, kCopy, 30, false, 1},
      {"USB write 9", 2, kWrite, 9, true, 24},       {"USB write 10", 2, kWrite, 10, false, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CleanUpCameraLinkage();
    CameraSim camera;
    camera.InstallAsLinkageTransport(c.protocol);
    CameraControlBlock* block = OpenCamera(PathOf(camera).c_str());
    ASSERT_NE(block, nullptr);
    camera.AddFile("/f", Pattern(64, 1));
    // The busy state is simulated where each transport looks for it: name look-ups have their own
    // counter, USB polls the command status after a command, and FireWire repeats its read of an
    // input register.
    if (c.step == kNameLookUp) camera.SetNameLookupBusyPolls(c.busy);
    if (c.step != kNameLookUp && c.protocol == 2) camera.SetCommandBusyPolls(c.busy);
    if (c.step != kNameLookUp && c.protocol == 1) camera.SetInputBusyReads(c.busy);
    camera.ClearTranscript();
    clock_.ClearSleeps();
    u8 buffer[64] = {};
    u32 got = 0;
    const s32 result = c.step == kWrite ? WriteBytesToFileCFS(block, "/f", 0, buffer, 64)
                                        : ReadBytesFromFileCFS(block, "/f", 0, buffer, 64, &got);
    EXPECT_EQ(result, c.ok ? 1 : 0);
    // A wait after each busy read but the last of a failed poll; a USB write
    // then waits for its read-back, which polls again.
    const std::vector<u32> sleeps = clock_.Sleeps();
    // For USB names, 39 busy reads followed by success make 39 waits, and 40 busy reads make 39 as
    // well, since waiting after the last poll would serve nothing.
    const size_t waits = c.ok ? c.busy : c.busy - 1;
    ASSERT_GE(sleeps.size(), waits);
    EXPECT_EQ(std::vector<u32>(sleeps.begin(), sleeps.begin() + waits), std::vector<u32>(waits, c.ticks));
    if (!c.ok) {
      // After a poll that gave up there may be no further wait, so the count must match exactly
      // here and not just as a minimum.
      EXPECT_EQ(sleeps.size(), waits);
    }
    // A poll that runs out must release the transfer size too. Name look-ups are left out because
    // a failed one sets no size, and back() on an empty list is undefined.
    if (c.step != kNameLookUp) {
      EXPECT_EQ(WrittenValues(camera.Transcript(), kFileTransferSizeRegister).back(), 0u);
    }
  }
}

// ---- Mounted files and byte order ---------------------------------------------

TEST(FileProtocolByteOrder, ReformattingReversesQuadletsOnlyWhereTheTransportAsksForIt) {
  const std::vector<u8> in = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<u8> reversed = {4, 3, 2, 1, 8, 7, 6, 5};
  for (u32 protocol : {1u, 2u, 3u}) {
    SCOPED_TRACE(protocol);
    // A zeroed block with just the protocol filled in is enough, because the reformatting is told
    // apart by that field and no camera is opened.
    CameraControlBlock block{};
    block.protocol = protocol;
    const bool bus = protocol != 3;
    std::vector<u8> out(8, 0);
    ReformatCameraDataForDriverDifferences(&block, in.data(), out.data(), 8);
    // For protocol 3 the driver step does not write to the output at all, so the zeros set above
    // remain; a caller cannot expect it to copy the input.
    EXPECT_EQ(out, bus ? reversed : std::vector<u8>(8, 0));
    ReformatCameraDataForCPUDifferences(&block, in.data(), out.data(), 8);
    EXPECT_EQ(out, reversed);
    ReformatCameraData(&block, in.data(), out.data(), 8);
    // The full conversion joins both steps. For protocols 1 and 2 the quadlet 1 2 3 4 is reversed
    // twice and comes out unchanged; for protocol 3 only the second step applies, giving 4 3 2 1.
    EXPECT_EQ(out, bus ? in : reversed);
  }
}

TEST_F(FileProtocolWaitTest, MountedFilesTakeNamesInTheirOwnByteOrder) {
  lvtest::TempFolder folder;
  const std::string path = folder / "camera.img";
  ASSERT_NE(MountFileAsCamera(path.c_str()), nullptr);
  CameraControlBlock* block = OpenCamera(("FILE@" + path).c_str());
  ASSERT_NE(block, nullptr);
  // The file's status register holds blanks: neither busy nor done, so no
  // such file; the name was written all the same.
  u32 status = 0;
  EXPECT_EQ(SetFileNameInCameraCFS(block, "/dev/Time", &status), 0);
  char name[kFileNameRegisterBytes] = {};
  // The name has 9 characters and a terminator, padded to 12 bytes, so three quadlets are read
  // back from the mounted file.
  ASSERT_EQ(ReadBytesFromCamera(block, CameraAddressLow(kFileNameRegister), CameraAddressHigh(kFileNameRegister),
                                name, 12, 0),
            1);
  // The length is given explicitly, since building the string from the literal alone would stop at
  // the first zero and leave the padding unchecked.
  EXPECT_EQ(std::string(name, 12), std::string("/dev/Time\0\0\0", 12));
}

// ---- State ---------------------------------------------------------------------

TEST_F(FileProtocolWaitTest, AccessIsSeenWhileALockIsHeldAndTheDefaultCameraServes) {
  InitializeCameraFileSpace();
  EXPECT_EQ(IsCameraFileSpaceInitialized.load(), 1u);
  EXPECT_EQ(IsAnyCameraBeingAccessed(), 0);
  LockCameraFileSpace();
  EXPECT_EQ(IsAnyCameraBeingAccessed(), 1);
  UnlockCameraFileSpace();
  // Either lock alone must count as access: first the file-space lock was held, now the linkage
  // lock, and the answer returns to 0 once both are free.
  LockCameraLinkage();
  EXPECT_EQ(IsAnyCameraBeingAccessed(), 1);
  UnlockCameraLinkage();
  EXPECT_EQ(IsAnyCameraBeingAccessed(), 0);

  u8 buffer[8];
  u32 got = 5, size = 0;
  // No simulator is installed yet, so all four calls on the default camera must fail, and the read
  // must also reset its count from 5 to 0.
  EXPECT_EQ(ReadBytesFromFileOnAnyCamera("/f", 0, buffer, 8, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(WriteBytesToFileOnAnyCamera("/f", 0, buffer, 8), 0);
  EXPECT_EQ(GetFileInfoOnAnyCamera("/f", &size, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(DeleteFileOnAnyCamera("/f"), 0);

  CameraSim camera;
  camera.InstallAsLinkageTransport(2);
  clock_.Advance(1.0);
  camera.AddFile("/f", Pattern(8, 0));
  const std::vector<u8> data = Pattern(8, 50);
  EXPECT_EQ(WriteBytesToFileOnAnyCamera("/f", 0, data.data(), 8), 1);
  EXPECT_EQ(ReadBytesFromFileOnAnyCamera("/f", 0, buffer, 8, &got), 1);
  EXPECT_EQ(std::vector<u8>(buffer, buffer + 8), data);
  EXPECT_EQ(GetFileInfoOnAnyCamera("/f", &size, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(DeleteFileOnAnyCamera("/f"), 1);
  EXPECT_FALSE(camera.HasFile("/f"));
  // The calls without a named camera open it for themselves, so each has to close it again; a
  // count above zero would mean one of them kept it open.
  EXPECT_EQ(FindOrMakeCameraControlBlock("USB@1")->openCount, 0u);

  char name[kFileNameRegisterBytes] = {};
  CameraControlBlock* block = OpenCamera("USB@1");
  ASSERT_NE(block, nullptr);
  // The name register still holds the name from the last operation, even though that operation
  // deleted the file. The name is therefore no proof that the file exists.
  ASSERT_EQ(GetFileNameInCameraCFS(block, name), 1);
  EXPECT_STREQ(name, "/f");
  // Balances the explicit open above, which the test made itself.
  CloseCamera(block);
}

}  // namespace
