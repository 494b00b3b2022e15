// Two threads drive one pool at the same time, as the main window and a batch
// worker do: each submits its own requests and polls them with the pool's
// Idle. The managers' turns of two threads run at the same time, each
// thread on a different manager.
#include "FIPManagerPool.h"

#include "CallOverlaps.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FPropList.h"
#include "IPManager2.h"
#include "LoaderTestSupport.h"
#include "FakeManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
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

// Where the turns of the managers below meet: a turn waits there until
// `wanted` turns are in it at once (or five seconds pass), and the room
// remembers the most it held.
class MeetingRoom
{
public:
    explicit MeetingRoom(int wanted) : m_iWanted(wanted) {}

    void Meet()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_iMost = std::max(m_iMost, ++m_iInside);
        if (m_iInside >= m_iWanted)
        {
            m_bMet = true;
            m_Met.notify_all();
        }
        m_Met.wait_for(lock, std::chrono::seconds(5), [this] { return m_bMet; });
        --m_iInside;
    }

    int Most()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_iMost;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Met;
    const int m_iWanted;
    int m_iInside = 0;
    int m_iMost = 0;
    bool m_bMet = false;
};

// A manager of one request at a time, which it ends in the room: inside
// Request (a question answered at once) or in its first Idle. Counts its
// calls that began while another was still running.
class MeetingManager : public FIPManager
{
public:
    MeetingManager(MeetingRoom& room, bool inRequest) : m_Room(room), m_bInRequest(inRequest) {}

    bool IsBusy() override { return m_pRequest != nullptr; }

    void Request(FIPManagerRequest* r) override
    {
        const CallOverlaps::Scope call(m_Overlaps);
        if (r == nullptr)
            return;
        if (m_pRequest != nullptr)
        {
            r->m_Async.Fail(FAsync::kErrBusy, "MeetingManager is busy.");
            return;
        }
        if (m_bInRequest)
        {
            m_Room.Meet();
            r->m_Async.m_eState.store(FAsync::kStateDone);
            return;
        }
        m_pRequest = r;
        r->m_Async.m_eState.store(FAsync::kStateWorking);
    }

    void Idle() override
    {
        const CallOverlaps::Scope call(m_Overlaps);
        if (m_pRequest == nullptr)
            return;
        m_Room.Meet();
        std::exchange(m_pRequest, nullptr)->m_Async.m_eState.store(FAsync::kStateDone);
    }

    int Overlaps() const { return m_Overlaps.Count(); }

private:
    MeetingRoom& m_Room;
    const bool m_bInRequest;
    FIPManagerRequest* m_pRequest = nullptr;
    CallOverlaps m_Overlaps;
};

// A manager whose request ends after a number of turns, each of which
// sleeps a little as a turn waiting for a worker does. Counts the turns
// taken by a thread other than the one that handed it its request.
class HomeManager : public FIPManager
{
public:
    bool IsBusy() override { return m_pRequest != nullptr; }

    void Request(FIPManagerRequest* r) override
    {
        const CallOverlaps::Scope call(m_Overlaps);
        if (r == nullptr)
            return;
        m_Home = std::this_thread::get_id();
        m_iLeft = kTurnsPerRequest;
        m_pRequest = r;
        r->m_Async.m_eState.store(FAsync::kStateWorking);
    }

    void Idle() override
    {
        const CallOverlaps::Scope call(m_Overlaps);
        if (m_pRequest == nullptr)
            return;
        if (std::this_thread::get_id() != m_Home)
            m_iForeignTurns.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (--m_iLeft == 0)
            std::exchange(m_pRequest, nullptr)->m_Async.m_eState.store(FAsync::kStateDone);
    }

    int ForeignTurns() const { return m_iForeignTurns.load(); }
    int Overlaps() const { return m_Overlaps.Count(); }

    static constexpr int kTurnsPerRequest = 20;

private:
    FIPManagerRequest* m_pRequest = nullptr;
    std::thread::id m_Home;
    int m_iLeft = 0;
    std::atomic<int> m_iForeignTurns{0};
    CallOverlaps m_Overlaps;
};
}  // namespace

TEST(FIPManagerPoolConcurrency, ThreadsWaitingForTheirOwnRequestsDriveOnlyTheirOwnManagers)
{
    // Three threads, as a window, a save and the next file's read-ahead:
    // each drives only the manager serving its request, however the
    // requests' turns interleave.
    std::mutex madeMutex;
    std::vector<std::unique_ptr<HomeManager>> made;  // outlive the pool
    {
        FIPManagerPool pool(
            [&] {
                std::lock_guard<std::mutex> lock(madeMutex);
                made.push_back(std::make_unique<HomeManager>());
                return made.back().get();
            },
            3600.0);
        std::vector<std::thread> threads;
        std::atomic<int> done{0};
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 20; ++i)
                {
                    FIPManagerRequest r;
                    done.fetch_add(FIPRequestWait::Run(pool, r) == FIPRequestWait::Outcome::kDone);
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(done.load(), 60);
    }
    for (const auto& manager : made)
    {
        EXPECT_EQ(manager->ForeignTurns(), 0);
        EXPECT_EQ(manager->Overlaps(), 0);
    }
}

TEST(FIPManagerPoolConcurrency, TwoThreadsWorkOnTwoManagersAtOnce)
{
    // Each thread's request is ended by a turn that waits for the other's:
    // both end only when the two turns run at the same time, on two
    // managers.
    for (const bool inRequest : {true, false})
    {
        SCOPED_TRACE(inRequest ? "answered inside Request" : "ended by Idle");
        MeetingRoom room(2);
        std::mutex madeMutex;
        std::vector<std::unique_ptr<MeetingManager>> made;  // outlive the pool
        {
            FIPManagerPool pool([&] {
                std::lock_guard<std::mutex> lock(madeMutex);
                made.push_back(std::make_unique<MeetingManager>(room, inRequest));
                return made.back().get();
            });
            FIPManagerRequest a;
            FIPManagerRequest b;
            FIPRequestWait::Outcome outA = FIPRequestWait::Outcome::kFailed;
            FIPRequestWait::Outcome outB = FIPRequestWait::Outcome::kFailed;
            std::thread ta([&] { outA = FIPRequestWait::Run(pool, a); });
            std::thread tb([&] { outB = FIPRequestWait::Run(pool, b); });
            ta.join();
            tb.join();
            EXPECT_EQ(outA, FIPRequestWait::Outcome::kDone);
            EXPECT_EQ(outB, FIPRequestWait::Outcome::kDone);
            EXPECT_NE(a.m_pOwner, b.m_pOwner);
            EXPECT_EQ(room.Most(), 2);
        }
        for (const auto& manager : made)
            EXPECT_EQ(manager->Overlaps(), 0);
    }
}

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
    // No manager was driven by both threads at once.
    for (const auto& fake : fakes)
        EXPECT_EQ(fake->Overlaps(), 0);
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
