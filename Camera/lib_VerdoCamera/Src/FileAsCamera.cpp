// Disk files standing in for cameras: the list of mounted files and the
// mapping of the camera's address windows onto the file.
#include "FileAsCamera.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CameraLinkage.h"
#include "TLMem.h"
#include "TLStrings.h"

namespace {
struct Window {
  u32 window;      // the high 32 bits of the address
  u32 lastOffset;  // the last offset accepted
  u32 fileBase;
};

constexpr Window kWindows[] = {
    {0x0006, 0x03FF, 0x0000000},  {0x1000, 0x03FF, 0x0000400}, {0x1001, 0xFFFFFF, 0x0000800},
    {0x1006, 0x03FF, 0x1000800},  {0x1007, 0x03FF, 0x1001000}, {0x1009, 0xFFFF, 0x1001400},
    {0x1FFF, 0x03FF, 0x1011400},  {0xFFFF, 0x1FFFF, 0x1011800},
};

// The mounted-file list once the linkage is set up (the flag's acquire order
// makes the list pointer visible), else null.
List* MountedFiles() {
  if (IsCameraLinkageSetUp.load(std::memory_order_acquire) == 0) return nullptr;
  return TheListOfAllFilesMountedAsCameras;
}

bool SeekTo(FILE* stream, u64 offset) {
  return offset <= static_cast<u64>(INT64_MAX) && fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// The file's length with the position kept; false when the stream fails.
bool FileLength(FILE* stream, u64* length) {
  const off_t here = ftello(stream);
  if (here < 0 || fseeko(stream, 0, SEEK_END) != 0) return false;
  const off_t end = ftello(stream);
  if (fseeko(stream, here, SEEK_SET) != 0 || end < 0) return false;
  *length = static_cast<u64>(end);
  return true;
}
}  // namespace

u32 CountDevicesFILE() {
  List* list = MountedFiles();
  if (list == nullptr) return 0;
  LLockHolder hold(&list->lock);
  return list->itemCount;
}

s32 GetNameOfNthDeviceFILE(u32 index, char* name) {
  List* list = MountedFiles();
  if (list == nullptr || name == nullptr) return 0;
  LLockHolder hold(&list->lock);
  const Item* item = FindNthItem(list, index);
  if (item == nullptr || item->dataAddress == nullptr) return 0;
  CopyStringN(static_cast<const char*>(item->dataAddress), name, kLongestMountedFilePath + 1);
  return 1;
}

Item* MountFileAsCamera(const char* path) {
  List* list = MountedFiles();
  if (list == nullptr || path == nullptr) return nullptr;
  const u32 length = CountString(path);
  if (length > kLongestMountedFilePath) return nullptr;
  auto* copy = static_cast<char*>(AllocateMemoryOS(length + 1));
  if (copy == nullptr) return nullptr;
  CopyString(path, copy);
  LLockHolder hold(&list->lock);
  Item* item = InsertDataLastInList(list, copy);
  if (item == nullptr) FreeMemoryOS(copy);
  return item;
}

void UnmountFileAsCamera(const char* path) {
  List* list = MountedFiles();
  if (list == nullptr || path == nullptr) return;
  const size_t length = std::strlen(path);
  LLockHolder hold(&list->lock);
  for (Item* item = list->firstItem; item != nullptr; item = item->next) {
    // strncmp stops at the end of a shorter mounted path.
    if (std::strncmp(static_cast<const char*>(item->dataAddress), path, length) == 0) {
      FreeMemoryOS(item->dataAddress);
      DeleteItem(ExtractItemFromList(list, item));
      return;
    }
  }
}

FILE* OpenFileAsCamera(const char* path) {
  if (path == nullptr || path[0] == '\0') return nullptr;
  FILE* stream = fopen(path, "rb+e");
  if (stream == nullptr && errno == ENOENT) {
    // Only a missing file is made; O_EXCL keeps a file made meanwhile by
    // someone else from being taken as ours to empty.
    const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      stream = fdopen(fd, "rb+");
      if (stream == nullptr) close(fd);
    } else if (errno == EEXIST) {
      stream = fopen(path, "rb+e");
    }
  }
  if (stream == nullptr) return nullptr;
  if (SeekWithPadding(stream, kFileCameraReadabilityOffset) == 0 ||
      fwrite("1394", 1, 4, stream) != 4 || fflush(stream) != 0) {
    fclose(stream);
    return nullptr;
  }
  return stream;
}

s32 SeekWithPadding(FILE* stream, u64 offset) {
  if (stream == nullptr) return 0;
  u64 length = 0;
  if (!FileLength(stream, &length)) return 0;
  if (length < offset) {
    if (fseeko(stream, 0, SEEK_END) != 0) return 0;
    u8 blanks[1024];
    std::memset(blanks, kFileCameraPadding, sizeof blanks);
    for (u64 left = offset - length; left > 0;) {
      const size_t piece = left < sizeof blanks ? static_cast<size_t>(left) : sizeof blanks;
      if (fwrite(blanks, 1, piece, stream) != piece) return 0;
      left -= piece;
    }
  }
  return SeekTo(stream, offset) ? 1 : 0;
}

bool RemapDeviceSpaceToFileOffset(u32 lo, u32 hi, u32* offset) {
  const u32 inWindow = lo & 0x0FFFFFFFu;
  for (const Window& w : kWindows) {
    if (w.window != hi) continue;
    if (inWindow > w.lastOffset) return false;
    if (offset != nullptr) *offset = w.fileBase + inWindow;
    return true;
  }
  return false;
}

s32 ReadBytesFILE(FILE* stream, u32 lo, u32 hi, void* buffer, u32 count) {
  u32 offset = 0;
  if (stream == nullptr || (buffer == nullptr && count != 0) || !RemapDeviceSpaceToFileOffset(lo, hi, &offset))
    return 0;
  // Growing the file to the read's end first means the read never comes up
  // short at the end of the file and leaves no stale bytes in the buffer.
  if (SeekWithPadding(stream, static_cast<u64>(offset) + count) == 0 || !SeekTo(stream, offset)) return 0;
  if (count == 0) return 1;
  return fread(buffer, 1, count, stream) == count ? 1 : 0;
}

s32 WriteBytesFILE(FILE* stream, u32 lo, u32 hi, const void* buffer, u32 count) {
  u32 offset = 0;
  if (stream == nullptr || (buffer == nullptr && count != 0) || !RemapDeviceSpaceToFileOffset(lo, hi, &offset))
    return 0;
  if (SeekWithPadding(stream, offset) == 0) return 0;
  if (count == 0) return 1;
  return fwrite(buffer, 1, count, stream) == count && fflush(stream) == 0 ? 1 : 0;
}

u64 GetFileSize4(FILE* stream) {
  u64 length = 0;
  if (stream == nullptr || !FileLength(stream, &length)) return 0;
  return length;
}
