// Two threads read two handles of one camera while a third lists a folder.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "CameraClassTestSupport.h"
#include "FException.h"

namespace {

using lvtest::FilePtr;
using lvtest::OpenFile;
using lvtest::OpenFolder;
using lvtest::Pattern;
using Bytes = std::vector<u8>;

class CameraStorageConcurrencyTest : public lvtest::UsbCameraClassTest {};

TEST_F(CameraStorageConcurrencyTest, HandlesReadWhileAFolderIsListed) {
  const Bytes first = Pattern(150000, 1);
  const Bytes second = Pattern(90000, 2);
  camera_.AddFile("/cf/images/A.K7R", first);
  camera_.AddFile("/cf/images/B.K7R", second);
  camera_.SetTranscript(false);

  // Each reader mixes small reads through the buffer with one large direct
  // read, and checks every byte.
  auto reader = [this](const char* path, const Bytes* expected, bool* ok) {
    // A handle that fails to open leaves *ok false, so the early return counts as a failed test.
    FilePtr file = OpenFile(URL(path), FIFile::kOpenRead);
    if (file == nullptr) return;
    Bytes got(expected->size());
    size_t at = 0;
    // An exception escaping a thread function ends the whole process, so it is caught here and *ok
    // stays false.
    try {
      // Ten reads of 4096 bytes bring at to 40960; the last read then asks for 109040 bytes of
      // A.K7R or 49040 of B.K7R.
      while (at < 40000) {
        file->Read(got.data() + at, 4096);
        at += 4096;
      }
      file->Read(got.data() + at, got.size() - at);
    } catch (const FException&) {
      return;
    }
    *ok = got == *expected && file->Tell() == expected->size();
  };
  // The reader flags start false because only a full match sets them; listedOk starts true because
  // each listing is and-ed into it.
  bool firstOk = false, secondOk = false, listedOk = true;
  std::thread a(reader, "/cf/images/A.K7R", &first, &firstOk);
  std::thread b(reader, "/cf/images/B.K7R", &second, &secondOk);
  std::thread lister([this, &listedOk] {
    lvtest::FolderPtr folder = OpenFolder(URL("/cf/images"));
    if (folder == nullptr) {
      listedOk = false;
      return;
    }
    for (int i = 0; i < 5; ++i)
      listedOk = listedOk && lvtest::FileNames(*folder) == std::vector<std::string>{"A.K7R", "B.K7R"};
  });
  // The threads write to these locals through pointers and references, so all three must be joined
  // before the flags are checked.
  a.join();
  b.join();
  lister.join();
  EXPECT_TRUE(firstOk);
  EXPECT_TRUE(secondOk);
  EXPECT_TRUE(listedOk);
}

}  // namespace
