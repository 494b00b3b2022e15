// The heap manager: set-up, allocation from pools and from the OS layer,
// and freeing.
#include "TLMemHM.h"

#include <cstring>
#include <mutex>

#include "TLMemHMInternal.h"

// Serves memory blocks from pools, each a large parcel obtained from the OS layer, and falls back
// to new pools or single OS parcels. A small request first tries an exact-size free list, then the
// pools, then a fresh pool; freeing finds the parcel through the manager's own lists before it
// touches a header. Most entry points set the manager up on first use, and the set-up flag is
// published only when the shared lists, tables and first pool exist. Clean-up gives every OS
// parcel back, so no block may be used after it.
u32 IsTLMemHMInitialized = 0;
LLock TheTLMemHMLock{};
LLock ThePrimaryPoolLock{};
List* TheListOfLotsInThePrimaryPool = nullptr;
List* ThePoolSearchList = nullptr;
MemoryPoolFX* TheLotHandlePool = nullptr;
MemoryPoolFX* TheFreeListPool = nullptr;
PatriciaTree* TheFreeListLookUpTable = nullptr;
List* TheFreeListList = nullptr;
ExactFreeList** TheRecentFreeListLookasideTable = nullptr;
ExactFreeList* TheFreeList = nullptr;
LotHeader* TheInitialTLMemHMPool = nullptr;
LotHeader* ThePoolWhereLastAllocated = nullptr;
// A lower bound for all OS parcels. The starting value makes LockOwnedLot turn away any address
// while no parcel exists.
uintptr_t TheLowestLotAddress = UINTPTR_MAX;
u64 TheTotalBytesAllocatedFromThePrimaryPoolHM = 0;
u64 TheMostBytesAllocatedFromThePrimaryPoolHM = 0;
u32 TheCountOfHandlesInUse = 0;
LotHeader* TheBufPool = nullptr;
// Remembers that set-up here also started the list module, so clean-up stops it only in that case
// and leaves alone one that was already running.
u32 IsTLListInitializedByTLMemHM = 0;

namespace {

constexpr u32 kBookkeepingBlock = 4096;
constexpr u32 kNoLimit = 0xFFFFFFFFu;
// Must stay at 256, since the slot number is a value masked to eight bits.
constexpr u32 kLookasideSlots = 256;

// Serialises set-up and clean-up, which make and remove the locks that
// everything else takes.
std::mutex& SetUpMutex() {
  static std::mutex mutex;
  return mutex;
}

// A parcel straight from the OS layer, header made (as a pool when asked),
// counted and listed; its header, or null.
LotHeader* MakePrimaryLot(u32 size, bool isPool) {
  const u32 total = CalculateTotalBlockSize(size);
  LockOS(&ThePrimaryPoolLock);
  LotHeader* lot = nullptr;
  // Only pools count against kMostPoolBytes; a plain parcel is tried whatever the total. The sum
  // is made in 64 bits so that it cannot wrap.
  if (!isPool || static_cast<u64>(total) + TheTotalBytesAllocatedFromThePrimaryPoolHM <= kMostPoolBytes) {
    lot = static_cast<LotHeader*>(AllocateMemoryOS(total));
  }
  if (lot != nullptr) {
    InitializeLotHeader(lot, total - kLotHeaderSize);
    if (isPool) {
      lot->flags = kLotFlagPool;
      lot->lowUsed = 0;
    }
    List* lots = TheListOfLotsInThePrimaryPool;
    LockOS(&lots->lock);
    const bool listed = InsertDataInOrderedList(lots, lot, CompareLotAddresses, nullptr) != nullptr;
    UnlockOS(&lots->lock);
    // LockOwnedLot finds parcels only through this list, so an unlisted one could never be freed.
    // It is given back before the counters have seen it.
    if (!listed) {
      FreeMemoryOS(lot);
      lot = nullptr;
    }
  }
  if (lot != nullptr) {
    TheTotalBytesAllocatedFromThePrimaryPoolHM += total;
    if (TheTotalBytesAllocatedFromThePrimaryPoolHM > TheMostBytesAllocatedFromThePrimaryPoolHM) {
      TheMostBytesAllocatedFromThePrimaryPoolHM = TheTotalBytesAllocatedFromThePrimaryPoolHM;
    }
    const auto address = reinterpret_cast<uintptr_t>(lot);
    // The bound is only lowered here and is not raised when a parcel is freed, so it may be lower
    // than needed but not too high. The store is atomic because LockOwnedLot reads it without the
    // lock.
    if (address < __atomic_load_n(&TheLowestLotAddress, __ATOMIC_RELAXED)) {
      __atomic_store_n(&TheLowestLotAddress, address, __ATOMIC_RELAXED);
    }
  }
  UnlockOS(&ThePrimaryPoolLock);
  return lot;
}

// A new pool that can hold `size`, known to the ownership checks but not yet
// searched by other allocations.
LotHeader* MakeUnpublishedPool(u32 size) {
  if (size > kLargestRequestHM) return nullptr;
  u32 total = CalculateTotalPoolSize(size);
  if (total < kLeastPoolSize) total = kLeastPoolSize;
  // MakePrimaryLot works from a data size and has the header counted in again, so the header is
  // taken off the total first.
  return MakePrimaryLot(total - kLotHeaderSize, true);
}

// Enters a pool in ThePoolSearchList; a pool that cannot be entered is
// given back (it must hold no parcel then).
bool PublishPool(LotHeader* pool) {
  LockOS(&ThePoolSearchList->lock);
  const bool entered = InsertDataInOrderedList(ThePoolSearchList, pool, CompareLotAddresses, nullptr) != nullptr;
  UnlockOS(&ThePoolSearchList->lock);
  return entered;
}

// Does not call EnsureTLMemHM, because InitializeLocked comes here with the set-up mutex held and
// the flag still 0; going through set-up again would lock that mutex twice.
LotHeader* MakePool(u32 size) {
  LotHeader* pool = MakeUnpublishedPool(size);
  if (pool != nullptr && !PublishPool(pool)) {
    // During set-up this call returns at once, as the flag is not yet set. The pool then stays in
    // the primary list, and ReleaseEverything frees it when set-up fails.
    FreeLotToPrimaryPoolHM(pool);
    pool = nullptr;
  }
  return pool;
}

// Clears the last-used list and pool, the lowest address and the counters.
void ResetCounters() {
  TheFreeList = nullptr;
  __atomic_store_n(&ThePoolWhereLastAllocated, nullptr, __ATOMIC_RELAXED);
  __atomic_store_n(&TheLowestLotAddress, UINTPTR_MAX, __ATOMIC_RELAXED);
  TheTotalBytesAllocatedFromThePrimaryPoolHM = 0;
  TheMostBytesAllocatedFromThePrimaryPoolHM = 0;
  __atomic_store_n(&TheCountOfHandlesInUse, 0u, __ATOMIC_RELAXED);
}

// Gives back everything made by set-up; the locks stay.
void ReleaseEverything() {
  if (TheListOfLotsInThePrimaryPool != nullptr) {
    const bool listLock = TheTLListLock.mutex != nullptr;
    if (listLock) LockOS(&TheTLListLock);
    LockOS(&ThePrimaryPoolLock);
    // Freeing a parcel also takes its item off this list, so the first item changes on each pass
    // and the loop ends when the list is empty.
    while (Item* first = TheListOfLotsInThePrimaryPool->firstItem) {
      FreeLotToPrimaryPoolLocked(static_cast<LotHeader*>(first->dataAddress));
    }
    UnlockOS(&ThePrimaryPoolLock);
    if (listLock) UnlockOS(&TheTLListLock);
  }
  // The lists go after the parcels, because freeing a parcel edits the primary list and, for a
  // pool, the search list as well.
  DeleteList(TheListOfLotsInThePrimaryPool);
  DeleteList(ThePoolSearchList);
  DeleteMemoryPoolFX(TheLotHandlePool);
  DeleteMemoryPoolFX(TheFreeListPool);
  DeletePatricia(TheFreeListLookUpTable);
  DeleteList(TheFreeListList);
  FreeMemoryOS(TheRecentFreeListLookasideTable);
  TheListOfLotsInThePrimaryPool = nullptr;
  ThePoolSearchList = nullptr;
  TheLotHandlePool = nullptr;
  TheFreeListPool = nullptr;
  TheFreeListLookUpTable = nullptr;
  TheFreeListList = nullptr;
  TheRecentFreeListLookasideTable = nullptr;
  TheInitialTLMemHMPool = nullptr;
  ResetCounters();
  TheBufPool = nullptr;
  // Comes last, since the lists above must be deleted while the list module is still up.
  if (IsTLListInitializedByTLMemHM) {
    CleanUpTLList();
    IsTLListInitializedByTLMemHM = 0;
  }
}

// Expects the set-up mutex to be held. The flag is tested again under it, so a thread that waited
// while another did the work finds it done and makes nothing twice.
bool InitializeLocked() {
  if (IsTLMemHMSetUp()) return true;
  if (AllocateLLock(&TheTLMemHMLock) == nullptr) return false;
  if (AllocateLLock(&ThePrimaryPoolLock) == nullptr) {
    DeallocateLLock(&TheTLMemHMLock);
    return false;
  }
  if (!IsTLListSetUp) {
    InitializeTLList();
    IsTLListInitializedByTLMemHM = IsTLListSetUp ? 1 : 0;
  }
  TheListOfLotsInThePrimaryPool = MakeList();
  ThePoolSearchList = MakeList();
  TheLotHandlePool = MakeMemoryPoolFX(sizeof(LotHandle), kBookkeepingBlock, kBookkeepingBlock, kNoLimit);
  TheFreeListPool = MakeMemoryPoolFX(sizeof(ExactFreeList), kBookkeepingBlock, kBookkeepingBlock, kNoLimit);
  TheFreeListLookUpTable = MakePatricia(4, 4, 1);
  TheFreeListList = MakeList();
  TheRecentFreeListLookasideTable =
      static_cast<ExactFreeList**>(AllocateAndZeroMemoryOS(kLookasideSlots * sizeof(ExactFreeList*)));
  ResetCounters();
  bool ok = TheListOfLotsInThePrimaryPool != nullptr && ThePoolSearchList != nullptr &&
            TheLotHandlePool != nullptr && TheFreeListPool != nullptr &&
            TheFreeListLookUpTable != nullptr && TheFreeListList != nullptr &&
            TheRecentFreeListLookasideTable != nullptr;
  if (ok) {
    TheInitialTLMemHMPool = MakePool(kLeastPoolSize);
    ok = TheInitialTLMemHMPool != nullptr;
  }
  if (!ok) {
    // The flag is still 0 here, so a later call can start again from the beginning. The locks go
    // last, because releasing the parcels takes ThePrimaryPoolLock.
    ReleaseEverything();
    DeallocateLLock(&ThePrimaryPoolLock);
    DeallocateLLock(&TheTLMemHMLock);
    return false;
  }
  // The release store pairs with the acquire load in IsTLMemHMSetUp: a thread that reads 1 also
  // sees the pointers and locks written above.
  __atomic_store_n(&IsTLMemHMInitialized, 1u, __ATOMIC_RELEASE);
  return true;
}

// Rounds a non-zero request within the largest; false for one too large.
bool AcceptRequest(u32* size) {
  if (*size > kLargestRequestHM) return false;
  if (*size == 0) *size = 1;
  return true;
}

void* Zeroed(void* p, u32 size) {
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}

}  // namespace

// ---- Set-up ----------------------------------------------------------------

bool IsTLMemHMSetUp() { return __atomic_load_n(&IsTLMemHMInitialized, __ATOMIC_ACQUIRE) != 0; }

// The common case costs one atomic load; the mutex is taken only while the flag is 0.
bool EnsureTLMemHM() { return IsTLMemHMSetUp() || InitializeTLMemHM(); }

bool InitializeTLMemHM() {
  std::lock_guard<std::mutex> guard(SetUpMutex());
  return InitializeLocked();
}

// Frees the parcels themselves, so blocks, pools and handles still held by callers become invalid.
// The flag drops before the locks are removed, and TheTLMemHMLock is unlocked before it is taken
// down.
void CleanUpTLMemHM() {
  std::lock_guard<std::mutex> guard(SetUpMutex());
  if (!IsTLMemHMSetUp()) return;
  LockOS(&TheTLMemHMLock);
  ReleaseEverything();
  __atomic_store_n(&IsTLMemHMInitialized, 0u, __ATOMIC_RELEASE);
  DeallocateLLock(&ThePrimaryPoolLock);
  UnlockOS(&TheTLMemHMLock);
  DeallocateLLock(&TheTLMemHMLock);
}

// ---- Allocation ------------------------------------------------------------

void* mallocHM(u32 size) { return AllocateMemoryAnyPoolWithExactFreeListHM(nullptr, 0, size); }

// Only the bytes asked for are cleared: for a request of 5 the block has at least 16 data bytes,
// and those from the sixth on may hold old contents.
void* mallocAndZeroHM(u32 size) { return Zeroed(mallocHM(size), size); }

void* AllocateMemoryAnyPoolWithExactFreeListHM(LotHeader* pool, u32 ignored, u32 size) {
  if (!EnsureTLMemHM() || size > kLargestRequestHM) return nullptr;
  // Rounding lets near sizes share one list: 17 and 30 both become 32 and reuse each other's freed
  // blocks.
  const u32 rounded = RoundRequestHM(size);
  ExactFreeList* list = FreeListForSizeHM(rounded);
  // A missing list is not a failure. The block then comes from the pools and is simply not bound
  // to a list.
  if (list != nullptr) {
    if (void* block = PopExactFreeList(list)) return block;
  }
  void* p = AllocateMemoryAnyPoolHM(pool, rounded);
  // A parcel can be larger than what was asked for. Only an exact match is bound, because each
  // block popped from a list is taken to have that list's size. Binding does not put the block on
  // the list; FreeMemoryHM does that later.
  if (p != nullptr && list != nullptr && LotOfData(p)->dataSize == rounded) {
    BindLotToFreeList(LotOfData(p), list);
  }
  return p;
}

void* AllocateMemoryWithFreeListHM(LotHeader* pool, ExactFreeList* freeList, u32 size) {
  if (!EnsureTLMemHM() || !AcceptRequest(&size)) return nullptr;
  // The caller's list is used only when this request would produce blocks of exactly its size;
  // otherwise the request goes straight to the pool.
  if (freeList != nullptr && CalculateTotalBlockSize(size) - kLotHeaderSize == freeList->size) {
    if (void* block = PopExactFreeList(freeList)) return block;
  }
  void* p = AllocateMemoryHM(pool, size);
  if (p != nullptr && freeList != nullptr && LotOfData(p)->dataSize == freeList->size) {
    BindLotToFreeList(LotOfData(p), freeList);
  }
  return p;
}

void* AllocateMemoryAnyPoolHM(LotHeader* pool, u32 size) {
  if (!EnsureTLMemHM() || !AcceptRequest(&size)) return nullptr;
  // The search starts at the caller's pool, else the pool that served last, else the first pool,
  // and climbs through the superPool links. Only when that fails is every listed pool tried.
  LotHeader* start = pool;
  if (start == nullptr) start = __atomic_load_n(&ThePoolWhereLastAllocated, __ATOMIC_ACQUIRE);
  if (start == nullptr) start = TheInitialTLMemHMPool;
  for (LotHeader* p = start; p != nullptr; p = p->superPool) {
    if (void* block = AllocateMemoryHM(p, size)) return block;
  }
  void* block = nullptr;
  LockOS(&ThePoolSearchList->lock);
  for (Item* it = ThePoolSearchList->firstItem; it != nullptr && block == nullptr; it = it->next) {
    block = AllocateMemoryHM(static_cast<LotHeader*>(it->dataAddress), size);
  }
  UnlockOS(&ThePoolSearchList->lock);
  if (block != nullptr) return block;
  // The block is carved before the new pool is entered in the search list,
  // so that no other thread can take the room it was made for.
  LotHeader* fresh = MakeUnpublishedPool(size);
  if (fresh == nullptr) return nullptr;
  block = AllocateMemoryHM(fresh, size);
  // If the pool cannot be listed but the block was carved, the pool is kept, since freeing it
  // would take the block away. It is still in the primary list, so FreeMemoryHM can find the
  // block.
  if (!PublishPool(fresh) && block == nullptr) FreeLotToPrimaryPoolHM(fresh);
  return block;
}

void* AllocateAndZeroMemoryAnyPoolHM(LotHeader* pool, u32 size) {
  return Zeroed(AllocateMemoryAnyPoolHM(pool, size), size);
}

void* AllocateMemoryHM(LotHeader* pool, u32 size) {
  if (!EnsureTLMemHM() || !AcceptRequest(&size)) return nullptr;
  // A null pool means a parcel of its own from the OS layer, with no pool searched.
  if (pool == nullptr) return AllocateLotFromPrimaryPoolHM(size);
  const u32 dataSize = CalculateTotalBlockSize(size) - kLotHeaderSize;
  // Data sizes below kLotHighSectionSize go to the low section and the others to the high one.
  // Freed parcels inside the pool are tried only when the section cannot supply the block.
  void* p = dataSize < kLotHighSectionSize ? AllocateMemoryLowHM(pool, size) : AllocateMemoryHighHM(pool, size);
  if (p == nullptr) p = AllocateLotFromPoolFreeListHM(pool, dataSize);
  // Only a hint for where the next search starts; a stale value costs time, and it is cleared when
  // its pool is freed.
  if (p != nullptr) __atomic_store_n(&ThePoolWhereLastAllocated, pool, __ATOMIC_RELEASE);
  return p;
}

void* AllocateAndZeroMemoryHM(LotHeader* pool, u32 size) { return Zeroed(AllocateMemoryHM(pool, size), size); }

void* AllocateLotFromPrimaryPoolHM(u32 size) {
  if (!EnsureTLMemHM() || !AcceptRequest(&size)) return nullptr;
  LotHeader* lot = MakePrimaryLot(size, false);
  return lot != nullptr ? DataOfLot(lot) : nullptr;
}

// Returns the pool's header, as the other calls expect for their pool argument, and not a data
// address.
LotHeader* AllocatePoolFromPrimaryPoolHM(u32 size) {
  if (!EnsureTLMemHM()) return nullptr;
  return MakePool(size);
}

// ---- Freeing ---------------------------------------------------------------

void FreeMemoryHM(void* p) {
  OwnedLot owned{};
  // Null and addresses that are not parcels of the manager are ignored. On success the owner lock
  // is held, so each path below must release it.
  if (!LockOwnedLot(p, &owned)) return;
  LotHeader* lot = owned.lot;
  // A relocatable parcel is left alone. So is one already marked free, which keeps a repeated free
  // from linking the same block twice.
  if ((lot->flags & (kLotFlagRelocatable | kLotFlagFree)) != 0) {
    UnlockOwnedLot(owned);
    return;
  }
  lot->flags |= kLotFlagFree;
  if (owned.pool != nullptr) {
    // The parcel bordering the pool's unused middle is merged back into it instead of being
    // listed. Other parcels stay where they are and are counted as free bytes, whether or not they
    // have a list.
    if (IsLotFirstInHighDataSectionOfPool(lot)) {
      MergeLotWithFreeSpaceOfPoolHi(lot);
    } else {
      if (lot->freeList != nullptr) PushExactFreeList(lot->freeList, p);
      owned.pool->poolFreeBytes += lot->dataSize;
    }
  } else if (lot->freeList != nullptr) {
    // A bound OS parcel is kept for reuse, not returned, so it still counts in the primary pool
    // total.
    PushExactFreeList(lot->freeList, p);
  } else {
    FreeLotToPrimaryPoolLocked(lot);
  }
  UnlockOwnedLot(owned);
}

void freeHM(void* p) { FreeMemoryHM(p); }

// Takes ThePrimaryPoolLock itself; code that already holds it calls FreeLotToPrimaryPoolLocked.
void FreeLotToPrimaryPoolHM(LotHeader* parcel) {
  if (parcel == nullptr || !IsTLMemHMSetUp()) return;
  LockOS(&ThePrimaryPoolLock);
  FreeLotToPrimaryPoolLocked(parcel);
  UnlockOS(&ThePrimaryPoolLock);
}

void FreeLotToPrimaryPoolLocked(LotHeader* lot) {
  // Header plus data size is the same total that MakePrimaryLot added. Size and flags must be read
  // before the memory is given back.
  TheTotalBytesAllocatedFromThePrimaryPoolHM -= static_cast<u64>(lot->dataSize) + kLotHeaderSize;
  ExtractLotFromPrimaryPoolList(lot);
  if ((lot->flags & kLotFlagPool) != 0) ExtractLotFromPoolSearchList(lot);
  lot->tag = 0;
  FreeMemoryOS(lot);
}

void ExtractLotFromPrimaryPoolList(LotHeader* parcel) {
  List* lots = TheListOfLotsInThePrimaryPool;
  if (lots == nullptr) return;
  LockOS(&lots->lock);
  DeleteFirstReferenceToData(lots, parcel);
  UnlockOS(&lots->lock);
}

void ExtractLotFromPoolSearchList(LotHeader* parcel) {
  List* pools = ThePoolSearchList;
  if (pools == nullptr) return;
  LockOS(&pools->lock);
  DeleteFirstReferenceToData(pools, parcel);
  UnlockOS(&pools->lock);
  LotHeader* expected = parcel;
  // Clears the hint only if it still names this pool, so a hint that another thread has moved to a
  // different pool survives.
  __atomic_compare_exchange_n(&ThePoolWhereLastAllocated, &expected, nullptr, false, __ATOMIC_ACQ_REL,
                              __ATOMIC_RELAXED);
}

s32 CompareLotAddresses(const void* itemData, const void* data, void* context) {
  // Compared rather than subtracted, because the distance between two addresses may not fit the
  // 32-bit result.
  const auto a = reinterpret_cast<uintptr_t>(itemData);
  const auto b = reinterpret_cast<uintptr_t>(data);
  return a > b ? 1 : (a < b ? -1 : 0);
}

// ---- Owners ----------------------------------------------------------------

void LockLotOwner(LotHeader* pool) {
  if (pool != nullptr) {
    LockX(&pool->spin);
  } else {
    LockOS(&ThePrimaryPoolLock);
  }
}

void UnlockLotOwner(LotHeader* pool) {
  if (pool != nullptr) {
    UnlockX(&pool->spin);
  } else {
    UnlockOS(&ThePrimaryPoolLock);
  }
}

namespace {

// The parcel from the OS layer that holds `p`: a pool whose data area holds
// it, or a plain parcel whose data address it is. ThePrimaryPoolLock is held.
LotHeader* FindOuterLotLocked(const u8* p) {
  List* lots = TheListOfLotsInThePrimaryPool;
  LotHeader* found = nullptr;
  LockOS(&lots->lock);
  for (Item* it = lots->firstItem; it != nullptr; it = it->next) {
    auto* lot = static_cast<LotHeader*>(it->dataAddress);
    // The list is in address order, so once a header lies at or past the address no later parcel
    // can hold it.
    if (reinterpret_cast<const u8*>(lot) >= p) break;
    if ((lot->flags & kLotFlagPool) != 0) {
      // A sub-parcel has its own header in the pool's data area, so the first possible data
      // address is one header further in. This also keeps the offset in SubLotAtLocked from going
      // below zero.
      if (p >= DataOfLot(lot) + kLotHeaderSize && p < PoolDataEnd(lot)) found = lot;
    } else if (p == DataOfLot(lot)) {
      found = lot;
    }
    if (found != nullptr) break;
  }
  UnlockOS(&lots->lock);
  return found;
}

// The sub-parcel of `pool` whose data address is `p`; the pool's spin byte
// is held. The header must lie on a parcel boundary inside one of the two
// sections, be tagged, name the pool and end within its section.
LotHeader* SubLotAtLocked(LotHeader* pool, const u8* p) {
  const u8* header = p - kLotHeaderSize;
  const u64 offset = static_cast<u64>(header - DataOfLot(pool));
  if (offset % 16 != 0) return nullptr;
  u64 sectionEnd = 0;
  // Low parcels fill the area from the front and high ones from the back. With dataSize 4096,
  // lowUsed 64 and highUsed 256, offsets 0 to 63 and 3840 to 4095 pass, and everything between is
  // unused space.
  if (offset < pool->lowUsed) {
    sectionEnd = pool->lowUsed;
  } else if (offset >= static_cast<u64>(pool->dataSize) - pool->highUsed && offset < pool->dataSize) {
    sectionEnd = pool->dataSize;
  } else {
    return nullptr;
  }
  // The whole header must fit in the section before its tag is read below.
  if (sectionEnd - offset < kLotHeaderSize) return nullptr;
  auto* lot = reinterpret_cast<LotHeader*>(const_cast<u8*>(header));
  if (lot->tag != kLotTag || lot->superPool != pool) return nullptr;
  if (offset + kLotHeaderSize + lot->dataSize > sectionEnd) return nullptr;
  return lot;
}

}  // namespace

bool LockOwnedLot(const void* p, OwnedLot* owned) {
  if (p == nullptr || !IsTLMemHMSetUp()) return false;
  const auto address = reinterpret_cast<uintptr_t>(p);
  if (address < kLotHeaderSize ||
      address - kLotHeaderSize < __atomic_load_n(&TheLowestLotAddress, __ATOMIC_RELAXED)) {
    return false;
  }
  const auto* bytes = static_cast<const u8*>(p);
  LockOS(&ThePrimaryPoolLock);
  LotHeader* outer = FindOuterLotLocked(bytes);
  if (outer == nullptr) {
    UnlockOS(&ThePrimaryPoolLock);
    return false;
  }
  // A plain parcel needs no further checks, as FindOuterLotLocked matched its exact data address.
  if ((outer->flags & kLotFlagPool) == 0) {
    *owned = OwnedLot{outer, nullptr};
    return true;  // ThePrimaryPoolLock stays held
  }
  UnlockOS(&ThePrimaryPoolLock);
  // Pools live until clean-up, so the pool may be locked after the list.
  LockX(&outer->spin);
  LotHeader* lot = SubLotAtLocked(outer, bytes);
  if (lot == nullptr) {
    UnlockX(&outer->spin);
    return false;
  }
  *owned = OwnedLot{lot, outer};
  return true;
}

void UnlockOwnedLot(const OwnedLot& owned) { UnlockLotOwner(owned.pool); }

bool IsLot(const void* p) {
  OwnedLot owned{};
  if (!LockOwnedLot(p, &owned)) return false;
  UnlockOwnedLot(owned);
  return true;
}

// False means either in use or not a parcel at all. The answer holds only for the moment the lock
// was held.
bool IsFreeLot(const void* p) {
  OwnedLot owned{};
  if (!LockOwnedLot(p, &owned)) return false;
  const bool isFree = (owned.lot->flags & kLotFlagFree) != 0;
  UnlockOwnedLot(owned);
  return isFree;
}
