// OS blocks: every byte of library memory, with a tagged header in front.
//
// Ownership is decided by a set of the live blocks kept under the layer's
// lock, so freeing a pointer from elsewhere, or a block a second time, never
// reads memory that was not handed out here. The tag "@BLK" in the header is
// the second check.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "TLMem.h"
#include "TLPlatform.h"

u32 IsTLMemOSSetUp = 0;
LLock TheTLMemOSLock = {};
u32 TheCountOfBlockOSRecordsInUse = 0;
u64 TheTotalBytesAllocatedByTLMemOS = 0;
u64 TheMostBytesAllocatedByTLMemOS = 0;
uintptr_t TheLowestBlockOSAddress = UINTPTR_MAX;
u32 IsApplicationHeapInitialized = 0;

namespace {

constexpr char kBlockTag[4] = {'@', 'B', 'L', 'K'};

// Serialises the set-up of the layer; the thread that runs it may allocate
// (for the layer's own lock) while the others wait here.
u8 TheSetUpSpinByte = 0;
thread_local bool tSettingUp = false;

// The live blocks: an open-addressing hash set of addresses (linear probing,
// 0 marks an empty slot). Its table comes straight from the C allocator and
// lives as long as the process.
uintptr_t* TheLiveTable = nullptr;
size_t TheLiveCapacity = 0;  // a power of two, or 0
size_t TheLiveCount = 0;

size_t LiveSlot(uintptr_t key, size_t capacity) {
  return static_cast<size_t>(((key >> 4) * 0x9E3779B97F4A7C15ull) >> 20) & (capacity - 1);
}

bool LiveContains(uintptr_t key) {
  if (TheLiveCapacity == 0) return false;
  for (size_t i = LiveSlot(key, TheLiveCapacity);; i = (i + 1) & (TheLiveCapacity - 1)) {
    if (TheLiveTable[i] == key) return true;
    if (TheLiveTable[i] == 0) return false;
  }
}

void LivePlace(uintptr_t* table, size_t capacity, uintptr_t key) {
  size_t i = LiveSlot(key, capacity);
  while (table[i] != 0) i = (i + 1) & (capacity - 1);
  table[i] = key;
}

bool LiveInsert(uintptr_t key) {
  if ((TheLiveCount + 1) * 2 > TheLiveCapacity) {
    const size_t capacity = TheLiveCapacity == 0 ? 256 : TheLiveCapacity * 2;
    auto* table = static_cast<uintptr_t*>(std::calloc(capacity, sizeof(uintptr_t)));
    if (table == nullptr) return false;
    for (size_t i = 0; i < TheLiveCapacity; ++i) {
      if (TheLiveTable[i] != 0) LivePlace(table, capacity, TheLiveTable[i]);
    }
    std::free(TheLiveTable);
    TheLiveTable = table;
    TheLiveCapacity = capacity;
  }
  LivePlace(TheLiveTable, TheLiveCapacity, key);
  ++TheLiveCount;
  return true;
}

void LiveRemove(uintptr_t key) {
  if (TheLiveCapacity == 0) return;
  const size_t mask = TheLiveCapacity - 1;
  size_t i = LiveSlot(key, TheLiveCapacity);
  while (TheLiveTable[i] != key) {
    if (TheLiveTable[i] == 0) return;
    i = (i + 1) & mask;
  }
  // Backward-shift deletion keeps every probe chain unbroken.
  size_t hole = i;
  for (size_t j = (hole + 1) & mask; TheLiveTable[j] != 0; j = (j + 1) & mask) {
    const size_t home = LiveSlot(TheLiveTable[j], TheLiveCapacity);
    // Move the entry into the hole when its home slot does not lie
    // cyclically in (hole, j].
    const bool homeInRange = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (!homeInRange) {
      TheLiveTable[hole] = TheLiveTable[j];
      hole = j;
    }
  }
  TheLiveTable[hole] = 0;
  --TheLiveCount;
}

u8* HeaderOf(const void* p) {
  return reinterpret_cast<u8*>(reinterpret_cast<uintptr_t>(p) - kBlockOSHeaderSize);
}

bool HasTag(const u8* header) { return std::memcmp(header, kBlockTag, sizeof kBlockTag) == 0; }

u32 SizeInHeader(const u8* header) {
  u32 size;
  std::memcpy(&size, header + 12, sizeof size);
  return size;
}

// True when `p` is a live block with its tag; the caller holds the lock.
bool IsLiveTaggedBlock(const void* p) {
  return LiveContains(reinterpret_cast<uintptr_t>(p)) && HasTag(HeaderOf(p));
}

}  // namespace

void InitializeTLMemOS() {
  if (tSettingUp) return;
  LockX(&TheSetUpSpinByte);
  if (__atomic_load_n(&IsTLMemOSSetUp, __ATOMIC_ACQUIRE) == 0) {
    tSettingUp = true;
    TheCountOfBlockOSRecordsInUse = 0;
    TheTotalBytesAllocatedByTLMemOS = 0;
    TheMostBytesAllocatedByTLMemOS = 0;
    TheLowestBlockOSAddress = UINTPTR_MAX;
    AllocateLLock(&TheTLMemOSLock);
    tSettingUp = false;
    __atomic_store_n(&IsTLMemOSSetUp, 1u, __ATOMIC_RELEASE);
  }
  UnlockX(&TheSetUpSpinByte);
}

void InitializeBlockOSHeader(void* header, u32 size) {
  auto* bytes = static_cast<u8*>(header);
  std::memset(bytes, 0, kBlockOSHeaderSize);
  std::memcpy(bytes, kBlockTag, sizeof kBlockTag);
  std::memcpy(bytes + 12, &size, sizeof size);
}

void* AllocateMemoryOS(u32 size) {
  if (size > kLargestBlockOSSize) return nullptr;
  if (__atomic_load_n(&IsTLMemOSSetUp, __ATOMIC_ACQUIRE) == 0) InitializeTLMemOS();
  LockOS(&TheTLMemOSLock);
  IsApplicationHeapInitialized = 1;
  void* result = nullptr;
  auto* header = static_cast<u8*>(NewPtr(static_cast<size_t>(size) + kBlockOSHeaderSize));
  if (header != nullptr) {
    result = header + kBlockOSHeaderSize;
    if (!LiveInsert(reinterpret_cast<uintptr_t>(result))) {
      DisposePtr(header);
      result = nullptr;
    } else {
      InitializeBlockOSHeader(header, size);
      ++TheCountOfBlockOSRecordsInUse;
      TheTotalBytesAllocatedByTLMemOS += static_cast<u64>(size) + kBlockOSHeaderSize;
      if (TheTotalBytesAllocatedByTLMemOS > TheMostBytesAllocatedByTLMemOS) {
        TheMostBytesAllocatedByTLMemOS = TheTotalBytesAllocatedByTLMemOS;
      }
      const auto address = reinterpret_cast<uintptr_t>(header);
      if (address < TheLowestBlockOSAddress) TheLowestBlockOSAddress = address;
    }
  }
  UnlockOS(&TheTLMemOSLock);
  return result;
}

void* AllocateAndZeroMemoryOS(u32 size) {
  void* p = AllocateMemoryOS(size);
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}

void FreeMemoryOS(void* p) {
  if (p == nullptr) return;
  LockOS(&TheTLMemOSLock);
  if (IsLiveTaggedBlock(p)) {
    u8* header = HeaderOf(p);
    const u64 bytes = static_cast<u64>(SizeInHeader(header)) + kBlockOSHeaderSize;
    // The counters may have been reset by CleanUpTLMemOS while the block
    // lived; they never go below 0.
    if (TheCountOfBlockOSRecordsInUse > 0) --TheCountOfBlockOSRecordsInUse;
    TheTotalBytesAllocatedByTLMemOS -= bytes < TheTotalBytesAllocatedByTLMemOS ? bytes : TheTotalBytesAllocatedByTLMemOS;
    header[0] = 0;
    LiveRemove(reinterpret_cast<uintptr_t>(p));
    DisposePtr(header);
  }
  UnlockOS(&TheTLMemOSLock);
}

bool IsBlockOS(const void* p) {
  if (p == nullptr) return false;
  LockOS(&TheTLMemOSLock);
  const bool result = IsLiveTaggedBlock(p);
  UnlockOS(&TheTLMemOSLock);
  return result;
}

void CleanUpTLMemOS() {
  LockOS(&TheTLMemOSLock);
  const bool wasSetUp = __atomic_load_n(&IsTLMemOSSetUp, __ATOMIC_ACQUIRE) != 0;
  if (wasSetUp) {
    TheCountOfBlockOSRecordsInUse = 0;
    TheTotalBytesAllocatedByTLMemOS = 0;
    TheMostBytesAllocatedByTLMemOS = 0;
    TheLowestBlockOSAddress = UINTPTR_MAX;
    __atomic_store_n(&IsTLMemOSSetUp, 0u, __ATOMIC_RELEASE);
  }
  UnlockOS(&TheTLMemOSLock);
  if (wasSetUp) DeallocateLLock(&TheTLMemOSLock);
}

void InitializeApplicationHeapOS() { IsApplicationHeapInitialized = 1; }

u32 GetNumberOfFreeBytesInApplicationHeapOS() { return 0xFFFFFFFFu; }
u32 GetNumberOfFreeBytesInSystemHeapOS() { return 0xFFFFFFFFu; }
u32 GetSizeOfLargestBlockInApplicationHeapOS() { return 0xFFFFFFFFu; }
u32 GetSizeOfLargestBlockInSystemHeapOS() { return 0xFFFFFFFFu; }
