// Fixed-size pools: records of one size cut from a mass, recycled through a
// free list linked through the records' first word.
#include <cstring>

#include "TLMem.h"

// Hands out records of one fixed size, reusing freed ones first and cutting new ones from the
// pool's mass when the free list is empty. A freed record stores the link to the next free one in
// its own first word, so the list costs no extra memory, and the last record freed is the first
// reused. One lock per pool guards the list and its count, and it is also held while the mass is
// cut.
MemoryPoolFX* MakeMemoryPoolFX(u32 recordSize, u32 first, u32 growth, u32 limit) {
  if (recordSize > 0xFFFFFFFFu - 7u) return nullptr;
  u32 size = (recordSize + 7u) & ~7u;
  // A free record must hold a pointer: 13 rounds up to 16, but 0 rounds to 0 and is raised here.
  if (size < sizeof(void*)) size = sizeof(void*);
  auto* pool = static_cast<MemoryPoolFX*>(AllocateAndZeroMemoryOS(sizeof(MemoryPoolFX)));
  if (pool == nullptr) return nullptr;
  pool->mass = MakeMass(limit, first, growth);
  if (pool->mass == nullptr || AllocateLLock(&pool->lock) == nullptr) {
    DeleteMass(pool->mass);
    FreeMemoryOS(pool);
    return nullptr;
  }
  pool->recordSize = size;
  return pool;
}

void* AllocateMemoryFX(MemoryPoolFX* pool) {
  if (pool == nullptr) return nullptr;
  LockOS(&pool->lock);
  void* record = pool->freeList;
  if (record != nullptr) {
    pool->freeList = *static_cast<void**>(record);
    --pool->freeCount;
  } else {
    record = AllocateMS(pool->mass, pool->recordSize);
  }
  UnlockOS(&pool->lock);
  return record;
}

// Clears the rounded size, so a stale free-list link goes too. The lock is no longer needed, as
// the record already belongs to this call.
void* AllocateAndZeroMemoryFX(MemoryPoolFX* pool) {
  void* record = AllocateMemoryFX(pool);
  if (record != nullptr) std::memset(record, 0, pool->recordSize);
  return record;
}

void* AllocateMemoryNotFromFreeListFX(MemoryPoolFX* pool) {
  if (pool == nullptr) return nullptr;
  LockOS(&pool->lock);
  void* record = AllocateMS(pool->mass, pool->recordSize);
  UnlockOS(&pool->lock);
  return record;
}

void FreeMemoryFX(MemoryPoolFX* pool, void* record) {
  if (pool == nullptr || record == nullptr) return;
  LockOS(&pool->lock);
  *static_cast<void**>(record) = pool->freeList;
  pool->freeList = record;
  ++pool->freeCount;
  UnlockOS(&pool->lock);
}

void DeleteMemoryPoolFX(MemoryPoolFX* pool) {
  if (pool == nullptr) return;
  LockOS(&pool->lock);
  DeleteMass(pool->mass);
  pool->mass = nullptr;
  pool->freeList = nullptr;
  pool->freeCount = 0;
  UnlockOS(&pool->lock);
  DeallocateLLock(&pool->lock);
  FreeMemoryOS(pool);
}
