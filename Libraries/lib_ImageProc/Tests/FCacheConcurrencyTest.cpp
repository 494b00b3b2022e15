// Several threads use one cache and hand result images to one another, as the
// managers of several windows and the loaders' workers do.
#include "FCache.h"
#include "FCacheObject.h"
#include "FIMemoryAllocator.h"
#include "FIPMCommonImage.h"
#include "Support/PeakHoldOff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
// The discard handler receives only the object, so its counter has to be global. It is atomic
// because any of the threads may cause a discard.
std::atomic<int> gDiscards{0};

void CountDiscard(FICacheObject*)
{
    gDiscards.fetch_add(1);
}
}  // namespace

TEST(FCacheConcurrency, AllocReleaseLookUpAndImagesFromFourThreads)
{
    FCache cache;
    // Room for a handful of objects, so that allocations keep discarding.
    cache.SetCacheMaxSize(8 * 1024);
    // A global keeps its count when the test is repeated in one process.
    gDiscards = 0;

    // Eight labels among four threads make lookups, new objects and renamed ones collide often.
    const std::vector<FUnicodeStr> labels = {"a", "b", "c", "d", "e", "f", "g", "h"};
    std::atomic<FIPMImage*> handedOver{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<long> allocated{0};

    auto work = [&](unsigned seed) {
        // Each thread has its own generator, as one must not be shared without a lock. The fixed
        // seeds repeat each thread's choices, though not how the threads interleave.
        std::mt19937 random(seed);
        std::vector<FICacheObject*> held;
        while (!stop.load())
        {
            const FUnicodeStr& label = labels[random() % labels.size()];
            const unsigned size = 256u * (1 + random() % 4);
            switch (random() % 8)
            {
            case 0:
            case 1:
            case 2:
                // Null has to be expected: four threads holding four blocks of 1024 bytes each
                // would need 16 KiB, twice the limit, and a block in use cannot be discarded.
                if (FICacheObject* object = cache.Alloc(label.GetUnicodeString(), size))
                {
                    object->SetDiscardHandler(&CountDiscard);
                    object->SetPriority(random() % 4);
                    (void)object->GetLabel();
                    // The list now owns the reference that Alloc returned; each entry is released
                    // exactly once, on removal or at the end.
                    held.push_back(object);
                    allocated.fetch_add(1);
                }
                break;
            case 3:
                if (!held.empty())
                {
                    held.front()->RemoveRef();
                    held.erase(held.begin());
                }
                break;
            case 4:
                (void)cache.Exists(label.GetUnicodeString(), random() % 2 ? 0 : size);
                break;
            case 5:
                (void)cache.GetCacheLabelList();
                break;
            case 6:
                if (!held.empty())
                    held.back()->SetLabel(labels[random() % labels.size()].GetUnicodeString());
                break;
            case 7:
                // Wrap a held block as a result image and trade it for the
                // image another thread left behind.
                if (!held.empty())
                {
                    FIPMImage* image = new FIPMCommon::Image(held.back());
                    // This pair cancels out and only exercises the count. The creator's reference
                    // then travels with the pointer through handedOver.
                    image->AddRef();
                    image->RemoveRef();
                    // The exchange is atomic, so each image is received by exactly one thread, and
                    // that thread releases it.
                    if (FIPMImage* previous = handedOver.exchange(image))
                        previous->RemoveRef();
                }
                break;
            }
            // Bounds what a thread keeps; without this, held blocks would fill the cache and
            // allocations would stop succeeding.
            if (held.size() > 4)
            {
                held.front()->RemoveRef();
                held.erase(held.begin());
            }
        }
        for (FICacheObject* object : held)
            object->RemoveRef();
    };

    std::vector<std::thread> threads;
    for (unsigned i = 0; i < 4; ++i)
        threads.emplace_back(work, 1234 + i);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    stop = true;
    for (std::thread& t : threads)
        t.join();
    // One image may be left over after the joins. It must be released before the checks, since it
    // keeps its block in use.
    if (FIPMImage* last = handedOver.exchange(nullptr))
        last->RemoveRef();

    EXPECT_GT(allocated.load(), 0);
    // Proves that the limit was really reached; otherwise the test would not have exercised
    // discarding at all.
    EXPECT_GT(gDiscards.load(), 0);
    // Nothing is referenced any more: everything can go.
    cache.SetCacheMaxSize(0);
    EXPECT_EQ(cache.GetTotalSize(), 0u);
    EXPECT_TRUE(cache.GetCacheLabelList().m_Vector.empty());
}

TEST(FCacheConcurrency, FindOrAllocMakesOneObjectForManyThreads)
{
    FCache cache;
    const FUnicodeStr label("disk://x.k7r-ID-FileImage-0");
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<int> made{0};
        std::atomic<int> ready{0};
        // Sized in advance, so that each thread writes only its own element and no lock is needed.
        std::vector<FICacheObject*> results(6, nullptr);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < results.size(); ++i)
            threads.emplace_back([&, i] {
                ready.fetch_add(1);
                // Spins until all six threads have arrived, so that the calls start close
                // together. Thread creation alone would spread them out and hide a race.
                while (ready.load() < static_cast<int>(results.size()))
                {
                }
                bool created = false;
                // The callback fills the new block, and byte 255, checked below, is the last one
                // it writes. A finder that got the object too early could see it unset.
                results[i] = cache.FindOrAlloc(
                    label.GetUnicodeString(), 256,
                    [&](FICacheObject* object) { std::memset(object->GetPtr(), 0x5A, 256); }, created);
                if (created)
                    made.fetch_add(1);
                // Whoever finds it sees the initialised memory.
                EXPECT_EQ(static_cast<unsigned char*>(results[i]->GetPtr())[255], 0x5A);
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(made.load(), 1);
        for (FICacheObject* object : results)
        {
            // All six calls return the same object, each with a reference of its own, hence six
            // releases.
            EXPECT_EQ(object, results[0]);
            object->RemoveRef();
        }
        cache.SetCacheMaxSize(0);  // discards it for the next round
        // Restores the room that the next round needs for its allocation.
        cache.SetCacheMaxSize(FICache::kInitialMaxSize);
    }
}

TEST(FCacheConcurrency, HeldImageMemoryStaysWithinTheLimitWhileThreadsAllocate)
{
    const lvtest::PeakHoldOff peakHoldOff;
    // Managers make and release cache objects, passes free their work
    // memory, and the limit moves, all at once: no block is ever given to
    // two users, and once the threads are done the objects and the held
    // memory fit in the limit together.
    constexpr unsigned kMiB = 1u << 20;
    // The limit is static and may carry over from an earlier test, so it is cleared before the
    // cache is made.
    FIMemoryAllocator::SetHoldLimit(0);
    FCache cache(true);
    cache.SetCacheMaxSize(24 * kMiB);
    std::atomic<int> broken{0};
    // Probes one byte in every 4096, 256 for each MiB, which is enough to notice another user's
    // fill. A damaged block counts once.
    const auto check = [&broken](const unsigned char* p, std::size_t size, unsigned char mark) {
        for (std::size_t k = 0; k < size; k += 4096)
            if (p[k] != mark)
            {
                broken.fetch_add(1);
                return;
            }
    };
    const auto objects = [&](unsigned seed) {
        std::mt19937 random(seed);
        for (int round = 0; round < 60; ++round)
        {
            // Anonymous objects: never found, so never shared.
            const unsigned size = (1 + random() % 3) * kMiB;
            FICacheObject* object = cache.Alloc(nullptr, size);
            if (object == nullptr)
                continue;
            const auto mark = static_cast<unsigned char>(seed + round);
            std::memset(object->GetPtr(), mark, size);
            // Invites other threads to run between filling and checking, when a block given out
            // twice would be overwritten.
            std::this_thread::yield();
            check(static_cast<unsigned char*>(object->GetPtr()), size, mark);
            object->RemoveRef();
        }
    };
    const auto work = [&](unsigned seed) {
        FIMemoryAllocator* allocator = FIMemoryAllocator::Create(nullptr);
        for (int round = 0; round < 60; ++round)
        {
            const std::size_t size = std::size_t(1 + (seed + round) % 4) * kMiB;
            auto* p = static_cast<unsigned char*>(allocator->AllocMemory(size));
            // These marks run from 161 to 227 and those of the cache objects from 11 to 71, so
            // memory shared between the two kinds of user always shows.
            const auto mark = static_cast<unsigned char>(seed * 7 + round);
            std::memset(p, mark, size);
            std::this_thread::yield();
            check(p, size, mark);
            allocator->FreeMemory(p);
        }
        FIMemoryAllocator::Destroy(allocator);
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < 2; ++i)
    {
        threads.emplace_back(objects, 11 + i);
        threads.emplace_back(work, 23 + i);
    }
    threads.emplace_back([&cache] {
        for (int round = 0; round < 40; ++round)
        {
            // The last round is 39, an odd one, so the limit ends at 24 MiB.
            cache.SetCacheMaxSize((round % 2 == 0 ? 8 : 24) * kMiB);
            std::this_thread::yield();
        }
    });
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(broken.load(), 0);
    // Compared only after the joins: while threads run, the two figures could not be read at the
    // same moment.
    EXPECT_LE(cache.GetTotalSize() + FIMemoryAllocator::GetHeldBytes(), cache.GetCacheMaxSize());
    cache.SetCacheMaxSize(0);
    // With a limit of 0 the cache must also give back the freed memory that was held for reuse.
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 0u);
}
