// Spin bytes and the library lock record.
#include "TLLockOS.h"

#include <cstring>

#include "TLMem.h"

u32 IsTLLockOSInitialized = 0;

void LockX(u8* spinByte) {
  while (__atomic_exchange_n(spinByte, u8{1}, __ATOMIC_ACQUIRE) != 0) {
    while (__atomic_load_n(spinByte, __ATOMIC_RELAXED) != 0) {
#if defined(__x86_64__)
      __builtin_ia32_pause();
#endif
    }
  }
}

void UnlockX(u8* spinByte) { __atomic_exchange_n(spinByte, u8{0}, __ATOMIC_RELEASE); }

void InitializeTLLockOS() { __atomic_store_n(&IsTLLockOSInitialized, 1u, __ATOMIC_RELAXED); }

LLock* AllocateLLock(LLock* record) {
  InitializeTLLockOS();
  u32 allocatedHere = 0;
  if (record == nullptr) {
    record = static_cast<LLock*>(AllocateAndZeroMemoryOS(sizeof(LLock)));
    if (record == nullptr) return nullptr;
    allocatedHere = 1;
  } else {
    std::memset(record, 0, sizeof(LLock));
  }
  record->allocatedHere = allocatedHere;
  record->spare = 0;
  auto* mutex = static_cast<pthread_mutex_t*>(AllocateAndZeroMemoryOS(sizeof(pthread_mutex_t)));
  if (mutex == nullptr) return record;
  record->lastResult = pthread_mutex_init(mutex, nullptr);
  if (record->lastResult != 0) {
    FreeMemoryOS(mutex);
    if (allocatedHere) FreeMemoryOS(record);
    return nullptr;
  }
  record->mutex = mutex;
  return record;
}

void DeallocateLLock(LLock* record) {
  if (record == nullptr) return;
  // The mutex leaves the record before it is destroyed and freed: freeing
  // library memory may lock the memory layer's own record, which must then
  // see no mutex rather than a destroyed one.
  pthread_mutex_t* mutex = record->mutex;
  record->mutex = nullptr;
  if (mutex != nullptr) {
    record->lastResult = pthread_mutex_destroy(mutex);
    FreeMemoryOS(mutex);
  }
  if (record->allocatedHere) {
    FreeMemoryOS(record);
  } else {
    std::memset(record, 0, sizeof(LLock));
  }
}

s32 LockOS(LLock* record) {
  if (record->mutex != nullptr) pthread_mutex_lock(record->mutex);
  LockX(&record->spinByte);
  return 1;
}

s32 UnlockOS(LLock* record) {
  s32 result = 0;
  if (record->mutex != nullptr) result = pthread_mutex_unlock(record->mutex);
  UnlockX(&record->spinByte);
  return result;
}
