// Request dispatch of the private manager: answers inside Request, refusals,
// hand-over to the save and preview managers (fakes) and the busy rules.
#include "IPManager2.h"

#include "FException.h"
#include "FExceptionFileWriteErrno.h"
#include "FIPManagerPrivate.h"
#include "FIPManagerRequest.h"
#include "FPropList.h"
#include "Support/AsyncText.h"
#include "Support/FakeFactories.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

namespace
{
using lvtest::Text;

// Casts without checking the range, so a test can also build request codes from plain integers
// such as 200 or -1 and see how the manager answers them.
FIPManagerRequest::RequestType Type(int code)
{
    return static_cast<FIPManagerRequest::RequestType>(code);
}
}  // namespace

TEST(IPManager2, ANullRequestChangesNothing)
{
    IPManager2 manager;
    // The manager must keep nothing from a null request, so it is still free afterwards and the
    // Idle call at the end has nothing to work on.
    manager.Request(nullptr);
    EXPECT_FALSE(manager.IsBusy());
    manager.Idle();
}

TEST(IPManager2, TypeZeroEndsAtOnce)
{
    IPManager2 manager;
    FIPManagerRequest r;
    // The stale error is planted so that the kNoError check below proves Request resets it. On a
    // fresh status the check could pass without any reset. The type is left at its default, which
    // the test relies on being zero.
    r.m_Async.m_eError = FAsync::kErrFile;  // left from an earlier use
    manager.Request(&r);
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone);
    EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kNoError);
    EXPECT_FALSE(manager.IsBusy());
}

TEST(IPManager2, UnsupportedTypesFailWithoutText)
{
    IPManager2 manager;
    for (int type : {4, 5, 8, 13, 200, -1})
    {
        FIPManagerRequest r;
        r.m_eType = Type(type);
        // With old text in place, the empty string expected below shows that the refusal clears
        // the message as well as setting the code.
        r.m_Async.m_sErrorStr = "left from an earlier use";
        manager.Request(&r);
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateFailed) << type;
        EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrRequestNotSupported) << type;
        EXPECT_EQ(Text(r.m_Async), "") << type;
    }
    EXPECT_FALSE(manager.IsBusy());
}

TEST(IPManager2, MissingPropertyListsAreInvalidParameters)
{
    IPManager2 manager;
    FIPManagerRequest props;
    props.m_eType = FIPManagerRequest::kRequestProperties;
    // The expected message depends on this call leaving m_pImageProps null and not merely freed,
    // because the manager detects a missing list by its null pointer.
    FPropList::DeleteFPropList(props.m_pImageProps);
    manager.Request(&props);
    EXPECT_EQ(props.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(props.m_Async.m_eError.load(), FAsync::kErrInvalidParameters);
    EXPECT_EQ(Text(props.m_Async), "IPManager2::priHandlePropertiesRequest: Property list ptr is NULL.");
}

TEST(IPManager2, DevelopingRequestsReachTheStateMachine)
{
    // Without a file the set-up fails each type (type 3 already for its
    // output size) and the machine is idle again.
    IPManager2 manager;
    // One manager serves all these types in turn, so a type that left the machine busy would also
    // spoil the result of the next one.
    for (int type : {3, 7, 10, 11, 12})
    {
        FIPManagerRequest r;
        r.m_eType = Type(type);
        manager.Request(&r);
        // The cap of 100 Idle calls turns a machine that never finishes into a failed check
        // instead of a hang. If Request has already failed the request, the loop body does not run
        // at all.
        for (int i = 0; i < 100 && r.m_Async.m_eState.load() == FAsync::kStateWorking; ++i)
            manager.Idle();
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateFailed) << type;
        EXPECT_EQ(r.m_Async.m_eError.load(), type == 3 ? FAsync::kErrInvalidParameters : FAsync::kErrRequestNotSupported)
            << type << " " << Text(r.m_Async);
        EXPECT_FALSE(manager.IsBusy()) << type;
        EXPECT_EQ(manager.GetProcessState(), IPManager2::kIdle);
    }
}

TEST(IPManager2, PreviewAndSaveFailWhenNoManagerCanBeMade)
{
    // The built-in managers are always made: factories that make none stand
    // for a failure.
    IPManager2 manager;
    // SetFactory swaps a setting shared by all managers and hands back the old one, which must be
    // put back for later tests. The swap works although the manager already exists, because the
    // preview manager is not made until a preview is requested.
    const FIPPreviewManager::Factory previousPreview =
        FIPPreviewManager::SetFactory([](FIPManager*, FIDataRetriever*, FIIPEngine2*) { return nullptr; });
    FIPManagerRequest preview;
    preview.m_eType = FIPManagerRequest::kRequestPreview;
    manager.Request(&preview);
    FIPPreviewManager::SetFactory(previousPreview);
    EXPECT_EQ(preview.m_Async.m_eError.load(), FAsync::kErrInternalError);
    EXPECT_EQ(Text(preview.m_Async), "IPManager2::priHandlePreviewRequest: Unable to create FIPPreviewManager!");

    const FIPSaveManager::Factory previous = FIPSaveManager::SetFactory([](FIPManager*) { return nullptr; });
    FIPManagerRequest save;
    save.m_eType = FIPManagerRequest::kRequestSave;
    manager.Request(&save);
    FIPSaveManager::SetFactory(previous);
    EXPECT_EQ(save.m_Async.m_eError.load(), FAsync::kErrInternalError);
    EXPECT_EQ(Text(save.m_Async), "IPManager2::priHandleSaveRequest: Unable to create FIPSaveManager!");
    // A failed hand-over must not count as work in flight, or every later request would be refused
    // as busy.
    EXPECT_FALSE(manager.IsBusy());
}

TEST(IPManager2, ASaveInFlightBlocksWindowsButNotTheSaveManagersOwnRequests)
{
    // Declared before the manager so that it is destroyed after it and outlives the manager that
    // uses its fake.
    FakeSaveFactory factory;
    IPManager2 manager;
    FIPManagerRequest save;
    save.m_eType = FIPManagerRequest::kRequestSave;
    manager.Request(&save);
    ASSERT_NE(factory.m_pFake, nullptr);
    EXPECT_EQ(factory.m_pFake->Current(), &save);
    EXPECT_EQ(save.m_Async.m_eState.load(), FAsync::kStateWorking);
    EXPECT_TRUE(manager.IsBusy());

    // A window's request is refused while the save is in flight.
    FIPManagerRequest window;
    // This type would otherwise end at once with success, so the failure below can come from the
    // busy rule alone and not from the type.
    window.m_eType = FIPManagerRequest::kRequestNothing;
    manager.Request(&window);
    EXPECT_EQ(window.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(window.m_Async.m_eError.load(), FAsync::kErrBusy);
    EXPECT_EQ(Text(window.m_Async), "IPManager2 is busy.");

    // The same request through the save manager's owner is served.
    ASSERT_NE(factory.m_pOwner, nullptr);
    // The save manager is given a separate owner object, not the manager itself. That owner
    // reports not busy during the save, which lets the save manager's own requests pass the check
    // that stops windows.
    EXPECT_NE(factory.m_pOwner, &manager);
    EXPECT_FALSE(factory.m_pOwner->IsBusy());
    FIPManagerRequest own;
    factory.m_pOwner->Request(&own);
    EXPECT_EQ(own.m_Async.m_eState.load(), FAsync::kStateDone);
    factory.m_pOwner->Request(nullptr);

    // The manager's Idle drives the save manager; once the save has ended,
    // the next Idle forgets it and windows are served again.
    const int idles = factory.m_pFake->Idles();
    manager.Idle();
    // Compared with a count taken just before, so Idle calls made earlier do not matter: one
    // manager Idle must give exactly one fake Idle.
    EXPECT_EQ(factory.m_pFake->Idles(), idles + 1);
    EXPECT_TRUE(manager.IsBusy());
    factory.m_pFake->Finish();
    manager.Idle();
    EXPECT_FALSE(manager.IsBusy());
    FIPManagerRequest later;
    manager.Request(&later);
    EXPECT_EQ(later.m_Async.m_eState.load(), FAsync::kStateDone);

    // The save manager is made once and reused.
    FakeManager* first = factory.m_pFake;
    FIPManagerRequest second;
    second.m_eType = FIPManagerRequest::kRequestSave;
    manager.Request(&second);
    EXPECT_EQ(factory.m_pFake, first);
    EXPECT_EQ(first->Current(), &second);
}

TEST(IPManager2, PreviewRequestsGoToThePreviewManagerWithTheSharedEngine)
{
    FakePreviewFactory factory;
    IPManager2 manager;
    FIPManagerRequest preview;
    preview.m_eType = FIPManagerRequest::kRequestPreview;
    manager.Request(&preview);
    ASSERT_NE(factory.m_pFake, nullptr);
    EXPECT_EQ(factory.m_pFake->Current(), &preview);
    EXPECT_EQ(factory.m_pEngine, manager.GetEngine());
    // Needed beside the comparison above, since two null engine pointers would also compare equal.
    EXPECT_NE(factory.m_pEngine, nullptr);
    EXPECT_TRUE(manager.IsBusy());

    FIPManagerRequest window;
    manager.Request(&window);
    EXPECT_EQ(window.m_Async.m_eError.load(), FAsync::kErrBusy);

    // A preview manager that ends a request inside Request leaves nothing in
    // flight.
    factory.m_pFake->Finish();
    manager.Idle();
    EXPECT_FALSE(manager.IsBusy());
}

TEST(IPManager2, SliceExceptionsBecomeCodes)
{
    struct Case
    {
        std::function<void()> thrower;
        FAsync::ErrorCode error;
        const char* text;
        // Rows that give no fourth value expect 0, meaning that no errno is recorded for
        // exceptions other than write failures.
        int writeErrno = 0;
    };
    // The errno decides between the two write rows. ENOSPC gives kErrDiskFull with the exception's
    // bare text, while EACCES gives kErrFileWriteError with the text wrapped in the
    // FExceptionFileIO wording. The thrown int stands for anything outside the FException family
    // and gets a fixed message without details.
    const Case cases[] = {
        {[] { throw FExceptionFileNotFound("gone"); }, FAsync::kErrFile,
         "IPManager2::priProcessIdle: caught FExceptionFileIO(File or path not found, gone)!"},
        {[] { throw FExceptionFileWriteErrno("disk full writing out.tif", ENOSPC); }, FAsync::kErrDiskFull,
         "disk full writing out.tif", ENOSPC},
        {[] { throw FExceptionFileWriteErrno("denied", EACCES); }, FAsync::kErrFileWriteError,
         "IPManager2::priProcessIdle: caught FExceptionFileIO(File write failed, denied)!", EACCES},
        {[] { throw FExceptionPixmap("bad"); }, FAsync::kErrInternalError,
         "IPManager2::priProcessIdle: caught FException(Pixmap exception, bad)!"},
        {[] { throw 7; }, FAsync::kErrInternalError, "IPManager2::priProcessIdle: caught exception!"},
    };
    for (const Case& c : cases)
    {
        FAsync status;
        try
        {
            c.thrower();
        }
        catch (...)
        {
            // Must be called inside the handler: it receives just the status, so it has to find
            // the exception through the one currently being handled.
            IPManager2::FailSliceFromException(status);
        }
        EXPECT_EQ(status.m_eState.load(), FAsync::kStateFailed) << c.text;
        EXPECT_EQ(status.m_eError.load(), c.error) << c.text;
        EXPECT_EQ(status.m_iWriteErrno.load(), c.writeErrno) << c.text;
        EXPECT_EQ(Text(status), c.text);
    }
}
