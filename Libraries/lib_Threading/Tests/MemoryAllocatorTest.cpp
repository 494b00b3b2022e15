#include "FException.h"
#include "FIMemoryAllocator.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace
{
bool NeedMemory()
{
    return false;
}
}  // namespace

TEST(FIMemoryAllocatorConcurrency, OneCountedInstance)
{
    ASSERT_EQ(FIMemoryAllocator::GetUseCount(), 0u);
    FIMemoryAllocator* a = FIMemoryAllocator::Create(nullptr);
    FIMemoryAllocator* b = FIMemoryAllocator::Create(&NeedMemory);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 2u);

    FIMemoryAllocator::Destroy(a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 1u);
    FIMemoryAllocator::Destroy(b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 0u);
}

TEST(FIMemoryAllocatorConcurrency, DestroyWithoutUsersAssertsAndChangesNothing)
{
    FIMemoryAllocator* a = FIMemoryAllocator::Create(nullptr);
    FIMemoryAllocator* keep = a;
    FIMemoryAllocator::Destroy(a);
    a = keep;  // a stale second release
    try
    {
        FIMemoryAllocator::Destroy(a);
        FAIL() << "no assertion";
    }
    catch (const FException& e)
    {
        EXPECT_STREQ(e.What(), "Brenik exception");
        EXPECT_NE(std::strstr(e.Why(), "\nASSERTION FAILED\n"), nullptr) << e.Why();
        EXPECT_NE(std::strstr(e.Why(), "\tTest:  staulMemoryAllocatorRefCount\n"), nullptr) << e.Why();
    }
    EXPECT_EQ(a, keep) << "the pointer is left as it was";
    EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 0u);
}

TEST(FIMemoryAllocatorConcurrency, BlocksComeFromTheHeap)
{
    FIMemoryAllocator* allocator = FIMemoryAllocator::Create(nullptr);
    unsigned char* p = static_cast<unsigned char*>(allocator->AllocMemory(1000));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xA5, 1000);
    EXPECT_EQ(allocator->Activate(p), p);
    EXPECT_EQ(allocator->Deactivate(), 0);
    allocator->FreeMemory(p);
    allocator->FreeMemory(nullptr);
    void* empty = allocator->AllocMemory(0);
    allocator->FreeMemory(empty);
    FIMemoryAllocator::Destroy(allocator);
}

TEST(FIMemoryAllocatorConcurrency, UsesFromManyThreadsBalance)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 500;
    FIMemoryAllocator* anchor = FIMemoryAllocator::Create(nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([anchor] {
            for (int i = 0; i < kRounds; ++i)
            {
                FIMemoryAllocator* a = FIMemoryAllocator::Create(nullptr);
                EXPECT_EQ(a, anchor);
                void* p = a->AllocMemory(64);
                a->FreeMemory(p);
                FIMemoryAllocator::Destroy(a);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 1u);
    FIMemoryAllocator::Destroy(anchor);
    EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 0u);

    // Creating and deleting the instance itself races with other users.
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([] {
            for (int i = 0; i < kRounds; ++i)
            {
                FIMemoryAllocator* a = FIMemoryAllocator::Create(nullptr);
                a->FreeMemory(a->AllocMemory(16));
                FIMemoryAllocator::Destroy(a);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 0u);
}

TEST(FIMemoryAllocatorConcurrency, NeedMemoryHandlerIsRecorded)
{
    RegisterNeedMemoryHandler(&NeedMemory);
    EXPECT_EQ(GetNeedMemoryHandler(), &NeedMemory);
    RegisterNeedMemoryHandler(nullptr, true);
    EXPECT_EQ(GetNeedMemoryHandler(), nullptr);
}

namespace
{
constexpr std::size_t kMiB = std::size_t{1} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kGuardBytes = 4096;
#else
constexpr std::size_t kGuardBytes = 0;
#endif

// The bytes a held block for `size` bytes takes: under AddressSanitizer every
// block ends in a poisoned guard page; a block of a huge page or more takes
// whole huge pages.
constexpr std::size_t Block(std::size_t size)
{
    const std::size_t bytes = size + kGuardBytes;
    return bytes >= 2 * kMiB ? (bytes + 2 * kMiB - 1) / (2 * kMiB) * (2 * kMiB) : bytes;
}
}  // namespace

// Each test starts and ends with nothing held, with a hold limit of 64 MiB.
class ImageMemoryReserve : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FIMemoryAllocator::SetHoldLimit(0);
        FIMemoryAllocator::SetHoldLimit(64 * kMiB);
        m_pAllocator = FIMemoryAllocator::Create(nullptr);
    }
    void TearDown() override
    {
        FIMemoryAllocator::Destroy(m_pAllocator);
        FIMemoryAllocator::SetPeakHold(false);
        FIMemoryAllocator::SetHoldLimit(0);
    }
    void* Alloc(std::size_t size) { return m_pAllocator->AllocMemory(size); }
    void Free(void* p) { m_pAllocator->FreeMemory(p); }

    FIMemoryAllocator* m_pAllocator = nullptr;
};

TEST_F(ImageMemoryReserve, FreedLargeBlockServesTheNextRequestOfItsSize)
{
    const uint64_t mappings = FIMemoryAllocator::GetLargeBlockMappings();
    const uint64_t reuses = FIMemoryAllocator::GetLargeBlockReuses();
    auto* p = static_cast<unsigned char*>(Alloc(5 * kMiB));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (2 * kMiB), 0u) << "aligned for huge pages";
    std::memset(p, 0x5A, 5 * kMiB);
    Free(p);
    EXPECT_GE(FIMemoryAllocator::GetHeldBytes(), 5 * kMiB);
    EXPECT_EQ(FIMemoryAllocator::GetReusableBytes(5 * kMiB), FIMemoryAllocator::GetHeldBytes());

    // A little smaller still takes it, without a new mapping.
    void* again = Alloc(5 * kMiB - 100);
    EXPECT_EQ(again, p);
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 0u);
    EXPECT_EQ(FIMemoryAllocator::GetLargeBlockMappings(), mappings + 1);
    EXPECT_EQ(FIMemoryAllocator::GetLargeBlockReuses(), reuses + 1);
    Free(again);

    // Blocks below the large size come from the heap and are never held.
    FIMemoryAllocator::ReleaseHeld(0);
    void* small = Alloc(FIMemoryAllocator::kLargeBlockBytes - 1);
    Free(small);
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 0u);
    EXPECT_EQ(FIMemoryAllocator::GetReusableBytes(1000), 0u);
}

TEST_F(ImageMemoryReserve, RequestTakesTheSmallestFitAndKeepsItsExcessHeld)
{
    void* four = Alloc(4 * kMiB);
    void* eight = Alloc(8 * kMiB);
    void* sixteen = Alloc(16 * kMiB);
    Free(four);
    Free(eight);
    Free(sixteen);
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), Block(4 * kMiB) + Block(8 * kMiB) + Block(16 * kMiB));
    EXPECT_EQ(Alloc(4 * kMiB), four);
    EXPECT_EQ(Alloc(7 * kMiB), eight);
    // What the 7 MiB leave of the 8 MiB block (whole huge pages) stays held.
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), Block(16 * kMiB) + Block(8 * kMiB) - Block(7 * kMiB));
    // 9 MiB from the 16 MiB block: what lies beyond the next 2 MiB
    // boundary stays held on its own and serves a request of its size
    // without a new mapping.
    const uint64_t mappings = FIMemoryAllocator::GetLargeBlockMappings();
    EXPECT_EQ(Alloc(9 * kMiB), sixteen);
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(),
              Block(16 * kMiB) - Block(9 * kMiB) + Block(8 * kMiB) - Block(7 * kMiB));
    void* rest = Alloc(5 * kMiB);
    EXPECT_EQ(rest, static_cast<unsigned char*>(sixteen) + Block(9 * kMiB));
    EXPECT_EQ(FIMemoryAllocator::GetLargeBlockMappings(), mappings);
    std::memset(rest, 0x11, 5 * kMiB);
    std::memset(sixteen, 0x22, 9 * kMiB);
    // Freed, the two pieces join again: a request of the whole takes them.
    Free(rest);
    Free(sixteen);
    EXPECT_EQ(FIMemoryAllocator::GetReusableBytes(15 * kMiB), Block(16 * kMiB));
    EXPECT_EQ(Alloc(15 * kMiB), sixteen);
    EXPECT_EQ(FIMemoryAllocator::GetLargeBlockMappings(), mappings);
    Free(sixteen);
    Free(eight);
    Free(four);
}

TEST_F(ImageMemoryReserve, ThePeakHoldKeepsWhatWasInUseAtOnce)
{
    // No hold limit: only the peak hold keeps blocks.
    FIMemoryAllocator::SetHoldLimit(0);
    FIMemoryAllocator::SetPeakHold(true);
    void* a = Alloc(8 * kMiB);
    void* b = Alloc(4 * kMiB);
    Free(a);
    Free(b);
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), Block(8 * kMiB) + Block(4 * kMiB)) << "12 MiB were in use at once";

    // The same work again takes the same memory (the two blocks, or the
    // one they joined into), without new mappings.
    const uint64_t mappings = FIMemoryAllocator::GetLargeBlockMappings();
    void* eight = Alloc(8 * kMiB);
    void* four = Alloc(4 * kMiB);
    EXPECT_EQ(FIMemoryAllocator::GetLargeBlockMappings(), mappings);
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 0u);
    Free(four);
    // A larger request than any held block maps afresh, the held block's
    // pages serving in it: only the rest is fresh, and in use and held stay
    // within the peak.
    const uint64_t freshBytes = FIMemoryAllocator::GetLargeBlockFreshBytes();
    void* six = Alloc(6 * kMiB);
    EXPECT_EQ(FIMemoryAllocator::GetLargeBlockMappings(), mappings + 1);
    EXPECT_EQ(FIMemoryAllocator::GetLargeBlockFreshBytes(), freshBytes + Block(6 * kMiB) - Block(4 * kMiB));
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 0u);
    Free(six);
    Free(eight);
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), Block(8 * kMiB) + Block(6 * kMiB));

    FIMemoryAllocator::SetPeakHold(false);
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 0u) << "off, nothing beyond the hold limit stays";
}

TEST_F(ImageMemoryReserve, TheMostInUseCountsLargeBlocksHandedOutAtOnce)
{
    // The blocks in use at the most, largest first: those in use at the
    // reset, with `more`.
    const auto blocksWith = [](std::vector<std::size_t> blocks, std::initializer_list<std::size_t> more) {
        blocks.insert(blocks.end(), more);
        std::sort(blocks.begin(), blocks.end(), std::greater<>());
        return blocks;
    };
    FIMemoryAllocator::ResetLargeBlockMostInUse();
    const std::size_t before = FIMemoryAllocator::GetLargeBlockMostInUseBytes();
    const std::vector<std::size_t> beforeBlocks = FIMemoryAllocator::GetLargeBlockMostInUseSizes();
    void* four = Alloc(4 * kMiB);
    void* eight = Alloc(8 * kMiB);
    void* small = Alloc(FIMemoryAllocator::kLargeBlockBytes - 1);
    Free(eight);
    Free(four);
    EXPECT_EQ(FIMemoryAllocator::GetLargeBlockMostInUseBytes(), before + Block(8 * kMiB) + Block(4 * kMiB))
        << "held blocks and heap blocks do not count";
    EXPECT_EQ(FIMemoryAllocator::GetLargeBlockMostInUseSizes(), blocksWith(beforeBlocks, {Block(8 * kMiB), Block(4 * kMiB)}))
        << "each fresh block once, the heap block not at all";
    // A held block taken again counts as in use like a fresh one.
    eight = Alloc(8 * kMiB);
    FIMemoryAllocator::ResetLargeBlockMostInUse();
    EXPECT_EQ(FIMemoryAllocator::GetLargeBlockMostInUseBytes(), before + Block(8 * kMiB)) << "what is in use now";
    EXPECT_EQ(FIMemoryAllocator::GetLargeBlockMostInUseSizes(), blocksWith(beforeBlocks, {Block(8 * kMiB)}));
    four = Alloc(4 * kMiB);
    Free(four);
    Free(eight);
    EXPECT_EQ(FIMemoryAllocator::GetLargeBlockMostInUseBytes(), before + Block(8 * kMiB) + Block(4 * kMiB));
    EXPECT_EQ(FIMemoryAllocator::GetLargeBlockMostInUseSizes(), blocksWith(beforeBlocks, {Block(8 * kMiB), Block(4 * kMiB)}))
        << "a held block taken again counts once";
    // Less in use later leaves the blocks of the most as they were.
    void* two = Alloc(2 * kMiB);
    Free(two);
    EXPECT_EQ(FIMemoryAllocator::GetLargeBlockMostInUseSizes(), blocksWith(beforeBlocks, {Block(8 * kMiB), Block(4 * kMiB)}));
    Free(small);
}

TEST_F(ImageMemoryReserve, HeldBytesStayWithinTheLimitOldestGoingFirst)
{
    // Room for two 4 MiB blocks, not three.
    FIMemoryAllocator::SetHoldLimit(2 * Block(4 * kMiB) + 2 * kMiB);
    void* first = Alloc(4 * kMiB);
    void* second = Alloc(4 * kMiB);
    void* third = Alloc(4 * kMiB);
    void* tooLarge = Alloc(16 * kMiB);
    Free(first);
    Free(second);
    Free(third);
    Free(tooLarge);
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 2 * Block(4 * kMiB))
        << "the first went back, the 16 MiB block was never held";
    // Of equal blocks, the one freed last serves first.
    void* p = Alloc(4 * kMiB);
    EXPECT_EQ(p, third);
    void* q = Alloc(4 * kMiB);
    EXPECT_EQ(q, second);
    Free(p);
    Free(q);

    FIMemoryAllocator::SetHoldLimit(Block(4 * kMiB));
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), Block(4 * kMiB)) << "lowering the limit gives back at once";
    FIMemoryAllocator::SetHoldLimit(0);
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 0u);
}

TEST_F(ImageMemoryReserve, AMissTakesOverTheHeldPagesOldestFirst)
{
    // Holding memory must not raise the process's peak, and pages already
    // there should serve before fresh ones: a request that no held block
    // serves is made of the pages of held blocks, oldest first.
    auto* a = static_cast<unsigned char*>(Alloc(4 * kMiB));
    auto* b = static_cast<unsigned char*>(Alloc(4 * kMiB));
    void* c = Alloc(2 * kMiB);
    std::memset(a, 0xA1, 4 * kMiB);
    std::memset(b, 0xB2, 4 * kMiB);
    Free(a);
    Free(b);
    Free(c);
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 2 * Block(4 * kMiB) + Block(2 * kMiB));
    const uint64_t reuses = FIMemoryAllocator::GetLargeBlockReuses();
    const uint64_t freshBytes = FIMemoryAllocator::GetLargeBlockFreshBytes();
    auto* large = static_cast<unsigned char*>(Alloc(6 * kMiB));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(FIMemoryAllocator::GetLargeBlockReuses(), reuses + 1);
    EXPECT_EQ(FIMemoryAllocator::GetLargeBlockFreshBytes(), freshBytes) << "no fresh page";
    // The oldest block's pages first, then the next one's as far as needed:
    // the rest of that one and the newest stay held.
    EXPECT_EQ(large[0], 0xA1);
    EXPECT_EQ(large[4 * kMiB - 1], 0xA1);
    if (Block(4 * kMiB) < 6 * kMiB)
    {
        EXPECT_EQ(large[Block(4 * kMiB)], 0xB2);
    }
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 2 * Block(4 * kMiB) + Block(2 * kMiB) - Block(6 * kMiB));
    EXPECT_EQ(FIMemoryAllocator::GetReusableBytes(2 * kMiB), Block(2 * kMiB));
    std::memset(large, 0x5C, 6 * kMiB);
    Free(large);

    // A zeroed block made of held pages is cleared.
    FIMemoryAllocator::ReleaseHeld(0);
    void* d = Alloc(3 * kMiB);
    std::memset(d, 0x77, 3 * kMiB);
    Free(d);
    auto* zeroed = static_cast<unsigned char*>(m_pAllocator->AllocZeroedMemory(5 * kMiB));
    EXPECT_EQ(std::count(zeroed, zeroed + 5 * kMiB, 0), static_cast<std::ptrdiff_t>(5 * kMiB));
    Free(zeroed);
}

TEST_F(ImageMemoryReserve, ReleaseHeldSparesTheBlockOfAComingRequest)
{
    void* a = Alloc(4 * kMiB);
    void* b = Alloc(8 * kMiB);
    Free(b);
    Free(a);
    FIMemoryAllocator::ReleaseHeld(0, 6 * kMiB);
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), Block(8 * kMiB));
    EXPECT_EQ(Alloc(6 * kMiB), b);
    Free(b);
    FIMemoryAllocator::ReleaseHeld(0);
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 0u);
}

namespace
{
// The calls of the fresh-pages function: where and how many bytes.
std::vector<std::pair<const unsigned char*, std::size_t>> gFreshCalls;
void RecordFreshPages(void* p, std::size_t bytes)
{
    gFreshCalls.emplace_back(static_cast<const unsigned char*>(p), bytes);
}
}  // namespace

TEST_F(ImageMemoryReserve, OnlyTheFreshPagesOfALargeBlockGoToTheFreshPagesFunction)
{
    const FIMemoryAllocator::FreshPagesFunction previous = FIMemoryAllocator::GetFreshPagesFunction();
    FIMemoryAllocator::SetFreshPagesFunction(&RecordFreshPages);
    gFreshCalls.clear();
    using Call = std::pair<const unsigned char*, std::size_t>;
    constexpr std::size_t kLeast = FIMemoryAllocator::kFaultInBytes;

    // Fresh blocks of the least size and more are passed whole, plain or
    // zeroed; smaller ones are left to their writers.
    auto* four = static_cast<unsigned char*>(Alloc(kLeast));
    void* small = Alloc(kLeast - 4096);
    auto* zeroed = static_cast<unsigned char*>(m_pAllocator->AllocZeroedMemory(6 * kMiB));
    EXPECT_EQ(gFreshCalls, (std::vector<Call>{{four, kLeast}, {zeroed, 6 * kMiB}}));
    Free(small);

    // A held block is passed on no more: its pages are in place.
    std::memset(zeroed, 0x3C, 6 * kMiB);
    Free(zeroed);
    gFreshCalls.clear();
    auto* again = static_cast<unsigned char*>(m_pAllocator->AllocZeroedMemory(6 * kMiB));
    EXPECT_EQ(again, zeroed);
    EXPECT_TRUE(gFreshCalls.empty());
    EXPECT_EQ(std::count(again, again + 6 * kMiB, 0), static_cast<std::ptrdiff_t>(6 * kMiB));
    Free(again);

    // A new mapping that held pages partly fill passes on only the rest,
    // and a zeroed one is cleared where the held pages lie.
    FIMemoryAllocator::ReleaseHeld(0);
    std::memset(four, 0x5A, kLeast);
    Free(four);
    gFreshCalls.clear();
    auto* large = static_cast<unsigned char*>(m_pAllocator->AllocZeroedMemory(10 * kMiB));
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 0u);
    EXPECT_EQ(gFreshCalls, (std::vector<Call>{{large + Block(kLeast), 10 * kMiB - Block(kLeast)}}));
    EXPECT_EQ(std::count(large, large + 10 * kMiB, 0), static_cast<std::ptrdiff_t>(10 * kMiB));
    Free(large);

    // Deferred, the fresh pages wait for the outermost end of the deferral.
    FIMemoryAllocator::ReleaseHeld(0);
    gFreshCalls.clear();
    FIMemoryAllocator::DeferFreshPages();
    FIMemoryAllocator::DeferFreshPages();
    auto* deferred = static_cast<unsigned char*>(Alloc(6 * kMiB));
    FIMemoryAllocator::FaultInDeferredPages();
    EXPECT_TRUE(gFreshCalls.empty());
    FIMemoryAllocator::FaultInDeferredPages();
    EXPECT_EQ(gFreshCalls, (std::vector<Call>{{deferred, 6 * kMiB}}));
    // An end without a start changes nothing; blocks go at once again.
    FIMemoryAllocator::FaultInDeferredPages();
    Free(deferred);
    FIMemoryAllocator::ReleaseHeld(0);
    gFreshCalls.clear();
    auto* direct = static_cast<unsigned char*>(Alloc(6 * kMiB));
    EXPECT_EQ(gFreshCalls, (std::vector<Call>{{direct, 6 * kMiB}}));
    Free(direct);

    FIMemoryAllocator::SetFreshPagesFunction(previous);
}

namespace
{
// A fresh-pages function that records its calls, with the thread of each,
// and holds each call until the gate opens.
struct BehindRecord
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<const void*, std::size_t>> calls;
    std::vector<std::thread::id> threads;
    bool gateOpen = true;
};
BehindRecord gBehind;
void RecordBehind(void* p, std::size_t bytes)
{
    std::unique_lock<std::mutex> lock(gBehind.mutex);
    gBehind.calls.emplace_back(p, bytes);
    gBehind.threads.push_back(std::this_thread::get_id());
    gBehind.changed.notify_all();
    gBehind.changed.wait(lock, [] { return gBehind.gateOpen; });
}
void SetGate(bool open)
{
    std::lock_guard<std::mutex> lock(gBehind.mutex);
    gBehind.gateOpen = open;
    gBehind.changed.notify_all();
}
}  // namespace

// The same fixture under a suite of its own: the sanitizer trees run their
// tests suite by suite, and pick the threaded ones by the suite's name.
class ImageMemoryReserveConcurrency : public ImageMemoryReserve
{
};

// Deferred ranges passed behind go through the function on a thread of
// their own once the caller has gone on; a block freed while its range
// waits drops it, and one freed while its range is in progress waits for
// it to end.
TEST_F(ImageMemoryReserveConcurrency, FreshPagesBehind)
{
    const FIMemoryAllocator::FreshPagesFunction previous = FIMemoryAllocator::GetFreshPagesFunction();
    FIMemoryAllocator::SetFreshPagesFunction(&RecordBehind);
    FIMemoryAllocator::ReleaseHeld(0);
    {
        std::lock_guard<std::mutex> lock(gBehind.mutex);
        gBehind.calls.clear();
        gBehind.threads.clear();
    }
    using Call = std::pair<const void*, std::size_t>;

    // The gate shut: the caller goes on while the first range is held in
    // the function, and the second waits behind it.
    SetGate(false);
    FIMemoryAllocator::DeferFreshPages();
    void* first = Alloc(6 * kMiB);
    void* second = Alloc(8 * kMiB);
    FIMemoryAllocator::FaultInDeferredPagesBehind();
    {
        std::unique_lock<std::mutex> lock(gBehind.mutex);
        gBehind.changed.wait(lock, [] { return !gBehind.calls.empty(); });
        EXPECT_EQ(gBehind.calls, (std::vector<Call>{{first, 6 * kMiB}}));
        EXPECT_NE(gBehind.threads[0], std::this_thread::get_id());
    }
    // The second, not begun, is dropped when its block goes back.
    Free(second);
    // The first is in progress: its block waits for it.
    std::atomic<bool> freed{false};
    std::thread freeing([&] {
        Free(first);
        freed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(freed.load()) << "a block went back while its pages were being faulted in";
    SetGate(true);
    freeing.join();
    EXPECT_TRUE(freed.load());
    FIMemoryAllocator::WaitForFreshPagesBehind();
    {
        std::lock_guard<std::mutex> lock(gBehind.mutex);
        EXPECT_EQ(gBehind.calls, (std::vector<Call>{{first, 6 * kMiB}}));
    }

    // With the gate open, every range passed behind has been through the
    // function once the wait returns, on the same thread as before.
    FIMemoryAllocator::ReleaseHeld(0);
    FIMemoryAllocator::DeferFreshPages();
    void* third = Alloc(5 * kMiB);
    FIMemoryAllocator::FaultInDeferredPagesBehind();
    FIMemoryAllocator::WaitForFreshPagesBehind();
    {
        std::lock_guard<std::mutex> lock(gBehind.mutex);
        EXPECT_EQ(gBehind.calls, (std::vector<Call>{{first, 6 * kMiB}, {third, 5 * kMiB}}));
        EXPECT_EQ(gBehind.threads[1], gBehind.threads[0]);
    }
    Free(third);
    FIMemoryAllocator::SetFreshPagesFunction(previous);
}

TEST_F(ImageMemoryReserve, ZeroedBlocksAreZeroFreshReusedOrFromTheHeap)
{
    // Each size is asked twice: the first block (fresh, or from the heap)
    // is dirtied and freed, the second takes it back (a held block) or
    // another from the heap; both must read as zero all through.
    for (const std::size_t size : {FIMemoryAllocator::kLargeBlockBytes - 1, 3 * kMiB, 5 * kMiB - 100})
    {
        for (int round = 0; round < 2; ++round)
        {
            auto* p = static_cast<unsigned char*>(m_pAllocator->AllocZeroedMemory(size));
            ASSERT_NE(p, nullptr);
            std::size_t nonZero = 0;
            for (std::size_t i = 0; i < size; ++i)
                nonZero += p[i] != 0;
            EXPECT_EQ(nonZero, 0u) << size << " bytes, round " << round;
            std::memset(p, 0xA5, size);
            Free(p);
        }
    }
    EXPECT_GT(FIMemoryAllocator::GetLargeBlockReuses(), 0u);
}

TEST_F(ImageMemoryReserve, HeldBlocksOutliveTheLastUser)
{
    void* p = Alloc(3 * kMiB);
    Free(p);
    FIMemoryAllocator::Destroy(m_pAllocator);
    EXPECT_EQ(FIMemoryAllocator::GetUseCount(), 0u);
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), Block(3 * kMiB));
    m_pAllocator = FIMemoryAllocator::Create(nullptr);
    void* again = Alloc(3 * kMiB);
    EXPECT_EQ(again, p);
    Free(again);
}

#if defined(__SANITIZE_ADDRESS__)
// A large block is a mapping, where the leak checker does not look by
// itself: what a block handed out points to (an image block's lock) is no
// leak.
TEST_F(ImageMemoryReserve, TheLeakCheckerFollowsPointersKeptInLargeBlocks)
{
    auto** block = static_cast<int**>(Alloc(3 * kMiB));
    ASSERT_NE(block, nullptr);
    *block = new int(7);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a pointer in a live block";
    delete *block;
    Free(block);
}
#endif

TEST(FIMemoryAllocatorConcurrency, LargeBlocksPassBetweenThreadsIntact)
{
    // Threads take and free large blocks of a few sizes, each filling its
    // block with its own mark and checking it before freeing: a block given
    // to two users at once, or a held block written to, breaks a mark.
    constexpr std::size_t kLimit = 24 * kMiB;
    FIMemoryAllocator::SetHoldLimit(kLimit);
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;
    std::atomic<int> broken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([t, &broken] {
            FIMemoryAllocator* a = FIMemoryAllocator::Create(nullptr);
            for (int i = 0; i < kRounds; ++i)
            {
                const std::size_t size = (std::size_t(1 + (t + i) % 3) << 20) + 4096 * std::size_t(t);
                auto* p = static_cast<unsigned char*>(a->AllocMemory(size));
                const auto mark = static_cast<unsigned char>(t * kRounds + i);
                std::memset(p, mark, size);
                std::this_thread::yield();
                for (std::size_t k = 0; k < size; k += 4096)
                    if (p[k] != mark || p[size - 1] != mark)
                    {
                        broken.fetch_add(1);
                        break;
                    }
                a->FreeMemory(p);
            }
            FIMemoryAllocator::Destroy(a);
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(broken.load(), 0);
    EXPECT_LE(FIMemoryAllocator::GetHeldBytes(), kLimit);
    EXPECT_GT(FIMemoryAllocator::GetHeldBytes(), 0u);
    FIMemoryAllocator::SetHoldLimit(0);
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 0u);
}
