// Exact-size free lists of the heap manager: blocks of one data size kept
// for reuse without a search, found through a cache and a trie.
#include <cstring>

#include "TLMemHM.h"
#include "TLMemHMInternal.h"

namespace {

// The cache slot of a size: the four bytes of the size XORed together.
u32 LookasideSlot(u32 size) {
  // For size 0x120 the bytes 0x20 and 0x01 give slot 0x21.
  return (size ^ (size >> 8) ^ (size >> 16) ^ (size >> 24)) & 0xFFu;
}

s32 CompareSizeBytes(const void* itemData, const void* data, void* context) {
  return CompareRecords(itemData, data, 4);
}

}  // namespace

// Tries the last list used, then the cache slot, then the trie, and makes the list if none has it.
// Sizes that share a slot replace each other there, which loses nothing because the trie still
// finds both. The manager must already be set up, since the table is used unchecked.
ExactFreeList* FreeListForSizeHM(u32 size) {
  LockOS(&TheTLMemHMLock);
  ExactFreeList* list = TheFreeList;
  if (list == nullptr || list->size != size) {
    ExactFreeList** slot = &TheRecentFreeListLookasideTable[LookasideSlot(size)];
    list = *slot;
    if (list == nullptr || list->size != size) {
      list = FindOrMakeFreeListLocked(size);
      if (list != nullptr) *slot = list;
    }
    if (list != nullptr) TheFreeList = list;
  }
  UnlockOS(&TheTLMemHMLock);
  return list;
}

namespace {

// Runs a free-list function under TheTLMemHMLock, the manager set up first.
ExactFreeList* UnderManagerLock(ExactFreeList* (*locked)(u32), u32 size) {
  // Must come before the lock is taken, because set-up is what makes that lock.
  if (!EnsureTLMemHM()) return nullptr;
  LockOS(&TheTLMemHMLock);
  ExactFreeList* list = locked(size);
  UnlockOS(&TheTLMemHMLock);
  return list;
}

}  // namespace

ExactFreeList* FindOrMakeFreeListHM(u32 size) { return UnderManagerLock(FindOrMakeFreeListLocked, size); }

ExactFreeList* MakeNewFreeListHM(u32 size) { return UnderManagerLock(MakeNewFreeListLocked, size); }

ExactFreeList* FindOrMakeFreeListLocked(u32 size) {
  const PatNode* node = FindKeyPatricia(TheFreeListLookUpTable, &size, 4);
  if (node != nullptr) return reinterpret_cast<ExactFreeList*>(node->value);
  return MakeNewFreeListLocked(size);
}

ExactFreeList* MakeNewFreeListLocked(u32 size) {
  auto* list = static_cast<ExactFreeList*>(AllocateAndZeroMemoryFX(TheFreeListPool));
  if (list == nullptr) return nullptr;
  list->size = size;
  // The list is entered in the trie and then in the ordered list. If either step fails, the
  // earlier ones are undone, so that no table points at a record given back to the pool.
  if (InsertKeyValue(TheFreeListLookUpTable, &list->size, 4, reinterpret_cast<uintptr_t>(list)) == nullptr) {
    FreeMemoryFX(TheFreeListPool, list);
    return nullptr;
  }
  list->item = InsertDataInOrderedList(TheFreeListList, list, CompareSizeBytes, nullptr);
  if (list->item == nullptr) {
    DeleteKeyValue(TheFreeListLookUpTable, &list->size, 4);
    FreeMemoryFX(TheFreeListPool, list);
    return nullptr;
  }
  return list;
}

// The first block tells which owner lock is needed, but that lock must be taken before the list's.
// So the list is let go, both are taken in order, and the block is checked again; if another
// thread took it meanwhile, the loop starts over. Returns null only when the list is empty.
void* PopExactFreeList(ExactFreeList* list) {
  for (;;) {
    LockX(&list->spin);
    void* block = list->first;
    if (block == nullptr) {
      UnlockX(&list->spin);
      return nullptr;
    }
    LotHeader* lot = LotOfData(block);
    LotHeader* pool = lot->superPool;
    UnlockX(&list->spin);
    // The parcel's owner lock comes before the list's: take it, then check
    // that the block is still the first one.
    LockLotOwner(pool);
    LockX(&list->spin);
    const bool still = list->first == block;
    if (still) {
      list->first = ReadBlockLink(block);
      if (list->first == nullptr) list->last = nullptr;
    }
    UnlockX(&list->spin);
    if (still) {
      // Undoes what FreeMemoryHM did, under the same owner lock: the free mark goes and the pool's
      // free bytes shrink by the parcel's size.
      lot->flags &= static_cast<u8>(~kLotFlagFree);
      if (pool != nullptr) pool->poolFreeBytes -= lot->dataSize;
    }
    UnlockLotOwner(pool);
    if (still) return block;
  }
}

void PushExactFreeList(ExactFreeList* list, void* block) {
  // Blocks join at the tail and leave at the head, so the oldest freed one is reused first. The
  // link is cleared before the block becomes reachable, as it will be the end of the chain.
  WriteBlockLink(block, nullptr);
  LockX(&list->spin);
  if (list->last != nullptr) {
    WriteBlockLink(list->last, block);
  } else {
    list->first = block;
  }
  list->last = block;
  UnlockX(&list->spin);
}

void BindLotToFreeList(LotHeader* lot, ExactFreeList* list) {
  LockX(&list->spin);
  // A parcel keeps its first list for good, so lotCount counts the parcels bound and not those now
  // free.
  if (lot->freeList == nullptr) {
    lot->freeList = list;
    ++list->lotCount;
  }
  UnlockX(&list->spin);
}

// Walks the list from its head, so the cost grows with its length. False means the parcel has no
// list or is not on it now; its free mark and the pool's free bytes are left to the caller.
bool ExtractLotFromExactFreeList(LotHeader* parcel) {
  if (parcel == nullptr || parcel->freeList == nullptr) return false;
  ExactFreeList* list = parcel->freeList;
  void* block = DataOfLot(parcel);
  bool found = false;
  LockX(&list->spin);
  void* prior = nullptr;
  for (void* b = list->first; b != nullptr; prior = b, b = ReadBlockLink(b)) {
    if (b != block) continue;
    void* next = ReadBlockLink(b);
    if (prior != nullptr) {
      WriteBlockLink(prior, next);
    } else {
      list->first = next;
    }
    // When the tail is removed the block before it becomes the tail, or null if the list is now
    // empty.
    if (list->last == block) list->last = prior;
    found = true;
    break;
  }
  UnlockX(&list->spin);
  return found;
}
