// Reading a 16 MiB file from a simulated USB camera through the camera API,
// against a memcpy of 16 MiB measured in the same run (the target: at most 6
// times the floor). The camera has no transcript and no busy states, so the
// time is the host's own work (name, registers, access-buffer pieces through
// the 8 KiB host buffer, quadlet reversal) plus the simulator's copies.
// "x_floor" is the ratio of the median iteration to the floor;
// "transfers_per_MiB" counts the register transfers the camera saw.
//
// Reading a 64 KiB block from a simulated USB camera through the USB camera
// device, against a memcpy of 64 KiB (the target: at most 5 times the floor):
// two control requests, the simulator's bulk copy into the device's IO buffer
// and the quadlet-reversing copy into the caller's buffer.
//
// Reading a 64 KiB block from a simulated FireWire camera through the
// FireWire camera device with a largest transaction of 0 (the whole block in
// one transaction), against the same memcpy (the target: at most 4 times the
// floor): the simulator's copy in bus order straight into the caller's
// buffer. Largest sizes of 128 and 512 bytes (512 and 128 transactions) are
// reported only.
//
// The whole stack: the 16 MiB file of a simulated USB camera read through
// "camera://" with FIFile::Read (storage class, camera API, file protocol,
// linkage, USB driver client, USB camera device, the simulated USB bus), no
// transcript, no busy states. In calls of 1 MiB the target is at most 12
// times the memcpy of 16 MiB; in calls of 4 KiB, through the camera file's
// read-ahead, at most 2 times the 1 MiB case ("x_1MiB_calls", measured in
// the same run). The same file of a simulated FireWire camera that pushes its
// blocks camera-driven (2048-byte packets) is reported without a target.
// "MB/s" and "requests_per_MiB" (the camera's register transfers, and for
// FireWire the packets it pushed) go with each.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchFloors.h"
#include "CameraLinkage.h"
#include "CameraRegisterMap.h"
#include "CameraSim.h"
#include "CameraSimFireWire.h"
#include "CameraSimUSB.h"
#include "DriverClientTestSupport.h"
#include "FFileSpace.h"
#include "FIOFireWireDevice.h"
#include "FIOUSBDevice.h"
#include "FUnicodeStr.h"
#include "SCCamera.h"
#include "SCDiskPosix.h"
#include "VerdoCamera.h"

namespace {
using namespace benchfloors;

constexpr u32 kFileBytes = 16u << 20;
constexpr const char* kPath = "/cf/images/IMG_0001.K7R";

std::vector<u8> FileBytes() {
  std::vector<u8> bytes(kFileBytes);
  for (u32 i = 0; i < kFileBytes; ++i) bytes[i] = static_cast<u8>(i * 13 + (i >> 11));
  return bytes;
}

void BM_OCReadFile16MiB(benchmark::State& state) {
  lvtest::CameraSim camera;
  camera.SetTranscript(false);
  camera.InstallAsLinkageTransport(2);
  const std::vector<u8> bytes = FileBytes();
  camera.AddFile(kPath, bytes);
  std::vector<u8> buffer(kFileBytes);
  // One read outside the timing makes the simulator's access-buffer pages.
  if (OCReadFile("USB@1", kPath, 0, buffer.data(), kFileBytes) != kFileBytes || buffer != bytes) {
    state.SkipWithError("the camera did not deliver the file");
    return;
  }
  const double floor = MemcpyBytesFloorSeconds(kFileBytes);
  const u64 before = camera.HostAccesses();
  bool shortRead = false;
  RunAgainstFloor(state, floor, [&] {
    shortRead |= OCReadFile("USB@1", kPath, 0, buffer.data(), kFileBytes) != kFileBytes;
    benchmark::ClobberMemory();
  });
  if (shortRead) state.SkipWithError("short read");
  const double accesses = static_cast<double>(camera.HostAccesses() - before);
  state.counters["transfers_per_MiB"] =
      accesses / static_cast<double>(state.iterations()) / (static_cast<double>(kFileBytes) / (1 << 20));
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(kFileBytes) / 1e6 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
  CleanUpCameraLinkage();
}
BENCHMARK(BM_OCReadFile16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The USB camera device: one 64 KiB block read ----------------------------

constexpr u32 kBlockBytes = 65536;

constexpr u64 kBlockAddress = CameraAddress(0x1009, 0x10000000);

// Puts a 64 KiB block into the camera, reads it once through the connected
// device and then times reads of it with that largest transaction against the
// floor.
template <class Device>
void TimeBlockReads(benchmark::State& state, lvtest::CameraSim& camera, Device& device, bool connected, u32 largest) {
  std::vector<u8> block(kBlockBytes);
  for (u32 i = 0; i < kBlockBytes; ++i) block[i] = static_cast<u8>(i * 7);
  camera.WriteMemory(kBlockAddress, block.data(), kBlockBytes);
  std::vector<u8> buffer(kBlockBytes);
  if (!connected || !device.ReadBytes(kBlockAddress, buffer.data(), kBlockBytes, largest)) {
    state.SkipWithError("the simulated camera did not deliver the block");
    return;
  }
  const double floor = MemcpyBytesFloorSeconds(kBlockBytes, 1001);
  bool failed = false;
  RunAgainstFloor(state, floor, [&] {
    failed |= !device.ReadBytes(kBlockAddress, buffer.data(), kBlockBytes, largest);
    benchmark::DoNotOptimize(buffer.data());
  });
  if (failed) state.SkipWithError("a block read failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlockBytes);
}

void BM_USBReadBytes64KiB(benchmark::State& state) {
  lvtest::CameraSim camera;
  camera.SetTranscript(false);
  lvtest::CameraSimUSB usb;
  usb.SetTranscript(false);
  lvtest::ScopedPlatformUSB scope(&usb);
  FIOUSBDevice device;
  const bool connected = device.Connect(usb.Attach(camera));
  TimeBlockReads(state, camera, device, connected, 0);
}
BENCHMARK(BM_USBReadBytes64KiB);

// ---- The FireWire camera device: one 64 KiB block read -----------------------

void BM_FireWireReadBytes64KiB(benchmark::State& state) {
  lvtest::CameraSim camera;
  camera.SetTranscript(false);
  lvtest::CameraSimFireWire bus;
  bus.SetTranscript(false);
  lvtest::ScopedPlatformFireWire scope(&bus);
  FIOFireWireDevice device;
  const bool connected = device.Connect(bus.Attach(camera));
  TimeBlockReads(state, camera, device, connected, static_cast<u32>(state.range(0)));
}
BENCHMARK(BM_FireWireReadBytes64KiB)->ArgName("largest")->Arg(0)->Arg(128)->Arg(512);

// ---- The whole stack: "camera://" with FIFile::Read ----------------------------

constexpr u32 kMiB = 1u << 20;

// A simulated camera on its bus, with the driver clients and the "camera"
// storage class over it, for the life of one benchmark.
struct CameraStack {
  explicit CameraStack(bool fireWire) {
    camera.SetTranscript(false);
    usb.SetTranscript(false);
    bus.SetTranscript(false);
    camera.AddFile(kPath, FileBytes());
    if (fireWire) {
      camera.SetDescriptors({{kProtocolTypeCameraDriven, 1, 0x1008, 2048}});
      bus.Attach(camera, lvtest::MatchingFireWireCamera());
    } else {
      usb.Attach(camera, lvtest::MatchingUSBCamera());
    }
    CleanUpCameraLinkage();
    FFileSpace::UnRegisterAllStorageClasses();
    RegisterStorageClassDisk();
    RegisterStorageClassCamera();
    url = FUnicodeStr((std::string("camera://") + (fireWire ? "1394@1" : "USB@1") + kPath).c_str());
  }
  ~CameraStack() {
    FFileSpace::UnRegisterAllStorageClasses();
    CleanUpCameraLinkage();
  }
  // Reads the whole file in calls of `call` bytes; false when it fails or
  // brings other bytes than `check` (when given).
  bool Read(std::vector<u8>& buffer, u32 call, const std::vector<u8>* check = nullptr) {
    FIFile* file = FFileSpace::CreateFileHandle(url.GetUnicodeString(), FIFile::kOpenRead);
    if (file == nullptr) return false;
    bool ok = true;
    try {
      for (u32 at = 0; at < kFileBytes; at += call) file->Read(buffer.data() + at, call);
    } catch (...) {
      ok = false;
    }
    file->Close();
    return ok && (check == nullptr || buffer == *check);
  }
  u64 Requests() const { return camera.HostAccesses() + camera.CameraDrivenPackets(); }

  lvtest::CameraSim camera;
  lvtest::CameraSimUSB usb;
  lvtest::CameraSimFireWire bus;
  lvtest::ScopedPlatformUSB usbScope{&usb};
  lvtest::ScopedPlatformFireWire busScope{&bus};
  lvtest::ScopedDriverClients clients;
  FUnicodeStr url;
};

// Seconds per whole-file read of the USB camera in 1 MiB calls.
double OneMiBCallSeconds() {
  static const double seconds = [] {
    CameraStack stack(false);
    std::vector<u8> buffer(kFileBytes);
    return SecondsPerRun([&] { stack.Read(buffer, kMiB); }, 5);
  }();
  return seconds;
}

void ReadThroughFileSpace(benchmark::State& state, bool fireWire) {
  const u32 call = static_cast<u32>(state.range(0));
  CameraStack stack(fireWire);
  std::vector<u8> buffer(kFileBytes);
  const std::vector<u8> bytes = FileBytes();
  // One checked read outside the timing.
  if (!stack.Read(buffer, call, &bytes)) {
    state.SkipWithError("the camera did not deliver the file through camera://");
    return;
  }
  const double floor = MemcpyBytesFloorSeconds(kFileBytes);
  const u64 before = stack.Requests();
  bool failed = false;
  RunAgainstFloor(state, floor, [&] {
    failed |= !stack.Read(buffer, call);
    benchmark::ClobberMemory();
  });
  if (failed) state.SkipWithError("a read failed");
  const double iterations = static_cast<double>(state.iterations());
  state.counters["requests_per_MiB"] =
      static_cast<double>(stack.Requests() - before) / iterations / (static_cast<double>(kFileBytes) / kMiB);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kFileBytes) / 1e6 * iterations,
                                              benchmark::Counter::kIsRate);
  if (!fireWire && call != kMiB)
    state.counters["x_1MiB_calls"] = state.counters["median_ms"] / 1e3 / OneMiBCallSeconds();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
}

void BM_CameraURLReadUSB16MiB(benchmark::State& state) { ReadThroughFileSpace(state, false); }
BENCHMARK(BM_CameraURLReadUSB16MiB)->ArgName("call")->Arg(kMiB)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CameraURLReadFireWireCameraDriven16MiB(benchmark::State& state) { ReadThroughFileSpace(state, true); }
BENCHMARK(BM_CameraURLReadFireWireCameraDriven16MiB)
    ->ArgName("call")
    ->Arg(kMiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

const int gContext = (ReportMachine(), 0);
}  // namespace
