#include "FCache.h"
#include "FCacheObject.h"

#include "DebugCapture.h"
#include "FException.h"
#include "FIMemoryAllocator.h"
#include "Support/PeakHoldOff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr unsigned kMax = FICache::kInitialMaxSize;

const unsigned short* CacheText(const FUnicodeStr& s)
{
    return s.GetUnicodeString();
}

unsigned RefCount(FICacheObject* object)
{
    return static_cast<FCacheObject*>(object)->m_uiRefCount;
}

std::vector<std::string> Labels(FCache& cache)
{
    std::vector<std::string> labels;
    for (const FUnicodeStr& label : cache.GetCacheLabelList().m_Vector)
        labels.emplace_back(label.GetASCIIString());
    return labels;
}

// A cache whose objects are made with a label and released at once, so that
// they stay as discardable entries.
class CacheTest : public ::testing::Test
{
protected:
    void AddReleased(const char* label, unsigned size, unsigned priority)
    {
        FICacheObject* object = m_Cache.Alloc(CacheText(FUnicodeStr(label)), size);
        ASSERT_NE(object, nullptr) << label;
        object->SetPriority(priority);
        object->RemoveRef();
    }

    FCache m_Cache;
};
}  // namespace

TEST(FICache, GlobalCacheStartsAt120MiB)
{
    FICache* cache = FICache::Create();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->GetCacheMaxSize(), 125829120u);
    EXPECT_EQ(FICache::Create(), cache);
    FICache* copy = cache;
    FICache::Destroy(copy);
    EXPECT_EQ(copy, cache);  // destroying changes nothing
}

TEST_F(CacheTest, LookUpOnlyWithSizeZero)
{
    const FUnicodeStr label("disk://a.k7r-1");
    EXPECT_EQ(m_Cache.Alloc(CacheText(label), 0), nullptr);
    EXPECT_TRUE(Labels(m_Cache).empty());
    EXPECT_FALSE(m_Cache.Exists(CacheText(label), 0));

    FICacheObject* made = m_Cache.Alloc(CacheText(label), 100);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(RefCount(made), 1u);
    EXPECT_EQ(made->GetSize(), 100u);
    EXPECT_EQ(made->GetLabel(), label);
    EXPECT_NE(made->GetPtr(), nullptr);
    EXPECT_EQ(static_cast<FCacheObject*>(made)->m_uiPriority, 0u);

    EXPECT_TRUE(m_Cache.Exists(CacheText(label), 0));
    EXPECT_TRUE(m_Cache.Exists(CacheText(label), 100));
    EXPECT_FALSE(m_Cache.Exists(CacheText(label), 101));
    EXPECT_FALSE(m_Cache.Exists(CacheText(FUnicodeStr("DISK://A.K7R-1")), 0));  // case-sensitive
    EXPECT_FALSE(m_Cache.Exists(CacheText(FUnicodeStr("disk://a.k7r")), 0));    // whole labels only
    EXPECT_EQ(RefCount(made), 1u);                                      // Exists takes no reference

    FICacheObject* found = m_Cache.Alloc(CacheText(label), 0);
    EXPECT_EQ(found, made);
    EXPECT_EQ(RefCount(made), 2u);
    EXPECT_EQ(m_Cache.Alloc(CacheText(label), 100), made);
    EXPECT_EQ(RefCount(made), 3u);
    EXPECT_EQ(m_Cache.GetTotalSize(), 156u);
    for (int i = 0; i < 3; ++i)
        made->RemoveRef();
    EXPECT_EQ(RefCount(made), 0u);
    made->RemoveRef();  // stays at 0
    EXPECT_EQ(RefCount(made), 0u);
}

TEST_F(CacheTest, SameLabelDifferentSizesCoexist)
{
    const FUnicodeStr label("stage2");
    FICacheObject* older = m_Cache.Alloc(CacheText(label), 64);
    FICacheObject* newer = m_Cache.Alloc(CacheText(label), 128);
    ASSERT_NE(older, nullptr);
    ASSERT_NE(newer, nullptr);
    EXPECT_NE(older, newer);
    EXPECT_EQ(Labels(m_Cache), (std::vector<std::string>{"stage2", "stage2"}));

    FICacheObject* any = m_Cache.Alloc(CacheText(label), 0);
    EXPECT_EQ(any, older);
    FICacheObject* sized = m_Cache.Alloc(CacheText(label), 128);
    EXPECT_EQ(sized, newer);
    for (FICacheObject* o : {older, newer, any, sized})
        o->RemoveRef();
}

TEST_F(CacheTest, AnonymousObjectsAreNeverFound)
{
    FICacheObject* anonymous = m_Cache.Alloc(nullptr, 10);
    ASSERT_NE(anonymous, nullptr);
    FICacheObject* second = m_Cache.Alloc(CacheText(FUnicodeStr("")), 10);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(anonymous, second);
    EXPECT_FALSE(m_Cache.Exists(nullptr, 0));
    EXPECT_FALSE(m_Cache.Exists(nullptr, 10));
    EXPECT_EQ(m_Cache.Alloc(nullptr, 0), nullptr);

    // A label makes it findable; taking it away again hides it.
    anonymous->SetLabel(CacheText(FUnicodeStr("named")));
    EXPECT_TRUE(m_Cache.Exists(CacheText(FUnicodeStr("named")), 10));
    anonymous->SetLabel(nullptr);
    EXPECT_FALSE(m_Cache.Exists(CacheText(FUnicodeStr("named")), 0));
    EXPECT_TRUE(anonymous->GetLabel().IsEmpty());
    anonymous->RemoveRef();
    second->RemoveRef();
}

TEST_F(CacheTest, RequestAboveTheLimitFailsWithoutDiscarding)
{
    AddReleased("kept", 1000, 0);
    lvtest::DebugCapture debug;
    EXPECT_EQ(m_Cache.Alloc(CacheText(FUnicodeStr("huge")), kMax - 56), nullptr);
    EXPECT_EQ(m_Cache.Alloc(CacheText(FUnicodeStr("huge")), 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(Labels(m_Cache), std::vector<std::string>{"kept"});
    EXPECT_NE(debug.Text().find("Cache is full! Label = 'huge' Size Requested = 125829064\n"), std::string::npos);
}

TEST_F(CacheTest, LargestRequestNeedsEveryOtherObjectGone)
{
    AddReleased("a", 10, 5);
    AddReleased("b", 20, 1);
    FICacheObject* held = m_Cache.Alloc(CacheText(FUnicodeStr("held")), 1);
    ASSERT_NE(held, nullptr);

    // One referenced object of 57 bytes leaves too little room.
    EXPECT_EQ(m_Cache.Alloc(CacheText(FUnicodeStr("big")), kMax - 57), nullptr);
    EXPECT_EQ(Labels(m_Cache), std::vector<std::string>{"held"});  // the others went trying
    held->RemoveRef();

    FICacheObject* big = m_Cache.Alloc(CacheText(FUnicodeStr("big")), kMax - 57);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(Labels(m_Cache), std::vector<std::string>{"big"});
    EXPECT_EQ(m_Cache.GetTotalSize(), kMax - 1);
    big->RemoveRef();
}

TEST_F(CacheTest, DiscardOrderByPriorityThenAge)
{
    m_Cache.SetCacheMaxSize(10000);
    AddReleased("p3-old", 1000, 3);
    AddReleased("p0", 1000, 0);
    AddReleased("p3-new", 1000, 3);
    AddReleased("never", 1000, 4294967295u);
    AddReleased("p30", 1000, 30);
    FICacheObject* held = m_Cache.Alloc(CacheText(FUnicodeStr("held")), 1000);  // priority 0, but referenced
    ASSERT_NE(held, nullptr);

    const std::vector<std::vector<std::string>> after = {
        {"p3-old", "p3-new", "never", "p30", "held"},
        {"p3-new", "never", "p30", "held"},
        {"never", "p30", "held"},
        {"never", "held"},
    };
    for (const auto& expected : after)
    {
        EXPECT_TRUE(m_Cache.DiscardOne());
        EXPECT_EQ(Labels(m_Cache), expected);
    }
    EXPECT_FALSE(m_Cache.DiscardOne());
    held->RemoveRef();
    EXPECT_EQ(Labels(m_Cache), (std::vector<std::string>{"never", "held"}));  // there was room
    EXPECT_TRUE(m_Cache.DiscardOne());
    EXPECT_EQ(Labels(m_Cache), std::vector<std::string>{"never"});
}

TEST_F(CacheTest, ReleasedObjectStaysUntilRoomIsNeeded)
{
    m_Cache.SetCacheMaxSize(1000);
    FICacheObject* object = m_Cache.Alloc(CacheText(FUnicodeStr("thumb")), 300);
    ASSERT_NE(object, nullptr);
    static_cast<unsigned char*>(object->GetPtr())[0] = 42;
    object->RemoveRef();

    FICacheObject* again = m_Cache.Alloc(CacheText(FUnicodeStr("thumb")), 0);
    ASSERT_EQ(again, object);
    EXPECT_EQ(static_cast<unsigned char*>(again->GetPtr())[0], 42);
    again->RemoveRef();

    // 356 + 600 + 56 is above 1000: the released object makes room.
    FICacheObject* other = m_Cache.Alloc(CacheText(FUnicodeStr("other")), 600);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(m_Cache.Exists(CacheText(FUnicodeStr("thumb")), 0));
    other->RemoveRef();
}

TEST_F(CacheTest, SmallerLimitKeepsReferencedObjects)
{
    AddReleased("low", 500, 1);
    AddReleased("high", 500, 9);
    FICacheObject* held = m_Cache.Alloc(CacheText(FUnicodeStr("held")), 500);
    ASSERT_NE(held, nullptr);

    m_Cache.SetCacheMaxSize(1200);  // two of the three fit: the lowest goes
    EXPECT_EQ(Labels(m_Cache), (std::vector<std::string>{"high", "held"}));
    m_Cache.SetCacheMaxSize(100);
    EXPECT_EQ(m_Cache.GetCacheMaxSize(), 100u);
    EXPECT_EQ(Labels(m_Cache), std::vector<std::string>{"held"});  // above the limit, but referenced
    EXPECT_EQ(m_Cache.GetTotalSize(), 556u);

    // Releasing it above the limit discards it at once.
    held->RemoveRef();
    EXPECT_TRUE(Labels(m_Cache).empty());
}

namespace
{
std::vector<std::string> gDiscarded;

void RecordDiscard(FICacheObject* object)
{
    gDiscarded.emplace_back(static_cast<const char*>(object->GetPtr()));
}
}  // namespace

TEST_F(CacheTest, DiscardHandlerSeesTheMemoryBeforeItIsFreed)
{
    gDiscarded.clear();
    for (const char* label : {"one", "two"})
    {
        FICacheObject* object = m_Cache.Alloc(CacheText(FUnicodeStr(label)), 8);
        ASSERT_NE(object, nullptr);
        std::snprintf(static_cast<char*>(object->GetPtr()), 8, "%s", label);
        object->SetDiscardHandler(&RecordDiscard);
        object->RemoveRef();
    }
    EXPECT_TRUE(gDiscarded.empty());  // released objects are kept
    EXPECT_TRUE(m_Cache.DiscardOne());
    EXPECT_EQ(gDiscarded, std::vector<std::string>{"one"});
    {
        FCache doomed;
        FICacheObject* object = doomed.Alloc(CacheText(FUnicodeStr("x")), 8);
        ASSERT_NE(object, nullptr);
        std::snprintf(static_cast<char*>(object->GetPtr()), 8, "%s", "atexit");
        object->SetDiscardHandler(&RecordDiscard);
        object->SetPriority(4294967295u);
        object->RemoveRef();
        EXPECT_FALSE(doomed.DiscardOne());
    }  // destroying the cache frees every unreferenced object, whatever its priority
    EXPECT_EQ(gDiscarded, (std::vector<std::string>{"one", "atexit"}));
}

TEST_F(CacheTest, AnObjectWithoutALabelGoesWithItsLastReference)
{
    // No request can find an object without a label, so the cache does not
    // keep it for one: its memory goes with the last reference, whether it
    // was made without a label or had it taken away. A labelled object
    // stays as a discardable entry.
    gDiscarded.clear();
    const auto make = [&](const char* label, const char* text) {
        FICacheObject* object = m_Cache.Alloc(label != nullptr ? CacheText(FUnicodeStr(label)) : nullptr, 8);
        EXPECT_NE(object, nullptr) << text;
        std::snprintf(static_cast<char*>(object->GetPtr()), 8, "%s", text);
        object->SetDiscardHandler(&RecordDiscard);
        return object;
    };
    FICacheObject* kept = make("kept", "kept");
    FICacheObject* anonymous = make(nullptr, "anon");
    FICacheObject* renamed = make("renamed", "renamed");
    anonymous->AddRef();
    kept->RemoveRef();
    anonymous->RemoveRef();
    EXPECT_TRUE(gDiscarded.empty());  // one reference is left
    EXPECT_EQ(m_Cache.GetTotalSize(), 3u * (8 + FICache::kObjectOverhead));

    anonymous->RemoveRef();
    EXPECT_EQ(gDiscarded, std::vector<std::string>{"anon"});
    renamed->SetLabel(nullptr);
    renamed->RemoveRef();
    EXPECT_EQ(gDiscarded, (std::vector<std::string>{"anon", "renamed"}));
    EXPECT_EQ(Labels(m_Cache), std::vector<std::string>{"kept"});
    EXPECT_EQ(m_Cache.GetTotalSize(), 8u + FICache::kObjectOverhead);
}

TEST_F(CacheTest, DebugDumpFormat)
{
    AddReleased("alpha", 100, 7);
    FICacheObject* held = m_Cache.Alloc(CacheText(FUnicodeStr("beta")), 200);
    ASSERT_NE(held, nullptr);
    held->SetPriority(4294967295u);

    lvtest::DebugCapture debug;
    m_Cache.PrintDebug();
    const std::regex dump(
        "FCache debug dump:\nCache size: 125829120\nIn use: 412\n=========================\n"
        "Entry 0: 'alpha' size 100 ptr 0x[0-9A-F]{8,16} refcount 0 priority 7\n"
        "Entry 1: 'beta' size 200 ptr 0x[0-9A-F]{8,16} refcount 1 priority 4294967295\n"
        "=========================\n");
    EXPECT_TRUE(std::regex_match(debug.Text(), dump)) << debug.Text();

    char address[32];
    std::snprintf(address, sizeof address, "ptr 0x%08llX ",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(held->GetPtr())));
    EXPECT_NE(debug.Text().find(address), std::string::npos);
    held->RemoveRef();
}

TEST_F(CacheTest, FullCacheReportsAndDumps)
{
    m_Cache.SetCacheMaxSize(1000);
    FICacheObject* held = m_Cache.Alloc(CacheText(FUnicodeStr("held")), 500);
    ASSERT_NE(held, nullptr);
    lvtest::DebugCapture debug;
    EXPECT_EQ(m_Cache.Alloc(CacheText(FUnicodeStr("more\xe9")), 500), nullptr);
    const std::string text = debug.Text();
    EXPECT_EQ(text.rfind("Cache is full! Label = 'more?' Size Requested = 500\nFCache debug dump:\n"
                         "Cache size: 1000\nIn use: 556\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("Entry 0: 'held' size 500 ptr 0x"), std::string::npos);
    held->RemoveRef();
}

TEST_F(CacheTest, FindOrAllocMakesOnceAndInitialisesBeforeListing)
{
    const FUnicodeStr label("disk://a.k7r-FileImage-0");
    bool created = false;
    int runs = 0;
    auto initialise = [&](FICacheObject* object) {
        ++runs;
        // Not findable while it is being made.
        EXPECT_FALSE(m_Cache.Exists(CacheText(label), 0));
        *static_cast<uint32_t*>(object->GetPtr()) = 0x4344494D;
        object->SetPriority(2);
    };
    FICacheObject* made = m_Cache.FindOrAlloc(CacheText(label), 64, initialise, created);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(created);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(static_cast<FCacheObject*>(made)->m_uiPriority, 2u);
    EXPECT_EQ(RefCount(made), 1u);

    // Found by label whatever size is asked, without running the initialiser.
    FICacheObject* found = m_Cache.FindOrAlloc(CacheText(label), 128, initialise, created);
    EXPECT_EQ(found, made);
    EXPECT_FALSE(created);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(RefCount(made), 2u);
    EXPECT_EQ(*static_cast<uint32_t*>(found->GetPtr()), 0x4344494Du);
    found->RemoveRef();
    made->RemoveRef();

    // No room: null, nothing made.
    created = true;
    EXPECT_EQ(m_Cache.FindOrAlloc(CacheText(FUnicodeStr("big")), kMax, initialise, created), nullptr);
    EXPECT_FALSE(created);
    EXPECT_EQ(runs, 1);
}

TEST_F(CacheTest, FindOrAllocFreesTheObjectWhenTheInitialiserThrows)
{
    const FUnicodeStr label("throws");
    bool created = false;
    EXPECT_THROW(m_Cache.FindOrAlloc(CacheText(label), 64, [](FICacheObject*) { throw FException("no"); }, created),
                 FException);
    EXPECT_FALSE(created);
    EXPECT_FALSE(m_Cache.Exists(CacheText(label), 0));
    EXPECT_EQ(m_Cache.GetTotalSize(), 0u);
}

namespace
{
constexpr unsigned kMiB = 1u << 20;
// Under AddressSanitizer every block of image memory ends in a poisoned guard
// page, which its held bytes count; blocks of whole MiB from 2 MiB on then
// take one huge page (2 MiB) more.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kGuardBytes = 2 * kMiB;
#else
constexpr std::size_t kGuardBytes = 0;
#endif

// The room the held image memory may take: what the objects leave of the
// limit.
std::size_t Room(FCache& cache)
{
    const std::size_t limit = cache.GetCacheMaxSize();
    const std::size_t total = cache.GetTotalSize();
    return limit > total ? limit - total : 0;
}
}  // namespace

TEST(FCacheHeldMemory, HeldMemoryFillsOnlyTheRoomTheObjectsLeave)
{
    const lvtest::PeakHoldOff peakHoldOff;
    FIMemoryAllocator::SetHoldLimit(0);
    {
        FCache cache(true);
        cache.SetCacheMaxSize(40 * kMiB);
        FICacheObject* a = cache.Alloc(CacheText(FUnicodeStr("a")), 8 * kMiB);
        FICacheObject* b = cache.Alloc(CacheText(FUnicodeStr("b")), 8 * kMiB);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        a->RemoveRef();
        EXPECT_EQ(FIMemoryAllocator::GetHoldLimit(), Room(cache));

        // Work memory of a pass, freed: held, within the room.
        FIMemoryAllocator* allocator = FIMemoryAllocator::Create(nullptr);
        void* work = allocator->AllocMemory(20 * kMiB);
        allocator->FreeMemory(work);
        EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 20 * kMiB + kGuardBytes);

        // A new object that fits beside the others takes the held block
        // and discards nothing: held memory never costs a cached object.
        FICacheObject* c = cache.Alloc(CacheText(FUnicodeStr("c")), 10 * kMiB);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetPtr(), work);
        EXPECT_TRUE(cache.Exists(CacheText(FUnicodeStr("a")), 0));
        // The rest of the block stays held, within the room the objects leave.
        EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 10 * kMiB);
        EXPECT_LE(cache.GetTotalSize() + FIMemoryAllocator::GetHeldBytes(), cache.GetCacheMaxSize());
        c->RemoveRef();

        // Freed work memory beyond the room goes back to the kernel.
        work = allocator->AllocMemory(20 * kMiB);
        allocator->FreeMemory(work);
        EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 0u) << "26 MiB of objects leave 14 MiB";

        // Lowering the limit discards objects and sheds what no longer fits.
        work = allocator->AllocMemory(4 * kMiB);
        allocator->FreeMemory(work);
        EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 4 * kMiB + kGuardBytes);
        cache.SetCacheMaxSize(20 * kMiB);
        EXPECT_FALSE(cache.Exists(CacheText(FUnicodeStr("a")), 0));
        EXPECT_TRUE(cache.Exists(CacheText(FUnicodeStr("c")), 0));
        EXPECT_EQ(FIMemoryAllocator::GetHoldLimit(), Room(cache));
        EXPECT_LE(cache.GetTotalSize() + FIMemoryAllocator::GetHeldBytes(), cache.GetCacheMaxSize());
        b->RemoveRef();
        FIMemoryAllocator::Destroy(allocator);
    }
    EXPECT_EQ(FIMemoryAllocator::GetHeldBytes(), 0u) << "a cache that goes leaves nothing held";
    EXPECT_EQ(FIMemoryAllocator::GetHoldLimit(), 0u);
}

TEST(FCacheHeldMemory, DiscardedObjectsMemoryServesTheObjectThatNeededItsRoom)
{
    const lvtest::PeakHoldOff peakHoldOff;
    FIMemoryAllocator::SetHoldLimit(0);
    FCache cache(true);
    cache.SetCacheMaxSize(30 * kMiB);
    FICacheObject* old = cache.Alloc(CacheText(FUnicodeStr("old")), 20 * kMiB);
    ASSERT_NE(old, nullptr);
    void* memory = old->GetPtr();
    old->RemoveRef();
    const uint64_t mappings = FIMemoryAllocator::GetLargeBlockMappings();
    FICacheObject* next = cache.Alloc(CacheText(FUnicodeStr("next")), 20 * kMiB);
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(cache.Exists(CacheText(FUnicodeStr("old")), 0));
    EXPECT_EQ(next->GetPtr(), memory);
    EXPECT_EQ(FIMemoryAllocator::GetLargeBlockMappings(), mappings);
    next->RemoveRef();

    // A cache without held memory leaves the allocator's limit alone.
    FCache plain;
    plain.SetCacheMaxSize(kMiB);
    EXPECT_EQ(FIMemoryAllocator::GetHoldLimit(), Room(cache));
}

namespace
{
// The cache the fresh-pages function below looks into, and whether another
// thread could make an object of it while the function ran.
FCache* gLockCache = nullptr;
int gFreshCalls = 0;
bool gOtherThreadAllocated = false;
std::shared_future<void> gOtherThreadDone;
void AllocElsewhere(void*, std::size_t)
{
    ++gFreshCalls;
    // A thread of its own, let go: were the lock held, it would wait for
    // it past this call, and the test would fail instead of waiting too.
    auto done = std::make_shared<std::promise<void>>();
    gOtherThreadDone = done->get_future().share();
    std::thread([done] {
        FICacheObject* object = gLockCache->Alloc(CacheText(FUnicodeStr("meanwhile")), 64);
        if (object != nullptr)
            object->RemoveRef();
        done->set_value();
    }).detach();
    gOtherThreadAllocated = gOtherThreadDone.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
}
}  // namespace

// The fresh pages of a large block fault in after the cache's allocation
// lock is let go: other threads' lookups do not wait for them.
TEST_F(CacheTest, FreshPagesFaultInOutsideTheAllocationLock)
{
    // Nothing held: the block is a fresh one.
    const lvtest::PeakHoldOff peakHoldOff;
    FIMemoryAllocator::ReleaseHeld(0);
    const FIMemoryAllocator::FreshPagesFunction previous = FIMemoryAllocator::GetFreshPagesFunction();
    FIMemoryAllocator::SetFreshPagesFunction(&AllocElsewhere);
    gLockCache = &m_Cache;
    gFreshCalls = 0;
    gOtherThreadAllocated = false;
    m_Cache.SetCacheMaxSize(64u << 20);
    FICacheObject* large = m_Cache.Alloc(CacheText(FUnicodeStr("large")), 8u << 20);
    ASSERT_NE(large, nullptr);
    FIMemoryAllocator::WaitForFreshPagesBehind();
    EXPECT_EQ(gFreshCalls, 1);
    EXPECT_TRUE(gOtherThreadAllocated);
    if (gOtherThreadDone.valid())
        gOtherThreadDone.wait();
    large->RemoveRef();
    FIMemoryAllocator::SetFreshPagesFunction(previous);
}
