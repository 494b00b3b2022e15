// The manager pool with fake managers (whose requests stay in work until the
// test ends them) and with the real managers of the process-wide pool.
#include "FIPManagerPool.h"

#include "FException.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "IPManager2.h"
#include "Support/FileTestSupport.h"
#include "FakeManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// A pool whose managers are fakes owned by the fixture.
class PoolTest : public ::testing::Test
{
protected:
    PoolTest()
        : m_Pool([this] {
              m_Fakes.push_back(std::make_unique<FakeManager>(m_iIdlesToFinish, &m_Taken));
              return m_Fakes.back().get();
          })
    {
    }

    FIPManagerRequest* NewRequest()
    {
        m_Requests.push_back(std::make_unique<FIPManagerRequest>());
        m_Requests.back()->m_eType = FIPManagerRequest::kRequestProperties;
        return m_Requests.back().get();
    }

    std::vector<int> Idles() const
    {
        std::vector<int> idles;
        for (const auto& fake : m_Fakes)
            idles.push_back(fake->Idles());
        return idles;
    }

    int m_iIdlesToFinish = 0;
    std::vector<FIPManagerRequest*> m_Taken;  // requests in the order managers took them
    std::vector<std::unique_ptr<FakeManager>> m_Fakes;  // outlive the pool
    std::vector<std::unique_ptr<FIPManagerRequest>> m_Requests;
    FIPManagerPool m_Pool;
};
}  // namespace

TEST_F(PoolTest, ManagersAreMadeWhileAllAreBusyUpToFourThenRequestsQueue)
{
    FIPManagerRequest* first = NewRequest();
    first->m_Async.m_eError = FAsync::kErrFile;  // left from an earlier use
    m_Pool.Request(first);
    ASSERT_EQ(m_Fakes.size(), 1u);
    EXPECT_EQ(first->m_pOwner, m_Fakes[0].get());
    EXPECT_EQ(first->m_Async.m_eError.load(), FAsync::kNoError);

    for (int i = 1; i < 4; ++i)
    {
        FIPManagerRequest* r = NewRequest();
        m_Pool.Request(r);
        ASSERT_EQ(m_Fakes.size(), static_cast<size_t>(i + 1));
        EXPECT_EQ(r->m_pOwner, m_Fakes[i].get());
    }
    EXPECT_FALSE(m_Pool.IsBusy());

    FIPManagerRequest* fifth = NewRequest();
    fifth->m_pOwner = m_Fakes[0].get();  // left from an earlier use
    m_Pool.Request(fifth);
    EXPECT_EQ(m_Fakes.size(), 4u);
    EXPECT_EQ(fifth->m_Async.m_eState.load(), FAsync::kStateWorking);
    EXPECT_EQ(fifth->m_pOwner, nullptr);
    EXPECT_FALSE(m_Pool.IsBusy());

    // A manager that became idle gets the next request directly.
    m_Fakes[2]->Finish();
    FIPManagerRequest* sixth = NewRequest();
    m_Pool.Request(sixth);
    EXPECT_EQ(sixth->m_pOwner, m_Fakes[2].get());
    EXPECT_EQ(fifth->m_pOwner, nullptr);
}

TEST_F(PoolTest, IdleDrivesOneBusyManagerPerCallAndQueuedRequestsGoFirstInFirstOut)
{
    for (int i = 0; i < 4; ++i)
        m_Pool.Request(NewRequest());
    FIPManagerRequest* fifth = NewRequest();
    FIPManagerRequest* sixth = NewRequest();
    m_Pool.Request(fifth);
    m_Pool.Request(sixth);

    m_Pool.Idle();
    EXPECT_EQ(Idles(), (std::vector<int>{1, 0, 0, 0}));
    m_Pool.Idle();
    EXPECT_EQ(Idles(), (std::vector<int>{1, 1, 0, 0}));

    // Manager 2 is idle when the next Idle reaches it: it takes the oldest
    // queued request, and the same call goes on to drive busy manager 3.
    m_Fakes[2]->Finish();
    m_Pool.Idle();
    EXPECT_EQ(fifth->m_pOwner, m_Fakes[2].get());
    EXPECT_EQ(m_Fakes[2]->Current(), fifth);
    EXPECT_EQ(sixth->m_pOwner, nullptr);
    EXPECT_EQ(Idles(), (std::vector<int>{1, 1, 0, 1}));

    // The cursor went back to the first manager.
    m_Fakes[0]->Finish();
    m_Pool.Idle();
    EXPECT_EQ(sixth->m_pOwner, m_Fakes[0].get());
    EXPECT_EQ(Idles(), (std::vector<int>{1, 2, 0, 1}));
}

TEST_F(PoolTest, IdleGoesRoundFromTheCursorToTheNextBusyManager)
{
    for (int i = 0; i < 4; ++i)
        m_Pool.Request(NewRequest());
    m_Pool.Idle();
    m_Pool.Idle();
    EXPECT_EQ(Idles(), (std::vector<int>{1, 1, 0, 0}));
    // From the cursor on only idle managers are left: the call goes on from
    // the first one.
    m_Fakes[2]->Finish();
    m_Fakes[3]->Finish();
    m_Pool.Idle();
    EXPECT_EQ(Idles(), (std::vector<int>{2, 1, 0, 0}));
    m_Pool.Idle();
    EXPECT_EQ(Idles(), (std::vector<int>{2, 2, 0, 0}));
}

TEST_F(PoolTest, SlowManagersFinishUnderIdleAndServeTheQueue)
{
    m_iIdlesToFinish = 3;
    std::vector<FIPManagerRequest*> requests;
    for (int i = 0; i < 10; ++i)
    {
        requests.push_back(NewRequest());
        m_Pool.Request(requests.back());
    }
    for (int call = 0; call < 200; ++call)
        m_Pool.Idle();
    for (FIPManagerRequest* r : requests)
    {
        EXPECT_EQ(r->m_Async.m_eState.load(), FAsync::kStateDone);
        EXPECT_NE(r->m_pOwner, nullptr);
    }
    // Queued requests reached the managers in the order they came.
    EXPECT_EQ(m_Taken, requests);
    EXPECT_EQ(m_Fakes.size(), 4u);
}

namespace
{
// A pool of fakes: the i-th made ends its requests after idlesToFinish[i]
// turns (0 or none given: only by Finish).
struct FakePool
{
    FakePool(std::vector<int> idlesToFinish, double unattendedSeconds)
        : pool(
              [this, idlesToFinish] {
                  const size_t i = fakes.size();
                  fakes.push_back(std::make_unique<FakeManager>(i < idlesToFinish.size() ? idlesToFinish[i] : 0));
                  return fakes.back().get();
              },
              unattendedSeconds)
    {
    }

    std::vector<std::unique_ptr<FakeManager>> fakes;  // outlive the pool
    FIPManagerPool pool;
};

// Waits for `r` with FIPRequestWait, giving up after ten seconds.
FIPRequestWait::Outcome WaitFor(FIPManager& pool, FIPManagerRequest& r, std::function<void()> betweenTurns = {})
{
    FIPRequestWait::Options options;
    options.timeoutSeconds = 10.0;
    options.abandonAfterSeconds = 0.0;
    options.betweenTurns = std::move(betweenTurns);
    return FIPRequestWait::Drive(pool, r, options);
}
}  // namespace

TEST(FIPManagerPool, AWaiterDrivesTheManagerServingItsRequestAndNoOtherThatIsWaitedFor)
{
    FakePool p({}, 3600.0);
    FIPManagerRequest a;
    FIPManagerRequest b;
    p.pool.Request(&a);
    p.pool.Request(&b);
    ASSERT_EQ(b.m_pOwner, p.fakes[1].get());
    for (int i = 0; i < 5; ++i)
        p.pool.IdleFor(b);
    EXPECT_EQ(p.fakes[0]->Idles(), 0);
    EXPECT_EQ(p.fakes[1]->Idles(), 5);
    // Idle names no request and goes round as before.
    p.pool.Idle();
    EXPECT_EQ(p.fakes[0]->Idles(), 1);
}

TEST(FIPManagerPool, AManagerWhoseWaiterLeftIsDrivenByTheNextWaiter)
{
    // The first request's caller never waits for it, and the second ends
    // only once the first has: as a data load that another manager's
    // request joined ends only under its own manager's turns.
    FakePool p({3, 0}, 0.01);
    FIPManagerRequest left;
    FIPManagerRequest waited;
    p.pool.Request(&left);
    p.pool.Request(&waited);
    const auto outcome = WaitFor(p.pool, waited, [&] {
        if (p.fakes[0]->Current() == nullptr)
            p.fakes[1]->Finish();
    });
    EXPECT_EQ(outcome, FIPRequestWait::Outcome::kDone);
    EXPECT_EQ(left.m_Async.m_eState.load(), FAsync::kStateDone);
}

TEST(FIPManagerPool, AQueuedRequestsWaiterDrivesEveryManagerUntilOneServesIt)
{
    FakePool p({3, 3, 3, 3}, 3600.0);
    FIPManagerRequest busy[4];
    for (FIPManagerRequest& r : busy)
        p.pool.Request(&r);
    FIPManagerRequest queued;
    p.pool.Request(&queued);
    ASSERT_EQ(queued.m_pOwner, nullptr);
    EXPECT_EQ(WaitFor(p.pool, queued), FIPRequestWait::Outcome::kDone);
    EXPECT_NE(queued.m_pOwner, nullptr);
}

TEST_F(PoolTest, CancelledQueuedRequestsLeaveTheQueueCancelled)
{
    for (int i = 0; i < 4; ++i)
        m_Pool.Request(NewRequest());
    FIPManagerRequest* byIdle = NewRequest();
    FIPManagerRequest* byRequest = NewRequest();
    FIPManagerRequest* kept = NewRequest();
    m_Pool.Request(byIdle);
    m_Pool.Request(byRequest);
    m_Pool.Request(kept);

    byIdle->m_Async.m_bCancel = true;
    m_Pool.Idle();
    EXPECT_EQ(byIdle->m_Async.m_eState.load(), FAsync::kStateCancelled);
    EXPECT_EQ(byIdle->m_pOwner, nullptr);

    byRequest->m_Async.m_bCancel = true;
    m_Pool.Request(nullptr);
    EXPECT_EQ(byRequest->m_Async.m_eState.load(), FAsync::kStateCancelled);

    // The cancelled requests never reach a manager; the kept one is next.
    m_Fakes[1]->Finish();
    m_Pool.Idle();
    m_Pool.Idle();
    EXPECT_EQ(kept->m_pOwner, m_Fakes[1].get());
    for (const auto& fake : m_Fakes)
        for (FIPManagerRequest* r : fake->Served())
            EXPECT_TRUE(r != byIdle && r != byRequest);
}

TEST(FIPManagerPool, DestroyingAPoolFailsItsQueuedRequests)
{
    std::vector<std::unique_ptr<FakeManager>> fakes;  // outlive the pool
    FIPManagerRequest busy[4];
    FIPManagerRequest queued;
    lvtest::DebugCapture debug;
    {
        FIPManagerPool pool([&] {
            fakes.push_back(std::make_unique<FakeManager>());
            return fakes.back().get();
        });
        for (FIPManagerRequest& r : busy)
            pool.Request(&r);
        pool.Request(&queued);
        ASSERT_EQ(queued.m_Async.m_eState.load(), FAsync::kStateWorking);
    }
    EXPECT_EQ(queued.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(queued.m_Async.m_eError.load(), FAsync::kErrBusy);
    char expected[80];
    std::snprintf(expected, sizeof expected, "FIPManagerPool destroy: request 0x%llx never handled.\n",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&queued)));
    EXPECT_NE(debug.Text().find(expected), std::string::npos) << debug.Text();
    // Requests that reached a manager are the manager's business.
    for (FIPManagerRequest& r : busy)
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateWorking);
}

TEST(FIPManagerPool, TheProcessPoolIsSharedAndSurvivesDestroy)
{
    FIPManager* pool = FIPManager::CreatePool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool, gpIPManagerPool);
    EXPECT_EQ(gpPoolMaxSize, 4u);
    FIPManager* again = FIPManager::CreatePool();
    EXPECT_EQ(again, pool);
    FIPManager::Destroy(again);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(FIPManager::CreatePool(), pool);
    EXPECT_FALSE(pool->IsBusy());

    // Requests answered inside Request leave their manager idle, so the
    // next request goes to the same manager.
    FIPManagerRequest first;
    FIPManagerRequest second;
    pool->Request(&first);
    pool->Request(&second);
    EXPECT_EQ(first.m_Async.m_eState.load(), FAsync::kStateDone);
    EXPECT_EQ(second.m_Async.m_eState.load(), FAsync::kStateDone);
    ASSERT_NE(first.m_pOwner, nullptr);
    EXPECT_EQ(first.m_pOwner, second.m_pOwner);
    EXPECT_NE(dynamic_cast<IPManager2*>(first.m_pOwner), nullptr);
    pool->Idle();
    pool->Request(nullptr);
}

TEST(FIPManagerPool, AManagerThatCannotBeMadeLeavesNoRequestWaitingForever)
{
    std::vector<std::unique_ptr<FakeManager>> fakes;
    bool fail = true;
    FIPManagerPool pool([&]() -> FIPManager* {
        if (fail)
            throw FException("no thread");
        fakes.push_back(std::make_unique<FakeManager>());
        return fakes.back().get();
    });
    FIPManagerRequest first;
    pool.Request(&first);
    EXPECT_EQ(first.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(first.m_Async.m_eError.load(), FAsync::kErrInternalError);
    EXPECT_EQ(first.m_Async.m_sErrorStr, "FIPManagerPool: no manager could be made.");

    // With a manager to wait for, a request is queued instead.
    fail = false;
    FIPManagerRequest second;
    pool.Request(&second);
    EXPECT_EQ(second.m_pOwner, fakes[0].get());
    fail = true;
    FIPManagerRequest third;
    pool.Request(&third);
    EXPECT_EQ(third.m_Async.m_eState.load(), FAsync::kStateWorking);
    EXPECT_EQ(third.m_pOwner, nullptr);
    fakes[0]->Finish();
    pool.Idle();
    EXPECT_EQ(third.m_pOwner, fakes[0].get());
}
