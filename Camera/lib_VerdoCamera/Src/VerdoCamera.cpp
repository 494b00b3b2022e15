// The camera API over the linkage, the file protocol and the virtual camera.
#include "VerdoCamera.h"

#include <cstring>
#include <string>

#include "CameraFileSpace.h"
#include "CameraLinkage.h"
#include "CameraRegisterMap.h"
#include "FDev1394.h"
#include "TLStrings.h"
#include "VirtualCamera.h"

const char* const sFakeCameraID = "<<<VirtualCamera>>>";
const char* const sDebugName = "/debug/console";
const char* const sDebugInputName = "/debug/input";

namespace {
bool IsDebugConsolePath(const char* path) { return CompareStrings(path, sDebugName) == 0; }

// Opens the camera; when it answers, returns real(block), otherwise, for the
// virtual camera, virtualCamera(), else `failed`. The camera is given back in
// every case.
template <class Result, class Real, class Virtual>
Result WithCamera(const char* camera, Result failed, Real real, Virtual virtualCamera) {
  CameraControlBlock* block = OpenCameraWithDefault(camera);
  if (block != nullptr && IsCameraReadable(block) == 1) {
    const Result result = real(block);
    CloseCamera(block);
    return result;
  }
  if (block != nullptr) CloseCamera(block);
  // A null or empty name also passes IsFakeCamera, so the virtual camera serves as the default
  // once no real one is readable.
  return IsFakeCamera(camera) ? virtualCamera() : failed;
}
}  // namespace

// On entry size holds the buffer's capacity, on return the bytes needed with the terminator; the
// result is the number of cameras. If "USB@1" needs 6 bytes, the virtual camera adds 19 for its
// name and 1 for the newline, giving 26.
u32 OCGetCameraList(char* list, u32* size) {
  if (size == nullptr) return 0;
  const u32 capacity = *size;
  unsigned int needed = capacity;
  u32 count = FDev1394::EnumerateDevices(list, needed);
  *size = needed;
  if (!IsVirtualCameraPresent()) return count;
  const bool separated = count > 0;
  if (list != nullptr && needed < capacity) {
    // The attached cameras' names fitted; the virtual one follows as far as
    // the capacity goes, with the terminator in its last byte at the latest.
    std::string name = separated ? "\n" : "";
    name += sFakeCameraID;
    // Index of the terminator that ends the attached names; the first added character overwrites
    // it.
    u32 used = needed - 1;
    for (size_t i = 0; i < name.size() && used + 1 < capacity; ++i) list[used++] = name[i];
    list[used] = '\0';
  }
  *size = needed + static_cast<u32>(std::strlen(sFakeCameraID)) + (separated ? 1u : 0u);
  return count + 1;
}

// Counts the virtual camera too, and includes attached cameras that may not be readable.
u32 GetNumberOfCameras() {
  u32 size = 0;
  return OCGetCameraList(nullptr, &size);
}

// The camera is opened and closed again for the test, so the answer holds for that moment and a
// later call can still fail.
bool OCGetConnected(const char* camera) {
  return WithCamera(camera, false, [](CameraControlBlock*) { return true; }, [] { return true; });
}

bool OCGetFileInfo(const char* camera, const char* path, u32* size, u32* time, u32* attributes) {
  if (path == nullptr) return false;
  return WithCamera(
      camera, false,
      [&](CameraControlBlock* block) { return GetFileInfoCFS(block, path, size, time, attributes, nullptr) == 1; },
      [&] { return GetVirtualFileInfo(path, size, time, attributes); });
}

// Returns the bytes read. Zero stands for failure as well as for nothing read, and callers cannot
// tell them apart.
u32 OCReadFile(const char* camera, const char* path, u32 offset, void* buffer, u32 count) {
  if (path == nullptr || buffer == nullptr) return 0;
  return WithCamera(
      camera, 0u,
      [&](CameraControlBlock* block) {
        u32 got = 0;
        // The console is a stream, so the offset is not used for it.
        const s32 read = IsDebugConsolePath(path) ? DebugConsoleRead(block, buffer, count, &got)
                                                  : ReadBytesFromFileCFS(block, path, offset, buffer, count, &got);
        // A byte count from a read that did not succeed is dropped.
        return read == 1 ? got : 0u;
      },
      [&] { return ReadVirtualFile(path, offset, buffer, count); });
}

bool OCWriteFile(const char* camera, const char* path, u32 offset, const void* data, u32 count) {
  if (path == nullptr || data == nullptr) return false;
  return WithCamera(
      camera, false,
      [&](CameraControlBlock* block) {
        return (IsDebugConsolePath(path) ? DebugConsoleWrite(block, data, count)
                                         : WriteBytesToFileCFS(block, path, offset, data, count)) == 1;
      },
      [&] { return WriteVirtualFile(path, offset, data, count); });
}

bool OCDeleteFile(const char* camera, const char* path) {
  if (path == nullptr) return false;
  return WithCamera(
      camera, false,
      [&](CameraControlBlock* block) {
        // Deleting the console path disables the console instead of removing a file.
        return (IsDebugConsolePath(path) ? DebugConsoleDisable(block) : DeleteFileCFS(block, path)) == 1;
      },
      [&] { return DeleteVirtualFile(path); });
}

// The virtual camera has no way to set flags here, so it reports failure.
bool OCSetFileFlags(const char* camera, const char* path, u32 flags) {
  if (path == nullptr) return false;
  return WithCamera(
      camera, false, [&](CameraControlBlock* block) { return SetFileAttributeFlagsCFS(block, path, flags) == 1; },
      [] { return false; });
}

// Writes straight to a register through FDev1394 and bypasses WithCamera. Without a connected
// device, the virtual camera reports success though nothing is restarted.
bool OCReboot(const char* camera) {
  FDev1394 device(camera);
  if (!device.IsConnected()) return IsFakeCamera(camera);
  const u32 high = CameraAddressHigh(kCameraRebootRegisterAddress);
  const u32 low = CameraAddressLow(kCameraRebootRegisterAddress);
  // The second word is written only when the first write fails.
  return device.Write(high, low, kCameraRebootWordFirst) || device.Write(high, low, kCameraRebootWordSecond);
}

// Sends the first line alone, ended by one carriage return: "ver\r\nx" goes out as the 4 bytes
// "ver\r". Empty text still sends the return. It goes to the input path, which takes the ordinary
// file route in OCWriteFile, not the console one.
bool OCSendDebugCommand(const char* camera, const char* text) {
  if (text == nullptr) return false;
  std::string command(text, std::strcspn(text, "\r\n"));
  command += '\r';
  return OCWriteFile(camera, sDebugInputName, 0, command.data(), static_cast<u32>(command.size()));
}

// A null or empty name counts as the virtual camera. Other names are turned down before the
// presence test, which has to look at the disk.
bool IsFakeCamera(const char* camera) {
  if (camera != nullptr && camera[0] != '\0' && std::strcmp(camera, sFakeCameraID) != 0) return false;
  return IsVirtualCameraPresent();
}
