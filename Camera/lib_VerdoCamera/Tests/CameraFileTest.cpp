// Camera file handles over a simulated USB camera: the read-ahead buffer,
// direct reads, short reads and their retries, positions, writes, attributes
// and the camera mutex.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CameraClassTestSupport.h"
#include "CameraRegisterMap.h"
#include "FException.h"
#include "FSCCameraFile.h"

namespace {

using lvtest::CameraSim;
using lvtest::CameraSimFile;
using lvtest::FilePtr;
using lvtest::OpenFile;
using lvtest::Pattern;
using lvtest::UsbCameraClassTest;
using lvtest::WrittenValues;
using Bytes = std::vector<u8>;

// Larger than the read-ahead plus a big direct read: a read from 65530 of 100000 bytes ends at
// 165530, which still leaves room for a separate read at the very end.
constexpr u32 kBigFileBytes = 200000;
const char* const kBig = "/cf/images/BIG.K7R";

// Gives each test a simulated USB camera that already holds the big file. GoogleTest builds a new
// fixture object per test, so big_ is filled before SetUp hands it to the camera, and the base
// SetUp has to run before the file is added.
class CameraFileTest : public UsbCameraClassTest {
 protected:
  void SetUp() override {
    UsbCameraClassTest::SetUp();
    camera_.AddFile(kBig, big_);
  }

  // A null handle is reported together with its path, but as a non-fatal failure, so the test goes
  // on with what was returned.
  FilePtr Open(const std::string& path, FIFile::OpenMode mode = FIFile::kOpenRead) {
    FilePtr file = OpenFile(URL(path), mode);
    EXPECT_NE(file, nullptr) << path;
    return file;
  }

  // The copy commands the camera received since the transcript was cleared,
  // as (offset, length).
  std::vector<std::pair<u32, u32>> Copies() const {
    // The n-th value written to each of the three registers is taken to belong to the n-th
    // command. That pairing holds only while every command writes its offset and length too, so
    // other commands are skipped inside the loop and not filtered out beforehand, which would
    // shift the indices.
    const auto transcript = camera_.Transcript();
    const std::vector<u32> commands = WrittenValues(transcript, kFileCommandRegister);
    const std::vector<u32> offsets = WrittenValues(transcript, kFileCommandOffsetRegister);
    const std::vector<u32> lengths = WrittenValues(transcript, kFileCommandLengthRegister);
    std::vector<std::pair<u32, u32>> copies;
    // Stops at the shortest of the three lists, so a command with a missing offset or length adds
    // no pair.
    for (size_t i = 0; i < commands.size() && i < offsets.size() && i < lengths.size(); ++i) {
      if (commands[i] == kFileCommandCopyToAccessBuffer) copies.emplace_back(offsets[i], lengths[i]);
    }
    return copies;
  }

  // The range must lie inside big_, since the iterators are not checked: from + count may be at
  // most kBigFileBytes.
  Bytes Slice(u32 from, u32 count) const { return Bytes(big_.begin() + from, big_.begin() + from + count); }

  const Bytes big_ = Pattern(kBigFileBytes, 5);
};

using Copy = std::pair<u32, u32>;

TEST_F(CameraFileTest, SmallReadsComeFromOneReadAheadWithoutMutexOrCameraCall) {
  FilePtr file = Open(kBig);
  camera_.ClearTranscript();
  Bytes first(4), second(4);
  file->Read(first.data(), 4);
  file->Read(second.data(), 4);
  EXPECT_EQ(first, Slice(0, 4));
  EXPECT_EQ(second, Slice(4, 4));
  // The first 4-byte read fetches a whole read-ahead from offset 0 and the second is served from
  // it, so one copy command covers both.
  EXPECT_EQ(Copies(), (std::vector<Copy>{{0, FSCCameraFile::kReadAheadBytes}}));
  EXPECT_EQ(file->Tell(), 8u);

  // A buffer hit neither waits for the camera mutex (held here, so a lock
  // attempt would wait out its 5 s time-out) nor reaches the camera.
  const u64 accesses = camera_.HostAccesses();
  ASSERT_TRUE(class_->LockCamera());
  const auto start = std::chrono::steady_clock::now();
  // With 8 bytes already read, this asks for exactly what the buffer still holds. One byte more
  // would need the camera and so the mutex.
  Bytes rest(FSCCameraFile::kReadAheadBytes - 8);
  file->Read(rest.data(), rest.size());
  const auto waited = std::chrono::steady_clock::now() - start;
  class_->UnlockCamera();
  // Two seconds lies well under the 5 s time-out, yet leaves slack for a busy machine.
  EXPECT_LT(waited, std::chrono::seconds(2));
  EXPECT_EQ(rest, Slice(8, static_cast<u32>(rest.size())));
  EXPECT_EQ(camera_.HostAccesses(), accesses);
}

TEST_F(CameraFileTest, LargeReadTakesTheBufferedBytesAndReadsTheRestDirectly) {
  FilePtr file = Open(kBig);
  Bytes head(4);
  file->Read(head.data(), 4);
  camera_.ClearTranscript();
  // Seeking keeps the buffer, which holds bytes 0 to 65535. The read below therefore takes 6 bytes
  // (65530 to 65535) from it and asks the camera for the other 99994, starting at 65536.
  file->Seek(65530);
  Bytes data(100000);
  file->Read(data.data(), data.size());
  EXPECT_EQ(data, Slice(65530, 100000));
  EXPECT_EQ(file->Tell(), 165530u);
  EXPECT_EQ(Copies(), (std::vector<Copy>{{65536, 99994}}));

  // The direct read left the buffer as it was; a read behind it refills.
  camera_.ClearTranscript();
  Bytes tail(10);
  file->Seek(kBigFileBytes - 10);
  file->Read(tail.data(), 10);
  EXPECT_EQ(tail, Slice(kBigFileBytes - 10, 10));
  // A small read normally fetches a full read-ahead, but here the refill is cut to the 10 bytes
  // left before the end of the file.
  EXPECT_EQ(Copies(), (std::vector<Copy>{{kBigFileBytes - 10, 10}}));
}

// Four cases, each with a new handle so that position and buffer start afresh: a partial answer
// fails at once, ReadUpTo reports the count instead of throwing, failed commands are retried until
// one succeeds, and a file that gives nothing uses up the tries.
TEST_F(CameraFileTest, ShortReadsThrowAfterTheirRetriesAndEmptyAnswersAreRetried) {
  camera_.AddFile("/dev/Time", Pattern(4, 7));
  {
    FilePtr file = Open("/dev/Time");
    lvtest::DebugCapture debug;
    Bytes data(8);
    EXPECT_THROW(file->Read(data.data(), 8), FExceptionEOF);
    // Only empty answers count as retries. Here 4 of the 8 bytes arrived, so the read gives up
    // with 0 retries.
    EXPECT_EQ(debug.LinesStartingWith("FSCCameraFile"),
              std::vector<std::string>{"FSCCameraFile::Read failed after 0 retries, reading only 4 bytes of 8.\n"});
    // The bytes that did arrive are in the caller's buffer although Read threw.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), Pattern(4, 7));
  }
  {
    FilePtr file = Open("/dev/Time");
    Bytes data(8);
    EXPECT_EQ(file->ReadUpTo(data.data(), 8), 4u);
    // At the end of the file ReadUpTo answers 0 and does not throw.
    EXPECT_EQ(file->ReadUpTo(data.data(), 8), 0u);
  }
  {
    FilePtr file = Open("/dev/Time");
    // Two commands fail and the third try succeeds, which the debug line reports as 2 retries.
    camera_.FailNextCommands(CameraSim::kCommandFailed, 2);
    lvtest::DebugCapture debug;
    Bytes data(4);
    file->Read(data.data(), 4);
    EXPECT_EQ(data, Pattern(4, 7));
    EXPECT_EQ(debug.LinesStartingWith("FSCCameraFile"),
              std::vector<std::string>{"FSCCameraFile::Read 2 retries before success reading 4 bytes.\n"});
  }
  {
    // A handle for writing on a file that is not there: every try is empty.
    FilePtr file = Open("/dev/Missing", FIFile::kOpenWrite);
    lvtest::DebugCapture debug;
    camera_.ClearTranscript();
    Bytes data(4);
    EXPECT_THROW(file->Read(data.data(), 4), FExceptionEOF);
    EXPECT_EQ(debug.LinesStartingWith("FSCCameraFile"),
              std::vector<std::string>{"FSCCameraFile::Read failed after 50 retries, reading only 0 bytes of 4.\n"});
    // Each try writes the file name to the camera again, so the writes at the start of the name
    // register count the tries.
    EXPECT_EQ(lvtest::CountAccesses(camera_.Transcript(), lvtest::CameraSimAccess::kWrite, kFileNameRegister,
                                    kFileNameRegister + 1),
              50u);
    file->Read(data.data(), 0);  // nothing asked, nothing to fail
  }
}

TEST_F(CameraFileTest, PositionsAreKeptAsAskedWithinThirtyTwoBits) {
  camera_.AddFile("/five", Pattern(5, 1));
  FilePtr file = Open("/five");
  // Seeking past the end of the 5-byte file is allowed. Only the read that follows fails, and it
  // leaves the position at 10.
  file->Seek(10);
  EXPECT_EQ(file->Tell(), 10u);
  Bytes data(16);
  EXPECT_THROW(file->Read(data.data(), 1), FExceptionEOF);
  EXPECT_EQ(file->Tell(), 10u);

  // 2^32 is the first position that does not fit into 32 bits. The refused seek leaves the old
  // position in place.
  EXPECT_THROW(file->Seek(1ull << 32), FExceptionFileIO);
  EXPECT_EQ(file->Tell(), 10u);
  file->Seek(0xFFFFFFFFu);
  const u64 accesses = camera_.HostAccesses();
  EXPECT_EQ(file->ReadUpTo(data.data(), 1), 0u);
  // The end of a write must stay below 2^32 as well: 0xFFFFFFFF + 1 and 0xFFFFFFF0 + 16 both come
  // to exactly 2^32 and are refused before the camera is reached.
  EXPECT_THROW(file->Write(data.data(), 1), FExceptionFileIO);
  file->Seek(0xFFFFFFF0u);
  EXPECT_THROW(file->Write(data.data(), 16), FExceptionFileIO);
  // Added to 0xFFFFFFF0 in 64 bits, this count wraps round to 0xFFFFFFEF, which looks like a valid
  // end. A check of the sum alone would let it through.
  EXPECT_THROW(file->Write(data.data(), ~uint64_t(0)), FExceptionFileIO);
  EXPECT_EQ(camera_.HostAccesses(), accesses);

  // A count beyond 32 bits reads up to the end; it is not cut to its low bits
  // (which would ask for 3 bytes here).
  file->Seek(0);
  // The 16-byte buffer is enough despite the huge count, because the file ends after 5 bytes.
  EXPECT_EQ(file->ReadUpTo(data.data(), (1ull << 32) + 3), 5u);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 5), Pattern(5, 1));
  EXPECT_EQ(file->GetFileSize(), 5u);
}

TEST_F(CameraFileTest, WrittenBytesReadBackNewOnTheSameHandle) {
  camera_.AddFile("/dev/Data", Pattern(16, 1));
  FilePtr file = Open("/dev/Data", FIFile::kOpenRead | FIFile::kOpenWrite);
  Bytes data(8);
  // Fills the read-ahead with the old bytes, so the read after the write shows whether the buffer
  // still gives out stale data.
  file->Read(data.data(), 8);
  const Bytes fresh = Pattern(4, 99);
  file->Seek(2);
  file->Write(fresh.data(), 4);
  EXPECT_EQ(file->Tell(), 6u);
  file->Seek(0);
  file->Read(data.data(), 8);
  Bytes expected = Pattern(16, 1);
  std::copy(fresh.begin(), fresh.end(), expected.begin() + 2);
  EXPECT_EQ(data, Bytes(expected.begin(), expected.begin() + 8));
  // The camera's own copy changed in bytes 2 to 5 only and kept its length of 16.
  EXPECT_EQ(camera_.File("/dev/Data").bytes, expected);

  // A refused write throws and leaves the position.
  camera_.FailNextCommands(CameraSim::kCommandFailed, 1);
  file->Seek(4);
  // One failed command is enough to make Write throw, whereas Read would try again. The seek in
  // between sends no command, or it would have used up the failure.
  EXPECT_THROW(file->Write(fresh.data(), 4), FExceptionFileWrite);
  EXPECT_EQ(file->Tell(), 4u);
  file->Write(fresh.data(), 0);
  EXPECT_EQ(file->Tell(), 4u);

  // The handle's own answers.
  FUnicodeStr line("kept");
  EXPECT_FALSE(file->ReadLine(line));
  EXPECT_TRUE(file->GetURL().IsEmpty());
  file->Flush();
  file->SetFileSize(1);
  // SetFileSize(1) has no effect: the camera's file still reports 16 bytes.
  EXPECT_EQ(file->GetFileSize(), 16u);
}

TEST_F(CameraFileTest, AttributesMapToTheCamerasFlags) {
  struct Case {
    u32 camera;    // the camera's attribute bits
    u32 flags;     // what the handle reports
  };
  // The read-only bit keeps its sense, but the transferred flag is the inverse of the camera's
  // bit. Camera bits of 0 therefore report as transferred, and the not-transferred bit alone
  // reports as 0.
  const Case cases[] = {{0, FIFile::kAttribTransferred},
                        {kFileAttributeNotTransferred, 0},
                        {kFileAttributeReadOnly, FIFile::kAttribReadOnly | FIFile::kAttribTransferred},
                        {kFileAttributeReadOnly | kFileAttributeNotTransferred, FIFile::kAttribReadOnly}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera);
    CameraSimFile file;
    file.bytes = Pattern(4, 0);
    file.attributes = c.camera;
    file.time = 1600000000;
    camera_.AddFile("/cf/images/A.K7R", file);
    // Filled with values the camera would not report, so a field left untouched shows up. The
    // camera's single time has to land in all three time fields.
    FIFile::FileAttribs attribs{0xFFFF, 1, 2, 3};
    FFileSpace::GetFileAttribs(URL("/cf/images/A.K7R").GetUnicodeString(), &attribs);
    EXPECT_EQ(attribs.m_uiFlags, c.flags);
    EXPECT_EQ(attribs.m_uiModTime, 1600000000u);
    EXPECT_EQ(attribs.m_uiCreateTime, 1600000000u);
    EXPECT_EQ(attribs.m_uiAccessTime, 1600000000u);
  }
  // Setting: camera bit 0 from flag bit 0, camera bit 1 the inverse of flag
  // bit 1.
  const Case sets[] = {{kFileAttributeNotTransferred, 0},
                       {0, FIFile::kAttribTransferred},
                       {kFileAttributeReadOnly | kFileAttributeNotTransferred, FIFile::kAttribReadOnly},
                       {kFileAttributeReadOnly, FIFile::kAttribReadOnly | FIFile::kAttribTransferred}};
  for (const Case& c : sets) {
    SCOPED_TRACE(c.flags);
    FIFile::FileAttribs attribs{c.flags, 0, 0, 0};
    FFileSpace::SetFileAttribs(URL("/cf/images/A.K7R").GetUnicodeString(), &attribs);
    EXPECT_EQ(camera_.File("/cf/images/A.K7R").attributes, c.camera);
  }
  // A file the camera does not know leaves the record as it was.
  FilePtr missing = Open("/cf/images/none", FIFile::kOpenWrite);
  FIFile::FileAttribs attribs{7, 8, 9, 10};
  missing->GetFileAttribs(&attribs);
  missing->SetFileAttribs(&attribs);
  EXPECT_EQ(attribs.m_uiFlags, 7u);
  EXPECT_EQ(attribs.m_uiAccessTime, 10u);
  EXPECT_EQ(missing->GetFileSize(), 0u);
}

// The one test that waits out the camera mutex's real 5 s time-out: every
// operation waits at once, each on its own handle and thread.
TEST_F(CameraFileTest, CameraMutexHeldElsewhereStopsEveryCameraAccess) {
  // All handles are opened, and the reader's buffer is filled, before the mutex is taken, because
  // that work needs the camera.
  FilePtr reader = Open(kBig);
  FilePtr writer = Open(kBig, FIFile::kOpenWrite);
  FilePtr sizer = Open(kBig);
  FilePtr getter = Open(kBig);
  FilePtr setter = Open(kBig);
  Bytes head(4);
  reader->Read(head.data(), 4);
  // Leaves 6 buffered bytes ahead of the position. The reader can deliver those without the mutex
  // and then has to wait for it to get the other 94.
  reader->Seek(FSCCameraFile::kReadAheadBytes - 6);
  const u64 accesses = camera_.HostAccesses();

  ASSERT_TRUE(class_->LockCamera());
  bool writeThrew = false;
  // size starts at 1 so that the 0 expected below must have come from GetFileSize.
  u64 readCount = 0, size = 1;
  Bytes readData(100);
  FIFile::FileAttribs got{7, 8, 9, 10};
  // Flags of 0 would set the camera's not-transferred bit if they got through, so attributes that
  // stay 0 prove that nothing was written.
  FIFile::FileAttribs set{0, 0, 0, 0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    // The exception has to be caught inside the thread, since one that leaves a thread function
    // ends the whole process.
    try {
      writer->Write(head.data(), 4);
    } catch (const FExceptionFileWrite&) {
      writeThrew = true;
    }
  });
  threads.emplace_back([&] { readCount = reader->ReadUpTo(readData.data(), readData.size()); });
  threads.emplace_back([&] { size = sizer->GetFileSize(); });
  threads.emplace_back([&] { getter->GetFileAttribs(&got); });
  threads.emplace_back([&] { setter->SetFileAttribs(&set); });
  // The mutex stays held until every thread has finished. Unlocking earlier would let a waiting
  // call reach the camera.
  for (std::thread& t : threads) t.join();
  class_->UnlockCamera();

  EXPECT_TRUE(writeThrew);
  EXPECT_EQ(writer->Tell(), 0u);
  EXPECT_EQ(readCount, 6u);
  EXPECT_EQ(Bytes(readData.begin(), readData.begin() + 6), Slice(FSCCameraFile::kReadAheadBytes - 6, 6));
  // The position moved by the 6 bytes delivered and not by the 100 asked for.
  EXPECT_EQ(reader->Tell(), FSCCameraFile::kReadAheadBytes);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(got.m_uiFlags, 7u);
  EXPECT_EQ(got.m_uiModTime, 8u);
  EXPECT_EQ(camera_.HostAccesses(), accesses);
  EXPECT_EQ(camera_.File(kBig).attributes, 0u);
}

}  // namespace
