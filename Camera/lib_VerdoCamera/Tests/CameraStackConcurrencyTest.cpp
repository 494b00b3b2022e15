// The whole camera stack under several threads: two readers of two files of
// a simulated USB camera through "camera://", a thread that counts the
// cameras, and the camera detached and attached again meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "CameraClassTestSupport.h"
#include "DriverClientTestSupport.h"
#include "FException.h"

namespace {

using lvtest::CameraSimUSB;
using lvtest::FilePtr;
using Bytes = std::vector<u8>;

class CameraStackConcurrencyTest : public lvtest::CameraClassTest {
 protected:
  lvtest::CameraSim camera_;
  CameraSimUSB usb_;
  lvtest::ScopedPlatformUSB usbScope_{&usb_};
  lvtest::ScopedDriverClients clients_;
};

TEST_F(CameraStackConcurrencyTest, ReadersAndACounterOutlastADetachedAndReattachedCamera) {
  const Bytes first = lvtest::Pattern(150000, 1);
  const Bytes second = lvtest::Pattern(90000, 2);
  camera_.AddFile("/cf/images/A.K7R", first);
  camera_.AddFile("/cf/images/B.K7R", second);
  camera_.SetTranscript(false);
  usb_.SetTranscript(false);
  ASSERT_EQ(usb_.Attach(camera_, lvtest::MatchingUSBCamera()), 1u);
  RegisterCameraClass();

  // A reader reads its whole file again and again. While the camera is gone
  // a read may fail, but a read that ends must bring exactly the file.
  std::atomic<bool> stop{false};
  std::atomic<int> wholeReads{0};
  auto reader = [&stop, &wholeReads](const char* url, const Bytes* expected, bool* wrong) {
    while (!stop.load()) {
      try {
        FilePtr file = lvtest::OpenFile(FUnicodeStr(url), FIFile::kOpenRead);
        if (file == nullptr) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        Bytes got(expected->size());
        for (size_t at = 0; at < got.size(); at += 20000) {
          const size_t count = got.size() - at < 20000 ? got.size() - at : 20000;
          file->Read(got.data() + at, static_cast<u32>(count));
        }
        if (got != *expected)
          *wrong = true;
        else
          wholeReads.fetch_add(1);
      } catch (const FException&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  };
  bool wrongA = false, wrongB = false, countsOk = true;
  std::thread a(reader, "camera://USB@1/cf/images/A.K7R", &first, &wrongA);
  std::thread b(reader, "camera://USB@1/cf/images/B.K7R", &second, &wrongB);
  std::thread counter([&] {
    while (!stop.load()) {
      countsOk = countsOk && CountAttachedCameras() <= 1;
      clock_.Advance(0.01);
    }
  });

  const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
  pause();
  usb_.Detach(1);
  ASSERT_TRUE(lvtest::Eventually([] { return CountDevicesFUSB() == 0; }));
  pause();
  ASSERT_EQ(usb_.Attach(camera_, lvtest::MatchingUSBCamera()), 1u);
  ASSERT_TRUE(lvtest::Eventually([] { return CountDevicesFUSB() == 1; }));
  pause();
  stop.store(true);
  a.join();
  b.join();
  counter.join();
  EXPECT_FALSE(wrongA);
  EXPECT_FALSE(wrongB);
  EXPECT_TRUE(countsOk);
  EXPECT_GT(wholeReads.load(), 0);

  // After it all, the camera serves both files.
  for (const auto& [url, expected] : {std::pair{"camera://USB@1/cf/images/A.K7R", &first},
                                      std::pair{"camera://USB@1/cf/images/B.K7R", &second}}) {
    FilePtr file = lvtest::OpenFile(FUnicodeStr(url), FIFile::kOpenRead);
    ASSERT_NE(file, nullptr);
    Bytes got(expected->size());
    file->Read(got.data(), static_cast<u32>(got.size()));
    EXPECT_EQ(got, *expected);
  }
}

}  // namespace
