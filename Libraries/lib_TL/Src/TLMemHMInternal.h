// Shared helpers of the heap manager's sources.
//
// Locking: a sub-parcel's flags, and its pool's sections, parcel list, rovers
// and free bytes, belong to the pool's spin byte; the flags of a parcel taken
// straight from the OS layer belong to ThePrimaryPoolLock. Those are the
// parcel's owner locks. An exact-size free list's blocks and count belong to
// its spin byte, taken after the owner lock; a parcel's own spin byte guards
// its handle chain. Order: TheTLMemHMLock, ThePrimaryPoolLock, the global
// lists' locks, a pool's spin byte, a parcel's or a free list's spin byte.
#pragma once

#include <cstring>

#include "TLMemHM.h"

// True once the manager is set up.
bool IsTLMemHMSetUp();
// Sets the manager up when it is not; false when that fails.
bool EnsureTLMemHM();

// A request rounded up to 16 data bytes; 0 is served as 16 so that every
// block can hold a free-list link.
inline u32 RoundRequestHM(u32 size) { return size == 0 ? 16u : ((size + 15u) & ~15u); }

inline u8* PoolDataEnd(const LotHeader* pool) { return DataOfLot(pool) + pool->dataSize; }

inline bool IsUsablePool(const LotHeader* pool) {
  return pool != nullptr && pool->tag == kLotTag && (pool->flags & kLotFlagPool) != 0;
}

// Free blocks are linked through their first word.
inline void* ReadBlockLink(const void* block) {
  void* next = nullptr;
  std::memcpy(&next, block, sizeof next);
  return next;
}
inline void WriteBlockLink(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

// The owner lock of the parcels of `pool` (null: parcels from the OS layer).
void LockLotOwner(LotHeader* pool);
void UnlockLotOwner(LotHeader* pool);

// A live parcel found from a data address, with its owner lock held.
struct OwnedLot {
  LotHeader* lot;
  LotHeader* pool;  // null for a parcel from the OS layer
};
// True (owner lock held) when `p` is the data address of a tagged parcel of
// the manager. Decides from the manager's own records, so no byte in front
// of a foreign pointer is read.
bool LockOwnedLot(const void* p, OwnedLot* owned);
void UnlockOwnedLot(const OwnedLot& owned);

// Exact-size free lists. Pop and push take the list's spin byte; the caller
// of push holds the parcel's owner lock, pop takes it.
void* PopExactFreeList(ExactFreeList* list);
void PushExactFreeList(ExactFreeList* list, void* block);
// Binds a parcel of the list's size to the list (once).
void BindLotToFreeList(LotHeader* lot, ExactFreeList* list);
// The list for blocks of `size` data bytes (a multiple of 16), through the
// last list used, the cache and the trie; null when memory fails.
ExactFreeList* FreeListForSizeHM(u32 size);
// Both expect TheTLMemHMLock held.
ExactFreeList* FindOrMakeFreeListLocked(u32 size);
ExactFreeList* MakeNewFreeListLocked(u32 size);

// Unlinks a parcel from its pool's list, moving the rovers off it.
void UnlinkLotFromPool(LotHeader* pool, LotHeader* lot);
// The lowest parcel of the pool's high section, or null.
LotHeader* LowestHighLot(const LotHeader* pool);
// Gives a parcel from the OS layer back; ThePrimaryPoolLock is held.
void FreeLotToPrimaryPoolLocked(LotHeader* lot);
// Orders parcel records by address (lists of parcels).
s32 CompareLotAddresses(const void* itemData, const void* data, void* context);
