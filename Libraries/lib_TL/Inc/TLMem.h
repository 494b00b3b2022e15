// Memory of the C utility library, in three layers:
//  1. OS blocks: every byte the library uses comes from AllocateMemoryOS,
//     which puts a 16-byte tagged header in front of each block and counts
//     the blocks in use.
//  2. Masses: growable arenas of blocks from which pieces are cut one after
//     another; they are emptied or deleted as a whole.
//  3. Fixed-size pools: records of one size cut from a mass, with a free list
//     of returned records (last in, first out), guarded by a lock record.
#pragma once

#include "TLLockOS.h"
#include "TLTypes.h"

// ---- OS blocks -------------------------------------------------------------

// Header in front of every block handed out by AllocateMemoryOS: the tag
// "@BLK" (first byte cleared when freed), 8 zero bytes, the size asked for.
inline constexpr u32 kBlockOSHeaderSize = 16;

// The largest size AllocateMemoryOS accepts (the size plus its header must
// stay within 32 bits).
inline constexpr u32 kLargestBlockOSSize = 0xFFFFFFFFu - kBlockOSHeaderSize;

extern u32 IsTLMemOSSetUp;
extern LLock TheTLMemOSLock;
extern u32 TheCountOfBlockOSRecordsInUse;
// Sizes plus headers of the blocks in use, and the largest total seen.
extern u64 TheTotalBytesAllocatedByTLMemOS;
extern u64 TheMostBytesAllocatedByTLMemOS;
// Lowest header address handed out; UINTPTR_MAX before the first block.
extern uintptr_t TheLowestBlockOSAddress;
extern u32 IsApplicationHeapInitialized;

void InitializeTLMemOS();
// A block of `size` bytes (16-byte aligned), null when memory fails or the
// size exceeds kLargestBlockOSSize. Sets the layer up on first use.
void* AllocateMemoryOS(u32 size);
void* AllocateAndZeroMemoryOS(u32 size);
// Frees a block handed out by AllocateMemoryOS. Null, a pointer from
// elsewhere and a block already freed are ignored.
void FreeMemoryOS(void* p);
// True when `p` is a live block handed out by AllocateMemoryOS.
bool IsBlockOS(const void* p);
// Zeroes the 16 header bytes, writes the tag and the size.
void InitializeBlockOSHeader(void* header, u32 size);
void CleanUpTLMemOS();
void InitializeApplicationHeapOS();
// The platform does not tell; these return 0xFFFFFFFF (unknown, unlimited).
u32 GetNumberOfFreeBytesInApplicationHeapOS();
u32 GetNumberOfFreeBytesInSystemHeapOS();
u32 GetSizeOfLargestBlockInApplicationHeapOS();
u32 GetSizeOfLargestBlockInSystemHeapOS();

// ---- Masses ----------------------------------------------------------------

// A block of a mass: this header, then its data (16-byte aligned).
struct MassBlock {
  MassBlock* nextBlock;  // null at the tail
  u32 freeBytes;         // data bytes not yet handed out
  u32 spare;
  u8* dataStart;         // first data byte
  u8* nextFree;          // first byte not yet handed out
  u8* dataEnd;           // just past the data
};

struct Mass {
  MassBlock* currentBlock;  // where allocation searches start
  MassBlock* firstBlock;
  MassBlock* lastBlock;     // where new blocks are linked
  u32 freeBytes;            // sum of the free bytes of all blocks
  u32 totalBytes;           // sum of the data sizes of all blocks
  u32 limit;                // the most total bytes the mass may reach
  u32 growth;               // least data size of a block added later
};

// A mass and its first block of `first` data bytes; null when either
// allocation fails.
Mass* MakeMass(u32 limit, u32 first, u32 growth);
// One unlinked block of `size` data bytes, all free.
MassBlock* MakeMassBlock(u32 size);
// Cuts `size` bytes off the mass; null when the limit or memory is
// exhausted. A block serves only when it has more free bytes than `size`.
void* AllocateMS(Mass* mass, u32 size);
void* AllocateAndZeroMS(Mass* mass, u32 size);
// Removes `count` bytes at `address` (in the used part of a block), closing
// the gap; runs on into the following blocks when `count` reaches past the
// block's used bytes. An address outside the mass changes nothing.
void DeleteDataMS(Mass* mass, void* address, u32 count);
// Frees every block but the first and makes the first all free again.
void EmptyMass(Mass* mass);
// Frees every block and the record. Ignores null.
void DeleteMass(Mass* mass);

// ---- Fixed-size pools ------------------------------------------------------

struct MemoryPoolFX {
  Mass* mass;
  u32 recordSize;   // the size asked for, rounded up (see MakeMemoryPoolFX)
  u32 freeCount;    // records on the free list
  void* freeList;   // freed records, linked through their first word
  LLock lock;
};

// A pool of records of `recordSize` bytes. Records are rounded up to a
// multiple of 8 bytes (at least a pointer) so that every record is aligned for
// pointers and can hold the free-list link. Null when the record or the mass
// cannot be made.
MemoryPoolFX* MakeMemoryPoolFX(u32 recordSize, u32 first, u32 growth, u32 limit);
// A record: the last one freed, else a new one cut from the mass. Null for a
// null pool or when the mass is exhausted.
void* AllocateMemoryFX(MemoryPoolFX* pool);
void* AllocateAndZeroMemoryFX(MemoryPoolFX* pool);
// Always a new record from the mass.
void* AllocateMemoryNotFromFreeListFX(MemoryPoolFX* pool);
// Puts the record on the free list; ignores a null pool or record. The record
// must come from this pool.
void FreeMemoryFX(MemoryPoolFX* pool, void* record);
// Deletes the pool with every record, used or free. Ignores null.
void DeleteMemoryPoolFX(MemoryPoolFX* pool);
