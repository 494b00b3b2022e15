// The whole camera stack: "camera://" URLs through the storage class, the
// camera API, the file protocol and the linkage down to the driver clients,
// the camera devices and the simulated USB and FireWire buses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CameraClassTestSupport.h"
#include "CameraLinkage.h"
#include "DriverClientTestSupport.h"
#include "FileAsCamera.h"
#include "Support/K7RFixtureBuilder.h"

namespace {

using lvtest::CameraSim;
using lvtest::CameraSimAccess;
using lvtest::CameraSimFireWire;
using lvtest::CameraSimUSB;
using lvtest::Eventually;
using lvtest::FilePtr;
using lvtest::FolderPtr;
using Bytes = std::vector<u8>;
using Names = std::vector<std::string>;

constexpr const char* kImages = "/cf/images";
constexpr const char* kImage = "/cf/images/IMG_0001.K7R";
// The camera-driven transfer page of the FireWire camera.
constexpr u32 kTransferPage = 0x1008;

FUnicodeStr CameraURL(const std::string& text) { return FUnicodeStr(text.c_str()); }

// A raw file of some 90 KB from the fixture builder: more than the camera
// file's read-ahead and than a camera-driven block.
Bytes RawFile() {
  lvtest::K7RFixtureBuilder builder;
  builder.Version(lvtest::K7RFixtureBuilder::kVersion2_3).Size(200, 220).WhiteBalance("Daylight");
  std::vector<uint8_t> pixels(200 * 2 * 220);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  builder.AddImage(lvtest::K7RFixtureBuilder::Image(0, 200, 220, 400, pixels));
  builder.AddProperties(lvtest::K7RFixtureBuilder::Properties({{u"ISO", u"200"}, {u"Lens", u"50 mm"}}));
  return builder.Build();
}

class CameraStackTest : public lvtest::CameraClassTest {
 protected:
  void SetUp() override {
    CameraClassTest::SetUp();
    raw_ = RawFile();
    ASSERT_GT(raw_.size(), 65536u + 8192u);
  }

  // The raw file read through "camera://" + camera + its path with
  // FIFile::Read, all of it at once after a few small reads.
  Bytes ReadThroughFileSpace(const std::string& camera) {
    FilePtr file = lvtest::OpenFile(CameraURL("camera://" + camera + kImage), FIFile::kOpenRead);
    if (file == nullptr) return {};
    Bytes bytes(file->GetFileSize());
    size_t at = 0;
    for (; at < 3 * 1000; at += 1000) file->Read(bytes.data() + at, 1000);
    file->Read(bytes.data() + at, static_cast<u32>(bytes.size() - at));
    return bytes;
  }

  // What "camera://" lists, and what the camera's image folder lists.
  Names Cameras() {
    FolderPtr root = lvtest::OpenFolder(CameraURL("camera://"));
    return root != nullptr ? lvtest::FolderNames(*root) : Names{"no root"};
  }
  Names Images(const std::string& camera) {
    FolderPtr folder = lvtest::OpenFolder(CameraURL("camera://" + camera + kImages));
    return folder != nullptr ? lvtest::FileNames(*folder) : Names{"no folder"};
  }

  Bytes raw_;
  CameraSim usbCamera_;
  CameraSim fireWireCamera_;
  CameraSimUSB usb_;
  CameraSimFireWire bus_;
  lvtest::ScopedPlatformUSB usbScope_{&usb_};
  lvtest::ScopedPlatformFireWire busScope_{&bus_};
  lvtest::ScopedDriverClients clients_;
};

TEST_F(CameraStackTest, AUSBCameraServesItsRawFileThroughTheFileSpace) {
  usbCamera_.AddFile(kImage, raw_);
  usbCamera_.SetTranscript(false);
  ASSERT_EQ(usb_.Attach(usbCamera_, lvtest::MatchingUSBCamera()), 1u);
  RegisterCameraClass();
  EXPECT_EQ(Cameras(), Names{"USB@1"});
  EXPECT_EQ(Images("USB@1"), Names{"IMG_0001.K7R"});
  EXPECT_EQ(ReadThroughFileSpace("USB@1"), raw_);
  // The file's bytes came over the USB wire, in bulk reads.
  u64 bulk = 0;
  for (const lvtest::CameraSimUSBRecord& r : usb_.Transcript())
    if (r.kind == lvtest::CameraSimUSBRecord::kBulkIn) bulk += r.data.size();
  EXPECT_GE(bulk, raw_.size());
}

TEST_F(CameraStackTest, AFireWireCameraServesItsRawFileCameraDriven) {
  fireWireCamera_.AddFile(kImage, raw_);
  fireWireCamera_.SetDescriptors({{kProtocolTypeCameraDriven, 1, kTransferPage, 512}});
  ASSERT_EQ(bus_.Attach(fireWireCamera_, lvtest::MatchingFireWireCamera()), 1u);
  RegisterCameraClass();
  EXPECT_EQ(Cameras(), Names{"1394@1"});
  EXPECT_EQ(Images("1394@1"), Names{"IMG_0001.K7R"});
  fireWireCamera_.ClearTranscript();
  EXPECT_EQ(ReadThroughFileSpace("1394@1"), raw_);
  // The file's bytes came as blocks the camera pushed.
  u64 pushed = 0;
  for (const CameraSimAccess& a : fireWireCamera_.Transcript())
    if (a.path == CameraSimAccess::kCameraDriven) pushed += a.length;
  EXPECT_GE(pushed, raw_.size());
  EXPECT_GT(fireWireCamera_.CameraDrivenPackets(), raw_.size() / 512);
}

TEST_F(CameraStackTest, CamerasOfEveryTransportAreCountedAndADetachedOneNoLonger) {
  CameraSim secondUSB;
  const u32 usb = usb_.Attach(usbCamera_, lvtest::MatchingUSBCamera());
  usb_.Attach(secondUSB, lvtest::MatchingUSBCamera());
  bus_.Attach(fireWireCamera_, lvtest::MatchingFireWireCamera());
  ASSERT_NE(MountFileAsCamera("/no/such/camera.img"), nullptr);
  clock_.Advance(1.0);
  EXPECT_EQ(CountAttachedCameras(), 4u);
  char path[kCameraPathBytes];
  std::vector<std::string> paths;
  for (u32 n = 0; GetPathOfNthCamera(n, path) == 1; ++n) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"1394@1", "USB@1", "USB@2", "FILE@/no/such/camera.img"}));
  CameraControlBlock* block = OpenCamera("USB@1");
  ASSERT_NE(block, nullptr);

  // The notifier takes the camera off its client's list from its own thread.
  usb_.Detach(usb);
  ASSERT_TRUE(Eventually([] { return CountDevicesFUSB() == 1; }));
  clock_.Advance(1.0);
  EXPECT_EQ(CountAttachedCameras(), 3u);
  EXPECT_EQ(LookUpCameraIndexByCameraPath("USB@2"), 1);
  // Its open block fails its transfers and its probe, and its device does
  // not open again.
  u32 value = 0;
  EXPECT_EQ(ReadIntegerFromCamera(block, CameraAddressLow(kFileStatusRegister), CameraAddressHigh(kFileStatusRegister),
                                  &value),
            0);
  EXPECT_EQ(IsCameraReadable(block), 0);
  EXPECT_EQ(OpenCamera("USB@1"), nullptr);
  EXPECT_EQ(CloseCamera(block), 1);
}

TEST(CameraStackLibusb, WithoutAUSBBusNoCameraIsListedAndNothingFails) {
  lvtest::ScopedPlatformUSB libusb(nullptr);
  lvtest::ScopedDriverClients clients;
  lvtest::ManualCameraClock clock;
  lvtest::ScopedCameraLinkClock clockScope(&clock);
  CleanUpCameraLinkage();
  EXPECT_EQ(CountDevicesFUSB(), 0u);
  char name[kDeviceNameBytes] = "unchanged";
  EXPECT_EQ(GetNameOfNthDeviceFUSB(0, name), 0);
  EXPECT_EQ(OpenUSBDevice_OSX("1"), nullptr);
  EXPECT_EQ(CountAttachedCameras(), 0u);
  EXPECT_EQ(OpenCameraWithDefault(nullptr), nullptr);
  CleanUpCameraLinkage();
}

}  // namespace
