// The camera's debug console: enabling, reading the window and writing in
// chunks, over FireWire and USB.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CameraFileSpace.h"
#include "LinkageTestSupport.h"

namespace {

using lvtest::AccessesAt;
using lvtest::CameraSim;
using lvtest::CameraSimAccess;
using lvtest::WrittenValues;

class DebugConsoleTest : public lvtest::OneCameraTest {};

INSTANTIATE_TEST_SUITE_P(Transports, DebugConsoleTest, ::testing::Values(kCameraProtocol1394, kCameraProtocolUSB),
                         lvtest::TransportName);

// A write switches the console on if needed, then sends the text in pieces of at most 127 bytes.
// 300 bytes split into 127, 127 and 46, and rounding each up to a multiple of four gives transfers
// of 128, 128 and 48 bytes.
TEST_P(DebugConsoleTest, WritesGoInChunksOf127BytesPaddedToQuadlets) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
  ASSERT_EQ(DebugConsoleWrite(block_, text.data(), 300), 1);
  EXPECT_EQ(camera_.ConsoleInput(), text);
  std::vector<u32> lengths;
  for (const CameraSimAccess& a : AccessesAt(camera_.Transcript(), kConsoleWindowAddress)) {
    if (a.direction == CameraSimAccess::kWrite) lengths.push_back(a.length);
  }
  EXPECT_EQ(lengths, (std::vector<u32>{128, 128, 48}));
  // The enable register is written once for the whole text, not once per chunk.
  EXPECT_EQ(WrittenValues(camera_.Transcript(), kConsoleEnableRegister), std::vector<u32>{1});

  EXPECT_EQ(DebugConsoleWrite(block_, text.data(), 0), 1);
  // Being stuck off matters only when the console has to be switched on, so the first write passes
  // while the register still holds 1 and the second fails once it holds 0.
  camera_.SetConsoleStuckOff(true);
  EXPECT_EQ(DebugConsoleWrite(block_, "x", 1), 1);  // still enabled from before
  camera_.SetWord(kConsoleEnableRegister, 0);
  EXPECT_EQ(DebugConsoleWrite(block_, "x", 1), 0);  // cannot be enabled
}

// One byte of the request is not available for text: asking for 64 yields at most 63 characters
// and asking for 4 yields 3. The window itself gives no more than 127 however large the request,
// and a request below four bytes succeeds with nothing delivered.
TEST_P(DebugConsoleTest, ReadsDeliverAtMostWhatTheWindowHeldAndWasAsked) {
  const std::string full(127, 'q');
  struct Case {
    const std::string text;
    u32 size;
    u32 got;
  };
  const Case cases[] = {{full, 64, 63}, {full, 128, 127}, {full, 200, 127}, {"hello", 66, 5},
                        {"hello", 4, 3}, {"", 128, 0},      {"hello", 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text.size() << " in " << c.size);
    camera_.SetConsoleText(c.text);
    // The spare byte keeps buffer[got] in range, and the '#' fill shows that no terminator is
    // stored after the delivered characters.
    std::vector<char> buffer(c.size + 1, '#');
    u32 got = 999;
    ASSERT_EQ(DebugConsoleRead(block_, buffer.data(), c.size, &got), 1);
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(std::string(buffer.data(), got), c.text.substr(0, got));
    EXPECT_EQ(buffer[got], '#');
  }
  // A failed window read returns 0 and still resets the count, so callers do not see the old 999.
  camera_.FailReadsAt(kConsoleWindowAddress, 1);
  u32 got = 999;
  char buffer[8];
  EXPECT_EQ(DebugConsoleRead(block_, buffer, 8, &got), 0);
  EXPECT_EQ(got, 0u);
}

TEST_P(DebugConsoleTest, EnableKeepsAnOnValueAndWritesOneOtherwise) {
  // Any nonzero value counts as on: the 7 is returned as it stands and the register is not
  // written.
  camera_.SetWord(kConsoleEnableRegister, 7);
  EXPECT_EQ(DebugConsoleEnable(block_), 7u);
  EXPECT_TRUE(WrittenValues(camera_.Transcript(), kConsoleEnableRegister).empty());
  camera_.SetWord(kConsoleEnableRegister, 0);
  EXPECT_EQ(IsDebugConsoleEnabled(block_), 0u);
  EXPECT_EQ(DebugConsoleEnable(block_), 1u);
  EXPECT_EQ(IsDebugConsoleEnabled(block_), 1u);
  // An unreadable register gives 0 from both calls, the same answer as a console that is off.
  camera_.FailReadsAt(kConsoleEnableRegister);
  EXPECT_EQ(IsDebugConsoleEnabled(block_), 0u);
  EXPECT_EQ(DebugConsoleEnable(block_), 0u);
}

// The result is 1 when the console counts as off afterwards. An unreadable register counts as off
// and is not written; a refused write or a register that stays on gives 0.
TEST_P(DebugConsoleTest, DisableReportsWhetherTheConsoleIsOffAfterwards) {
  struct Case {
    const char* what;
    u32 value;
    bool failRead;
    bool failWrite;
    bool stuckOn;
    s32 result;
    bool writes;
  };
  const Case cases[] = {
      {"unreadable", 5, true, false, false, 1, false}, {"off", 0, false, false, false, 1, false},
      {"turned off", 5, false, false, false, 1, true}, {"stays on", 5, false, false, true, 0, true},
      {"write fails", 5, false, true, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Faults left from the previous case would change this one, and the transcript is cleared
    // after the setup so that only the accesses made by DebugConsoleDisable are counted.
    camera_.ClearFaults();
    camera_.SetWord(kConsoleEnableRegister, c.value);
    camera_.SetConsoleStuckOn(c.stuckOn);
    camera_.ClearTranscript();
    if (c.failRead) camera_.FailReadsAt(kConsoleEnableRegister, 1);
    if (c.failWrite) camera_.FailWritesAt(kConsoleEnableRegister, 1);
    EXPECT_EQ(DebugConsoleDisable(block_), c.result);
    size_t writes = 0;
    for (const CameraSimAccess& a : AccessesAt(camera_.Transcript(), kConsoleEnableRegister))
      writes += a.direction == CameraSimAccess::kWrite ? 1 : 0;
    EXPECT_EQ(writes, c.writes ? 1u : 0u);
  }
}

}  // namespace
