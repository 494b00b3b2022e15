#include "FException.h"
#include "FIMemoryAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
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
