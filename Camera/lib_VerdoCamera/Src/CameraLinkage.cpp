// The camera linkage: camera paths, control blocks, opening and probing, and
// register transfers over the FireWire, USB and file transports.
#include "CameraLinkage.h"

#include <cstring>
#include <mutex>

#include "CameraLinkClock.h"
#include "CameraRegisterMap.h"
#include "FileAsCamera.h"
#include "QuadletOrder.h"
#include "TLStrings.h"

// Turns camera paths such as "USB@name" into control blocks, opens the device or file behind a
// block and moves bytes and 32-bit values to and from it. Opening finds or makes the block under
// the linkage lock, then works under the block's own lock. Transfers take the block's transfer
// lock and meet in TransferLocked, which picks the driver and records the result and time. Locks
// are taken in the order linkage, block, then transfer or open-camera list. CloseCamera just
// lowers a count; the device stays open until it's reopened, its driver is closed or the linkage
// is cleaned up.
const char* const ProtocolTypeStringList[] = {"NONE", "1394", "USB", "FILE", "TCP", nullptr};

std::atomic<u32> IsCameraLinkageSetUp{0};
LLock TheCameraLinkageLock{};
List* TheListOfAllCameraControlBlocks = nullptr;
// Holds the blocks with an open count above zero. A block whose count has dropped to zero leaves
// the list even though its device may still be open.
List* TheListOfAllOpenCameras = nullptr;
List* TheListOfAllFilesMountedAsCameras = nullptr;
MemoryPoolFX* TheCameraControlPool = nullptr;
PatriciaTree* TheCameraControlLookUpTable = nullptr;
// The block found last, tried before the tree. It's read and changed under the linkage lock and
// must be cleared when the blocks are freed.
CameraControlBlock* TheCameraControl = nullptr;
u32 CameraCountWhenLastPolled = 0;
double LastTimeCamerasWereCounted = 0.0;
// With an interval of zero, the devices are counted again whenever the clock has moved on since
// the last count.
const double CameraCountPollingInterval = 0.0;
// With an interval of zero, a recorded good transfer doesn't stand in for a probe unless its time
// lies ahead of the clock.
const double TheCameraConnectionPollingInterval = 0.0;

namespace {
// Set-up and clean-up run one at a time; the camera-count cache has its own
// guard so that counting never waits for a block to be found.
std::mutex TheSetUpMutex;
std::mutex TheCameraCountMutex;

constexpr u32 kBlocksPerArena = 10;
constexpr u32 kControlPoolLimit = 100000;
// Three tries with a wait between them make two waits, so a camera that doesn't answer costs about
// one second besides the transfers and reopenings.
constexpr u32 kProbeTries = 3;
constexpr u32 kProbeWaitMilliseconds = 500;
// Reads of more bytes than this may go camera-driven.
constexpr u32 kLargestPlainReadBeforeCameraDriven = 128;

// ---- Under the block's transfer lock ---------------------------------------

bool IsOpenLocked(const CameraControlBlock* block) {
  // A block uses one of the two handles, depending on its protocol, so either one means open.
  return block->transportHandle != nullptr || block->fileHandle != nullptr;
}

// Result and time are stored together under the transfer lock, because IsCameraReadable judges
// them as a pair.
void RecordTransferLocked(CameraControlBlock* block, s32 result) {
  block->lastTransferResult = result;
  block->lastTransferTime = CameraLinkTimeInSeconds();
}

void CloseDriverLocked(CameraControlBlock* block) {
  if (block->transportHandle != nullptr) {
    if (block->driverType != nullptr && block->driverType->closeDevice != nullptr)
      block->driverType->closeDevice(block->transportHandle);
    // Cleared even if the driver has no close function, so that later transfers see a closed
    // device instead of using the old handle.
    block->transportHandle = nullptr;
  }
  if (block->fileHandle != nullptr) {
    fclose(block->fileHandle);
    block->fileHandle = nullptr;
  }
}

// Opens the device or file behind the block. A device still open is closed
// first, so no handle is ever lost.
s32 OpenDriverLocked(CameraControlBlock* block) {
  CloseDriverLocked(block);
  // Forgets the result of the earlier connection, so that IsCameraReadable can't take it as proof
  // for the new one.
  RecordTransferLocked(block, 0);
  DeviceDriverType* type = block->driverType;
  switch (block->protocol) {
    case kCameraProtocol1394:
    case kCameraProtocolUSB:
      if (type != nullptr && type->openDevice != nullptr) block->transportHandle = type->openDevice(block->deviceName);
      break;
    case kCameraProtocolFile:
      block->fileHandle = OpenFileAsCamera(block->deviceName);
      break;
    // A path with a known word but no transport here, such as "TCP@x", gets a block but ends in
    // this case, so opening it returns 0.
    default:
      break;
  }
  if (!IsOpenLocked(block)) return 0;
  // USB and file cameras keep the defaults, so their 32-bit values are always
  // reversed; a FireWire camera's record is the one its client read at open.
  InitializeBrenikConfigurationRecord(&block->configuration);
  // `type` can't be null at this point: a FireWire block is open only if the driver's own open
  // function was called above.
  if (block->protocol == kCameraProtocol1394 && type->getConfigurationArea != nullptr)
    type->getConfigurationArea(block->transportHandle, &block->configuration);
  return 1;
}

// Needs a FireWire block, more than 128 bytes, a driver with such a read and the descriptor in the
// camera's record. A read of exactly 128 bytes stays plain.
bool IsCameraDrivenReadLocked(const CameraControlBlock* block, u32 count) {
  return block->protocol == kCameraProtocol1394 && count > kLargestPlainReadBeforeCameraDriven &&
         block->driverType != nullptr && block->driverType->readBytesCameraDriven != nullptr &&
         FindProtocolDescriptor(&block->configuration, kProtocolTypeCameraDriven) != nullptr;
}

// kReadCameraDriven is a request: TransferLocked falls back to a plain read if the conditions for
// it aren't met.
enum class Move { kRead, kReadCameraDriven, kWrite };

// One transfer by the block's protocol: a read into `in` or a write from
// `out`. Records its result and time.
s32 TransferLocked(CameraControlBlock* block, Move move, u32 lo, u32 hi, u8* in, const u8* out, u32 count,
                   u32 piece) {
  s32 result = 0;
  const bool write = move == Move::kWrite;
  // A missing buffer or a count of zero reaches no driver and still falls through to the end,
  // where it's recorded as a failed transfer.
  if ((write ? out != nullptr : in != nullptr) || count == 0) {
    DeviceDriverType* type = block->driverType;
    switch (block->protocol) {
      case kCameraProtocol1394:
      case kCameraProtocolUSB: {
        if (block->transportHandle == nullptr || type == nullptr) break;
        const u64 address = CameraAddress(hi, lo);
        if (write) {
          if (type->writeBytes != nullptr) result = type->writeBytes(block->transportHandle, address, out, count, piece);
        } else if (move == Move::kReadCameraDriven && IsCameraDrivenReadLocked(block, count)) {
          result = type->readBytesCameraDriven(block->transportHandle, address, in, count, piece);
        } else if (type->readBytes != nullptr) {
          result = type->readBytes(block->transportHandle, address, in, count, piece);
        }
        break;
      }
      case kCameraProtocolFile:
        // File transfers take the two address halves as they are and have no use for `piece`.
        if (block->fileHandle != nullptr)
          result = write ? WriteBytesFILE(block->fileHandle, lo, hi, out, count)
                         : ReadBytesFILE(block->fileHandle, lo, hi, in, count);
        break;
      default:
        break;
    }
  }
  // A driver's answer other than 1 becomes 0, so callers can compare with 1 and the recorded
  // result stays 0 or 1.
  result = result == 1 ? 1 : 0;
  RecordTransferLocked(block, result);
  return result;
}

s32 ReadLocked(CameraControlBlock* block, u32 lo, u32 hi, void* buffer, u32 count, u32 piece,
               bool mayGoCameraDriven) {
  return TransferLocked(block, mayGoCameraDriven ? Move::kReadCameraDriven : Move::kRead, lo, hi,
                        static_cast<u8*>(buffer), nullptr, count, piece);
}

s32 WriteLocked(CameraControlBlock* block, u32 lo, u32 hi, const void* buffer, u32 count, u32 piece) {
  return TransferLocked(block, Move::kWrite, lo, hi, nullptr, static_cast<const u8*>(buffer), count, piece);
}

// Takes the transfer lock, so the handles aren't read while another thread is reopening the
// device.
bool IsOpen(CameraControlBlock* block) {
  LLockHolder hold(&block->transferLock);
  return IsOpenLocked(block);
}

// Closes and opens the device again, between transfers.
s32 ReopenLocked(CameraControlBlock* block) {
  // The transfer lock is held across both close and open, so another thread's transfer runs before
  // or after the change and can't meet a half-opened device.
  LLockHolder hold(&block->transferLock);
  return OpenDriverLocked(block);
}

// ---- The list of open cameras (its own lock; taken after a block's lock) ----

void AddToOpenCameras(CameraControlBlock* block) {
  List* list = TheListOfAllOpenCameras;
  // The list is missing while the linkage isn't set up, and there is then nothing to record.
  if (list == nullptr) return;
  LLockHolder hold(&list->lock);
  InsertDataLastInList(list, block);
}

void RemoveFromOpenCameras(CameraControlBlock* block) {
  List* list = TheListOfAllOpenCameras;
  if (list == nullptr) return;
  LLockHolder hold(&list->lock);
  DeleteFirstReferenceToData(list, block);
}

s32 ReadIntegersCommon(CameraControlBlock* block, u32 lo, u32 hi, void* buffer, u32 count, u32 piece,
                       bool mayGoCameraDriven) {
  // The count must be whole quadlets, since values are reversed four bytes at a time: 6 is refused
  // before the device is touched.
  if (block == nullptr || count % 4 != 0) return 0;
  LLockHolder hold(&block->transferLock);
  const s32 result = ReadLocked(block, lo, hi, buffer, count, piece, mayGoCameraDriven);
  // Swapped after a good read alone; after a failure the buffer's content has no meaning. The lock
  // is still held, so the record that decides the order belongs to the same connection as the
  // read.
  if (result == 1 && IsBrenikConfigurationReversing(&block->configuration)) EndianSwapBuffer(buffer, count);
  return result;
}

// Takes down what set-up made and clears the pointers, so that a later set-up starts afresh.
// Set-up also calls it when one of its parts couldn't be made. It leaves the linkage lock alone,
// because clean-up still holds it here.
void FreeLinkageState() {
  DeleteList(TheListOfAllOpenCameras);
  DeleteListOfDynamicData(TheListOfAllFilesMountedAsCameras);
  DeleteList(TheListOfAllCameraControlBlocks);
  DeleteMemoryPoolFX(TheCameraControlPool);
  DeletePatricia(TheCameraControlLookUpTable);
  TheListOfAllOpenCameras = nullptr;
  TheListOfAllFilesMountedAsCameras = nullptr;
  TheListOfAllCameraControlBlocks = nullptr;
  TheCameraControlPool = nullptr;
  TheCameraControlLookUpTable = nullptr;
  TheCameraControl = nullptr;
}
}  // namespace

// ---- Set-up and paths ----------------------------------------------------

s32 SetUpCameraLinkage() {
  // The quick way out for calls after the first. The flag is checked again under the mutex, since
  // another thread may have finished the set-up while this one waited.
  if (IsCameraLinkageSetUp.load(std::memory_order_acquire) != 0) return 1;
  std::lock_guard<std::mutex> guard(TheSetUpMutex);
  if (IsCameraLinkageSetUp.load(std::memory_order_relaxed) != 0) return 1;
  // The linkage lock is made once and kept: its held flag may be read at any
  // time.
  if (TheCameraLinkageLock.mutex == nullptr && AllocateLLock(&TheCameraLinkageLock) == nullptr) return 0;
  InitializeTLList();
  TheListOfAllCameraControlBlocks = MakeList();
  TheListOfAllOpenCameras = MakeList();
  TheListOfAllFilesMountedAsCameras = MakeList();
  // An arena is sized for 10 blocks, so the pool grows in steps of that many.
  const u32 arena = kBlocksPerArena * static_cast<u32>(sizeof(CameraControlBlock));
  TheCameraControlPool = MakeMemoryPoolFX(sizeof(CameraControlBlock), arena, arena, kControlPoolLimit);
  TheCameraControlLookUpTable = MakePatricia(1, kCameraPathBytes, 1);
  if (TheListOfAllCameraControlBlocks == nullptr || TheListOfAllOpenCameras == nullptr ||
      TheListOfAllFilesMountedAsCameras == nullptr || TheCameraControlPool == nullptr ||
      TheCameraControlLookUpTable == nullptr) {
    FreeLinkageState();
    return 0;
  }
  TheCameraControl = nullptr;
  // Stored last and with release order, so a thread that sees 1 in the quick check above also sees
  // the lists, the pool and the tree.
  IsCameraLinkageSetUp.store(1, std::memory_order_release);
  return 1;
}

// Closes the devices, then frees the locks, the lists and the pool. Block pointers that callers
// still keep are dead afterwards, so nothing may be using a camera when this runs. It does nothing
// if the linkage isn't set up.
void CleanUpCameraLinkage() {
  std::lock_guard<std::mutex> guard(TheSetUpMutex);
  if (IsCameraLinkageSetUp.load(std::memory_order_acquire) == 0) return;
  LockOS(&TheCameraLinkageLock);
  for (Item* item = TheListOfAllCameraControlBlocks->firstItem; item != nullptr; item = item->next) {
    auto* block = static_cast<CameraControlBlock*>(item->dataAddress);
    LockCamera(block);
    {
      LLockHolder hold(&block->transferLock);
      CloseDriverLocked(block);
    }
    // Drops the opens still counted, however many there were, so the block leaves the open list
    // whether or not its users have closed it.
    block->openCount = 0;
    RemoveFromOpenCameras(block);
    UnlockCamera(block);
  }
  for (Item* item = TheListOfAllCameraControlBlocks->firstItem; item != nullptr; item = item->next) {
    auto* block = static_cast<CameraControlBlock*>(item->dataAddress);
    // A separate pass, after the blocks have been closed and unlocked: a block's lock can't be
    // freed while the first loop holds it.
    DeallocateLLock(&block->transferLock);
    DeallocateLLock(&block->lock);
  }
  // Cleared before the state is freed, so that a new caller goes to the set-up mutex and waits
  // instead of using pointers that are being deleted.
  IsCameraLinkageSetUp.store(0, std::memory_order_release);
  FreeLinkageState();
  {
    std::lock_guard<std::mutex> countGuard(TheCameraCountMutex);
    // Clears the cached count and its time, so that the next count asks the devices again.
    CameraCountWhenLastPolled = 0;
    LastTimeCamerasWereCounted = 0.0;
  }
  UnlockOS(&TheCameraLinkageLock);
}

u32 CountAttachedCameras() {
  SetUpCameraLinkage();
  std::lock_guard<std::mutex> guard(TheCameraCountMutex);
  const double now = CameraLinkTimeInSeconds();
  // Count and time change together under the mutex, so callers that arrive at the same moment
  // share one count if the clock hasn't moved on.
  if (now > LastTimeCamerasWereCounted + CameraCountPollingInterval) {
    CameraCountWhenLastPolled =
        DeviceDriverTypeF1394.countDevices() + DeviceDriverTypeFUSB.countDevices() + CountDevicesFILE();
    LastTimeCamerasWereCounted = now;
  }
  return CameraCountWhenLastPolled;
}

// Numbers the cameras with FireWire first, then USB, then mounted files. With 2, 1 and 1 of them,
// n = 2 is USB device 0 and n = 3 is file 0. `path` must hold kCameraPathBytes, and 0 is returned
// if n is past the end, which can happen when a device goes away after it was counted.
s32 GetPathOfNthCamera(u32 n, char* path) {
  if (path == nullptr) return 0;
  const u64 f = DeviceDriverTypeF1394.countDevices();
  const u64 u = DeviceDriverTypeFUSB.countDevices();
  const u64 m = CountDevicesFILE();
  char name[kCameraPathBytes] = {};
  const char* word = nullptr;
  s32 named = 0;
  if (n < f) {
    // The protocol constant is also the index into ProtocolTypeStringList, so the order of the
    // words and the values of the constants must change together.
    word = ProtocolTypeStringList[kCameraProtocol1394];
    named = DeviceDriverTypeF1394.getNameOfNthDevice(n, name);
  } else if (n < f + u) {
    word = ProtocolTypeStringList[kCameraProtocolUSB];
    named = DeviceDriverTypeFUSB.getNameOfNthDevice(static_cast<u32>(n - f), name);
  } else if (n < f + u + m) {
    word = ProtocolTypeStringList[kCameraProtocolFile];
    named = GetNameOfNthDeviceFILE(static_cast<u32>(n - f - u), name);
  } else {
    return 0;
  }
  // Ends the name whatever the driver wrote, so that the length count below stays inside the
  // array.
  name[sizeof name - 1] = '\0';
  // The full length, the '@' included, is checked before anything is copied, so a path that is too
  // long leaves `path` untouched.
  if (named != 1 || CountString(word) + 1 + CountString(name) > kLongestCameraPath) return 0;
  CopyString(word, path);
  AppendString2(path, "@");
  AppendString2(path, name);
  return 1;
}

// Gives the camera's number or -1. The number counts through the devices attached now, so it can
// mean another camera once one is added or removed.
s32 LookUpCameraIndexByCameraPath(const char* path) {
  if (path == nullptr || path[0] == '\0') return -1;
  const u32 count = CountAttachedCameras();
  char candidate[kCameraPathBytes];
  for (u32 n = 0; n < count; ++n) {
    if (GetPathOfNthCamera(n, candidate) == 1 && std::strcmp(candidate, path) == 0) return static_cast<s32>(n);
  }
  return -1;
}

u32 GetProtocolTypeInCameraPath(const char* path) {
  if (path == nullptr || path[0] == '\0') return kCameraProtocolNone;
  // The first '@' ends the word, so a device name may contain further ones. An empty word, as in
  // "@x", is refused along with one that wouldn't fit the buffer.
  const char* at = std::strchr(path, '@');
  if (at == nullptr || at == path || static_cast<size_t>(at - path) > kLongestProtocolWord)
    return kCameraProtocolNone;
  char word[kLongestProtocolWord + 1];
  std::memcpy(word, path, static_cast<size_t>(at - path));
  word[at - path] = '\0';
  const s32 index = IndexOfStringInArray(ProtocolTypeStringList, word);
  // "USB@x" gives 2, the index of its word. An unknown word and "NONE" itself, at index 0, both
  // give no protocol.
  return index > 0 ? static_cast<u32>(index) : kCameraProtocolNone;
}

// The result points into `path` and isn't a copy, so it lasts no longer than that string.
const char* ToDeviceNameInCameraPath(const char* path) {
  if (path == nullptr) return nullptr;
  const char* at = std::strchr(path, '@');
  return at != nullptr ? at + 1 : nullptr;
}

DeviceDriverType* LookUpDeviceDriverType(u32 protocol) {
  switch (protocol) {
    case kCameraProtocol1394:
      return &DeviceDriverTypeF1394;
    case kCameraProtocolUSB:
      return &DeviceDriverTypeFUSB;
    // File cameras have no driver record: TransferLocked and OpenDriverLocked handle their file
    // handle directly.
    default:
      return nullptr;
  }
}

// ---- Blocks and opening --------------------------------------------------

CameraControlBlock* FindOrMakeCameraControlBlock(const char* path) {
  // Set-up comes before the linkage lock, because clean-up takes the set-up mutex first and then
  // this lock; the opposite order could leave two threads waiting for each other.
  if (path == nullptr || SetUpCameraLinkage() == 0) return nullptr;
  const size_t length = strnlen(path, kCameraPathBytes);
  if (length > kLongestCameraPath) return nullptr;
  LLockHolder hold(&TheCameraLinkageLock);
  if (TheCameraControl != nullptr && std::strcmp(TheCameraControl->path, path) == 0) return TheCameraControl;
  // The key includes the closing zero, so "USB@a" has length 6 and can't be the beginning of the
  // key for "USB@ab".
  const u32 keyLength = static_cast<u32>(length) + 1;
  CameraControlBlock* block = nullptr;
  if (const PatNode* node = FindKeyPatricia(TheCameraControlLookUpTable, path, keyLength)) {
    block = reinterpret_cast<CameraControlBlock*>(node->value);
  } else {
    block = MakeNewCameraControl(path, keyLength);
  }
  // On failure this stores null, which merely sends the next call to the tree.
  TheCameraControl = block;
  return block;
}

// Makes a block and enters it in the tree and the list. The linkage lock must be held, since both
// are shared. Each failure undoes the earlier steps, so that no half-made block can be found.
CameraControlBlock* MakeNewCameraControl(const char* path, u32 keyLength) {
  if (path == nullptr || keyLength == 0 || keyLength > kCameraPathBytes ||
      strnlen(path, kCameraPathBytes) + 1 != keyLength)
    return nullptr;
  // The protocol is checked before anything is allocated, so a malformed path costs no pool block.
  const u32 protocol = GetProtocolTypeInCameraPath(path);
  if (protocol == kCameraProtocolNone) return nullptr;
  auto* block = static_cast<CameraControlBlock*>(AllocateAndZeroMemoryFX(TheCameraControlPool));
  if (block == nullptr) return nullptr;
  if (AllocateLLock(&block->lock) == nullptr) {
    FreeMemoryFX(TheCameraControlPool, block);
    return nullptr;
  }
  if (AllocateLLock(&block->transferLock) == nullptr) {
    DeallocateLLock(&block->lock);
    FreeMemoryFX(TheCameraControlPool, block);
    return nullptr;
  }
  bool made = InsertKeyValue(TheCameraControlLookUpTable, path, keyLength, reinterpret_cast<uintptr_t>(block)) !=
              nullptr;
  if (made) {
    block->item = InsertDataFirstInList(TheListOfAllCameraControlBlocks, block);
    if (block->item == nullptr) {
      // The key must go before the block is freed, or a later search would return freed memory.
      DeleteKeyValue(TheCameraControlLookUpTable, path, keyLength);
      made = false;
    }
  }
  if (!made) {
    DeallocateLLock(&block->transferLock);
    DeallocateLLock(&block->lock);
    FreeMemoryFX(TheCameraControlPool, block);
    return nullptr;
  }
  CopyStringN(path, block->path, kCameraPathBytes);
  // Points into the block's own copy of the path, so it stays valid when the caller's string is
  // gone.
  block->deviceName = ToDeviceNameInCameraPath(block->path);
  block->protocol = protocol;
  block->driverType = LookUpDeviceDriverType(protocol);
  return block;
}

// The first open goes to the driver, while a block that is already open is probed instead. A
// successful open needs its own CloseCamera; a failed one leaves the count as it was.
CameraControlBlock* OpenCamera(const char* path) {
  CameraControlBlock* block = FindOrMakeCameraControlBlock(path);
  if (block == nullptr) return nullptr;
  LockCamera(block);
  s32 opened = 0;
  if (IsOpen(block)) {
    // The probe may call ReopenCamera, which takes the block's lock itself, so it's let go here.
    // Another thread may open or close the camera in between, which is why the count is changed
    // after the lock is taken again.
    UnlockCamera(block);
    opened = IsCameraReadable(block);
    LockCamera(block);
  } else {
    opened = OpenCameraDriver(block);
  }
  // The count goes up on success alone, since the test comes first, and the block joins the list
  // when the count goes from 0 to 1.
  if (opened == 1 && ++block->openCount == 1) AddToOpenCameras(block);
  UnlockCamera(block);
  return opened == 1 ? block : nullptr;
}

// With a path, just that camera is tried. Without one, the first that opens is taken, in the order
// FireWire, USB, file, and cameras whose path can't be built are passed over.
CameraControlBlock* OpenCameraWithDefault(const char* path) {
  if (SetUpCameraLinkage() == 0) return nullptr;
  if (path != nullptr) return OpenCamera(path);
  const u32 count = CountAttachedCameras();
  char candidate[kCameraPathBytes];
  for (u32 n = 0; n < count; ++n) {
    if (GetPathOfNthCamera(n, candidate) != 1) continue;
    if (CameraControlBlock* block = OpenCamera(candidate)) return block;
  }
  return nullptr;
}

s32 CloseCamera(CameraControlBlock* block) {
  if (block == nullptr) return 0;
  LockCamera(block);
  s32 result = 0;
  // A close without a matching open changes nothing and returns 0, which keeps the unsigned count
  // from wrapping below zero.
  if (block->openCount > 0) {
    if (--block->openCount == 0) RemoveFromOpenCameras(block);
    result = 1;
  }
  UnlockCamera(block);
  return result;
}

// Doesn't take the block's lock, because OpenCamera calls it with that lock held. ReopenCamera
// does the same work and takes the lock itself.
s32 OpenCameraDriver(CameraControlBlock* block) {
  if (block == nullptr) return 0;
  return ReopenLocked(block);
}

s32 ReopenCamera(CameraControlBlock* block) {
  if (block == nullptr) return 0;
  LockCamera(block);
  const s32 result = ReopenLocked(block);
  UnlockCamera(block);
  return result;
}

// Closes the device but leaves the open count and the open list alone, so transfers fail until the
// block is opened again.
void CloseCameraDriver(CameraControlBlock* block) {
  if (block == nullptr) return;
  LLockHolder hold(&block->transferLock);
  CloseDriverLocked(block);
}

// Reads a known text from the camera, up to three times, and reopens the device between the tries.
// The caller must not hold the block's lock or transfer lock, as both are taken in here.
s32 IsCameraReadable(CameraControlBlock* block) {
  if (block == nullptr) return 0;
  {
    LLockHolder hold(&block->transferLock);
    if (block->lastTransferResult != 0 &&
        block->lastTransferTime + TheCameraConnectionPollingInterval > CameraLinkTimeInSeconds())
      return block->lastTransferResult;
  }
  for (u32 attempt = 1;; ++attempt) {
    u8 quadlet[4] = {0, 0, 0, 0};
    {
      LLockHolder hold(&block->transferLock);
      // A plain byte read: the four bytes are compared as they come, whatever byte order the
      // configuration record asks for.
      if (ReadLocked(block, CameraAddressLow(kCameraReadabilityAddress), CameraAddressHigh(kCameraReadabilityAddress),
                     quadlet, 4, 0, false) == 1 &&
          std::memcmp(quadlet, kCameraReadabilityText, 4) == 0)
        return 1;
      // The read may have worked and brought other bytes, which was recorded as a success; this
      // corrects it, so that the result means a camera that answers properly.
      RecordTransferLocked(block, 0);
    }
    if (attempt == kProbeTries) return 0;
    SleepDelayCL(kProbeWaitMilliseconds);
    // The result isn't needed: if the reopen fails, the next read finds no handle and counts as a
    // failed try.
    ReopenCamera(block);
  }
}

s32 IsAnyCameraReadable() {
  CameraControlBlock* block = OpenCameraWithDefault(nullptr);
  if (block == nullptr) return 0;
  const s32 readable = IsCameraReadable(block);
  CloseCamera(block);
  return readable;
}

s32 RebootCamera() {
  CameraControlBlock* block = OpenCameraWithDefault(nullptr);
  if (block == nullptr) return 0;
  const u32 lo = CameraAddressLow(kCameraRebootRegisterAddress);
  const u32 hi = CameraAddressHigh(kCameraRebootRegisterAddress);
  s32 written = WriteIntegerToCamera(block, lo, hi, kCameraRebootWordFirst);
  // The second word is written just when the first write failed, so a camera that accepted the
  // first gets one reboot command.
  if (written != 1) written = WriteIntegerToCamera(block, lo, hi, kCameraRebootWordSecond);
  CloseCamera(block);
  return written == 1 ? 1 : 0;
}

void LockCameraLinkage() {
  SetUpCameraLinkage();
  LockOS(&TheCameraLinkageLock);
}

void UnlockCameraLinkage() { UnlockOS(&TheCameraLinkageLock); }

void LockCamera(CameraControlBlock* block) {
  if (block != nullptr) LockOS(&block->lock);
}

void UnlockCamera(CameraControlBlock* block) {
  if (block != nullptr) UnlockOS(&block->lock);
}

// ---- Configuration -------------------------------------------------------

s32 GetBrenikConfigurationAreaFromCameraDriver(CameraControlBlock* block) {
  // The record is set to its defaults first, so it's usable even when 0 comes back, as it does for
  // a file camera.
  if (block == nullptr) return 0;
  LLockHolder hold(&block->transferLock);
  InitializeBrenikConfigurationRecord(&block->configuration);
  if ((block->protocol == kCameraProtocol1394 || block->protocol == kCameraProtocolUSB) &&
      block->driverType != nullptr && block->driverType->getConfigurationArea != nullptr)
    return block->driverType->getConfigurationArea(block->transportHandle, &block->configuration);
  return 0;
}

s32 IsProtocolSupportedInCamera(CameraControlBlock* block, u32 type) {
  if (block == nullptr) return 0;
  LLockHolder hold(&block->transferLock);
  return FindProtocolDescriptor(&block->configuration, type) != nullptr ? 1 : 0;
}

s32 IsProtocolSupportedOnHost(CameraControlBlock*, u32) { return 1; }

// Lets a caller replace the recorded result of the last transfer, for example with 0 when data
// arrived but proved wrong.
void UpdateIsDataTransferWorking(CameraControlBlock* block, s32 result) {
  if (block == nullptr) return;
  LLockHolder hold(&block->transferLock);
  RecordTransferLocked(block, result);
}

// ---- Transfers -----------------------------------------------------------

s32 ReadBytesFromCamera(CameraControlBlock* block, u32 lo, u32 hi, void* buffer, u32 count, u32 piece) {
  // Moves the bytes as they are. Callers that need quadlets reversed do it themselves or use the
  // integer functions.
  if (block == nullptr) return 0;
  LLockHolder hold(&block->transferLock);
  return ReadLocked(block, lo, hi, buffer, count, piece, false);
}

s32 WriteBytesToCamera(CameraControlBlock* block, u32 lo, u32 hi, const void* buffer, u32 count, u32 piece) {
  if (block == nullptr) return 0;
  LLockHolder hold(&block->transferLock);
  return WriteLocked(block, lo, hi, buffer, count, piece);
}

s32 ReadBytesFromCamera_CameraDriven(CameraControlBlock* block, u32 lo, u32 hi, void* buffer, u32 count,
                                     u32 piece) {
  if (block == nullptr) return 0;
  LLockHolder hold(&block->transferLock);
  return ReadLocked(block, lo, hi, buffer, count, piece, true);
}

s32 ReadIntegerFromCamera(CameraControlBlock* block, u32 lo, u32 hi, u32* value) {
  if (block == nullptr || value == nullptr) return 0;
  // Read into a local word first, so that `value` keeps its old content when the transfer fails.
  u32 word = 0;
  const s32 result = ReadIntegersCommon(block, lo, hi, &word, 4, 0, false);
  if (result == 1) *value = word;
  return result;
}

s32 WriteIntegerToCamera(CameraControlBlock* block, u32 lo, u32 hi, u32 value) {
  u32 word = value;
  return WriteIntegersToCamera(block, lo, hi, &word, 4, 0);
}

s32 ReadIntegersFromCamera(CameraControlBlock* block, u32 lo, u32 hi, void* buffer, u32 count, u32 piece) {
  return ReadIntegersCommon(block, lo, hi, buffer, count, piece, false);
}

s32 ReadIntegersFromCamera_CameraDriven(CameraControlBlock* block, u32 lo, u32 hi, void* buffer, u32 count,
                                        u32 piece) {
  return ReadIntegersCommon(block, lo, hi, buffer, count, piece, true);
}

// Reverses the caller's buffer in place for the transfer and turns it back afterwards, whether or
// not the write worked. The buffer must therefore be writable, and other threads mustn't use it
// meanwhile.
s32 WriteIntegersToCamera(CameraControlBlock* block, u32 lo, u32 hi, void* buffer, u32 count, u32 piece) {
  if (block == nullptr || count % 4 != 0) return 0;
  LLockHolder hold(&block->transferLock);
  const bool reverse = buffer != nullptr && IsBrenikConfigurationReversing(&block->configuration);
  if (reverse) EndianSwapBuffer(buffer, count);
  const s32 result = WriteLocked(block, lo, hi, buffer, count, piece);
  if (reverse) EndianSwapBuffer(buffer, count);
  return result;
}

// ---- Buffers and waits ---------------------------------------------------

void EndianSwapBuffer(void* buffer, u32 byteCount) { EndianSwapBuffer2(buffer, buffer, byteCount); }

void EndianSwapBuffer2(const void* source, void* destination, u32 byteCount) {
  // Source and destination may be the same buffer, which is how EndianSwapBuffer calls this.
  if (source == nullptr || destination == nullptr) return;
  CopyReversingQuadlets(static_cast<const u8*>(source), static_cast<u8*>(destination), byteCount);
}

void SleepDelayCL(u32 milliseconds) {
  if (milliseconds == 0) return;
  // Multiplied in 64 bits, so that a long wait can't overflow before the division. The division
  // rounds down, so a wait shorter than one tick is raised to one below instead of being skipped.
  u64 ticks = static_cast<u64>(milliseconds) * kCameraLinkTicksPerSecond / 1000u;
  if (ticks == 0) ticks = 1;
  CameraLinkSleepTicks(static_cast<u32>(ticks));
}
