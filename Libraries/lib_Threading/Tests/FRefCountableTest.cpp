/*
 * Checks that the count follows AddRef and RemoveRef and that the object is deleted exactly once,
 * at the last release. Counted reports its destruction through a counter owned by the test, which
 * therefore has to outlive the object. One test walks the count on a single thread, the other has
 * six threads change it at once.
 */
#include "FRefCountable.h"
#include "RefCountable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
class Counted : public FRefCountable
{
public:
    explicit Counted(std::atomic<int>& destroyed) : m_destroyed(destroyed) {}
    ~Counted() override { ++m_destroyed; }

private:
    std::atomic<int>& m_destroyed;
};
}  // namespace

TEST(FRefCountable, LastReleaseDeletesTheObject)
{
    std::atomic<int> destroyed{0};
    FRefCountable* object = new Counted(destroyed);
    EXPECT_EQ(object->m_iRefCount, 1);
    EXPECT_EQ(object->AddRef(), 2);
    EXPECT_EQ(object->AddRef(), 3);
    EXPECT_EQ(object->RemoveRef(), 2);
    EXPECT_EQ(object->RemoveRef(), 1);
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(object->RemoveRef(), 0);
    EXPECT_EQ(destroyed.load(), 1) << "deleted through the virtual destructor";
}

TEST(FRefCountableConcurrency, ReferencesFromManyThreads)
{
    std::atomic<int> destroyed{0};
    Counted* object = new Counted(destroyed);
    constexpr int kThreads = 6;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // Taken here, while the creator's reference still keeps the object alive, and not inside
        // the thread.
        object->AddRef();  // each thread owns one reference and releases it last
        threads.emplace_back([object] {
            for (int i = 0; i < kRounds; ++i)
            {
                object->AddRef();
                object->RemoveRef();
            }
            object->RemoveRef();
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Each thread's calls balance, so the creator's reference is the only one left and the next
    // release deletes.
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(object->RemoveRef(), 0);
    EXPECT_EQ(destroyed.load(), 1);
}
