// Pools of the heap manager: carving sub-parcels from the gap, the next-fit
// searches over free sub-parcels, the pool's parcel list and navigation.
#include <cstring>

#include "TLMemHM.h"
#include "TLMemHMInternal.h"

namespace {

// Splits a pool's data area into two sections that grow toward each other: low parcels from the
// start (lowUsed bytes) and high ones from the end (highUsed bytes), with the gap between them.
// New parcels are carved from the gap, free ones are found again by the searches, and a parcel at
// a section's edge can be merged back. Parcels hang on one doubly linked list, and a parcel's
// section follows from its address and the two counts, so list and counts must change together.
// The two allocation paths hold the pool's spin lock; the search, link and merge functions take no
// pool lock themselves.
bool IsInLowSection(const LotHeader* pool, const LotHeader* lot) {
  return lot != nullptr && reinterpret_cast<const u8*>(lot) < DataOfLot(pool) + pool->lowUsed;
}

// With highUsed at 0 the section is empty, so no address belongs to it, not even one at or past
// the end of the pool's data.
bool IsInHighSection(const LotHeader* pool, const LotHeader* lot) {
  return lot != nullptr && pool->highUsed != 0 &&
         reinterpret_cast<const u8*>(lot) >= PoolDataEnd(pool) - pool->highUsed;
}

// dataSize leaves out the header, so `size` must be in data bytes too, without kLotHeaderSize.
bool Fits(const LotHeader* lot, u32 size) { return (lot->flags & kLotFlagFree) != 0 && lot->dataSize >= size; }

// The next-fit search: from the rover, stepping (and wrapping) through one
// section until back at the start; the first free parcel of at least `size`
// data bytes becomes the rover.
template <class Step>
LotHeader* SearchFromRover(LotHeader** rover, u32 size, Step step) {
  // The rover must already point into the section, since its flags are read without a null test,
  // and `step` must lead back to it or the loop would not end. With low parcels A, B, C and the
  // rover at B the order is B, C, A. A miss leaves the rover where it was.
  LotHeader* start = *rover;
  LotHeader* lot = start;
  do {
    if (Fits(lot, size)) {
      *rover = lot;
      return lot;
    }
    lot = step(lot);
  } while (lot != start);
  return nullptr;
}

// A new sub-parcel from the gap: at the top of the low section or at the
// bottom of the high one. Linked before the lowest high parcel, so that low
// parcels come in address order before the high ones.
void* CarveLot(LotHeader* pool, u32 size, bool high) {
  if (!IsUsablePool(pool) || size > kLargestRequestHM) return nullptr;
  // A request of 0 is handled as 1, so it still gets a parcel with an address of its own.
  const u32 total = CalculateTotalBlockSize(size == 0 ? 1 : size);
  LockX(&pool->spin);
  // Measured under the lock, so that two threads cannot both claim the same bytes of the gap.
  const u64 gap = static_cast<u64>(pool->dataSize) - pool->lowUsed - pool->highUsed;
  if (total > gap) {
    UnlockX(&pool->spin);
    return nullptr;
  }
  // Must be read before highUsed grows, because LowestHighLot derives the address from that count
  // and would otherwise return the new, still unwritten header. Null (no high parcels) makes the
  // insertion below append to the list.
  LotHeader* lowestHigh = LowestHighLot(pool);
  LotHeader* lot = nullptr;
  // The order differs by side: a high parcel starts where the enlarged section begins, so its
  // count grows first; a low parcel starts at the old end, so its address is taken before the
  // count grows.
  if (high) {
    pool->highUsed += total;
    lot = reinterpret_cast<LotHeader*>(PoolDataEnd(pool) - pool->highUsed);
  } else {
    lot = reinterpret_cast<LotHeader*>(DataOfLot(pool) + pool->lowUsed);
    pool->lowUsed += total;
  }
  // Clears the whole header, links included, so it has to come before the insertion.
  InitializeLotHeader(lot, total - kLotHeaderSize);
  InsertLotBeforeLotInPool(pool, lot, lowestHigh);
  UnlockX(&pool->spin);
  return DataOfLot(lot);
}

// Links a parcel of the pool between two neighbours (null: an end of the list).
void LinkLotBetween(LotHeader* pool, LotHeader* parcel, LotHeader* prior, LotHeader* next) {
  parcel->superPool = pool;
  parcel->prior = prior;
  parcel->next = next;
  // With both neighbours null the parcel becomes firstSub and lastSub at once, which is how an
  // empty pool gets its first parcel.
  if (prior != nullptr) {
    prior->next = parcel;
  } else {
    pool->firstSub = parcel;
  }
  if (next != nullptr) {
    next->prior = parcel;
  } else {
    pool->lastSub = parcel;
  }
}

// Gives a free parcel at the edge of a section back to the gap.
void MergeIntoGap(LotHeader* parcel, bool high) {
  // Kept in a local because the extraction clears superPool. A parcel without a pool only has its
  // links cleared.
  LotHeader* pool = parcel->superPool;
  ExtractLotFromHierarchy(parcel);
  if (pool == nullptr) return;
  if (ExactFreeList* list = parcel->freeList) {
    LockX(&list->spin);
    --list->lotCount;
    UnlockX(&list->spin);
    parcel->freeList = nullptr;
  }
  // The header is about to become plain gap bytes and must no longer carry the mark of a parcel.
  parcel->tag = 0;
  // Carving charged the header as well as the data, so both are given back.
  const u32 bytes = parcel->dataSize + kLotHeaderSize;
  if (high) {
    pool->highUsed -= bytes;
  } else {
    pool->lowUsed -= bytes;
  }
}

}  // namespace

// ---- Carving and reuse -----------------------------------------------------

void* AllocateMemoryLowHM(LotHeader* pool, u32 size) { return CarveLot(pool, size, false); }

void* AllocateMemoryHighHM(LotHeader* pool, u32 size) { return CarveLot(pool, size, true); }

// Reuses a free parcel whole, without splitting it, and does not fall back to the gap: null tells
// the caller that no suitable parcel was found. The contents are not zeroed.
void* AllocateLotFromPoolFreeListHM(LotHeader* pool, u32 size) {
  if (!IsUsablePool(pool) || size > kLargestRequestHM) return nullptr;
  const u32 dataSize = CalculateTotalBlockSize(size == 0 ? 1 : size) - kLotHeaderSize;
  void* result = nullptr;
  LockX(&pool->spin);
  LotHeader* lot = FindFirstFitLot(pool, dataSize);
  // Only the first fit is considered. If it would waste more than kMostWastedBytes the call fails,
  // even if a closer fit lies further on, and the rover stays on the rejected parcel.
  if (lot != nullptr && lot->dataSize - dataSize <= kMostWastedBytes) {
    if (lot->freeList != nullptr) ExtractLotFromExactFreeList(lot);
    // Takes off the parcel's full dataSize, not the request, since the whole parcel leaves the
    // free bytes.
    pool->poolFreeBytes -= lot->dataSize;
    lot->flags &= static_cast<u8>(~kLotFlagFree);
    result = DataOfLot(lot);
  }
  UnlockX(&pool->spin);
  return result;
}

LotHeader* FindFirstFitLot(LotHeader* pool, u32 size) {
  // A cheap rejection: if all free bytes together are fewer than `size`, no single parcel can hold
  // it.
  if (pool == nullptr || pool->poolFreeBytes < size) return nullptr;
  return size < kLotHighSectionSize ? FindFirstFitLotLo(pool, size) : FindFirstFitLotHi(pool, size);
}

LotHeader* FindFirstFitLotLo(LotHeader* pool, u32 size) {
  if (pool == nullptr || pool->lowUsed == 0 || pool->firstSub == nullptr) return nullptr;
  // The rover can be null or lie outside the section after parcels were unlinked or merged, so it
  // is checked before use and restarted at the first parcel.
  if (!IsInLowSection(pool, pool->lowRover)) pool->lowRover = pool->firstSub;
  // The step wraps before the first high parcel, which follows the last low one on the same list.
  return SearchFromRover(&pool->lowRover, size, [pool](LotHeader* lot) {
    return IsInLowSection(pool, lot->next) ? lot->next : pool->firstSub;
  });
}

LotHeader* FindFirstFitLotHi(LotHeader* pool, u32 size) {
  if (pool == nullptr || pool->highUsed == 0 || pool->lastSub == nullptr) return nullptr;
  LotHeader* lowest = LowestHighLot(pool);
  LotHeader* highest = pool->lastSub;
  // As in the low search, a stale rover is replaced, here by the highest parcel, because this
  // search runs downwards through `prior` and wraps from the lowest high parcel to the highest.
  if (!IsInHighSection(pool, pool->highRover)) pool->highRover = highest;
  return SearchFromRover(&pool->highRover, size, [lowest, highest](LotHeader* lot) {
    return lot != lowest ? lot->prior : highest;
  });
}

// Looks at no more than `most` parcels, used ones included, and keeps the smallest that fits; of
// equal sizes the earlier wins. For size 64 and free parcels of 128, 96 and 64 bytes, `best` moves
// through all three and the exact fit ends the loop.
LotHeader* FindBestFitLot(LotHeader* pool, u32 size, u32 most) {
  if (pool == nullptr || pool->poolFreeBytes < size) return nullptr;
  LotHeader* best = nullptr;
  u32 seen = 0;
  for (LotHeader* lot = pool->firstSub; lot != nullptr && seen < most; lot = lot->next, ++seen) {
    if (!Fits(lot, size)) continue;
    if (best == nullptr || lot->dataSize < best->dataSize) best = lot;
    if (lot->dataSize == size) break;
  }
  return best;
}

bool IsLotSplitable(const LotHeader* parcel, u32 size) {
  if (parcel == nullptr) return false;
  const u64 rest = static_cast<u64>(parcel->dataSize);
  // The split must pay for a second header and leave at least 16 data bytes. The 64-bit sum cannot
  // wrap for a large `size`.
  if (rest < static_cast<u64>(size) + kLotHeaderSize + 16) return false;
  const u64 remainder = rest - size - kLotHeaderSize;
  // The parcel, the part kept and the remainder must all lie on the same side of
  // kLotHighSectionSize, since the searches choose a section by that size. A large parcel that
  // would leave a small remainder is therefore refused.
  const bool smallSize = size < kLotHighSectionSize;
  return smallSize == (parcel->dataSize < kLotHighSectionSize) && smallSize == (remainder < kLotHighSectionSize);
}

// Forgets every sub-parcel at once and makes the whole data area gap again; pointers into the pool
// are invalid afterwards.
void EmptyLot(LotHeader* pool) {
  if (pool == nullptr) return;
  for (LotHeader* lot = pool->firstSub; lot != nullptr;) {
    LotHeader* next = lot->next;
    // The list is remembered before the extraction, since its count is still needed after it. Used
    // parcels count in lotCount too, so they are taken off as well.
    if (ExactFreeList* list = lot->freeList) {
      if ((lot->flags & kLotFlagFree) != 0) ExtractLotFromExactFreeList(lot);
      LockX(&list->spin);
      --list->lotCount;
      UnlockX(&list->spin);
    }
    lot->tag = 0;
    lot = next;
  }
  pool->firstSub = nullptr;
  pool->lastSub = nullptr;
  pool->lowRover = nullptr;
  pool->highRover = nullptr;
  pool->poolFreeBytes = 0;
  pool->lowUsed = 0;
  pool->highUsed = 0;
}

// ---- The parcel list -------------------------------------------------------

void InsertSubLot(LotHeader* pool, LotHeader* parcel, LotHeader* before, u32 flag) {
  if (pool == nullptr || parcel == nullptr) return;
  if (IsPoolEmpty(pool)) {
    InsertLotFirstInPool(pool, parcel);
    return;
  }
  // With flag 0 the given `before` is ignored and the place is found by address; otherwise the
  // caller's choice stands, null meaning the end.
  if (flag == 0) before = FindPlaceInLotList(pool, parcel);
  InsertLotBeforeLotInPool(pool, parcel, before);
}

LotHeader* FindPlaceInLotList(LotHeader* pool, LotHeader* parcel) {
  if (pool == nullptr) return nullptr;
  const bool large = parcel->dataSize >= kLotHighSectionSize;
  for (LotHeader* lot = pool->firstSub; lot != nullptr; lot = lot->next) {
    // A large parcel passes over the low parcels, so it is placed among the high ones or, with
    // none above it, at the end.
    if (large && !IsInHighSection(pool, lot)) continue;
    if (lot > parcel) return lot;
  }
  return nullptr;
}

void InsertLotBeforeLotInPool(LotHeader* pool, LotHeader* parcel, LotHeader* before) {
  if (before == nullptr) {
    InsertLotLastInPool(pool, parcel);
  } else {
    LinkLotBetween(pool, parcel, before->prior, before);
  }
}

void InsertLotFirstInPool(LotHeader* pool, LotHeader* parcel) {
  LinkLotBetween(pool, parcel, nullptr, pool->firstSub);
}

void InsertLotLastInPool(LotHeader* pool, LotHeader* parcel) {
  LinkLotBetween(pool, parcel, pool->lastSub, nullptr);
}

void UnlinkLotFromPool(LotHeader* pool, LotHeader* lot) {
  if (lot->prior != nullptr) {
    lot->prior->next = lot->next;
  } else {
    pool->firstSub = lot->next;
  }
  if (lot->next != nullptr) {
    lot->next->prior = lot->prior;
  } else {
    pool->lastSub = lot->prior;
  }
  // Each rover moves to the neighbour deeper inside its own section when an edge parcel goes. It
  // may become null, which the next search repairs.
  if (pool->lowRover == lot) pool->lowRover = lot->prior;
  if (pool->highRover == lot) pool->highRover = lot->next;
}

void ExtractLotFromHierarchy(LotHeader* parcel) {
  if (parcel == nullptr) return;
  if (parcel->superPool != nullptr) UnlinkLotFromPool(parcel->superPool, parcel);
  parcel->superPool = nullptr;
  parcel->next = nullptr;
  parcel->prior = nullptr;
}

// The parcel must be the lowest high one: only highUsed shrinks, so for another parcel the
// section's new start would not match a header. The low variant likewise needs the last low
// parcel.
void MergeLotWithFreeSpaceOfPoolHi(LotHeader* parcel) {
  if (parcel != nullptr) MergeIntoGap(parcel, true);
}

void MergeLotWithFreeSpaceOfPoolLo(LotHeader* parcel) {
  if (parcel != nullptr) MergeIntoGap(parcel, false);
}

LotHeader* LowestHighLot(const LotHeader* pool) {
  if (pool->highUsed == 0) return nullptr;
  // Works because highUsed is the sum of the high parcels with their headers, so the section's
  // start is a header.
  return reinterpret_cast<LotHeader*>(PoolDataEnd(pool) - pool->highUsed);
}

// ---- Navigation ------------------------------------------------------------

namespace {

LotHeader* SetCursor(LotCursor* cursor, LotHeader* lot, LotHeader* pool) {
  if (cursor != nullptr) *cursor = LotCursor{lot, pool};
  return lot;
}

}  // namespace

// A cursor holds a parcel and its pool. The functions that start a walk accept a null cursor,
// while those that move one dereference it.
LotHeader* ToLot(LotHeader* parcel, LotCursor* cursor) {
  return SetCursor(cursor, parcel, parcel != nullptr ? parcel->superPool : nullptr);
}

LotHeader* ToFirstLot(LotHeader* pool, LotCursor* cursor) {
  return SetCursor(cursor, pool != nullptr ? pool->firstSub : nullptr, pool);
}

LotHeader* ToLastLot(LotHeader* pool, LotCursor* cursor) {
  return SetCursor(cursor, pool != nullptr ? pool->lastSub : nullptr, pool);
}

LotHeader* ToNextLot(LotCursor* cursor) {
  // Past the end the cursor's parcel becomes null and stays null, so a walk cannot turn back from
  // there and must be started again.
  if (cursor->lot != nullptr) cursor->lot = cursor->lot->next;
  return cursor->lot;
}

LotHeader* ToPriorLot(LotCursor* cursor) {
  if (cursor->lot != nullptr) cursor->lot = cursor->lot->prior;
  return cursor->lot;
}

LotHeader* ToFirstLotLo(LotHeader* pool, LotCursor* cursor) {
  LotHeader* first = pool != nullptr && pool->lowUsed != 0 ? pool->firstSub : nullptr;
  return SetCursor(cursor, first, pool);
}

LotHeader* ToNextLotLo(LotCursor* cursor) {
  if (cursor->lot == nullptr || cursor->pool == nullptr) return nullptr;
  LotHeader* next = cursor->lot->next;
  // Ends the walk at the first high parcel, though the list goes on.
  cursor->lot = IsInLowSection(cursor->pool, next) ? next : nullptr;
  return cursor->lot;
}

LotHeader* ToFirstLotHi(LotHeader* pool, LotCursor* cursor) {
  return SetCursor(cursor, pool != nullptr ? LowestHighLot(pool) : nullptr, pool);
}

LotHeader* ToPriorLotHi(LotCursor* cursor) {
  if (cursor->lot == nullptr || cursor->pool == nullptr) return nullptr;
  // The lowest high parcel ends the walk, because its `prior` would be a low parcel.
  cursor->lot = cursor->lot != LowestHighLot(cursor->pool) ? cursor->lot->prior : nullptr;
  return cursor->lot;
}

LotHeader* ToLastLotHi(LotHeader* pool, LotCursor* cursor) {
  LotHeader* last = pool != nullptr && pool->highUsed != 0 ? pool->lastSub : nullptr;
  return SetCursor(cursor, last, pool);
}

// Moves to the first parcel of the enclosing pool, not to the parcel that is the current pool. At
// the outermost level both cursor fields become null.
LotHeader* ToSuperLot(LotCursor* cursor) {
  LotHeader* super = cursor->pool != nullptr ? cursor->pool->superPool : nullptr;
  return SetCursor(cursor, super != nullptr ? super->firstSub : nullptr, super);
}

LotHeader* ToSubLot(LotCursor* cursor) {
  LotHeader* lot = cursor->lot;
  if (lot == nullptr || !IsPool(lot)) return SetCursor(cursor, nullptr, nullptr);
  return SetCursor(cursor, lot->firstSub, lot);
}

// Null for a parcel that has no pool above it, even if it is a pool itself.
LotHeader* ToMostSuperiorPool(LotHeader* parcel) {
  LotHeader* top = nullptr;
  for (LotHeader* p = parcel != nullptr ? parcel->superPool : nullptr; p != nullptr; p = p->superPool) top = p;
  return top;
}

// ---- Tests -----------------------------------------------------------------

bool IsPool(const LotHeader* parcel) { return parcel != nullptr && (parcel->flags & kLotFlagPool) != 0; }

bool IsLotFirst(const LotHeader* parcel) { return parcel->prior == nullptr; }

bool IsLotLast(const LotHeader* parcel) { return parcel->next == nullptr; }

// The list is not circular, so the two neighbours can only be equal when both are null.
bool IsLotAlone(const LotHeader* parcel) { return parcel->prior == parcel->next; }

bool IsPoolEmpty(const LotHeader* pool) { return pool->firstSub == nullptr; }

bool IsLotFirstInHighDataSectionOfPool(const LotHeader* parcel) {
  const LotHeader* pool = parcel != nullptr ? parcel->superPool : nullptr;
  return pool != nullptr && pool->highUsed != 0 && parcel == LowestHighLot(pool);
}

bool IsLotLastInLowDataSectionOfPool(const LotHeader* parcel) {
  const LotHeader* pool = parcel != nullptr ? parcel->superPool : nullptr;
  // Compares ends: the parcel's last data byte must be the last byte counted by lowUsed.
  return pool != nullptr && IsInLowSection(pool, parcel) &&
         DataOfLot(parcel) + parcel->dataSize == DataOfLot(pool) + pool->lowUsed;
}

bool IsLotAdjacentToFreeSpaceOfPool(const LotHeader* parcel) {
  return IsLotFirstInHighDataSectionOfPool(parcel) || IsLotLastInLowDataSectionOfPool(parcel);
}

// ---- Sizes and headers -----------------------------------------------------

u32 CalculateTotalBlockSize(u32 n) {
  // Rounds up to a multiple of 16: a sum of 81 bytes becomes 96, while 80 stays 80. The 64-bit sum
  // cannot wrap, and results too large for u32 are capped at its largest multiple of 16.
  const u64 total = (static_cast<u64>(n) + kLotHeaderSize + 15) & ~u64{15};
  return total > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<u32>(total);
}

u32 CalculateTotalPoolSize(u32 n) {
  // The second header is the pool's own, on top of one block for `n` bytes.
  const u64 total = static_cast<u64>(CalculateTotalBlockSize(n)) + kLotHeaderSize;
  return total > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<u32>(total);
}

void InitializeLotHeader(LotHeader* parcel, u32 size) {
  std::memset(static_cast<void*>(parcel), 0, sizeof(LotHeader));
  parcel->tag = kLotTag;
  parcel->dataSize = size;
  // Leaves no gap in a fresh parcel, so carving from it fails until a pool set-up lowers lowUsed.
  parcel->lowUsed = size;
}

void DumpLot() {}
