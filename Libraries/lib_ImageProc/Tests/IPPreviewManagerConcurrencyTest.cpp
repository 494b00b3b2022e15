// The preview manager and its workers: a decode or a turn that ends
// cancelled ends the request cancelled and leaves nothing in the cache, the
// destructor waits for the decode and the turn it cancels, and managers of
// two threads asking for the same view at once both get it whole.
#include "IPPreviewManager.h"

#include "FICache.h"
#include "FIPMImage.h"
#include "FIPManager.h"
#include "GatedStorage.h"
#include "Support/AsyncText.h"
#include "Support/PreviewHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace lvtest;

namespace
{
// Idle until the manager reaches `state` (false after 10 s).
bool IdleUntilState(IPPreviewManager& preview, IPPreviewManager::ProcessState state)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (preview.GetState() != state)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        preview.Idle();
    }
    return true;
}

// The cache's preview entries of a file.
int PreviewEntries(const FUnicodeStr& url)
{
    const std::string prefix = Ascii(url) + "-";
    int n = 0;
    for (const FUnicodeStr& label : FICache::Create()->GetCacheLabelList().m_Vector)
    {
        const std::string text = Ascii(label);
        n += text.compare(0, prefix.size(), prefix) == 0 && text.find("-IPManagerPreview-") != std::string::npos;
    }
    return n;
}

class IPPreviewManagerConcurrency : public PreviewTest
{
protected:
    // Starts a preview whose decode the closed gate holds; the file's URL.
    // Rows of the 640-pixel preview are large reads, which the gate holds.
    FUnicodeStr StartHeldDecode(FIPManagerRequest& r)
    {
        const FUnicodeStr url = GatedURL(MakeK7R("F-preview391"));
        ReadGate::Close();
        MakePreviewRequest(r, url, 640, 391);
        m_Preview->Request(&r);
        EXPECT_TRUE(IdleUntilState(*m_Preview, IPPreviewManager::kWaitImage));
        EXPECT_TRUE(ReadGate::WaitForHeldRead());
        return url;
    }
};

TEST_F(IPPreviewManagerConcurrency, ACancelledDecodeEndsTheRequestCancelled)
{
    ReadGateOpener opener;
    FIPManagerRequest r;
    const FUnicodeStr url = StartHeldDecode(r);
    ASSERT_FALSE(HasFailure());

    r.m_Async.m_bCancel.store(true);
    m_Preview->Idle();
    ReadGate::Open();
    ASSERT_TRUE(RunToCompletion(*m_Preview, r, 30.0));
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateCancelled) << Text(r.m_Async);
    EXPECT_EQ(r.m_pResultImage, nullptr);
    EXPECT_FALSE(m_Preview->IsBusy());
    EXPECT_EQ(PreviewEntries(url), 0);

    // Asked again, the preview is decoded whole.
    MakePreviewRequest(r, url, 640, 391);
    ASSERT_EQ(Run(r), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(Mismatches(ResultPicture(r), DecodedPicture(url, 2)), 0u);
}

TEST_F(IPPreviewManagerConcurrency, TheDestructorWaitsForTheDecodeItCancels)
{
    ReadGateOpener opener;
    FIPManagerRequest r;
    const FUnicodeStr url = StartHeldDecode(r);
    ASSERT_FALSE(HasFailure());

    // The decode holds the manager's data request until the gate opens.
    std::thread opening([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ReadGate::Open();
    });
    m_Preview.reset();
    opening.join();
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateCancelled);

    // The retriever let go of the record: it serves the next request.
    FDataRequest count;
    count.m_usURL = url;
    count.m_uiSubKind = FDataRequest::kInfoImageCount;
    EXPECT_EQ(RunToEnd(*m_Retriever, count), FAsync::kStateDone);
    EXPECT_EQ(count.m_uiParam, 3u);
}

TEST_F(IPPreviewManagerConcurrency, ATurnThatEndsCancelledIsNeverStored)
{
    const FUnicodeStr url = MakeK7R("F-rot90");
    // A turn that stops when asked and reports it.
    m_Engine->SetProcedure(FIPERequest::kRotate, [](FIPERequest* request) {
        while (!request->m_Async.m_bCancel.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        request->m_Async.m_eState.store(FAsync::kStateCancelled);
    });
    FIPManagerRequest r;
    MakePreviewRequest(r, url, 160, 160);
    m_Preview->Request(&r);
    ASSERT_TRUE(IdleUntilState(*m_Preview, IPPreviewManager::kWaitRotate));
    r.m_Async.m_bCancel.store(true);
    ASSERT_TRUE(RunToCompletion(*m_Preview, r, 30.0));
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateCancelled);
    EXPECT_EQ(r.m_pResultImage, nullptr);
    EXPECT_EQ(PreviewEntries(url), 0);

    m_Engine->SetProcedure(FIPERequest::kRotate, nullptr);
    MakePreviewRequest(r, url, 160, 160);
    ASSERT_EQ(Run(r), FAsync::kStateDone) << Text(r.m_Async);
    const K7RRecipe recipe = K7RRecipe::ByName("F-rot90");
    EXPECT_EQ(Mismatches(ResultPicture(r), Turned(Softened(ScenePreview(recipe, 160, 120)), 90)), 0u);
}

TEST_F(IPPreviewManagerConcurrency, TheDestructorWaitsForTheTurnItCancels)
{
    const FUnicodeStr url = MakeK7R("F-rot90");
    HeldStage turn(*m_Engine, FIPERequest::kRotate, true);
    FIPManagerRequest r;
    MakePreviewRequest(r, url, 160, 160);
    m_Preview->Request(&r);
    ASSERT_TRUE(IdleUntilState(*m_Preview, IPPreviewManager::kWaitRotate));
    ASSERT_TRUE(IdleUntilEntered(*m_Preview, turn, 10.0));
    // The held turn goes on once cancelled and writes its images: they and
    // the request stay until it has ended.
    m_Preview.reset();
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateCancelled);
}

TEST_F(IPPreviewManagerConcurrency, ManagersOfTwoThreadsMakingTheSameViewBothGetItWhole)
{
    const FUnicodeStr url = MakeK7R("F-previews");
    const Picture preview = DecodedPicture(url, 3);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        const int side = 800 + round;
        std::vector<Picture> results(2);
        std::vector<std::thread> threads;
        for (Picture& result : results)
            threads.emplace_back([&url, &result, side] {
                ManagerPtr manager(FIPManager::Create());
                FIPManagerRequest r;
                MakePreviewRequest(r, url, side, side);
                manager->Request(&r);
                if (RunToCompletion(*manager, r, 60.0) && r.m_Async.m_eState.load() == FAsync::kStateDone)
                    result = ResultPicture(r);
            });
        for (std::thread& thread : threads)
            thread.join();
        const int rows = side * 1066 / 1600;
        const Picture want = Blitted(preview, FRect{0, 0, 1600, 1066}, side, rows);
        for (const Picture& result : results)
            EXPECT_EQ(Mismatches(result, want), 0u);
    }
}
}  // namespace
