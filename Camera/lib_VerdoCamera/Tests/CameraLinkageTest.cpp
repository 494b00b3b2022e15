/*
 * Exercises the camera linkage from opening a path down to single register transfers, with
 * simulated cameras standing behind the FireWire (1) and USB (2) transports. Opening a path yields
 * a control block that carries the use count, the configuration and the result and time of the
 * last transfer; the tests compare these with what the simulated camera recorded. Most tests run
 * on a clock they move themselves, which matters because the camera count is only renewed when the
 * clock moves. The linkage state is global, so tests that loop over several set-ups clean it up
 * before each round.
 */
#include "CameraLinkage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "FileAsCamera.h"
#include "LinkageTestSupport.h"

namespace {

using lvtest::AccessesAt;
using lvtest::CameraSim;
using lvtest::CameraSimAccess;
using lvtest::LinkageTest;
using lvtest::PathOf;
using lvtest::ReadRegister;
using lvtest::WriteRegister;

// Compares block addresses and not paths, so it finds this very block. It walks the global list
// without taking a lock, which suits tests where no other thread opens or closes cameras.
bool InOpenCameras(const CameraControlBlock* block) {
  for (const Item* item = TheListOfAllOpenCameras->firstItem; item != nullptr; item = item->next)
    if (item->dataAddress == block) return true;
  return false;
}

TEST_F(LinkageTest, SecondOpenOnlyProbesAndClosesCountUses) {
  CameraSim camera;
  camera.InstallAsLinkageTransport(2);
  CameraControlBlock* block = OpenCamera("USB@1");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(camera.OpenCount(), 1u);
  EXPECT_TRUE(InOpenCameras(block));

  camera.ClearTranscript();
  // Opening a path that is already open returns the same block. It costs one 4-byte probe read and
  // raises the use count to 2, without opening the device again.
  EXPECT_EQ(OpenCamera("USB@1"), block);
  const std::vector<CameraSimAccess> transcript = camera.Transcript();
  ASSERT_EQ(transcript.size(), 1u);
  EXPECT_EQ(transcript[0].address, kCameraReadabilityAddress);
  EXPECT_EQ(transcript[0].direction, CameraSimAccess::kRead);
  EXPECT_EQ(transcript[0].length, 4u);
  EXPECT_EQ(camera.OpenCount(), 1u);
  EXPECT_EQ(block->openCount, 2u);

  EXPECT_EQ(CloseCamera(block), 1);
  // The first close only lowers the count from 2 to 1, so the block stays listed. The second takes
  // it to 0 and removes it, and a third is refused with 0.
  EXPECT_TRUE(InOpenCameras(block));
  EXPECT_EQ(CloseCamera(block), 1);
  EXPECT_FALSE(InOpenCameras(block));
  EXPECT_EQ(CloseCamera(block), 0);
  EXPECT_EQ(camera.CloseCount(), 0u);  // the device stays open
}

TEST_F(LinkageTest, DefaultCameraIsTheFirstThatOpens) {
  // With no camera attached there is no default to open, and the calls that rely on one answer 0.
  EXPECT_EQ(OpenCameraWithDefault(nullptr), nullptr);
  EXPECT_EQ(IsAnyCameraReadable(), 0);
  EXPECT_EQ(RebootCamera(), 0);

  CameraSim fireWire;
  // FireWire cameras are listed before USB ones, so the default is tried here first. Its failure
  // has to lead on to the USB camera.
  fireWire.SetOpenFails(true);
  fireWire.InstallAsLinkageTransport(1);
  CameraSim usb;
  usb.InstallAsLinkageTransport(2);
  // The calls above already counted zero cameras at the present time. Without moving the clock
  // that count would still stand and the new cameras would not be found.
  clock_.Advance(1.0);
  CameraControlBlock* block = OpenCameraWithDefault(nullptr);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block->path, "USB@1");
  // A path given by name is not replaced by another camera when it fails to open.
  EXPECT_EQ(OpenCameraWithDefault("1394@1"), nullptr);
  EXPECT_EQ(IsAnyCameraReadable(), 1);
  EXPECT_EQ(block->openCount, 1u);  // IsAnyCameraReadable gave its use back
}

TEST_F(LinkageTest, FailingProbeReopensTwiceWithHalfSecondWaits) {
  // With 1 junk read the first probe fails and the one after the first reopen succeeds, making 2
  // reads. With 3, the first probe and those after both reopens fail, making 3 reads, and the open
  // gives up.
  for (u32 junk : {1u, 3u}) {
    SCOPED_TRACE(junk);
    CleanUpCameraLinkage();
    CameraSim camera;
    camera.InstallAsLinkageTransport(2);
    CameraControlBlock* block = OpenCamera("USB@1");
    ASSERT_NE(block, nullptr);
    clock_.ClearSleeps();
    camera.SetReadabilityJunkReads(junk);
    const u32 reads = camera.ReadabilityReads();
    CameraControlBlock* again = OpenCamera("USB@1");
    const u32 reopens = junk == 1 ? 1 : 2;
    EXPECT_EQ(again, junk == 1 ? block : nullptr);
    EXPECT_EQ(camera.ReadabilityReads() - reads, junk == 1 ? 2u : 3u);
    // The extra 1 is the opening before the junk began. Each reopen then adds one close and one
    // open.
    EXPECT_EQ(camera.OpenCount(), 1 + reopens);
    EXPECT_EQ(camera.CloseCount(), reopens);
    // Each wait of half a second shows as 30 ticks, at 60 ticks to the second.
    EXPECT_EQ(clock_.Sleeps(), std::vector<u32>(reopens, 30));
    // The failed open does not count as a use, so only the first caller's use remains.
    EXPECT_EQ(block->openCount, junk == 1 ? 2u : 1u);
    EXPECT_EQ(block->lastTransferResult, junk == 1 ? 1 : 0);
  }
}

TEST_F(LinkageTest, FailingProbeTakesASecondOnTheRealClock) {
  // Puts the real clock in place of the fixture's for this test, so that the waits really pass.
  lvtest::ScopedCameraLinkClock real(nullptr);
  CameraSim camera;
  camera.InstallAsLinkageTransport(2);
  CameraControlBlock* block = OpenCamera("USB@1");
  ASSERT_NE(block, nullptr);
  camera.SetReadabilityJunkReads(3);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IsCameraReadable(block), 0);
  // Two waits of 500 ms give the lower bound. There is no upper bound, since a loaded machine may
  // take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(LinkageTest, SleepDelayCountsWholeTicks) {
  // A tick is 1/60 s. 17 ms is 1.02 ticks and sleeps 1, so fractions are not rounded up, while 10
  // ms is 0.6 ticks and still sleeps 1. A delay of 0 makes no sleep call at all.
  const std::pair<u32, std::vector<u32>> cases[] = {
      {0, {}}, {10, {1}}, {16, {1}}, {17, {1}}, {34, {2}}, {500, {30}}, {1000, {60}},
  };
  for (const auto& [milliseconds, ticks] : cases) {
    clock_.ClearSleeps();
    SleepDelayCL(milliseconds);
    EXPECT_EQ(clock_.Sleeps(), ticks) << milliseconds;
  }
}

TEST_F(LinkageTest, RegistersReadAlikeOverEveryByteOrder) {
  CameraSim usb;
  usb.InstallAsLinkageTransport(2);
  CameraSim fireWire;
  fireWire.InstallAsLinkageTransport(1);
  // A second FireWire camera with the opposite byte order. Its block must carry swapFlag 0 where
  // the other two carry 1, and the values read must still be the same.
  CameraSim reversed(CameraSim::Options{true});
  reversed.InstallAsLinkageTransport(1);
  struct Case {
    CameraSim* camera;
    u32 swapFlag;
  };
  const Case cases[] = {{&usb, 1}, {&fireWire, 1}, {&reversed, 0}};
  for (const Case& c : cases) {
    const std::string path = PathOf(*c.camera);
    SCOPED_TRACE(path);
    c.camera->SetWord(kFileSizeRegister, 0xCAFE1234u);
    c.camera->SetWord(kFileAttributesRegister, 0x01020304u);
    CameraControlBlock* block = OpenCamera(path.c_str());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->configuration.swapFlag, c.swapFlag);
    u32 value = 0;
    ASSERT_EQ(ReadRegister(block, kFileSizeRegister, &value), 1);
    EXPECT_EQ(value, 0xCAFE1234u);
    u32 pair[2] = {};
    // Eight bytes from the file size register also cover the attributes register behind it, so
    // this shows that each quadlet is swapped on its own and that their order is kept.
    ASSERT_EQ(ReadIntegersFromCamera(block, 0x104, 0x1009, pair, 8, 0), 1);
    EXPECT_EQ(pair[0], 0xCAFE1234u);
    EXPECT_EQ(pair[1], 0x01020304u);

    ASSERT_EQ(WriteRegister(block, kFileAttributesRegister, 0xA1B2C3D4u), 1);
    EXPECT_EQ(c.camera->Word(kFileAttributesRegister), 0xA1B2C3D4u);
    // 0x11111111 looks the same in either byte order, so it is the second word that reveals a
    // missing swap or a buffer left swapped.
    u32 words[2] = {0x11111111u, 0x87654321u};
    ASSERT_EQ(WriteIntegersToCamera(block, 0x104, 0x1009, words, 8, 0), 1);
    EXPECT_EQ(words[0], 0x11111111u);  // the caller's buffer is restored
    EXPECT_EQ(words[1], 0x87654321u);
    EXPECT_EQ(c.camera->Word(kFileSizeRegister), 0x11111111u);
    EXPECT_EQ(c.camera->Word(kFileAttributesRegister), 0x87654321u);
    // The probe's bytes come out in order on every kind.
    EXPECT_EQ(IsCameraReadable(block), 1);
  }
}

TEST_F(LinkageTest, IntegerTransfersMoveWholeQuadletsOnly) {
  CameraSim camera;
  camera.InstallAsLinkageTransport(2);
  CameraControlBlock* block = OpenCamera("USB@1");
  ASSERT_NE(block, nullptr);
  camera.ClearTranscript();
  u8 bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Counts of 6, 7 and 5 are not multiples of 4. They are refused, like the null destination,
  // before anything reaches the camera, as the empty transcript shows.
  EXPECT_EQ(ReadIntegersFromCamera(block, 0, 0x1009, bytes, 6, 0), 0);
  EXPECT_EQ(ReadIntegersFromCamera_CameraDriven(block, 0, 0x1009, bytes, 7, 0), 0);
  EXPECT_EQ(WriteIntegersToCamera(block, 0, 0x1009, bytes, 5, 0), 0);
  EXPECT_EQ(ReadIntegerFromCamera(block, 0, 0x1009, nullptr), 0);
  EXPECT_TRUE(camera.Transcript().empty());
  // Zero is a whole number of quadlets, so an empty read succeeds.
  EXPECT_EQ(ReadIntegersFromCamera(block, 0, 0x1009, bytes, 0, 0), 1);

  u8 buffer[7] = {1, 2, 3, 4, 5, 6, 7};
  // Swaps in place. Only the first 4 of the 7 bytes form a quadlet, and the last 3 stay as they
  // are.
  EndianSwapBuffer(buffer, 7);
  EXPECT_EQ(std::memcmp(buffer, "\x04\x03\x02\x01\x05\x06\x07", 7), 0);
  u8 copy[7] = {9, 9, 9, 9, 9, 9, 9};
  // Swaps from the first buffer into the second, which brings the quadlet back to 1 2 3 4. The 3
  // bytes left over are not copied, so the 9s remain.
  EndianSwapBuffer2(buffer, copy, 7);
  EXPECT_EQ(std::memcmp(copy, "\x01\x02\x03\x04\x09\x09\x09", 7), 0);
}

TEST_F(LinkageTest, LargeReadsGoCameraDrivenOnlyOverFireWireWithTheDescriptor) {
  // The last value, 128, is the largest count that still goes the plain way: 129 bytes go
  // camera-driven and 128 do not.
  const ProtocolDescriptor cameraDriven{kProtocolTypeCameraDriven, 1, 0x2000, 128};
  struct Case {
    u32 protocol;
    bool descriptor;
    u32 count;
    CameraSimAccess::Path path;
  };
  // The first row meets all the conditions. Each further row breaks just one of them: the count,
  // the descriptor or the transport.
  const Case cases[] = {
      {1, true, 129, CameraSimAccess::kCameraDriven}, {1, true, 128, CameraSimAccess::kPlain},
      {1, false, 129, CameraSimAccess::kPlain},       {2, true, 129, CameraSimAccess::kPlain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.protocol << " " << c.descriptor << " " << c.count);
    CleanUpCameraLinkage();
    CameraSim camera;
    if (c.descriptor) camera.SetDescriptors({cameraDriven});
    camera.InstallAsLinkageTransport(c.protocol);
    CameraControlBlock* block = OpenCamera(PathOf(camera).c_str());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(IsProtocolSupportedInCamera(block, kProtocolTypeCameraDriven), c.descriptor && c.protocol == 1);
    camera.ClearTranscript();
    u8 bytes[256];
    ASSERT_EQ(ReadBytesFromCamera_CameraDriven(block, 0, 0x1009, bytes, c.count, 0), 1);
    const std::vector<CameraSimAccess> transcript = camera.Transcript();
    // Either way the whole count goes out as one transfer.
    ASSERT_EQ(transcript.size(), 1u);
    EXPECT_EQ(transcript[0].path, c.path);
    EXPECT_EQ(transcript[0].length, c.count);
  }
}

TEST_F(LinkageTest, ConfigurationComesFromTheFireWireClientOnly) {
  CameraSim fireWire;
  fireWire.SetDescriptors({{kProtocolTypeReadPieceLimit, 1, 0, 512}, {kProtocolTypeReadCRC, 0x10001, 0, 0}});
  fireWire.InstallAsLinkageTransport(1);
  CameraSim usb;
  usb.SetDescriptors({{kProtocolTypeReadPieceLimit, 1, 0, 512}});
  usb.InstallAsLinkageTransport(2);
  CameraControlBlock* f = OpenCamera("1394@1");
  CameraControlBlock* u = OpenCamera("USB@1");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(f->configuration.largestReadPiece, 512u);
  EXPECT_EQ(f->configuration.descriptorCount, 2u);
  EXPECT_EQ(IsProtocolSupportedInCamera(f, kProtocolTypeReadCRC), 1);
  // The USB camera offers the same 512-byte limit, but its descriptors are not read, so the
  // default piece of 128 bytes stays.
  EXPECT_EQ(u->configuration.largestReadPiece, 128u);
  EXPECT_EQ(IsProtocolSupportedInCamera(u, kProtocolTypeReadPieceLimit), 0);
  // Support on the host is a separate question from support in the camera: the host answers 1 even
  // for a USB block.
  EXPECT_EQ(IsProtocolSupportedOnHost(u, kProtocolTypeCameraDriven), 1);

  EXPECT_EQ(GetBrenikConfigurationAreaFromCameraDriver(f), 1);
  EXPECT_EQ(f->configuration.largestReadPiece, 512u);
  EXPECT_EQ(GetBrenikConfigurationAreaFromCameraDriver(u), 0);
  // The block counts as initialized although its camera has no area to read, because the defaults
  // are its configuration.
  EXPECT_EQ(u->configuration.initialized, 1u);
  EXPECT_EQ(GetBrenikConfigurationAreaFromCameraDriver(nullptr), 0);
  EXPECT_EQ(IsProtocolSupportedInCamera(nullptr, kProtocolTypeReadCRC), 0);

  // A failed quadlet read in the area leaves the descriptors before it.
  CleanUpCameraLinkage();
  // A descriptor is four quadlets, or 16 bytes, so this fails the first quadlet of the second one.
  // The read limit before it survives and the CRC entry is lost.
  fireWire.FailReadsAt(kCameraDescriptorTableAddress + 16);
  f = OpenCamera("1394@1");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->configuration.largestReadPiece, 512u);
  EXPECT_EQ(IsProtocolSupportedInCamera(f, kProtocolTypeReadCRC), 0);
}

TEST_F(LinkageTest, CamerasAreListedByTransportAndRecountedWhenTheClockMoves) {
  EXPECT_EQ(CountAttachedCameras(), 0u);
  CameraSim usb;
  usb.InstallAsLinkageTransport(2);
  CameraSim fireWire;
  fireWire.InstallAsLinkageTransport(1);
  ASSERT_NE(MountFileAsCamera("/no/such/file"), nullptr);
  EXPECT_EQ(CountAttachedCameras(), 0u);  // the clock has not moved
  // Any movement of the clock is enough to renew the count, even one millisecond.
  clock_.Advance(0.001);
  EXPECT_EQ(CountAttachedCameras(), 3u);
  // USB was installed first, yet FireWire leads: the order is FireWire, USB, then mounted files,
  // whatever the order of arrival.
  const char* expected[] = {"1394@1", "USB@1", "FILE@/no/such/file"};
  char path[kCameraPathBytes];
  for (u32 n = 0; n < 3; ++n) {
    ASSERT_EQ(GetPathOfNthCamera(n, path), 1) << n;
    EXPECT_STREQ(path, expected[n]);
    EXPECT_EQ(LookUpCameraIndexByCameraPath(expected[n]), static_cast<s32>(n));
  }
  EXPECT_EQ(GetPathOfNthCamera(3, path), 0);
  fireWire.SetNameless(true);
  // A camera that gives no name keeps its place in the numbering but has no path, so looking up
  // its old path finds nothing.
  EXPECT_EQ(GetPathOfNthCamera(0, path), 0);
  EXPECT_EQ(LookUpCameraIndexByCameraPath("1394@1"), -1);

  // A second camera of a transport gets the next number.
  CameraSim second;
  second.InstallAsLinkageTransport(2);
  EXPECT_EQ(second.DeviceNumber(), 2u);
  usb.Detach();
  clock_.Advance(0.001);
  // Still three: the FireWire camera, the second USB camera and the mounted file. The USB camera
  // left over moves to index 1 but keeps device number 2, so its path stays USB@2.
  EXPECT_EQ(CountAttachedCameras(), 3u);
  ASSERT_EQ(GetPathOfNthCamera(1, path), 1);
  EXPECT_STREQ(path, "USB@2");
}

TEST_F(LinkageTest, SecondRebootWordFollowsOnlyAFailedFirst) {
  for (bool failFirst : {false, true}) {
    SCOPED_TRACE(failFirst);
    CleanUpCameraLinkage();
    CameraSim camera;
    // Fails one write only, so the first reboot word is lost and the second gets through.
    if (failFirst) camera.FailWritesAt(kCameraRebootRegisterAddress, 1);
    camera.InstallAsLinkageTransport(2);
    clock_.Advance(0.001);
    EXPECT_EQ(RebootCamera(), 1);
    const std::vector<CameraSimAccess> writes = AccessesAt(camera.Transcript(), kCameraRebootRegisterAddress);
    ASSERT_EQ(writes.size(), failFirst ? 2u : 1u);
    EXPECT_EQ(writes[0].ok, !failFirst);
    // Only words that arrived are recorded, so in either case the camera sees exactly one.
    EXPECT_EQ(camera.RebootWords(),
              std::vector<u32>{failFirst ? kCameraRebootWordSecond : kCameraRebootWordFirst});
    CameraControlBlock* block = FindOrMakeCameraControlBlock("USB@1");
    // RebootCamera opens the camera for itself and has to give that use back.
    EXPECT_EQ(block->openCount, 0u);
  }
  CleanUpCameraLinkage();
  CameraSim refusing;
  // Without a count both words fail, and RebootCamera reports 0.
  refusing.FailWritesAt(kCameraRebootRegisterAddress);
  refusing.InstallAsLinkageTransport(2);
  clock_.Advance(0.001);
  EXPECT_EQ(RebootCamera(), 0);
  EXPECT_TRUE(refusing.RebootWords().empty());
}

TEST_F(LinkageTest, ClosedDeviceFailsTransfersUntilReopened) {
  CameraSim camera;
  camera.InstallAsLinkageTransport(2);
  camera.SetWord(kFileSizeRegister, 77);
  CameraControlBlock* block = OpenCamera("USB@1");
  ASSERT_NE(block, nullptr);
  // Closes the device but keeps the block, so the same pointer can be used to reopen it.
  CloseCameraDriver(block);
  EXPECT_EQ(camera.CloseCount(), 1u);
  u32 value = 0;
  EXPECT_EQ(ReadRegister(block, kFileSizeRegister, &value), 0);
  EXPECT_EQ(block->lastTransferResult, 0);
  ASSERT_EQ(ReopenCamera(block), 1);
  ASSERT_EQ(ReadRegister(block, kFileSizeRegister, &value), 1);
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(block->lastTransferResult, 1);
  EXPECT_EQ(block->lastTransferTime, clock_.NowInSeconds());
  // Opening an open device closes the old handle first.
  ASSERT_EQ(OpenCameraDriver(block), 1);
  // Three opens: OpenCamera, ReopenCamera and this one. Only two closes, since ReopenCamera found
  // the device already closed and had no old handle to give up.
  EXPECT_EQ(camera.OpenCount(), 3u);
  EXPECT_EQ(camera.CloseCount(), 2u);
  // A camera that went away fails its transfers; its block reopens once it is back.
  camera.Detach();
  EXPECT_EQ(ReadRegister(block, kFileSizeRegister, &value), 0);
  // Installed again, the camera gets the same path, and that is how OpenCamera finds the existing
  // block.
  camera.InstallAsLinkageTransport(2);
  EXPECT_EQ(OpenCamera("USB@1"), block);
  EXPECT_EQ(ReadRegister(block, kFileSizeRegister, &value), 1);
}

TEST_F(LinkageTest, CleanUpClosesEverythingAndSetUpStartsAfresh) {
  CameraSim camera;
  camera.InstallAsLinkageTransport(2);
  CameraControlBlock* block = OpenCamera("USB@1");
  ASSERT_NE(block, nullptr);
  ASSERT_NE(MountFileAsCamera("/a"), nullptr);
  CleanUpCameraLinkage();
  EXPECT_EQ(IsCameraLinkageSetUp.load(), 0u);
  // The device is closed although the block still had a use that was not given back.
  EXPECT_EQ(camera.CloseCount(), 1u);
  CleanUpCameraLinkage();  // nothing to undo

  ASSERT_EQ(SetUpCameraLinkage(), 1);
  EXPECT_EQ(CountDevicesFILE(), 0u);
  block = OpenCamera("USB@1");
  ASSERT_NE(block, nullptr);
  // The count starts again at 1 and does not carry on from the use held before the clean-up.
  EXPECT_EQ(block->openCount, 1u);
  EXPECT_EQ(camera.OpenCount(), 2u);
}

TEST_F(LinkageTest, LocksShowWhileHeldAndFreshTransfersAnswerTheProbe) {
  LockCameraLinkage();
  EXPECT_EQ(TheCameraLinkageLock.spinByte, 1);
  UnlockCameraLinkage();
  EXPECT_EQ(TheCameraLinkageLock.spinByte, 0);

  CameraSim camera;
  camera.InstallAsLinkageTransport(2);
  CameraControlBlock* block = OpenCamera("USB@1");
  ASSERT_NE(block, nullptr);
  LockCamera(block);
  EXPECT_EQ(block->lock.spinByte, 1);
  UnlockCamera(block);

  // A transfer result that is still younger than the polling interval is
  // given back without a read; with the interval of 0 s only a result stamped
  // later than now is, so the clock is set back to show it.
  UpdateIsDataTransferWorking(block, 1);
  EXPECT_EQ(block->lastTransferTime, clock_.NowInSeconds());
  // The result is now stamped one second ahead of the clock, which makes it younger than even an
  // interval of 0 s.
  clock_.Advance(-1.0);
  const u32 reads = camera.ReadabilityReads();
  EXPECT_EQ(IsCameraReadable(block), 1);
  EXPECT_EQ(camera.ReadabilityReads(), reads);
  // The clock now stands one second after the stamp, so the result is too old and the probe has to
  // read the camera once.
  clock_.Advance(2.0);
  EXPECT_EQ(IsCameraReadable(block), 1);
  EXPECT_EQ(camera.ReadabilityReads(), reads + 1);
}

}  // namespace
