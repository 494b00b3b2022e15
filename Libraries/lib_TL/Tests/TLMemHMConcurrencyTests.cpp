// Four threads allocating and freeing blocks of mixed sizes at once through
// the heap manager. Each block is filled with a pattern of its owner and
// checked before it is freed, so two threads given overlapping memory (or a
// free list corrupted by a concurrent push and pop) show up as a mismatch;
// the bookkeeping is checked once all threads are done.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "TLMemHM.h"
#include "TLMemHMTestSupport.h"

namespace {

using tlmemhm_test::ExpectConsistentHeap;

constexpr int kThreads = 4;
constexpr int kSlots = 64;
constexpr auto kRunFor = std::chrono::seconds(2);

struct Block {
  u8* p = nullptr;
  u32 size = 0;
  u8 fill = 0;
  bool string = false;
};

// Mostly small blocks (the exact-size lists), some medium ones (the low
// sections' next-fit search) and a few sizes of 32768 bytes and more (the
// high sections and new pools).
u32 PickSize(std::mt19937& rng) {
  const u32 kind = rng() % 100;
  if (kind < 70) return 1 + rng() % 256;
  if (kind < 92) return 257 + rng() % 4000;
  static constexpr u32 kLarge[] = {32768, 40000, 65536, 100000};
  return kLarge[rng() % 4];
}

// Checks the first and last bytes and a stride through the middle.
bool Intact(const Block& b) {
  const u32 step = b.size > 4096 ? 61 : 1;
  for (u32 i = 0; i < b.size; i += step) {
    if (b.p[i] != b.fill) return false;
  }
  return b.p[b.size - 1] == b.fill;
}

struct Outcome {
  u64 operations = 0;
  u64 failedAllocations = 0;
  u64 damagedBlocks = 0;
};

void Churn(int id, std::atomic<bool>* stop, Outcome* out) {
  std::mt19937 rng(1000 + id);
  Block slots[kSlots];
  auto release = [&](Block& b) {
    if (!Intact(b)) ++out->damagedBlocks;
    if (b.string) {
      FreeMemoryHM(b.p);
    } else {
      freeHM(b.p);
    }
    b = Block{};
  };
  while (!stop->load(std::memory_order_relaxed)) {
    Block& b = slots[rng() % kSlots];
    ++out->operations;
    if (b.p != nullptr) {
      release(b);
      continue;
    }
    b.fill = static_cast<u8>(1 + id * 50 + rng() % 50);
    const u32 how = rng() % 10;
    if (how == 0) {
      // A heap string of the fill character, as the camera link keeps names.
      std::string text(1 + rng() % 100, static_cast<char>(b.fill));
      b.p = reinterpret_cast<u8*>(DuplicateString(text.c_str()));
      b.size = static_cast<u32>(text.size());
      b.string = true;
    } else {
      b.size = PickSize(rng);
      b.p = static_cast<u8*>(how == 1 ? AllocateMemoryAnyPoolHM(nullptr, b.size) : mallocHM(b.size));
      if (b.p != nullptr) std::memset(b.p, b.fill, b.size);
    }
    if (b.p == nullptr) {
      ++out->failedAllocations;
      b = Block{};
    }
  }
  for (Block& b : slots) {
    if (b.p != nullptr) release(b);
  }
}

TEST(TLMemHMConcurrency, FourThreadsAllocateAndFreeMixedSizes) {
  ASSERT_TRUE(InitializeTLMemHM());
  std::atomic<bool> stop{false};
  Outcome outcomes[kThreads];
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(Churn, i, &stop, &outcomes[i]);
  std::this_thread::sleep_for(kRunFor);
  stop = true;
  for (std::thread& t : threads) t.join();
  for (const Outcome& o : outcomes) {
    EXPECT_GT(o.operations, 0u);
    EXPECT_EQ(o.failedAllocations, 0u);
    EXPECT_EQ(o.damagedBlocks, 0u);
  }
  ExpectConsistentHeap();
  // Everything was freed: every pool's parcels are free or back in the gap.
  for (Item* it = ThePoolSearchList->firstItem; it != nullptr; it = it->next) {
    const auto* pool = static_cast<const LotHeader*>(it->dataAddress);
    for (const LotHeader* lot = pool->firstSub; lot != nullptr; lot = lot->next) {
      EXPECT_NE(lot->flags & kLotFlagFree, 0);
    }
  }
  CleanUpTLMemHM();
}

// A free and an allocation of the same size on two threads meet on one
// exact-size list: the list must come out whole.
TEST(TLMemHMConcurrency, PushAndPopOfOneListDoNotCorruptIt) {
  ASSERT_TRUE(InitializeTLMemHM());
  constexpr int kRounds = 20000;
  auto worker = [](u8 fill, u64* damaged) {
    std::vector<u8*> mine;
    for (int round = 0; round < kRounds; ++round) {
      u8* p = static_cast<u8*>(mallocHM(48));
      ASSERT_NE(p, nullptr);
      std::memset(p, fill, 48);
      mine.push_back(p);
      if (mine.size() == 8 || round == kRounds - 1) {
        for (u8* q : mine) {
          for (int i = 0; i < 48; ++i) {
            if (q[i] != fill) {
              ++*damaged;
              break;
            }
          }
          freeHM(q);
        }
        mine.clear();
      }
    }
  };
  u64 damaged[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, static_cast<u8>(0x11 * (i + 1)), &damaged[i]);
  for (std::thread& t : threads) t.join();
  for (u64 d : damaged) EXPECT_EQ(d, 0u);
  ExpectConsistentHeap();
  CleanUpTLMemHM();
}

}  // namespace
