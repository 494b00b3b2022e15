// The virtual camera's folder and its files, through POSIX file calls.
#include "VirtualCamera.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

const char* const sFakeRoot = "./VirtualCamera/";

namespace {
// The folder of the virtual camera's files, "<base>/./VirtualCamera/".
bool FolderPath(std::string* folder) {
  const char* base = GetFakeCameraBaseFolder();
  if (base == nullptr) return false;
  *folder = base;
  *folder += '/';
  *folder += sFakeRoot;
  return true;
}
}  // namespace

// A variable set to an empty string counts as unset; otherwise the folder would be looked for from
// the file system's root.
const char* GetFakeCameraBaseFolder() {
  const char* base = std::getenv(kFakeCameraFolderVariable);
  return base != nullptr && base[0] != '\0' ? base : nullptr;
}

// The marker file decides, not the folder. It is looked up on each call, so the virtual camera can
// come and go while the program runs.
bool IsVirtualCameraPresent() {
  std::string marker;
  if (!FolderPath(&marker)) return false;
  marker += kVirtualCameraMarker;
  struct stat info {};
  return stat(marker.c_str(), &info) == 0;
}

// Turns a camera path into one flat file name: "//ccp/a.bin" becomes "ccp\a.bin". POSIX treats the
// backslash as an ordinary character, so no subfolders are needed. On failure *name is left as it
// was.
bool MapVirtualCameraPath(const char* path, std::string* name) {
  if (path == nullptr || name == nullptr) return false;
  while (*path == '/') ++path;
  std::string mapped = path;
  for (char& c : mapped) {
    if (c == '/') c = '\\';
  }
  // These would name the folder itself or its parent, not a file in it.
  if (mapped.empty() || mapped == "." || mapped == "..") return false;
  // The limit covers sFakeRoot and the mapped name; the base folder's length is not counted.
  if (std::strlen(sFakeRoot) + mapped.size() > kLongestVirtualCameraHostPath) return false;
  *name = std::move(mapped);
  return true;
}

bool GetVirtualCameraHostPath(const char* path, std::string* hostPath) {
  std::string folder, name;
  if (hostPath == nullptr || !FolderPath(&folder) || !MapVirtualCameraPath(path, &name)) return false;
  *hostPath = folder + name;
  return true;
}

// The outputs are optional and are written only after every check has passed, so a failed call
// leaves them alone.
bool GetVirtualFileInfo(const char* path, u32* size, u32* time, u32* attributes) {
  std::string host;
  struct stat info {};
  if (!GetVirtualCameraHostPath(path, &host) || stat(host.c_str(), &info) != 0) return false;
  // The camera's size is 32 bits: a larger file cannot be described.
  if (info.st_size < 0 || static_cast<u64>(info.st_size) > 0xFFFFFFFFu) return false;
  if (size != nullptr) *size = static_cast<u32>(info.st_size);
  if (time != nullptr) *time = static_cast<u32>(info.st_mtime);
  // Bit 0 is set when the owner may not write: mode 0444 gives 3, mode 0644 gives 2.
  if (attributes != nullptr) *attributes = 2u | ((info.st_mode & S_IWUSR) == 0 ? 1u : 0u);
  return true;
}

// Returns the bytes obtained, which is less than count at the end of the file or when an error
// stops the loop part way.
u32 ReadVirtualFile(const char* path, u32 offset, void* buffer, u32 count) {
  std::string host;
  if (buffer == nullptr || !GetVirtualCameraHostPath(path, &host)) return 0;
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  auto* out = static_cast<u8*>(buffer);
  u32 done = 0;
  while (done < count) {
    // One call may deliver less than asked, so each round continues at done. Widening the offset
    // before adding keeps the sum from wrapping at 32 bits where off_t is 64 bits.
    const ssize_t n = pread(fd, out + done, count - done, static_cast<off_t>(offset) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<u32>(n);
  }
  close(fd);
  return done;
}

// Creates a missing file but does not truncate an existing one, so bytes outside the written range
// stay. A count of 0 still creates the file and succeeds. An offset past the end leaves a gap that
// reads as zeros.
bool WriteVirtualFile(const char* path, u32 offset, const void* data, u32 count) {
  std::string host;
  if (data == nullptr || !GetVirtualCameraHostPath(path, &host)) return false;
  const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const auto* in = static_cast<const u8*>(data);
  u32 done = 0;
  while (done < count) {
    const ssize_t n = pwrite(fd, in + done, count - done, static_cast<off_t>(offset) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<u32>(n);
  }
  // Closed even after a short write, and its result counts because some file systems report a
  // write error only at close.
  const bool closed = close(fd) == 0;
  return closed && done == count;
}

// A file that does not exist gives false, as unlink fails on it.
bool DeleteVirtualFile(const char* path) {
  std::string host;
  return GetVirtualCameraHostPath(path, &host) && unlink(host.c_str()) == 0;
}
