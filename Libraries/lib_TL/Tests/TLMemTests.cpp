/*
 * Exercises an allocator built in three layers: single blocks taken from the OS layer, masses that
 * chain such blocks and cut pieces from them, and pools that hand out equal records cut from a
 * mass. The OS layer keeps process-wide counters, so tests of its accounting take a snapshot first
 * and compare differences instead of absolute values. Masses and pools get their storage from the
 * OS layer, so deleting one must bring the counters back to the snapshot. Many expected numbers
 * follow from a 16-byte block header and from the rule that a piece must be smaller than the free
 * space it is cut from.
 */
#include "TLMem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Snapshot of the OS layer's counters, to compare before and after. The
// layer is set up first: setting up allocates its own lock.
struct OSCounters {
  OSCounters() {
    InitializeTLMemOS();
    blocks = TheCountOfBlockOSRecordsInUse;
    bytes = TheTotalBytesAllocatedByTLMemOS;
  }
  u32 blocks;
  u64 bytes;
};

// ---- OS blocks -------------------------------------------------------------

TEST(TLMemOS, BlocksAreCountedAndUncounted) {
  // The snapshot has to come before the first allocation, because every later expectation is
  // relative to it.
  const OSCounters before;
  void* a = AllocateMemoryOS(100);
  void* b = AllocateMemoryOS(200);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(IsTLMemOSSetUp, 1u);
  EXPECT_EQ(IsApplicationHeapInitialized, 1u);
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, before.blocks + 2);
  // Each block is charged with its 16-byte header: (100 + 16) + (200 + 16) = 332. Freeing the
  // first takes off 116 and leaves 216.
  EXPECT_EQ(TheTotalBytesAllocatedByTLMemOS, before.bytes + 332);
  EXPECT_GE(TheMostBytesAllocatedByTLMemOS, TheTotalBytesAllocatedByTLMemOS);
  // The lowest address is that of the header, 16 bytes before the pointer the caller receives.
  EXPECT_LE(TheLowestBlockOSAddress, reinterpret_cast<uintptr_t>(a) - 16);
  EXPECT_LE(TheLowestBlockOSAddress, reinterpret_cast<uintptr_t>(b) - 16);

  FreeMemoryOS(a);
  EXPECT_EQ(TheTotalBytesAllocatedByTLMemOS, before.bytes + 216);
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, before.blocks + 1);
  FreeMemoryOS(b);
  EXPECT_EQ(TheTotalBytesAllocatedByTLMemOS, before.bytes);
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, before.blocks);
}

// The 16 bytes in front of the caller's pointer are a 4-byte tag, 8 zero bytes and the 4-byte
// size. That size is the one asked for, without the header, although the byte counter includes it.
TEST(TLMemOS, BlockCarriesItsTaggedHeaderAndIsAligned) {
  auto* p = static_cast<u8*>(AllocateMemoryOS(1234));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  const u8* header = p - 16;
  EXPECT_EQ(std::memcmp(header, "@BLK", 4), 0);
  for (int i = 4; i < 12; ++i) EXPECT_EQ(header[i], 0) << i;
  u32 size;
  std::memcpy(&size, header + 12, 4);
  EXPECT_EQ(size, 1234u);
  EXPECT_TRUE(IsBlockOS(p));
  FreeMemoryOS(p);
  // The pointer is only looked up here. The block's memory is already released, so the answer must
  // come from the layer's own set of live blocks and not from the header.
  EXPECT_FALSE(IsBlockOS(p));
}

TEST(TLMemOS, ZeroedBlockAndHeaderInitialisation) {
  auto* p = static_cast<u8*>(AllocateAndZeroMemoryOS(300));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(p[i], 0) << i;
  FreeMemoryOS(p);

  u8 header[16];
  // Filling the header with a nonzero value first shows that the 8 middle bytes are really written
  // as zero and not just left alone.
  std::memset(header, 0xEE, sizeof header);
  InitializeBlockOSHeader(header, 0x01020304);
  // The size is stored lowest byte first, so 0x01020304 ends up as 4, 3, 2, 1.
  const u8 expected[16] = {'@', 'B', 'L', 'K', 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(header, expected, 16), 0);
}

TEST(TLMemOS, ForeignPointersAndSecondFreesChangeNothing) {
  void* block = AllocateMemoryOS(64);
  ASSERT_NE(block, nullptr);
  const OSCounters live;

  // A buffer of another allocator that even looks like a block: a forged
  // header in front of the pointer handed over.
  auto* foreign = static_cast<u8*>(std::malloc(64));
  InitializeBlockOSHeader(foreign, 16);
  u32 onStack[8] = {};
  // Four pointers that must be rejected: one behind a forged header, the start of a malloc buffer,
  // a stack array, and an address 8 bytes inside a live block. The last shows that only the exact
  // pointer handed out counts, not any address within the block.
  void* const pointers[] = {foreign + 16, foreign, onStack, static_cast<u8*>(block) + 8};
  for (void* p : pointers) {
    EXPECT_FALSE(IsBlockOS(p));
    FreeMemoryOS(p);
    EXPECT_EQ(TheCountOfBlockOSRecordsInUse, live.blocks);
    EXPECT_EQ(TheTotalBytesAllocatedByTLMemOS, live.bytes);
  }
  EXPECT_EQ(std::memcmp(foreign, "@BLK", 4), 0);
  std::free(foreign);

  FreeMemoryOS(block);
  // A new snapshot after the valid free, so that any change made by the second free of the same
  // pointer would show up.
  const OSCounters freed;
  FreeMemoryOS(block);
  FreeMemoryOS(nullptr);
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, freed.blocks);
  EXPECT_EQ(TheTotalBytesAllocatedByTLMemOS, freed.bytes);
  EXPECT_FALSE(IsBlockOS(nullptr));
}

TEST(TLMemOS, SizesBeyondTheHeaderArithmeticAreRefused) {
  const OSCounters before;
  // Adding the 16-byte header to this size in 32 bits would wrap round to 15, so the request has
  // to be refused before anything is counted.
  EXPECT_EQ(AllocateMemoryOS(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(AllocateMemoryOS(kLargestBlockOSSize + 1), nullptr);
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, before.blocks);
  // Size 0 is a valid request: it yields a distinct, non-null block that is tracked and must be
  // freed like any other.
  void* empty = AllocateMemoryOS(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(IsBlockOS(empty));
  FreeMemoryOS(empty);
}

TEST(TLMemOS, ManyBlocksStayKnownUntilFreed) {
  // Enough blocks to make the live-block set grow several times; freeing in
  // a scattered order must keep every other block known.
  std::vector<void*> blocks;
  // Sizes run from 0 to 96, so empty blocks are among those tracked.
  for (u32 i = 0; i < 3000; ++i) blocks.push_back(AllocateMemoryOS(i % 97));
  for (size_t i = 0; i < blocks.size(); i += 3) FreeMemoryOS(blocks[i]);
  // No block is allocated between the frees and this check, so a freed address cannot have been
  // handed out again and be mistaken for a live one.
  for (size_t i = 0; i < blocks.size(); ++i) ASSERT_EQ(IsBlockOS(blocks[i]), i % 3 != 0) << i;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i % 3 != 0) FreeMemoryOS(blocks[i]);
  }
  for (void* p : blocks) ASSERT_FALSE(IsBlockOS(p));
}

TEST(TLMemOS, HeapQueriesReportUnlimited) {
  EXPECT_EQ(GetNumberOfFreeBytesInApplicationHeapOS(), 0xFFFFFFFFu);
  EXPECT_EQ(GetNumberOfFreeBytesInSystemHeapOS(), 0xFFFFFFFFu);
  EXPECT_EQ(GetSizeOfLargestBlockInApplicationHeapOS(), 0xFFFFFFFFu);
  EXPECT_EQ(GetSizeOfLargestBlockInSystemHeapOS(), 0xFFFFFFFFu);
  InitializeApplicationHeapOS();
  EXPECT_EQ(IsApplicationHeapInitialized, 1u);
}

TEST(TLMemOS, CleanUpResetsTheLayerAndLeavesLiveBlocksFreeable) {
  void* block = AllocateMemoryOS(50);
  ASSERT_NE(block, nullptr);
  // Cleaning up zeroes the counters even though a block is still live, so from here on they no
  // longer describe the blocks that exist.
  CleanUpTLMemOS();
  EXPECT_EQ(IsTLMemOSSetUp, 0u);
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, 0u);
  EXPECT_EQ(TheTotalBytesAllocatedByTLMemOS, 0u);
  EXPECT_EQ(TheLowestBlockOSAddress, UINTPTR_MAX);
  EXPECT_EQ(TheTLMemOSLock.mutex, nullptr);

  // A block from before the clean-up is still the layer's; freeing it never
  // drives the counters below 0.
  EXPECT_TRUE(IsBlockOS(block));
  FreeMemoryOS(block);
  EXPECT_FALSE(IsBlockOS(block));
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, 0u);
  EXPECT_EQ(TheTotalBytesAllocatedByTLMemOS, 0u);

  // The next allocation sets the layer up again.
  void* again = AllocateMemoryOS(10);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(IsTLMemOSSetUp, 1u);
  EXPECT_NE(TheTLMemOSLock.mutex, nullptr);
  FreeMemoryOS(again);
}

// ---- Masses ----------------------------------------------------------------

TEST(TLMassMem, NewMassHoldsItsFirstBlock) {
  // The arguments are the limit on total bytes, the size of the first block and the least size of
  // later blocks.
  Mass* mass = MakeMass(10000, 500, 300);
  ASSERT_NE(mass, nullptr);
  EXPECT_EQ(mass->currentBlock, mass->firstBlock);
  EXPECT_EQ(mass->lastBlock, mass->firstBlock);
  EXPECT_EQ(mass->freeBytes, 500u);
  EXPECT_EQ(mass->totalBytes, 500u);
  EXPECT_EQ(mass->limit, 10000u);
  EXPECT_EQ(mass->growth, 300u);
  const MassBlock* block = mass->firstBlock;
  EXPECT_EQ(block->nextBlock, nullptr);
  EXPECT_EQ(block->freeBytes, 500u);
  EXPECT_EQ(block->nextFree, block->dataStart);
  EXPECT_EQ(block->dataEnd - block->dataStart, 500);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block->dataStart) % 16, 0u);
  DeleteMass(mass);
}

TEST(TLMassMem, PiecesAreCutOneAfterAnother) {
  Mass* mass = MakeMass(10000, 500, 300);
  ASSERT_NE(mass, nullptr);
  auto* a = static_cast<u8*>(AllocateMS(mass, 100));
  auto* b = static_cast<u8*>(AllocateMS(mass, 50));
  EXPECT_EQ(a, mass->firstBlock->dataStart);
  // Pieces follow each other without padding or a header of their own, so a piece's alignment
  // depends on the sizes cut before it.
  EXPECT_EQ(b, a + 100);
  EXPECT_EQ(mass->freeBytes, 350u);
  EXPECT_EQ(mass->firstBlock->freeBytes, 350u);
  auto* zeroed = static_cast<u8*>(AllocateAndZeroMS(mass, 40));
  for (int i = 0; i < 40; ++i) ASSERT_EQ(zeroed[i], 0);
  DeleteMass(mass);
}

// A piece must be strictly smaller than a block's free bytes to be cut from it. Asking for 200
// with exactly 200 free therefore chains a second block and leaves the first untouched.
TEST(TLMassMem, ExactlyTheFreeBytesTakeANewBlock) {
  Mass* mass = MakeMass(10000, 200, 100);
  ASSERT_NE(mass, nullptr);
  MassBlock* first = mass->firstBlock;
  void* p = AllocateMS(mass, 200);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(mass->lastBlock, first);
  EXPECT_EQ(first->nextBlock, mass->lastBlock);
  EXPECT_EQ(p, mass->lastBlock->dataStart);
  EXPECT_EQ(first->freeBytes, 200u);
  EXPECT_EQ(mass->totalBytes, 400u);  // a block of max(200, growth)
  EXPECT_EQ(mass->freeBytes, 200u);
  // A later small piece still comes from the first block.
  EXPECT_EQ(AllocateMS(mass, 10), first->dataStart);
  DeleteMass(mass);
}

TEST(TLMassMem, LimitRefusesGrowthBeyondIt) {
  Mass* mass = MakeMass(1000, 500, 500);
  ASSERT_NE(mass, nullptr);
  // 499 is the largest piece the 500-byte first block can serve; it leaves 1 byte free.
  EXPECT_EQ(AllocateMS(mass, 499), mass->firstBlock->dataStart);
  EXPECT_EQ(mass->lastBlock, mass->firstBlock);
  const u32 free = mass->freeBytes;
  // A new block would need max(600, 500) = 600 bytes, and 500 + 600 = 1100 exceeds the limit of
  // 1000. The refusal must leave the mass unchanged.
  EXPECT_EQ(AllocateMS(mass, 600), nullptr);
  EXPECT_EQ(mass->freeBytes, free);
  EXPECT_EQ(mass->totalBytes, 500u);
  EXPECT_EQ(mass->lastBlock, mass->firstBlock);
  // A block of the growth size still fits exactly under the limit.
  EXPECT_NE(AllocateMS(mass, 100), nullptr);
  EXPECT_EQ(mass->totalBytes, 1000u);
  // The second block has 400 bytes left, too few for 450, and the total already equals the limit,
  // so no third block can be added.
  EXPECT_EQ(AllocateMS(mass, 450), nullptr);
  DeleteMass(mass);
  EXPECT_EQ(AllocateMS(nullptr, 1), nullptr);
}

TEST(TLMassMem, DeleteDataClosesTheGap) {
  Mass* mass = MakeMass(10000, 16, 16);
  ASSERT_NE(mass, nullptr);
  // Two blocks of used bytes: 0..9 in the first, 10..25 in the second.
  auto* first = static_cast<u8*>(AllocateMS(mass, 10));
  // Only 6 bytes are left in the first block, so this piece gets a new 16-byte block and fills it
  // completely.
  auto* second = static_cast<u8*>(AllocateMS(mass, 16));
  for (u8 i = 0; i < 10; ++i) first[i] = i;
  for (u8 i = 0; i < 16; ++i) second[i] = static_cast<u8>(10 + i);
  const u32 free = mass->freeBytes;

  // The bytes behind the gap move down within their block, so pointers to data after the deleted
  // range no longer point at the same values.
  DeleteDataMS(mass, first + 2, 3);  // removes 2, 3, 4
  const u8 expectFirst[] = {0, 1, 5, 6, 7, 8, 9};
  EXPECT_EQ(std::memcmp(first, expectFirst, sizeof expectFirst), 0);
  EXPECT_EQ(mass->firstBlock->nextFree, first + 7);
  EXPECT_EQ(mass->freeBytes, free + 3);

  // Runs on into the next block: the last 2 bytes of the first block and the
  // first 4 of the second.
  DeleteDataMS(mass, first + 5, 6);
  EXPECT_EQ(mass->firstBlock->nextFree, first + 5);
  const u8 expectSecond[] = {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
  EXPECT_EQ(std::memcmp(second, expectSecond, sizeof expectSecond), 0);
  EXPECT_EQ(mass->lastBlock->nextFree, second + 12);
  EXPECT_EQ(mass->freeBytes, free + 9);

  // An address outside every used part changes nothing; a count beyond the
  // used bytes removes only what is there.
  u8 outside = 0;
  DeleteDataMS(mass, &outside, 4);
  EXPECT_EQ(mass->freeBytes, free + 9);
  // Only 2 of the 12 used bytes lie at or after this address, so 2 are freed and the total rises
  // from 9 to 11.
  DeleteDataMS(mass, second + 10, 1000);
  EXPECT_EQ(mass->lastBlock->nextFree, second + 10);
  EXPECT_EQ(mass->freeBytes, free + 11);
  DeleteMass(mass);
}

TEST(TLMassMem, EmptyMassKeepsOnlyTheFirstBlockAllFree) {
  const OSCounters before;
  Mass* mass = MakeMass(100000, 256, 128);
  ASSERT_NE(mass, nullptr);
  // The first block serves two pieces (256, 156, then 56 left). Each 128-byte block after it
  // serves one, so 18 more blocks are chained for EmptyMass to release.
  for (int i = 0; i < 20; ++i) ASSERT_NE(AllocateMS(mass, 100), nullptr);
  EXPECT_NE(mass->lastBlock, mass->firstBlock);

  EmptyMass(mass);
  MassBlock* first = mass->firstBlock;
  EXPECT_EQ(first->nextBlock, nullptr);
  EXPECT_EQ(first->nextFree, first->dataStart);
  EXPECT_EQ(first->freeBytes, 256u);
  EXPECT_EQ(mass->currentBlock, first);
  EXPECT_EQ(mass->lastBlock, first);
  EXPECT_EQ(mass->freeBytes, 256u);
  EXPECT_EQ(mass->totalBytes, 256u);
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, before.blocks + 2);  // record and first block
  EXPECT_EQ(AllocateMS(mass, 8), first->dataStart);

  DeleteMass(mass);
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, before.blocks);
  EXPECT_EQ(TheTotalBytesAllocatedByTLMemOS, before.bytes);
  DeleteMass(nullptr);
}

TEST(TLMassMem, OversizedBlocksAreRefused) {
  EXPECT_EQ(MakeMassBlock(0xFFFFFFFFu), nullptr);
  // The limit is high enough for this first block, so the refusal comes from the block size itself
  // and not from the limit.
  EXPECT_EQ(MakeMass(0xFFFFFFFFu, 0xFFFFFFF0u, 16), nullptr);
  MassBlock* block = MakeMassBlock(32);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->freeBytes, 32u);
  EXPECT_EQ(block->nextBlock, nullptr);
  // A mass block and its data are one OS block, so a single free releases both.
  FreeMemoryOS(block);
}

// ---- Fixed-size pools ------------------------------------------------------

TEST(TLMemFX, FreedRecordsComeBackLastInFirstOut) {
  // The limit is the last argument here, while MakeMass takes it first.
  MemoryPoolFX* pool = MakeMemoryPoolFX(32, 4096, 4096, 0xFFFFFFFFu);
  ASSERT_NE(pool, nullptr);
  void* a = AllocateMemoryFX(pool);
  void* b = AllocateMemoryFX(pool);
  void* c = AllocateMemoryFX(pool);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(static_cast<u8*>(b), static_cast<u8*>(a) + 32);
  EXPECT_EQ(static_cast<u8*>(c), static_cast<u8*>(b) + 32);

  FreeMemoryFX(pool, a);
  FreeMemoryFX(pool, c);
  EXPECT_EQ(pool->freeCount, 2u);
  // The record freed last is reused first: c, then a. Only when the free list is empty is a new
  // record cut from the mass, directly after c.
  EXPECT_EQ(AllocateMemoryFX(pool), c);
  EXPECT_EQ(AllocateMemoryFX(pool), a);
  EXPECT_EQ(pool->freeCount, 0u);
  EXPECT_EQ(AllocateMemoryFX(pool), static_cast<u8*>(c) + 32);

  FreeMemoryFX(pool, b);
  // This call passes over the free list even though b is waiting there, so b stays listed and the
  // count stays at 1.
  void* fresh = AllocateMemoryNotFromFreeListFX(pool);
  EXPECT_NE(fresh, b);
  EXPECT_EQ(pool->freeCount, 1u);

  FreeMemoryFX(pool, nullptr);
  FreeMemoryFX(nullptr, a);
  EXPECT_EQ(pool->freeCount, 1u);
  DeleteMemoryPoolFX(pool);
}

TEST(TLMemFX, RecordsAreAlignedAndHoldTheLink) {
  struct Case {
    u32 asked;
    u32 recordSize;
  };
  // Record sizes are rounded up to a multiple of 8, with 8 as the minimum: 20 becomes 24, 48 stays
  // 48. Even a 1-byte record must have room for the free-list link kept in it while it is free.
  const Case cases[] = {{1, 8}, {4, 8}, {8, 8}, {20, 24}, {36, 40}, {48, 48}};
  for (const Case& c : cases) {
    MemoryPoolFX* pool = MakeMemoryPoolFX(c.asked, 4096, 4096, 0xFFFFFFFFu);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->recordSize, c.recordSize) << c.asked;
    void* first = AllocateMemoryFX(pool);
    void* second = AllocateMemoryFX(pool);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 8, 0u);
    FreeMemoryFX(pool, first);
    FreeMemoryFX(pool, second);
    EXPECT_EQ(AllocateMemoryFX(pool), second);
    EXPECT_EQ(AllocateMemoryFX(pool), first);
    DeleteMemoryPoolFX(pool);
  }
}

TEST(TLMemFX, ZeroedRecordsAndNullPools) {
  MemoryPoolFX* pool = MakeMemoryPoolFX(24, 4096, 4096, 0xFFFFFFFFu);
  ASSERT_NE(pool, nullptr);
  auto* record = static_cast<u8*>(AllocateMemoryFX(pool));
  // Dirtying the record before it is freed makes sure the zeroing is tested on a recycled record,
  // not on memory that happened to be zero.
  std::memset(record, 0x5A, 24);
  FreeMemoryFX(pool, record);
  auto* again = static_cast<u8*>(AllocateAndZeroMemoryFX(pool));
  ASSERT_EQ(again, record);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(again[i], 0) << i;
  DeleteMemoryPoolFX(pool);

  EXPECT_EQ(AllocateMemoryFX(nullptr), nullptr);
  EXPECT_EQ(AllocateAndZeroMemoryFX(nullptr), nullptr);
  EXPECT_EQ(AllocateMemoryNotFromFreeListFX(nullptr), nullptr);
  DeleteMemoryPoolFX(nullptr);
  // Rounding this size up to a multiple of 8 would wrap to 0 in 32 bits, so the pool must not be
  // made.
  EXPECT_EQ(MakeMemoryPoolFX(0xFFFFFFFFu, 4096, 4096, 0xFFFFFFFFu), nullptr);
}

TEST(TLMemFX, PoolStopsAtItsLimitAndGivesEverythingBack) {
  const OSCounters before;
  MemoryPoolFX* pool = MakeMemoryPoolFX(64, 256, 256, 512);
  ASSERT_NE(pool, nullptr);
  // A block serves only while it has more free bytes than a record: three
  // records from each 256-byte block, and the limit allows two blocks.
  int served = 0;
  while (AllocateMemoryFX(pool) != nullptr) ++served;
  EXPECT_EQ(served, 6);
  EXPECT_EQ(pool->mass->totalBytes, 512u);
  DeleteMemoryPoolFX(pool);
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, before.blocks);
  EXPECT_EQ(TheTotalBytesAllocatedByTLMemOS, before.bytes);
}

TEST(TLMemConcurrency, ThreadsShareOnePoolAndTheOSLayer) {
  const OSCounters before;
  MemoryPoolFX* pool = MakeMemoryPoolFX(40, 4096, 4096, 0xFFFFFFFFu);
  ASSERT_NE(pool, nullptr);
  // An ASSERT in this lambda leaves only the lambda, not the test, and for that the lambda must
  // return void.
  auto work = [pool](u8 tag) {
    std::vector<u8*> records;
    for (int round = 0; round < 200; ++round) {
      for (int i = 0; i < 20; ++i) {
        auto* record = static_cast<u8*>(AllocateMemoryFX(pool));
        ASSERT_NE(record, nullptr);
        std::memset(record, tag, 40);
        records.push_back(record);
      }
      void* block = AllocateMemoryOS(24);
      ASSERT_NE(block, nullptr);
      FreeMemoryOS(block);
      // Nobody else wrote into this thread's records.
      for (u8* record : records) ASSERT_EQ(record[39], tag);
      for (u8* record : records) FreeMemoryFX(pool, record);
      records.clear();
    }
  };
  std::thread a(work, u8{0xA1});
  std::thread b(work, u8{0xB2});
  a.join();
  b.join();
  // Both threads must be joined before the pool is read here without a lock. Each holds at most 20
  // records at a time, so no more than 40 are ever needed at once.
  EXPECT_LE(pool->freeCount, 40u);
  DeleteMemoryPoolFX(pool);
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, before.blocks);
  EXPECT_EQ(TheTotalBytesAllocatedByTLMemOS, before.bytes);
}

}  // namespace
