// Two threads drive one pool at the same time, as the main window and a batch
// worker do: each submits its own requests and polls them with the pool's
// Idle.
#include "FIPManagerPool.h"

#include "FIPManagerRequest.h"
#include "FPropList.h"
#include "IPManager2.h"
#include "LoaderTestSupport.h"
#include "FakeManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Submits `count` requests of `type` one after the other (for the URLs in
// turn, if any) and polls each to its end; returns how many ended in state 2
// (with the file's "COLS" for properties, with an owner from a pool).
int Drive(FIPManager& pool, int count, FIPManagerRequest::RequestType type, const std::vector<FUnicodeStr>& urls = {})
{
    int done = 0;
    for (int i = 0; i < count; ++i)
    {
        FIPManagerRequest r;
        r.m_eType = type;
        if (!urls.empty())
            r.m_usURL = urls[i % urls.size()];
        pool.Request(&r);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (r.m_Async.m_eState.load() == FAsync::kStateWorking && std::chrono::steady_clock::now() < deadline)
            pool.Idle();
        const bool listed = type != FIPManagerRequest::kRequestProperties ||
                            lvtest::Prop(*r.m_pImageProps, "COLS") != "<none>";
        const bool owned = r.m_pOwner != nullptr || dynamic_cast<FIPManagerPool*>(&pool) == nullptr;
        done += r.m_Async.m_eState.load() == FAsync::kStateDone && owned && listed;
    }
    return done;
}
}  // namespace

TEST(FIPManagerPoolConcurrency, TwoThreadsShareAPoolOfSlowManagers)
{
    std::mutex fakesMutex;
    std::vector<std::unique_ptr<FakeManager>> fakes;  // outlive the pool
    {
        FIPManagerPool pool([&] {
            std::lock_guard<std::mutex> lock(fakesMutex);
            fakes.push_back(std::make_unique<FakeManager>(3));
            return fakes.back().get();
        });
        int doneA = 0;
        int doneB = 0;
        std::thread a([&] { doneA = Drive(pool, 300, FIPManagerRequest::kRequestDevelop); });
        std::thread b([&] { doneB = Drive(pool, 300, FIPManagerRequest::kRequestDevelop); });
        a.join();
        b.join();
        EXPECT_EQ(doneA, 300);
        EXPECT_EQ(doneB, 300);
    }
    EXPECT_LE(fakes.size(), 4u);
}

TEST(FIPManagerPoolConcurrency, TwoThreadsShareAPoolOfRealManagers)
{
    FIPManagerPool pool;
    int doneA = 0;
    int doneB = 0;
    std::thread a([&] { doneA = Drive(pool, 200, FIPManagerRequest::kRequestNothing); });
    std::thread b([&] { doneB = Drive(pool, 200, FIPManagerRequest::kRequestNothing); });
    a.join();
    b.join();
    EXPECT_EQ(doneA, 200);
    EXPECT_EQ(doneB, 200);
}

class PoolFilesConcurrency : public lvtest::LoaderTest
{
};

TEST_F(PoolFilesConcurrency, TwoThreadsAskThePoolForPropertiesOfTheSameFiles)
{
    const std::vector<FUnicodeStr> urls = {MakeK7R("F-basic"), MakeJpeg("a.jpg", 16, 8)};
    FIPManagerPool pool;
    int doneA = 0;
    int doneB = 0;
    std::thread a([&] { doneA = Drive(pool, 20, FIPManagerRequest::kRequestProperties, urls); });
    std::thread b([&] { doneB = Drive(pool, 20, FIPManagerRequest::kRequestProperties, urls); });
    a.join();
    b.join();
    EXPECT_EQ(doneA, 20);
    EXPECT_EQ(doneB, 20);
}

TEST_F(PoolFilesConcurrency, PrivateManagersInTwoThreadsCacheOneListPerFile)
{
    // Fresh files, so that both managers may read and cache the same file's
    // list at the same time; each gets a complete list.
    std::vector<FUnicodeStr> urls;
    for (char name[] = "f0.k7r"; name[1] < '6'; ++name[1])
        urls.push_back(MakeK7R(lvtest::K7RRecipe::ByName("F-basic"), name));
    int doneA = 0;
    int doneB = 0;
    std::thread a([&] {
        IPManager2 manager;
        doneA = Drive(manager, 12, FIPManagerRequest::kRequestProperties, urls);
    });
    std::thread b([&] {
        IPManager2 manager;
        doneB = Drive(manager, 12, FIPManagerRequest::kRequestProperties, urls);
    });
    a.join();
    b.join();
    EXPECT_EQ(doneA, 12);
    EXPECT_EQ(doneB, 12);
}
