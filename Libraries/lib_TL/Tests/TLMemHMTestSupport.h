// Helpers for the heap manager's tests: a fixture that sets the manager up
// and cleans it up, and a walk over every pool and free list that checks the
// bookkeeping agrees with itself.
#pragma once

#include <gtest/gtest.h>

#include <set>

#include "TLMemHM.h"

namespace tlmemhm_test {

// A pool whose data area has exactly `dataSize` bytes (a multiple of 16, at
// least the least pool size less one header).
inline LotHeader* NewPool(u32 dataSize) { return AllocatePoolFromPrimaryPoolHM(dataSize - kLotHeaderSize); }

inline u32 CountPools() { return ThePoolSearchList != nullptr ? ThePoolSearchList->itemCount : 0; }

inline u32 TotalOf(const LotHeader* lot) { return lot->dataSize + kLotHeaderSize; }

// Checks every pool (parcel list, sections, free bytes) and every exact-size
// free list (blocks, their parcels, the last block). No other thread may run.
inline void ExpectConsistentHeap() {
  std::set<const void*> freeBound;  // free pool parcels bound to a list
  for (Item* it = ThePoolSearchList->firstItem; it != nullptr; it = it->next) {
    auto* pool = static_cast<LotHeader*>(it->dataAddress);
    ASSERT_EQ(pool->tag, kLotTag);
    ASSERT_TRUE(IsPool(pool));
    const u8* low = DataOfLot(pool);
    const u8* highStart = DataOfLot(pool) + pool->dataSize - pool->highUsed;
    u64 lowBytes = 0, highBytes = 0, freeBytes = 0;
    const LotHeader* prior = nullptr;
    for (LotHeader* lot = pool->firstSub; lot != nullptr; prior = lot, lot = lot->next) {
      ASSERT_EQ(lot->tag, kLotTag);
      ASSERT_EQ(lot->superPool, pool);
      ASSERT_EQ(lot->prior, prior);
      ASSERT_EQ(lot->dataSize % 16, 0u);
      const auto* at = reinterpret_cast<const u8*>(lot);
      if (at < DataOfLot(pool) + pool->lowUsed) {
        ASSERT_EQ(at, low) << "low parcels lie back to back";
        low += TotalOf(lot);
        lowBytes += TotalOf(lot);
      } else {
        ASSERT_EQ(at, highStart + highBytes) << "high parcels lie back to back";
        highBytes += TotalOf(lot);
      }
      if ((lot->flags & kLotFlagFree) != 0) {
        freeBytes += lot->dataSize;
        if (lot->freeList != nullptr) freeBound.insert(DataOfLot(lot));
      }
    }
    ASSERT_EQ(pool->lastSub, prior);
    ASSERT_EQ(lowBytes, pool->lowUsed);
    ASSERT_EQ(highBytes, pool->highUsed);
    ASSERT_EQ(freeBytes, pool->poolFreeBytes);
    ASSERT_LE(static_cast<u64>(pool->lowUsed) + pool->highUsed, pool->dataSize);
  }
  std::set<const void*> listed;
  for (Item* it = TheFreeListList->firstItem; it != nullptr; it = it->next) {
    auto* list = static_cast<ExactFreeList*>(it->dataAddress);
    void* last = nullptr;
    for (void* b = list->first; b != nullptr; b = *static_cast<void**>(b)) {
      const LotHeader* lot = LotOfData(b);
      ASSERT_TRUE(listed.insert(b).second) << "a block is listed once";
      ASSERT_EQ(lot->tag, kLotTag);
      ASSERT_NE(lot->flags & kLotFlagFree, 0);
      ASSERT_EQ(lot->dataSize, list->size);
      ASSERT_EQ(lot->freeList, list);
      if (lot->superPool != nullptr) {
        ASSERT_EQ(freeBound.count(b), 1u);
      }
      last = b;
    }
    ASSERT_EQ(list->last, last);
  }
  // Every free pool parcel bound to a list is on it.
  for (const void* b : freeBound) ASSERT_EQ(listed.count(b), 1u);
}

class HeapManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitializeTLMemHM()); }
  void TearDown() override { CleanUpTLMemHM(); }
};

}  // namespace tlmemhm_test
