// Reading a 16 MiB file from a simulated USB camera through the camera API,
// against a memcpy of 16 MiB measured in the same run (the target: at most 6
// times the floor). The camera has no transcript and no busy states, so the
// time is the host's own work (name, registers, access-buffer pieces through
// the 8 KiB host buffer, quadlet reversal) plus the simulator's copies.
// "x_floor" is the ratio of the median iteration to the floor;
// "transfers_per_MiB" counts the register transfers the camera saw.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchFloors.h"
#include "CameraLinkage.h"
#include "CameraSim.h"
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

double MemcpyFloorSeconds16MiB() {
  static const double seconds = [] {
    const std::vector<u8> from = FileBytes();
    std::vector<u8> to(kFileBytes);
    return SecondsPerRun([&] {
      std::memcpy(to.data(), from.data(), kFileBytes);
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
    });
  }();
  return seconds;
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
  const double floor = MemcpyFloorSeconds16MiB();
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

const int gContext = (ReportMachine(), 0);
}  // namespace
