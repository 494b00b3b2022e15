/*
 * Tests the test doubles themselves: scripted managers and the fake main window. Scripts are
 * stored by request type in a table that the installed factory shares with each private manager it
 * makes. A request record goes in through Request, Drive calls Idle until it leaves the working
 * state, and the outcome is then read from the record's own fields.
 */
#include <gtest/gtest.h>

#include "FIPManager.h"
#include "FPropList.h"
#include "ManagerFactory.h"
#include "Support/FakeMainWindow.h"
#include "Support/ScriptedManager.h"

namespace
{
// Drives a request as the windows do: Idle while the state is 1.
int Drive(FIPManager& manager, FIPManagerRequest& request, std::vector<double>* progress = nullptr)
{
    // The limit of 100 ends the loop when a request never finishes, as a held one would not.
    int idles = 0;
    while (request.m_Async.m_eState.load() == FAsync::kStateWorking && idles < 100)
    {
        manager.Idle();
        ++idles;
        // Read only while still working, so the 1.0 stored at a successful end is not taken for a
        // scripted step.
        if (progress != nullptr && request.m_Async.m_eState.load() == FAsync::kStateWorking)
            progress->push_back(request.m_Async.m_fProgress.load());
    }
    return idles;
}

TEST(ScriptedManager, EndsEachTypeAsScripted)
{
    // Must exist before Create is called, since its constructor installs the factory.
    lvtest::ScriptedManagers managers;
    lvtest::RequestScript properties;
    properties.imageProps = {{u"COLS", u"3000"}, {u"MARKBITS", u"1"}};
    managers.Script(FIPManagerRequest::kRequestProperties, properties);
    lvtest::RequestScript develop;
    develop.progress = {0.25, 0.5};
    // The image starts with one reference, which passes to the record.
    develop.result = [](const FIPManagerRequest&) { return new lvtest::ScriptedImage(4, 3, 1, 2, 3); };
    managers.Script(FIPManagerRequest::kRequestDevelop, develop);
    lvtest::RequestScript failing;
    failing.endState = FAsync::kStateFailed;
    failing.error = FAsync::kErrFileReadError;
    failing.errorText = u"cannot read";
    managers.Script(FIPManagerRequest::kRequestPreview, failing);
    lvtest::RequestScript autoValues;
    // The order is fixed by ScriptedManager::End: the first value goes to exposure, the last to
    // luma noise.
    autoValues.autoValues = std::array<double, 9>{0.5, 0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.8, 0.9};
    managers.Script(FIPManagerRequest::kRequestAutoSettings, autoValues);

    FIPManager* manager = ReviewManagerFactory::Create();
    ASSERT_EQ(managers.Made(), 1);
    {
        FIPManagerRequest r;
        r.m_eType = FIPManagerRequest::kRequestProperties;
        manager->Request(&r);
        // No Drive before this: properties requests need no Idle.
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << "answered inside Request";
        bool found = false;
        EXPECT_EQ(r.m_pImageProps->GetIntPropValue(FUnicodeStr("COLS"), 0, &found), 3000u);
        EXPECT_TRUE(found);
    }
    {
        FIPManagerRequest r;
        r.m_eType = FIPManagerRequest::kRequestDevelop;
        manager->Request(&r);
        std::vector<double> progress;
        // Two Idles report 0.25 and 0.5; the third finds no step left and ends the request.
        EXPECT_EQ(Drive(*manager, r, &progress), 3);
        EXPECT_EQ(progress, (std::vector<double>{0.25, 0.5}));
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone);
        ASSERT_NE(r.m_pResultImage, nullptr);
        EXPECT_EQ(r.m_pResultImage->GetPixmapPtr()->GetCols(), 4);
    }
    // Checked after the block, because the image lives as long as the record holding it.
    EXPECT_EQ(lvtest::ScriptedImage::sAlive.load(), 0) << "the record released its image";
    {
        FIPManagerRequest r;
        r.m_eType = FIPManagerRequest::kRequestPreview;
        manager->Request(&r);
        Drive(*manager, r);
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateFailed);
        EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrFileReadError);
        EXPECT_EQ(r.m_Async.m_sErrorStr, FUnicodeStr("cannot read"));
    }
    {
        FIPManagerRequest r;
        r.m_eType = FIPManagerRequest::kRequestAutoSettings;
        manager->Request(&r);
        Drive(*manager, r);
        EXPECT_DOUBLE_EQ(r.m_fExposure, 0.5);
        EXPECT_DOUBLE_EQ(r.m_fLumaNoise, 0.9);
    }
    // The factory's hook only strikes the manager from the alive list and counts it; the object
    // itself stays until the installation ends.
    ReviewManagerFactory::Destroy(manager);
    EXPECT_EQ(manager, nullptr);
    EXPECT_EQ(managers.Destroyed(), 1);
    EXPECT_TRUE(managers.Alive().empty());
    EXPECT_EQ(managers.Log().size(), 4u);

    // A busy pool turns requests away.
    managers.Pool().SetBusy(true);
    FIPManagerRequest r;
    r.m_eType = FIPManagerRequest::kRequestDevelop;
    ReviewManagerFactory::CreatePool()->Request(&r);
    // The refusal comes before any script is looked up, so the develop script above has no effect
    // and no Idle is needed.
    EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrBusy);
}

TEST(ScriptedManager, TheFactoryIsRestoredAndTheFakeMainWindowHoldsTheSlot)
{
    FIPManager* pool = nullptr;
    {
        // The inner scope ends this installation, whose destructor puts the previous factory back.
        lvtest::ScriptedManagers managers;
        pool = ReviewManagerFactory::CreatePool();
        EXPECT_EQ(pool, &managers.Pool());
    }
    lvtest::ScriptedManagers other;
    EXPECT_NE(ReviewManagerFactory::CreatePool(), pool) << "each installation has its own pool";

    lvtest::FakeMainWindow main;
    MainWindowServices& services = main;
    FIPManagerRequest r;
    // Set on the window but read back through its engine, which shows that both use one slot.
    main.setCurIPReq(&r);
    EXPECT_EQ(main.engine.curIPReq(), &r);
    services.setProcessingReviewWinCont(nullptr);
    ReviewWindowServices& reviews = main;
    reviews.setK7RModeOnEditPanel(true, false);
    EXPECT_TRUE(main.Saw("setProcessingReviewWinCont"));
    // The two flags are logged as words: true gives "raw", false gives "not-jpeg".
    EXPECT_EQ(main.calls.back(), "setK7RModeOnEditPanel raw not-jpeg");
}
} // namespace
