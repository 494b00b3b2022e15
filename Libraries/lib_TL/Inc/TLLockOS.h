// Spin bytes and the library lock record LLock.
//
// A spin byte is one byte, 0 free and 1 taken, taken and released with atomic
// exchanges. LLock pairs a POSIX mutex (made in library memory) with a spin
// byte; it is embedded in lists, pools and other records, or allocated by
// AllocateLLock(nullptr). Neither lock is recursive: a thread that takes a
// lock it already holds waits forever.
#pragma once

#include <pthread.h>

#include "TLTypes.h"

struct LLock {
  u32 allocatedHere;        // 1 when AllocateLLock allocated the record itself
  u8 spinByte;              // taken by LockOS after the mutex
  u8 spinPad[3];            // the rest of the spin byte's 32-bit slot
  pthread_mutex_t* mutex;   // null when no mutex could be made
  s32 lastResult;           // result of the last pthread_mutex_init/destroy
  u32 spare;                // cleared, otherwise unused
};

// True once AllocateLLock or InitializeTLLockOS ran (nothing depends on it).
extern u32 IsTLLockOSInitialized;

// Takes the spin byte: exchanges 1 into it and, while the old value was not
// 0, waits for the byte to read 0 and tries again.
void LockX(u8* spinByte);
// Releases the spin byte (exchanges 0 into it).
void UnlockX(u8* spinByte);

void InitializeTLLockOS();

// With null: allocates a zeroed record from library memory (null when that
// fails) and marks it allocated here; otherwise zeroes the given record. Then
// makes the mutex. Without memory for the mutex the record is returned without
// one; when pthread_mutex_init fails, everything made here is freed and the
// result is null.
LLock* AllocateLLock(LLock* record);
// Ignores null. Destroys and frees the mutex; frees the record when it was
// allocated here, else zeroes it. The lock must not be held.
void DeallocateLLock(LLock* record);
// Locks the mutex (when there is one), then takes the spin byte. Returns 1.
s32 LockOS(LLock* record);
// Unlocks the mutex (when there is one), then releases the spin byte. Returns
// the result of pthread_mutex_unlock, 0 without a mutex.
s32 UnlockOS(LLock* record);

// Holds a lock record from construction to the end of the scope.
class LLockHolder {
 public:
  explicit LLockHolder(LLock* record) : record_(record) { LockOS(record_); }
  ~LLockHolder() { UnlockOS(record_); }
  LLockHolder(const LLockHolder&) = delete;
  LLockHolder& operator=(const LLockHolder&) = delete;

 private:
  LLock* record_;
};
