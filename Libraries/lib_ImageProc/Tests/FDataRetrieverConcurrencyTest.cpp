// Retrievers of several managers, each driven by its own thread, sharing the
// process-wide cache: an image is decoded once however many ask for it, and
// a waiting retriever takes the load over when its owner gives it up.
#include "LoaderTestSupport.h"

#include "FDataRetriever.h"
#include "FIDataObject.h"
#include "GatedStorage.h"

#include <atomic>
#include <thread>
#include <vector>

namespace lvtest
{
namespace
{
// The index travels in m_uiParam. Fields not set here keep the values FDataRequest gives itself.
FDataRequest ImageRequest(const FUnicodeStr& url, uint32_t index)
{
    FDataRequest r;
    r.m_usURL = url;
    r.m_eKind = FDataRequest::kData;
    r.m_uiSubKind = FDataRequest::kDataImage;
    r.m_uiParam = index;
    return r;
}

using DataRetrieverConcurrency = LoaderTest;

// A retriever whose request for image 0 is held at the closed read gate in
// the middle of its decode: the entry's loading owner.
struct HeldOwner
{
    explicit HeldOwner(const FUnicodeStr& url) : request(ImageRequest(url, 0))
    {
        // The gate has to close before the request is made; otherwise the read could slip through
        // and the load might end before anyone can wait on it.
        ReadGate::Close();
        retriever->Request(&request);
        // The result is kept in a field so that each test can assert it before relying on a load
        // in progress.
        held = ReadGate::WaitForHeldRead();
    }

    RetrieverPtr retriever{FIDataRetriever::Create()};
    FDataRequest request;
    bool held = false;
};
}  // namespace

TEST_F(DataRetrieverConcurrency, TwoRetrieversAskingAtOnceDecodeOnce)
{
    constexpr int kThreads = 2;
    for (int round = 0; round < 4; ++round)
    {
        // A new name each round, r0.k7r to r3.k7r, so an image cached by an earlier round cannot
        // answer this one.
        std::string name = "r";
        name += std::to_string(round);
        name += ".k7r";
        const FUnicodeStr url = MakeK7R(K7RRecipe::ByName("F-rawonly"), name);
        const unsigned loads = FDataRetriever::sm_uiLoadsStarted.load();
        std::atomic<int> ready{0};
        // Sized before the threads start, so no element moves while a thread works on its own one
        // by reference.
        std::vector<FDataRequest> requests(kThreads, ImageRequest(url, 0));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                RetrieverPtr retriever(FIDataRetriever::Create());
                ready.fetch_add(1);
                // Spins until both threads have a retriever, so that their requests overlap as
                // closely as possible.
                while (ready.load() < kThreads)
                {
                }
                RunToEnd(*retriever, requests[t]);
            });
        for (std::thread& t : threads)
            t.join();
        // The counter is shared by the whole process, so only its growth counts: from 5 it must
        // reach 6, not 7.
        EXPECT_EQ(FDataRetriever::sm_uiLoadsStarted.load(), loads + 1) << round;
        for (FDataRequest& r : requests)
        {
            ASSERT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << Ascii(r.m_Async.m_sErrorStr);
            // Equal addresses show that both requests share one decoded image, not two alike.
            EXPECT_EQ(r.m_pDataObject->GetImagePixmapPtr(), requests[0].m_pDataObject->GetImagePixmapPtr());
        }
        const FPixmap* pixmap = requests[0].m_pDataObject->GetImagePixmapPtr();
        EXPECT_NE(reinterpret_cast<const uint16_t*>(pixmap->GetBuffer())[0], 0);
        for (FDataRequest& r : requests)
            r.m_pDataObject->RemoveRef();
    }
}

TEST_F(DataRetrieverConcurrency, AWaiterReadsTheOwnersResult)
{
    ReadGateOpener opener;
    const FUnicodeStr url = GatedURL(MakeK7R("F-basic"));
    const unsigned loads = FDataRetriever::sm_uiLoadsStarted.load();
    HeldOwner owner(url);
    ASSERT_TRUE(owner.held);
    FDataRequest& first = owner.request;

    FDataRequest second = ImageRequest(url, 0);
    std::thread waiter([&] {
        RetrieverPtr retriever(FIDataRetriever::Create());
        retriever->Request(&second);
        EXPECT_EQ(second.m_Async.m_eState.load(), FAsync::kStateWorking);  // waits, decodes nothing
        // Opened only once the second request has been seen waiting, so the two are sure to
        // overlap.
        ReadGate::Open();
        while (second.m_Async.m_eState.load() == FAsync::kStateWorking)
            retriever->Idle();
    });
    // The owner is driven before the join: joining first would leave nobody calling its Idle while
    // the waiter depends on its result.
    while (first.m_Async.m_eState.load() == FAsync::kStateWorking)
        owner.retriever->Idle();
    waiter.join();
    EXPECT_EQ(first.m_Async.m_eState.load(), FAsync::kStateDone);
    EXPECT_EQ(second.m_Async.m_eState.load(), FAsync::kStateDone);
    EXPECT_EQ(FDataRetriever::sm_uiLoadsStarted.load(), loads + 1);
    EXPECT_EQ(first.m_pDataObject->GetImagePixmapPtr(), second.m_pDataObject->GetImagePixmapPtr());
    first.m_pDataObject->RemoveRef();
    second.m_pDataObject->RemoveRef();
}

TEST_F(DataRetrieverConcurrency, AWaiterLoadsWhenTheOwnerCancels)
{
    ReadGateOpener opener;
    const FUnicodeStr url = GatedURL(MakeK7R("F-basic"));
    const unsigned loads = FDataRetriever::sm_uiLoadsStarted.load();
    HeldOwner owner(url);
    ASSERT_TRUE(owner.held);
    FDataRequest& first = owner.request;

    std::atomic<bool> waiting{false};
    FDataRequest second = ImageRequest(url, 0);
    std::thread waiter([&] {
        RetrieverPtr retriever(FIDataRetriever::Create());
        retriever->Request(&second);
        // Set after Request returns, so the cancel below meets a request that is already waiting
        // rather than one yet to be made.
        waiting = true;
        while (second.m_Async.m_eState.load() == FAsync::kStateWorking)
            retriever->Idle();
    });
    while (!waiting.load())
        std::this_thread::yield();
    first.m_Async.m_bCancel = true;
    // Idle runs with the flag set and the gate still shut. With the gate opened first, the load
    // could complete and the request end as done instead of cancelled.
    owner.retriever->Idle();
    ReadGate::Open();
    while (first.m_Async.m_eState.load() == FAsync::kStateWorking)
        owner.retriever->Idle();
    waiter.join();
    EXPECT_EQ(first.m_Async.m_eState.load(), FAsync::kStateCancelled);
    EXPECT_EQ(first.m_pDataObject, nullptr);
    EXPECT_EQ(second.m_Async.m_eState.load(), FAsync::kStateDone);
    // One start for the load given up and one for the waiter's own: from 5 to 7.
    EXPECT_EQ(FDataRetriever::sm_uiLoadsStarted.load(), loads + 2);
    // The cancelled request got no data object, so this is the one reference to release.
    second.m_pDataObject->RemoveRef();
}
}  // namespace lvtest
