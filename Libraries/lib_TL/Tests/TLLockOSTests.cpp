/*
 * Exercises the spin byte on its own and the LLock record, which pairs that byte with a mutex.
 * AllocateLLock either makes the record or fills in one the caller owns, and allocatedHere carries
 * that difference to DeallocateLLock, which frees the first kind and zeroes the second. The record
 * tests compare TheCountOfBlockOSRecordsInUse before and after, so a block left behind shows as a
 * difference. The concurrency tests have threads add to a plain counter, where a missed exclusion
 * can show as a low sum.
 */
#include "TLLockOS.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "TLMem.h"

namespace {

TEST(TLLockOS, SpinByteIsTakenAndReleased) {
  u8 spin = 0;
  LockX(&spin);
  EXPECT_EQ(spin, 1);
  UnlockX(&spin);
  EXPECT_EQ(spin, 0);
}

TEST(TLLockOS, RecordAllocatedHereIsFreedByDeallocate) {
  InitializeTLMemOS();  // its set-up allocates the layer's own lock
  const u32 blocksBefore = TheCountOfBlockOSRecordsInUse;
  LLock* lock = AllocateLLock(nullptr);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(IsTLLockOSInitialized, 1u);
  EXPECT_EQ(lock->allocatedHere, 1u);
  EXPECT_NE(lock->mutex, nullptr);
  EXPECT_EQ(lock->lastResult, 0);
  EXPECT_TRUE(IsBlockOS(lock));
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, blocksBefore + 2);  // record and mutex

  EXPECT_EQ(LockOS(lock), 1);
  EXPECT_EQ(lock->spinByte, 1);
  EXPECT_EQ(UnlockOS(lock), 0);
  EXPECT_EQ(lock->spinByte, 0);

  DeallocateLLock(lock);
  EXPECT_FALSE(IsBlockOS(lock));
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, blocksBefore);
}

TEST(TLLockOS, EmbeddedRecordIsZeroedNotFreed) {
  struct Holder {
    u32 before;
    LLock lock;
    u32 after;
  } holder;
  // The fill makes the zeros expected after AllocateLLock evidence of real writes, and it turns
  // before and after into guards against writes past either end of the record.
  std::memset(&holder, 0xAB, sizeof holder);
  InitializeTLMemOS();  // its set-up allocates the layer's own lock
  const u32 blocksBefore = TheCountOfBlockOSRecordsInUse;

  ASSERT_EQ(AllocateLLock(&holder.lock), &holder.lock);
  EXPECT_EQ(holder.lock.allocatedHere, 0u);
  EXPECT_EQ(holder.lock.spinByte, 0);
  EXPECT_EQ(holder.lock.spare, 0u);
  EXPECT_NE(holder.lock.mutex, nullptr);
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, blocksBefore + 1);  // the mutex only

  LockOS(&holder.lock);
  UnlockOS(&holder.lock);
  DeallocateLLock(&holder.lock);

  const LLock zero = {};
  EXPECT_EQ(std::memcmp(&holder.lock, &zero, sizeof zero), 0);
  EXPECT_EQ(holder.before, 0xABABABABu);
  EXPECT_EQ(holder.after, 0xABABABABu);
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, blocksBefore);
}

TEST(TLLockOS, DeallocateIgnoresNull) { DeallocateLLock(nullptr); }

// A zeroed record has a null mutex, so LockOS and UnlockOS have just the spin byte to work with,
// yet they return the same 1 and 0.
TEST(TLLockOS, RecordWithoutMutexLocksWithTheSpinByte) {
  LLock lock = {};
  EXPECT_EQ(LockOS(&lock), 1);
  EXPECT_EQ(lock.spinByte, 1);
  EXPECT_EQ(UnlockOS(&lock), 0);
  EXPECT_EQ(lock.spinByte, 0);
}

// Two threads add to one plain counter; only mutual exclusion keeps the sum.
TEST(TLLockOSConcurrency, TwoThreadsCountUnderLockOS) {
  LLock* lock = AllocateLLock(nullptr);
  ASSERT_NE(lock, nullptr);
  constexpr int kRounds = 20000;
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < kRounds; ++i) {
      LockOS(lock);
      // Read and write are separate steps so that a broken lock loses updates: if both threads
      // read 5, both write 6, and the sum falls short of 40000.
      const long seen = counter;
      counter = seen + 1;
      UnlockOS(lock);
    }
  };
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 2L * kRounds);
  DeallocateLLock(lock);
}

TEST(TLLockOSConcurrency, ThreadsCountUnderTheSpinByte) {
  u8 spin = 0;
  constexpr int kRounds = 20000;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        LockX(&spin);
        ++counter;
        UnlockX(&spin);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 4L * kRounds);
}

}  // namespace
