// The heap manager of the C utility library: blocks of any size.
//
// Memory comes from the OS layer in parcels. A parcel is a 96-byte header
// followed by its data; the address handed out is the header address + 96.
// Large parcels called pools are carved into sub-parcels: requests below
// 32768 data bytes from the bottom of a pool upwards (its low section), the
// others from the top downwards (its high section), the free gap between.
// Freed sub-parcels stay in their pool, marked free, for a next-fit search;
// the lowest parcel of a high section goes back to the gap when freed.
// Blocks asked for through mallocHM are also kept on exact-size free lists
// (found through a Patricia trie and a 256-slot cache) for reuse at once.
//
// Every allocation returns null when memory or a limit is exhausted, and
// refuses sizes above kLargestRequestHM. Freeing ignores what it does not
// recognise: null, a pointer the manager did not hand out, a block already
// free. All functions may be called from any thread once set up.
#pragma once

#include "TLList.h"
#include "TLLockOS.h"
#include "TLMem.h"
#include "TLPatriciaTree.h"
#include "TLTypes.h"

inline constexpr u32 kLotHeaderSize = 96;
inline constexpr u32 kLotTag = 0x404C6F74u;  // "@Lot" read as a little-endian word
inline constexpr u8 kLotFlagFree = 0x01;
inline constexpr u8 kLotFlagRelocatable = 0x02;
inline constexpr u8 kLotFlagPool = 0x20;
// Data sizes below this go to a pool's low section, the others to its high one.
inline constexpr u32 kLotHighSectionSize = 32768;
// A pool has at least this many bytes with its header.
inline constexpr u32 kLeastPoolSize = 65536;
// A free sub-parcel is reused only when it wastes at most this many bytes.
inline constexpr u32 kMostWastedBytes = 1024;
// The pools together stay below this many bytes.
inline constexpr u32 kMostPoolBytes = 0xFFFFFFFEu;
// The largest request: a pool sized for it, with two headers and rounding,
// still fits one OS block.
inline constexpr u32 kLargestRequestHM = (kLargestBlockOSSize - 2 * kLotHeaderSize) & ~15u;

struct ExactFreeList;
struct LotHandle;

// The header in front of every parcel.
struct LotHeader {
  u32 tag;            // kLotTag; cleared when the parcel goes back into its pool's gap
  u32 dataSize;       // data bytes, a multiple of 16
  u32 lowUsed;        // pool: bytes of the low section; plain parcel: the data size when made
  u32 highUsed;       // pool: bytes of the high section
  u32 poolFreeBytes;  // pool: data bytes held by its free sub-parcels
  u8 spin;            // spin byte: the parcel's handle chain
  u8 flags;           // kLotFlagFree, kLotFlagRelocatable, kLotFlagPool
  u16 spare;
  LotHeader* superPool;        // the pool holding the parcel; null for a parcel from the OS layer
  LotHeader* next;             // next parcel of the super pool's list (address order)
  LotHeader* prior;            // prior parcel of that list
  LotHeader* firstSub;         // pool: first sub-parcel
  LotHeader* lastSub;          // pool: last sub-parcel
  LotHeader* lowRover;         // pool: where the next-fit search of the low section resumes
  LotHeader* highRover;        // pool: the same for the high section
  ExactFreeList* freeList;     // the exact-size free list the parcel is bound to, or null
  LotHandle* firstHandle;      // first handle of a relocatable parcel
};
static_assert(sizeof(LotHeader) == kLotHeaderSize, "the parcel header is 96 bytes");
static_assert(kLotHeaderSize % 16 == 0, "data addresses stay 16-byte aligned");

// Blocks of one data size, linked through their first word. The record's
// first field is the size, so the record's address is its sort key.
struct ExactFreeList {
  u32 size;          // data size, a multiple of 16
  u32 lotCount;      // parcels bound to the list
  void* first;       // first free block (an address handed out)
  void* last;        // last free block
  Item* item;        // the item holding the record in TheFreeListList
  u8 spin;           // guards the blocks and the count
};

struct LotHandle {
  LotHandle* next;   // next handle of the same parcel
  LotHeader* lot;
};

// A position among parcels: a parcel and the pool whose list holds it.
struct LotCursor {
  LotHeader* lot;
  LotHeader* pool;
};

struct TLBuf {
  u8* start;
  u8* current;
  u8* end;
  u32 owned;  // the block belongs to the buffer
};

// ---- Process-wide state ----------------------------------------------------

extern u32 IsTLMemHMInitialized;
extern LLock TheTLMemHMLock;      // free-list lookups
extern LLock ThePrimaryPoolLock;  // parcels from the OS layer and their counters
extern List* TheListOfLotsInThePrimaryPool;  // every parcel from the OS layer, address order
extern List* ThePoolSearchList;              // every pool, address order
extern MemoryPoolFX* TheLotHandlePool;
extern MemoryPoolFX* TheFreeListPool;
extern PatriciaTree* TheFreeListLookUpTable;  // data size (4 bytes as in memory) -> list
extern List* TheFreeListList;                 // the lists, by their size bytes
extern ExactFreeList** TheRecentFreeListLookasideTable;  // 256 slots
extern ExactFreeList* TheFreeList;                       // the list used last
extern LotHeader* TheInitialTLMemHMPool;
extern LotHeader* ThePoolWhereLastAllocated;
extern uintptr_t TheLowestLotAddress;  // lowest parcel header made; UINTPTR_MAX at start
extern u64 TheTotalBytesAllocatedFromThePrimaryPoolHM;
extern u64 TheMostBytesAllocatedFromThePrimaryPoolHM;
extern u32 TheCountOfHandlesInUse;
extern LotHeader* TheBufPool;  // pool for buffers; null: any pool
extern u32 IsTLListInitializedByTLMemHM;

// ---- Set-up ----------------------------------------------------------------

// Makes the locks, lists, pools, trie, cache and the initial pool; runs on the
// first allocation. True when set up (also when it already was).
bool InitializeTLMemHM();
// Gives every parcel back and resets the manager. No other call may run.
void CleanUpTLMemHM();

// ---- Allocation and freeing ------------------------------------------------

void* mallocHM(u32 size);
void* mallocAndZeroHM(u32 size);
// Through the exact-size free list of the size rounded up to 16 (a size of
// 0 is served as 16 bytes).
void* AllocateMemoryAnyPoolWithExactFreeListHM(LotHeader* pool, u32 ignored, u32 size);
// From `freeList` when it holds blocks of this size, else from `pool`; a new
// parcel of exactly the list's size is bound to it.
void* AllocateMemoryWithFreeListHM(LotHeader* pool, ExactFreeList* freeList, u32 size);
// From `pool` (or the pool used last), its super pools, every pool, and at
// last a new pool.
void* AllocateMemoryAnyPoolHM(LotHeader* pool, u32 size);
void* AllocateAndZeroMemoryAnyPoolHM(LotHeader* pool, u32 size);
// From one pool, or straight from the OS layer when `pool` is null.
void* AllocateMemoryHM(LotHeader* pool, u32 size);
void* AllocateAndZeroMemoryHM(LotHeader* pool, u32 size);
// A new sub-parcel from the pool's gap, at the top of its low section or the
// bottom of its high section; null when the gap is too small.
void* AllocateMemoryLowHM(LotHeader* pool, u32 size);
void* AllocateMemoryHighHM(LotHeader* pool, u32 size);
// A free sub-parcel found by the next-fit search, when it wastes at most
// kMostWastedBytes.
void* AllocateLotFromPoolFreeListHM(LotHeader* pool, u32 size);
// A parcel straight from the OS layer.
void* AllocateLotFromPrimaryPoolHM(u32 size);
// A new pool of at least kLeastPoolSize bytes that can hold `size`; returns
// its header.
LotHeader* AllocatePoolFromPrimaryPoolHM(u32 size);
void FreeMemoryHM(void* p);
void freeHM(void* p);
// Gives a parcel from the OS layer back to it (uncounted and unlisted).
void FreeLotToPrimaryPoolHM(LotHeader* parcel);

// ---- Free lists ------------------------------------------------------------

ExactFreeList* FindOrMakeFreeListHM(u32 size);
ExactFreeList* MakeNewFreeListHM(u32 size);
// Unlinks the parcel's block from the list it is bound to. True when it was
// on the list.
bool ExtractLotFromExactFreeList(LotHeader* parcel);

// ---- Pool structure (callers hold the pool's spin byte) ---------------------

// Links a parcel into the pool's list before `before` (null: at the end); with
// `flag` 0 the place keeping address order is found instead.
void InsertSubLot(LotHeader* pool, LotHeader* parcel, LotHeader* before, u32 flag);
LotHeader* FindPlaceInLotList(LotHeader* pool, LotHeader* parcel);
void InsertLotBeforeLotInPool(LotHeader* pool, LotHeader* parcel, LotHeader* before);
void InsertLotFirstInPool(LotHeader* pool, LotHeader* parcel);
void InsertLotLastInPool(LotHeader* pool, LotHeader* parcel);
void ExtractLotFromHierarchy(LotHeader* parcel);
// Unlink the free parcel and give its bytes back to the gap (it must be the
// lowest parcel of the high section, or the last of the low section).
void MergeLotWithFreeSpaceOfPoolHi(LotHeader* parcel);
void MergeLotWithFreeSpaceOfPoolLo(LotHeader* parcel);
// Remove a parcel from the global lists (they take the lists' locks).
void ExtractLotFromPrimaryPoolList(LotHeader* parcel);
void ExtractLotFromPoolSearchList(LotHeader* parcel);
LotHeader* FindFirstFitLot(LotHeader* pool, u32 size);
LotHeader* FindFirstFitLotLo(LotHeader* pool, u32 size);
LotHeader* FindFirstFitLotHi(LotHeader* pool, u32 size);
LotHeader* FindBestFitLot(LotHeader* pool, u32 size, u32 most);
bool IsLotSplitable(const LotHeader* parcel, u32 size);
// Empties the pool: its sections, its parcel list and rovers; free blocks of
// its parcels leave their exact-size lists.
void EmptyLot(LotHeader* pool);

// ---- Navigation and tests --------------------------------------------------

LotHeader* ToLot(LotHeader* parcel, LotCursor* cursor);
LotHeader* ToFirstLot(LotHeader* pool, LotCursor* cursor);
LotHeader* ToLastLot(LotHeader* pool, LotCursor* cursor);
LotHeader* ToNextLot(LotCursor* cursor);
LotHeader* ToPriorLot(LotCursor* cursor);
LotHeader* ToFirstLotLo(LotHeader* pool, LotCursor* cursor);
LotHeader* ToNextLotLo(LotCursor* cursor);
LotHeader* ToFirstLotHi(LotHeader* pool, LotCursor* cursor);
LotHeader* ToPriorLotHi(LotCursor* cursor);
LotHeader* ToLastLotHi(LotHeader* pool, LotCursor* cursor);
LotHeader* ToSuperLot(LotCursor* cursor);
LotHeader* ToSubLot(LotCursor* cursor);
// The outermost pool holding the parcel; null for a parcel without a pool.
LotHeader* ToMostSuperiorPool(LotHeader* parcel);
// `p` is a data address the manager handed out and has not taken back into
// a gap; and the parcel is free.
bool IsLot(const void* p);
bool IsFreeLot(const void* p);
bool IsPool(const LotHeader* parcel);
bool IsLotFirst(const LotHeader* parcel);
bool IsLotLast(const LotHeader* parcel);
bool IsLotAlone(const LotHeader* parcel);
bool IsPoolEmpty(const LotHeader* pool);
bool IsLotFirstInHighDataSectionOfPool(const LotHeader* parcel);
bool IsLotLastInLowDataSectionOfPool(const LotHeader* parcel);
bool IsLotAdjacentToFreeSpaceOfPool(const LotHeader* parcel);
// (n + 96) rounded up to 16 (saturating); that + 96.
u32 CalculateTotalBlockSize(u32 n);
u32 CalculateTotalPoolSize(u32 n);
void InitializeLotHeader(LotHeader* parcel, u32 size);
void DumpLot();
// The header of a data address (no check).
inline LotHeader* LotOfData(const void* p) {
  return reinterpret_cast<LotHeader*>(const_cast<u8*>(static_cast<const u8*>(p)) - kLotHeaderSize);
}
inline u8* DataOfLot(const LotHeader* parcel) {
  return reinterpret_cast<u8*>(const_cast<LotHeader*>(parcel)) + kLotHeaderSize;
}

// ---- Handles and buffers ---------------------------------------------------

// A handle on a live parcel; the parcel becomes relocatable and FreeMemoryHM
// no longer frees it. Null for a parcel the manager does not know.
LotHandle* MakeLotRelocatable(LotHeader* parcel);
LotHandle* MakeLotHandle();
void AttachLotHandle(LotHeader* parcel, LotHandle* handle);
// Returns the start, null when memory fails.
u8* AllocateBuf(TLBuf* buf, u32 size);
// Room for `size` more bytes after the current position; returns the current
// position, null when memory fails (the buffer stays as it was).
u8* MakeRoomInBuf(TLBuf* buf, u32 size);
void FreeBuf(TLBuf* buf);

// ---- Strings in heap-manager memory (freed with freeHM/FreeMemoryHM) ------

// `length` + 1 bytes, the first and the last 0.
char* AllocateString(u32 length);
void FreeString(char* s);
// A new block of `length` + 1 bytes with the old text (at most `length`
// bytes of it) and a terminator; the old block is freed. On failure null,
// and `s` is kept.
char* ReallocateString(char* s, u32 length);
char* DuplicateString(const char* s);
// New strings of the first `n` bytes, the `n` from `start`, the last `n`;
// ranges reaching past the text are cut at its end.
char* LeftString(const char* s, u32 n);
char* MidString(const char* s, u32 start, u32 n);
char* RightString(const char* s, u32 n);
