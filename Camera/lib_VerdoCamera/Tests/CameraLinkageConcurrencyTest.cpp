// Threads opening, reading and closing one camera while its readability probe
// keeps closing and reopening the device.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LinkageTestSupport.h"

namespace {

using lvtest::CameraSim;
using lvtest::LinkageTest;
using lvtest::ReadRegister;

class CameraLinkageConcurrency : public LinkageTest {};

TEST_F(CameraLinkageConcurrency, OpenReadCloseWhileTheProbeReopens) {
  CameraSim camera;
  camera.SetTranscript(false);
  camera.SetWord(kFileSizeRegister, 0x5EED5EEDu);
  camera.InstallAsLinkageTransport(2);
  CameraControlBlock* first = OpenCamera("USB@1");
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(CloseCamera(first), 1);

  constexpr int kThreads = 3;
  constexpr int kRounds = 200;
  std::atomic<int> wrongValues{0};
  std::atomic<int> opened{0};
  std::atomic<bool> stop{false};
  // Every so often the next probe read sees junk, so a probe closes and
  // reopens the device while the other threads transfer. The first probe
  // sees junk in any case: on a loaded machine the junk thread may not run
  // before the rounds are over.
  camera.SetReadabilityJunkReads(1);
  std::thread junk([&] {
    while (!stop.load()) {
      camera.SetReadabilityJunkReads(1);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        CameraControlBlock* block = OpenCamera("USB@1");
        if (block == nullptr) continue;
        ++opened;
        u32 value = 0;
        if (ReadRegister(block, kFileSizeRegister, &value) == 1 && value != 0x5EED5EEDu) ++wrongValues;
        CloseCamera(block);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  stop = true;
  junk.join();

  EXPECT_EQ(wrongValues.load(), 0);
  EXPECT_GT(opened.load(), 0);
  EXPECT_EQ(first->openCount, 0u);
  EXPECT_GT(camera.CloseCount(), 0u);  // the probe did reopen
  EXPECT_EQ(camera.OpenCount(), camera.CloseCount() + 1);  // one device open at the end
}

}  // namespace
