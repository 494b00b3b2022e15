// Threads reading and writing different files of one camera at once: the
// file-space lock keeps each operation's name, registers, access buffer and
// host buffer its own.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CameraFileSpace.h"
#include "LinkageTestSupport.h"
#include "VerdoCamera.h"

namespace {

using lvtest::CameraSim;
using lvtest::LinkageTest;
using lvtest::Pattern;

// Four threads share one simulated USB camera; each reads its own fixed file in full and extends
// its own second file by 40 bytes a round. The threads count failures and mismatches in two
// atomics. The main thread joins them before it checks the counts, the written files and the
// control block's open count.
class CameraFileSpaceConcurrency : public LinkageTest {};

TEST_F(CameraFileSpaceConcurrency, ThreadsOnOneCameraSeeTheirOwnFiles) {
  CameraSim camera;
  camera.SetTranscript(false);
  camera.InstallAsLinkageTransport(2);
  constexpr int kThreads = 4;
  constexpr int kRounds = 30;
  // Sizes across a host-buffer piece and with tails, so that a mixed-up
  // operation shows in the data.
  for (int t = 0; t < kThreads; ++t) {
    // The sizes come out as 9000, 9003, 9006 and 9009, and the pattern seeds as 0, 40, 80 and 120.
    // Data from another thread's file therefore differs in length as well as in content.
    const u32 size = 9000 + 3 * static_cast<u32>(t);
    camera.AddFile("/read" + std::to_string(t), Pattern(size, static_cast<u8>(t * 40)));
    camera.AddFile("/write" + std::to_string(t), std::vector<u8>{});
  }
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it; the camera and
    // the counters are captured by reference and outlive the threads through the join below.
    threads.emplace_back([&, t] {
      const std::string readName = "/read" + std::to_string(t);
      const std::string writeName = "/write" + std::to_string(t);
      const std::vector<u8> expected = Pattern(9000 + 3 * static_cast<u32>(t), static_cast<u8>(t * 40));
      std::vector<u8> buffer(expected.size());
      for (int round = 0; round < kRounds; ++round) {
        const u32 got = OCReadFile("USB@1", readName.c_str(), 0, buffer.data(), static_cast<u32>(buffer.size()));
        if (got != buffer.size()) {
          ++failed;
        } else if (buffer != expected) {
          ++wrong;
        }
        const std::vector<u8> piece = Pattern(40, static_cast<u8>(round + t));
        // Round r writes at r * 40, exactly the current end, so 30 rounds leave 1200 bytes.
        if (!OCWriteFile("USB@1", writeName.c_str(), static_cast<u32>(round) * 40, piece.data(), 40)) ++failed;
        (void)IsAnyCameraBeingAccessed();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    const std::vector<u8> written = camera.File("/write" + std::to_string(t)).bytes;
    ASSERT_EQ(written.size(), static_cast<size_t>(kRounds) * 40);
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_EQ(std::vector<u8>(written.begin() + round * 40, written.begin() + round * 40 + 40),
                Pattern(40, static_cast<u8>(round + t)))
          << t << " " << round;
    }
  }
  EXPECT_EQ(FindOrMakeCameraControlBlock("USB@1")->openCount, 0u);
}

}  // namespace
