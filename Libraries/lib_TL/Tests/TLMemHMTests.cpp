// Tests of the heap manager: sizes, sections, reuse through exact-size lists
// and the next-fit search, freeing (foreign pointers and double frees
// included), handles, buffers, heap strings, set-up and clean-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TLMemHM.h"
#include "TLMemHMTestSupport.h"
#include "TLStrings.h"

namespace {

using tlmemhm_test::CountPools;
using tlmemhm_test::ExpectConsistentHeap;
using tlmemhm_test::HeapManagerTest;
using tlmemhm_test::NewPool;
using tlmemhm_test::TotalOf;

// ---- Sizes -----------------------------------------------------------------

TEST(HeapManagerSizes, TotalBlockAndPoolSizes) {
  struct Case {
    u32 request, total;
  };
  // The request is rounded up to 16 and a 96-byte header is added: 17 becomes 32 + 96 = 128. A
  // pool adds one more header for itself, so a request of 100 needs 112 + 96 + 96 = 304 bytes.
  const Case cases[] = {{1, 112}, {16, 112}, {17, 128}, {100, 208}, {32752, 32848}, {32768, 32864}};
  for (const Case& c : cases) {
    EXPECT_EQ(CalculateTotalBlockSize(c.request), c.total) << c.request;
    EXPECT_EQ(CalculateTotalPoolSize(c.request), c.total + kLotHeaderSize) << c.request;
  }
  // Sizes near the 32-bit limit saturate instead of wrapping.
  EXPECT_GE(CalculateTotalBlockSize(0xFFFFFFFFu), 0xFFFFFFF0u);
  EXPECT_GE(CalculateTotalPoolSize(0xFFFFFFF0u), 0xFFFFFFF0u);
}

TEST_F(HeapManagerTest, RequestsAreRoundedUpToSixteenDataBytes) {
  struct Case {
    u32 request, dataSize;
  };
  // A request of 0 still gets 16 bytes. That least size also leaves room for the link that a free
  // block on an exact-size list keeps in its first bytes.
  const Case cases[] = {{0, 16}, {1, 16}, {7, 16}, {16, 16}, {17, 32}, {100, 112}, {4000, 4000}, {4001, 4016}};
  for (const Case& c : cases) {
    void* p = mallocHM(c.request);
    ASSERT_NE(p, nullptr) << c.request;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(LotOfData(p)->dataSize, c.dataSize) << c.request;
    EXPECT_EQ(LotOfData(p)->tag, kLotTag);
    freeHM(p);
  }
}

// The unchanged total shows that a refused request takes nothing from the OS layer. Unchecked
// 32-bit sums would wrap: 0xFFFFFFF0 plus a 96-byte header is 0x50, a tiny block for a huge
// request.
TEST_F(HeapManagerTest, OversizedRequestsAreRefused) {
  LotHeader* pool = TheInitialTLMemHMPool;
  const u64 before = TheTotalBytesAllocatedFromThePrimaryPoolHM;
  EXPECT_EQ(mallocHM(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(mallocHM(kLargestRequestHM + 1), nullptr);
  EXPECT_EQ(AllocateMemoryHM(nullptr, 0xFFFFFFF0u), nullptr);
  EXPECT_EQ(AllocateMemoryHM(pool, 0xFFFFFFF0u), nullptr);
  EXPECT_EQ(AllocateMemoryLowHM(pool, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(AllocatePoolFromPrimaryPoolHM(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(AllocateString(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(TheTotalBytesAllocatedFromThePrimaryPoolHM, before);
}

TEST_F(HeapManagerTest, InitialPoolHasTheLeastPoolSize) {
  ASSERT_NE(TheInitialTLMemHMPool, nullptr);
  EXPECT_TRUE(IsPool(TheInitialTLMemHMPool));
  // kLeastPoolSize is the request here, not the total, so two headers come on top: the pool's own
  // and that of a block filling it. A pool made for a small request has exactly kLeastPoolSize in
  // total, as LargeRequestMakesAPoolSizedToFit checks.
  EXPECT_EQ(TheInitialTLMemHMPool->dataSize, CalculateTotalPoolSize(kLeastPoolSize) - kLotHeaderSize);
  EXPECT_EQ(TheTotalBytesAllocatedFromThePrimaryPoolHM, CalculateTotalPoolSize(kLeastPoolSize));
  EXPECT_EQ(CountPools(), 1u);
}

// ---- Sections --------------------------------------------------------------

TEST_F(HeapManagerTest, SmallRequestsGoLowAndLargeOnesHigh) {
  LotHeader* pool = NewPool(200000);
  ASSERT_NE(pool, nullptr);
  // The limit itself belongs to the high section, so these requests, 16 bytes apart, land at
  // opposite ends of the pool. The low parcel's header starts on the first data byte, the high
  // parcel ends on the last, and the gap lies between them.
  void* low = AllocateMemoryHM(pool, kLotHighSectionSize - 16);
  void* high = AllocateMemoryHM(pool, kLotHighSectionSize);
  ASSERT_NE(low, nullptr);
  ASSERT_NE(high, nullptr);
  EXPECT_EQ(LotOfData(low), reinterpret_cast<LotHeader*>(DataOfLot(pool)));
  EXPECT_EQ(pool->lowUsed, TotalOf(LotOfData(low)));
  EXPECT_EQ(reinterpret_cast<u8*>(LotOfData(high)) + TotalOf(LotOfData(high)), DataOfLot(pool) + pool->dataSize);
  EXPECT_EQ(pool->highUsed, TotalOf(LotOfData(high)));
  EXPECT_EQ(ThePoolWhereLastAllocated, pool);
  ExpectConsistentHeap();
}

TEST_F(HeapManagerTest, FreeingTheNewestHighParcelGivesItsSpaceBack) {
  LotHeader* pool = NewPool(200000);
  void* older = AllocateMemoryHighHM(pool, 40000);
  void* newer = AllocateMemoryHighHM(pool, 50000);
  ASSERT_NE(older, nullptr);
  ASSERT_NE(newer, nullptr);
  const u32 highUsed = pool->highUsed;
  const u32 newerTotal = TotalOf(LotOfData(newer));

  freeHM(older);  // not next to the gap: stays as a free parcel
  EXPECT_EQ(pool->highUsed, highUsed);
  EXPECT_EQ(pool->poolFreeBytes, 40000u);
  EXPECT_TRUE(IsFreeLot(older));

  freeHM(newer);  // the lowest high parcel: back into the gap
  // The merge takes in one parcel and stops: older now borders the gap, yet it remains a free
  // parcel whose space still counts in highUsed.
  EXPECT_EQ(pool->highUsed, highUsed - newerTotal);
  EXPECT_FALSE(IsLot(newer));
  EXPECT_EQ(pool->poolFreeBytes, 40000u);
  ExpectConsistentHeap();
}

// Linking a block twice could make the list hand one address to two callers. So the list's ends
// and the pool's free bytes must stay as they were, and a single allocation must empty the list.
TEST_F(HeapManagerTest, FreeingTwiceChangesNothingTheSecondTime) {
  void* p = mallocHM(200);
  void* q = mallocHM(200);
  LotHeader* pool = LotOfData(p)->superPool;
  ExactFreeList* list = LotOfData(p)->freeList;
  ASSERT_NE(list, nullptr);
  freeHM(p);
  const u32 freeBytes = pool->poolFreeBytes;
  void* first = list->first;
  void* last = list->last;
  freeHM(p);
  EXPECT_EQ(pool->poolFreeBytes, freeBytes);
  EXPECT_EQ(list->first, first);
  EXPECT_EQ(list->last, last);
  EXPECT_EQ(mallocHM(200), p);
  EXPECT_EQ(list->first, nullptr);
  freeHM(q);
  ExpectConsistentHeap();
}

// ---- Reuse -----------------------------------------------------------------

TEST_F(HeapManagerTest, ExactSizeReuseGivesTheSameAddress) {
  void* p = mallocHM(100);
  ASSERT_NE(p, nullptr);
  ExactFreeList* list = LotOfData(p)->freeList;
  ASSERT_NE(list, nullptr);
  // 100 rounds up to 112, as does the 97 asked for below. lotCount counts the parcels bound to the
  // list, in use or free, so it is 1 while p is still allocated.
  EXPECT_EQ(list->size, 112u);
  EXPECT_EQ(list->lotCount, 1u);
  freeHM(p);
  EXPECT_EQ(list->first, p);
  EXPECT_EQ(mallocHM(100), p);
  // Any request of the same rounded size takes the same list.
  freeHM(p);
  EXPECT_EQ(mallocHM(97), p);
  ExpectConsistentHeap();
}

TEST_F(HeapManagerTest, FreeListsAreFoundThroughTrieCacheAndLastUse) {
  ExactFreeList* a = FindOrMakeFreeListHM(48);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(FindOrMakeFreeListHM(48), a);
  EXPECT_EQ(LookUpValueByKey(TheFreeListLookUpTable, &a->size, 4), reinterpret_cast<uintptr_t>(a));
  // 40 rounds up to 48, so the block is bound to a. The allocation also leaves a in two shortcuts:
  // the last-used pointer and the lookaside table's slot for 48.
  void* p = mallocHM(40);
  EXPECT_EQ(LotOfData(p)->freeList, a);
  EXPECT_EQ(TheFreeList, a);
  EXPECT_EQ(TheRecentFreeListLookasideTable[48], a);
  // 0x110 and 0x1100 share cache slot 0x11 ^ 0x01 = 0x10 with 16: each size
  // still gets its own list.
  void* b = mallocHM(0x110);
  void* c = mallocHM(0x1100);
  void* d = mallocHM(16);
  EXPECT_NE(LotOfData(b)->freeList, LotOfData(c)->freeList);
  EXPECT_EQ(LotOfData(b)->freeList->size, 0x110u);
  EXPECT_EQ(LotOfData(c)->freeList->size, 0x1100u);
  EXPECT_EQ(LotOfData(d)->freeList->size, 16u);
  for (void* x : {p, b, c, d}) freeHM(x);
}

TEST_F(HeapManagerTest, FreeListListIsOrderedByTheSizeBytes) {
  // In little-endian memory 256 is 00 01 00 00, 4096 is 00 10 00 00, 16 is 10 00 00 00 and 32 is
  // 20 00 00 00, which gives the order expected below. The sizes are requested in a different
  // order, so insertion order cannot pass for it.
  for (u32 size : {32u, 256u, 16u, 4096u}) ASSERT_NE(FindOrMakeFreeListHM(size), nullptr);
  std::vector<u32> order;
  for (Item* it = TheFreeListList->firstItem; it != nullptr; it = it->next) {
    order.push_back(static_cast<ExactFreeList*>(it->dataAddress)->size);
  }
  // Compared as the bytes lie in memory: 256 and 4096 start with a 0 byte.
  EXPECT_EQ(order, (std::vector<u32>{256, 4096, 16, 32}));
}

TEST_F(HeapManagerTest, ParcelsOfAFreeListSizeAreBoundToTheList) {
  LotHeader* pool = NewPool(100000);
  ExactFreeList* list = MakeNewFreeListHM(64);
  ASSERT_NE(list, nullptr);
  // Binding needs the rounded size to equal the list's size: 64 matches, while 100 becomes 112 and
  // is served unbound. The later request for 50 rounds to 64 and gets p back.
  void* p = AllocateMemoryWithFreeListHM(pool, list, 64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(LotOfData(p)->freeList, list);
  EXPECT_EQ(list->lotCount, 1u);
  void* other = AllocateMemoryWithFreeListHM(pool, list, 100);  // another size: not bound
  EXPECT_EQ(LotOfData(other)->freeList, nullptr);
  freeHM(p);
  EXPECT_EQ(list->first, p);
  EXPECT_EQ(AllocateMemoryWithFreeListHM(pool, list, 50), p);
  freeHM(p);
  EXPECT_TRUE(ExtractLotFromExactFreeList(LotOfData(p)));
  EXPECT_EQ(list->first, nullptr);
  EXPECT_EQ(list->last, nullptr);
  EXPECT_FALSE(ExtractLotFromExactFreeList(LotOfData(p)));
}

TEST_F(HeapManagerTest, FreeParcelIsReusedOnlyWhenLittleIsWasted) {
  LotHeader* pool = NewPool(65632);
  void* parcel = AllocateMemoryHM(pool, 2048);
  const u32 gap = pool->dataSize - pool->lowUsed - pool->highUsed;
  // With the gap filled to the last byte, reusing the freed parcel is the one way left to serve a
  // request from this pool. After the parcel's 2144 bytes 63488 remain, of which 96 go to the
  // filler's header.
  ASSERT_NE(AllocateMemoryHighHM(pool, gap - kLotHeaderSize), nullptr);
  ASSERT_EQ(pool->dataSize, pool->lowUsed + pool->highUsed);
  freeHM(parcel);
  EXPECT_EQ(AllocateMemoryHM(pool, 512), nullptr);  // 1536 bytes would be wasted
  EXPECT_EQ(AllocateMemoryHM(pool, 1024), parcel);  // 1024 bytes: accepted
  // The parcel goes out whole, not split: the request for 1024 takes all 2048 bytes, so none stay
  // counted as free.
  EXPECT_EQ(pool->poolFreeBytes, 0u);
  EXPECT_FALSE(IsFreeLot(parcel));
  ExpectConsistentHeap();
}

TEST_F(HeapManagerTest, NextFitSearchResumesWhereItLastFound) {
  LotHeader* pool = NewPool(65632);
  void* p[4];
  for (void*& x : p) x = AllocateMemoryHM(pool, 1024);
  const u32 gap = pool->dataSize - pool->lowUsed - pool->highUsed;
  // The filler has more than 32768 bytes, but AllocateMemoryLowHM puts it in the low section
  // regardless. With no gap left, the searches below can find just p[0] and p[2].
  ASSERT_NE(AllocateMemoryLowHM(pool, gap - kLotHeaderSize), nullptr);
  ASSERT_EQ(pool->dataSize, pool->lowUsed + pool->highUsed);
  // Low section: first fit from the start, then onwards from the rover.
  freeHM(p[0]);
  freeHM(p[2]);
  EXPECT_EQ(AllocateMemoryHM(pool, 1000), p[0]);
  EXPECT_EQ(AllocateMemoryHM(pool, 1000), p[2]);
  EXPECT_EQ(AllocateMemoryHM(pool, 1000), nullptr);
  // High section (searched for 32768 bytes and more): from the highest parcel downwards.
  void* big[2];
  LotHeader* bigPool = NewPool(3 * 40096 + 1000);
  for (void*& x : big) x = AllocateMemoryHighHM(bigPool, 40000);
  // newest stays allocated to keep big[1] away from the gap. Otherwise freeing big[1] would merge
  // it into the gap and leave no parcel for the search to find.
  void* newest = AllocateMemoryHighHM(bigPool, 40000);
  ASSERT_NE(newest, nullptr);
  freeHM(big[0]);
  freeHM(big[1]);
  EXPECT_EQ(AllocateMemoryHM(bigPool, 40000), big[0]);
  // 39000 rounds to 39008 and wastes 992 of the 40000 bytes, which the search accepts. The request
  // after it finds newest in use and a gap of about 1000 bytes, so it fails.
  EXPECT_EQ(AllocateMemoryHM(bigPool, 39000), big[1]);
  EXPECT_EQ(AllocateMemoryHM(bigPool, 39000), nullptr);
  ExpectConsistentHeap();
}

TEST_F(HeapManagerTest, LargeRequestMakesAPoolSizedToFit) {
  ASSERT_EQ(CountPools(), 1u);
  void* p = mallocHM(100000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(CountPools(), 2u);
  LotHeader* pool = LotOfData(p)->superPool;
  ASSERT_NE(pool, nullptr);
  EXPECT_NE(pool, TheInitialTLMemHMPool);
  // The data area is one block's total, 100000 + 96 = 100096 bytes, so this block fills the new
  // pool.
  EXPECT_EQ(pool->dataSize, CalculateTotalBlockSize(100000));
  EXPECT_GE(TotalOf(pool), kLeastPoolSize);
  // A small request still makes a pool of the least size.
  LotHeader* small = AllocatePoolFromPrimaryPoolHM(100);
  EXPECT_EQ(TotalOf(small), kLeastPoolSize);
  ExpectConsistentHeap();
}

// ---- Ownership -------------------------------------------------------------

TEST_F(HeapManagerTest, ForeignPointersAreIgnored) {
  void* p = mallocHM(64);
  LotHeader* pool = LotOfData(p)->superPool;
  const u32 freeBytes = pool->poolFreeBytes;
  const u64 total = TheTotalBytesAllocatedFromThePrimaryPoolHM;
  void* outside = std::malloc(8);
  int onStack = 0;
  // p + 16 is aligned like a real block and p + 8 is not, so alignment cannot settle the matter.
  // DataOfLot(pool) is where the first parcel's header lies, not its data.
  void* foreign[] = {outside, &onStack, static_cast<u8*>(p) + 16, static_cast<u8*>(p) + 8,
                     DataOfLot(pool), DataOfLot(pool) + pool->dataSize - 16, nullptr};
  for (void* f : foreign) {
    EXPECT_FALSE(IsLot(f));
    EXPECT_FALSE(IsFreeLot(f));
    FreeMemoryHM(f);
  }
  std::free(outside);
  EXPECT_EQ(pool->poolFreeBytes, freeBytes);
  EXPECT_EQ(TheTotalBytesAllocatedFromThePrimaryPoolHM, total);
  EXPECT_TRUE(IsLot(p));
  EXPECT_FALSE(IsFreeLot(p));
  // A pool is not a block: freeing its data address does nothing.
  EXPECT_FALSE(IsLot(DataOfLot(pool)));
  ExpectConsistentHeap();
}

TEST_F(HeapManagerTest, ParcelsFromTheOSLayerAreCountedAndGivenBack) {
  const u64 total = TheTotalBytesAllocatedFromThePrimaryPoolHM;
  const u32 lots = TheListOfLotsInThePrimaryPool->itemCount;
  // A null pool asks the OS layer directly, so the block has no super pool and is kept in
  // TheListOfLotsInThePrimaryPool. The total rises by 1104: 1000 rounded to 1008, plus the header.
  void* p = AllocateMemoryHM(nullptr, 1000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(LotOfData(p)->superPool, nullptr);
  EXPECT_EQ(TheTotalBytesAllocatedFromThePrimaryPoolHM, total + CalculateTotalBlockSize(1000));
  EXPECT_EQ(TheListOfLotsInThePrimaryPool->itemCount, lots + 1);
  EXPECT_TRUE(IsLot(p));
  FreeMemoryHM(p);
  EXPECT_EQ(TheTotalBytesAllocatedFromThePrimaryPoolHM, total);
  EXPECT_EQ(TheListOfLotsInThePrimaryPool->itemCount, lots);
  // Freed memory is not read to tell: the manager's lists decide.
  EXPECT_FALSE(IsLot(p));
  FreeMemoryHM(p);
  EXPECT_GE(TheMostBytesAllocatedFromThePrimaryPoolHM, total + CalculateTotalBlockSize(1000));
}

TEST_F(HeapManagerTest, OSParcelBoundToAListStaysForReuse) {
  // The list has to be for 1008, the rounded size of 1000, for the parcel to be bound to it. Being
  // bound changes what a free does: the block waits on the list and its bytes stay in the total,
  // unlike the unbound parcel in the test before.
  ExactFreeList* list = FindOrMakeFreeListHM(1008);
  void* p = AllocateMemoryWithFreeListHM(nullptr, list, 1000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(LotOfData(p)->freeList, list);
  const u64 total = TheTotalBytesAllocatedFromThePrimaryPoolHM;
  FreeMemoryHM(p);
  EXPECT_EQ(TheTotalBytesAllocatedFromThePrimaryPoolHM, total);
  EXPECT_TRUE(IsFreeLot(p));
  EXPECT_EQ(AllocateMemoryWithFreeListHM(nullptr, list, 1000), p);
  EXPECT_FALSE(IsFreeLot(p));
}

// ---- Pool structure and navigation -----------------------------------------

TEST_F(HeapManagerTest, NavigationFollowsAddressOrderAndSections) {
  LotHeader* pool = NewPool(200000);
  LotCursor cursor{};
  EXPECT_TRUE(IsPoolEmpty(pool));
  EXPECT_EQ(ToFirstLot(pool, &cursor), nullptr);
  EXPECT_EQ(ToFirstLotLo(pool, &cursor), nullptr);
  EXPECT_EQ(ToFirstLotHi(pool, &cursor), nullptr);
  LotHeader* lo[2] = {LotOfData(AllocateMemoryLowHM(pool, 100)), LotOfData(AllocateMemoryLowHM(pool, 200))};
  LotHeader* hi[2] = {LotOfData(AllocateMemoryHighHM(pool, 40000)), LotOfData(AllocateMemoryHighHM(pool, 50000))};
  // Address order: lo[0], lo[1], then hi[1] (newest, lowest) and hi[0].
  const LotHeader* expected[] = {lo[0], lo[1], hi[1], hi[0]};
  size_t i = 0;
  for (LotHeader* lot = ToFirstLot(pool, &cursor); lot != nullptr; lot = ToNextLot(&cursor)) {
    ASSERT_LT(i, 4u);
    EXPECT_EQ(lot, expected[i++]);
    EXPECT_EQ(cursor.pool, pool);
  }
  EXPECT_EQ(i, 4u);
  EXPECT_EQ(ToLastLot(pool, &cursor), hi[0]);
  EXPECT_EQ(ToPriorLot(&cursor), hi[1]);
  EXPECT_EQ(ToFirstLotLo(pool, &cursor), lo[0]);
  EXPECT_EQ(ToNextLotLo(&cursor), lo[1]);
  // The section walks stop at the gap: hi[1] follows lo[1] in the parcel list, but ToNextLotLo
  // returns null there. ToPriorLotHi likewise stops at hi[1] and does not go on to lo[1].
  EXPECT_EQ(ToNextLotLo(&cursor), nullptr);
  EXPECT_EQ(ToFirstLotHi(pool, &cursor), hi[1]);
  EXPECT_EQ(ToLastLotHi(pool, &cursor), hi[0]);
  EXPECT_EQ(ToPriorLotHi(&cursor), hi[1]);
  EXPECT_EQ(ToPriorLotHi(&cursor), nullptr);
  EXPECT_TRUE(IsLotFirst(lo[0]));
  EXPECT_TRUE(IsLotLast(hi[0]));
  EXPECT_FALSE(IsLotAlone(lo[0]));
  EXPECT_TRUE(IsLotLastInLowDataSectionOfPool(lo[1]));
  EXPECT_TRUE(IsLotFirstInHighDataSectionOfPool(hi[1]));
  EXPECT_TRUE(IsLotAdjacentToFreeSpaceOfPool(lo[1]));
  EXPECT_FALSE(IsLotAdjacentToFreeSpaceOfPool(lo[0]));
  EXPECT_FALSE(IsLotAdjacentToFreeSpaceOfPool(hi[0]));
  EXPECT_EQ(ToLot(lo[1], &cursor), lo[1]);
  EXPECT_EQ(cursor.pool, pool);
  EXPECT_EQ(ToMostSuperiorPool(lo[1]), pool);
  EXPECT_EQ(ToMostSuperiorPool(pool), nullptr);
  // A cursor holds a parcel and the pool it lies in, which is null for an OS-level pool. ToSubLot
  // steps down and makes the old parcel the cursor's pool; a plain block such as lo[0] has nothing
  // to step down to.
  cursor = LotCursor{pool, nullptr};
  EXPECT_EQ(ToSubLot(&cursor), lo[0]);
  EXPECT_EQ(cursor.pool, pool);
  EXPECT_EQ(ToSuperLot(&cursor), nullptr);  // an OS-level pool has no super pool
  EXPECT_EQ(cursor.pool, nullptr);
  cursor = LotCursor{lo[0], pool};
  EXPECT_EQ(ToSubLot(&cursor), nullptr);
  ExpectConsistentHeap();
}

TEST_F(HeapManagerTest, ParcelListKeepsAddressOrderWhenRelinked) {
  LotHeader* pool = NewPool(200000);
  LotHeader* a = LotOfData(AllocateMemoryLowHM(pool, 100));
  LotHeader* b = LotOfData(AllocateMemoryLowHM(pool, 100));
  LotHeader* c = LotOfData(AllocateMemoryHighHM(pool, 40000));
  LotHeader* d = LotOfData(AllocateMemoryHighHM(pool, 40000));  // below c
  for (LotHeader* lot : {b, d, a, c}) {
    ExtractLotFromHierarchy(lot);
    EXPECT_EQ(lot->superPool, nullptr);
    // FindPlaceInLotList gives the parcel that the argument belongs in front of, or null for the
    // end of the list. The addresses run a, b, d, c, because d was taken from the high section
    // after c.
    EXPECT_EQ(FindPlaceInLotList(pool, lot), lot == a ? b : lot == b ? d : lot == d ? c : nullptr);
    InsertSubLot(pool, lot, nullptr, 0);
    EXPECT_EQ(lot->superPool, pool);
    ExpectConsistentHeap();
  }
  // The last parcel out and in again: an emptied pool takes it first.
  for (LotHeader* lot : {a, b, c, d}) ExtractLotFromHierarchy(lot);
  EXPECT_TRUE(IsPoolEmpty(pool));
  // d is passed as the neighbour but is itself outside the pool; as the pool is empty, c becomes
  // its only parcel. The insertions after it build b c, then b d c, then a b d c, which is address
  // order again.
  InsertSubLot(pool, c, d, 1);
  EXPECT_EQ(pool->firstSub, c);
  EXPECT_TRUE(IsLotAlone(c));
  InsertLotFirstInPool(pool, b);
  InsertLotBeforeLotInPool(pool, d, c);
  InsertLotFirstInPool(pool, a);
  ExpectConsistentHeap();
}

TEST_F(HeapManagerTest, MergingTheLastLowParcelShrinksTheLowSection) {
  LotHeader* pool = NewPool(100000);
  void* a = AllocateMemoryLowHM(pool, 100);
  void* b = AllocateMemoryLowHM(pool, 300);
  const u32 lowUsed = pool->lowUsed;
  EXPECT_FALSE(IsLotLastInLowDataSectionOfPool(LotOfData(a)));
  // The flag is set by hand because the merge is called directly, without freeHM. The low section
  // shrinks from 208 + 400 = 608 bytes to 208, and the gap then begins where b's header was, so
  // the next request of that size gets b's address.
  LotOfData(b)->flags |= kLotFlagFree;
  MergeLotWithFreeSpaceOfPoolLo(LotOfData(b));
  EXPECT_EQ(pool->lowUsed, lowUsed - CalculateTotalBlockSize(300));
  EXPECT_TRUE(IsLotLastInLowDataSectionOfPool(LotOfData(a)));
  EXPECT_FALSE(IsLot(b));
  // The gap takes the space again.
  EXPECT_EQ(AllocateMemoryLowHM(pool, 300), b);
  ExpectConsistentHeap();
}

TEST_F(HeapManagerTest, BestFitAndSplitTests) {
  LotHeader* pool = NewPool(100000);
  void* p[4] = {AllocateMemoryHM(pool, 2048), AllocateMemoryHM(pool, 1024), AllocateMemoryHM(pool, 1536),
                AllocateMemoryHM(pool, 1024)};
  EXPECT_EQ(FindBestFitLot(pool, 1000, 10), nullptr);  // nothing free
  for (void* x : {p[0], p[1], p[2]}) freeHM(x);
  // The third argument limits how many parcels are looked at. With 10, a request for 1100 can
  // choose between 2048 and 1536 and takes the smaller; with 1 it settles for p[0], though p[2]
  // fits better.
  EXPECT_EQ(FindBestFitLot(pool, 1100, 10), LotOfData(p[2]));
  EXPECT_EQ(FindBestFitLot(pool, 1000, 10), LotOfData(p[1]));  // exact fit
  EXPECT_EQ(FindBestFitLot(pool, 1100, 1), LotOfData(p[0]));   // only the first looked at
  EXPECT_EQ(FindBestFitLot(pool, 4096, 10), nullptr);

  struct Case {
    u32 dataSize, size;
    bool splitable;
  };
  // A split costs a new 96-byte header: 1024 - 512 - 96 = 416. A remainder of 16 is enough and 8
  // is not. Parcel, request and remainder must also lie on the same side of 32768: 65536 - 32768 -
  // 96 = 32672 is just short.
  const Case cases[] = {
      {1024, 512, true},       // 416 remain: all small
      {1024, 912, true},       // 16 remain
      {1024, 920, false},      // 8 remain: too little
      {65536, 32768, false},   // the remainder would be small
      {100000, 40000, true},   // all large
      {40000, 1000, false},    // a small request from a large parcel
  };
  for (const Case& c : cases) {
    LotHeader header{};
    header.dataSize = c.dataSize;
    EXPECT_EQ(IsLotSplitable(&header, c.size), c.splitable) << c.dataSize << " " << c.size;
  }
}

TEST_F(HeapManagerTest, EmptyingAPoolTakesItsBlocksOffTheLists) {
  LotHeader* pool = NewPool(100000);
  ExactFreeList* list = FindOrMakeFreeListHM(64);
  void* a = AllocateMemoryWithFreeListHM(pool, list, 64);
  void* b = AllocateMemoryWithFreeListHM(pool, list, 64);
  ASSERT_EQ(list->lotCount, 2u);
  freeHM(a);
  ASSERT_EQ(list->first, a);
  // The pool holds a, free and on the list, and b, still in use. Both must leave the list's count
  // and a must leave its chain, or a later request for 64 bytes could be given space that now
  // belongs to the gap.
  EmptyLot(pool);
  EXPECT_TRUE(IsPoolEmpty(pool));
  EXPECT_EQ(pool->lowUsed, 0u);
  EXPECT_EQ(pool->highUsed, 0u);
  EXPECT_EQ(pool->poolFreeBytes, 0u);
  EXPECT_EQ(list->first, nullptr);
  EXPECT_EQ(list->lotCount, 0u);
  EXPECT_FALSE(IsLot(b));
  FreeMemoryHM(b);  // a block of the emptied pool is no longer known
  EXPECT_EQ(list->first, nullptr);
  ExpectConsistentHeap();
}

// ---- Handles and buffers ---------------------------------------------------

TEST_F(HeapManagerTest, RelocatableParcelsAreNotFreed) {
  void* p = mallocHM(64);
  LotHandle* handle = MakeLotRelocatable(LotOfData(p));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->lot, LotOfData(p));
  EXPECT_EQ(LotOfData(p)->firstHandle, handle);
  EXPECT_NE(LotOfData(p)->flags & kLotFlagRelocatable, 0);
  EXPECT_EQ(TheCountOfHandlesInUse, 1u);
  // handle->lot still points at the parcel, so freeHM leaves it allocated; otherwise the handle
  // could end up referring to space given to another owner.
  freeHM(p);
  EXPECT_FALSE(IsFreeLot(p));
  LotHandle* second = MakeLotHandle();
  AttachLotHandle(LotOfData(p), second);
  EXPECT_EQ(LotOfData(p)->firstHandle, second);
  EXPECT_EQ(second->next, handle);
  EXPECT_EQ(TheCountOfHandlesInUse, 2u);
  // Unknown and free parcels get no handle.
  LotHeader stray{};
  EXPECT_EQ(MakeLotRelocatable(&stray), nullptr);
  void* q = mallocHM(64);
  freeHM(q);
  EXPECT_EQ(MakeLotRelocatable(LotOfData(q)), nullptr);
}

TEST_F(HeapManagerTest, BuffersGrowKeepingTheirBytes) {
  TLBuf buf{};
  ASSERT_NE(AllocateBuf(&buf, 16), nullptr);
  EXPECT_EQ(buf.end - buf.start, 16);
  std::memcpy(buf.current, "0123456789", 10);
  buf.current += 10;
  // 16 - 10 leaves exactly 6 bytes, so this request is met in place. The next one needs 10 + 100 =
  // 110 bytes, and end marks those 110 even though block sizes are rounded up to 16.
  EXPECT_EQ(MakeRoomInBuf(&buf, 6), buf.start + 10);  // room enough: unchanged
  u8* grown = MakeRoomInBuf(&buf, 100);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown, buf.current);
  EXPECT_EQ(buf.current - buf.start, 10);
  EXPECT_EQ(buf.end - buf.current, 100);
  EXPECT_EQ(std::memcmp(buf.start, "0123456789", 10), 0);
  void* block = buf.start;
  FreeBuf(&buf);
  EXPECT_EQ(buf.start, nullptr);
  EXPECT_TRUE(IsFreeLot(block));

  u8 outside[8];
  TLBuf borrowed{outside, outside + 4, outside + 8, 0};
  // The heap manager does not own this memory, so the buffer keeps its size: the result is current
  // with 4 bytes of room, not 100. A non-null result is therefore no proof that the room is there.
  EXPECT_EQ(MakeRoomInBuf(&borrowed, 100), outside + 4);
  EXPECT_EQ(borrowed.start, outside);
  EXPECT_EQ(borrowed.end, outside + 8);
}

// ---- Heap strings ----------------------------------------------------------

TEST_F(HeapManagerTest, HeapStrings) {
  char* s = AllocateString(5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[0], '\0');
  EXPECT_EQ(s[5], '\0');
  EXPECT_TRUE(IsLot(s));
  FreeString(s);
  EXPECT_TRUE(IsFreeLot(s));

  char* d = DuplicateString("/store/DCIM/100/IMG_0042.K7R");
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d, "/store/DCIM/100/IMG_0042.K7R");
  EXPECT_EQ(DuplicateString(nullptr), nullptr);

  struct Case {
    char* got;
    const char* want;
  };
  // Positions count from 0, so MidString from 2 for 3 gives "mer". Counts past the end are cut to
  // what is there, and a start past the end, 9 in a text of 6, gives an empty string and not null.
  const Case cases[] = {
      {LeftString("camera", 3), "cam"},   {LeftString("camera", 9), "camera"},
      {MidString("camera", 2, 3), "mer"}, {MidString("camera", 4, 10), "ra"},
      {MidString("camera", 9, 2), ""},    {RightString("camera", 2), "ra"},
      {RightString("camera", 10), "camera"}, {RightString("camera", 0), ""},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.got, nullptr);
    EXPECT_STREQ(c.got, c.want);
    FreeMemoryHM(c.got);
  }

  char* shorter = ReallocateString(d, 6);
  ASSERT_NE(shorter, nullptr);
  EXPECT_STREQ(shorter, "/store");
  char* longer = ReallocateString(shorter, 40);
  EXPECT_STREQ(longer, "/store");
  // 40 characters and a terminator make 41 bytes, rounded up to 48.
  EXPECT_EQ(LotOfData(longer)->dataSize, 48u);
  FreeMemoryHM(longer);
  ExpectConsistentHeap();
}

// ---- Set-up and clean-up ---------------------------------------------------

TEST(HeapManagerLifecycle, CleanUpGivesEverythingBackAndTheManagerStartsAgain) {
  // This test runs without the fixture, so it first brings the manager down itself; blocksBefore
  // is then the count without any of the manager's blocks.
  CleanUpTLMemHM();
  InitializeTLMemOS();  // the OS layer keeps a block of its own
  const u32 blocksBefore = TheCountOfBlockOSRecordsInUse;
  void* p = mallocHM(10);  // sets the manager up
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(IsTLMemHMInitialized, 1u);
  // These allocations stay unfreed: a large block, a parcel straight from the OS layer and a
  // handle. Clean-up alone has to bring the count back to blocksBefore.
  ASSERT_NE(mallocHM(70000), nullptr);
  ASSERT_NE(AllocateMemoryHM(nullptr, 5000), nullptr);
  ASSERT_NE(MakeLotRelocatable(LotOfData(p)), nullptr);
  EXPECT_GT(TheCountOfBlockOSRecordsInUse, blocksBefore);
  CleanUpTLMemHM();
  EXPECT_EQ(IsTLMemHMInitialized, 0u);
  EXPECT_EQ(TheTotalBytesAllocatedFromThePrimaryPoolHM, 0u);
  EXPECT_EQ(TheInitialTLMemHMPool, nullptr);
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, blocksBefore);
  // Freeing after clean-up is ignored; the next allocation sets up again.
  FreeMemoryHM(p);
  EXPECT_FALSE(IsLot(p));
  void* q = mallocHM(10);
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(IsLot(q));
  CleanUpTLMemHM();
  CleanUpTLMemHM();  // a second clean-up does nothing
}

}  // namespace
