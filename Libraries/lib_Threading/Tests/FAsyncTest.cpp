/*
 * Checks the status block that a worker fills in while its caller polls it. The tests cover the
 * starting values, copying and assignment, the errno kept by a failed write, and what a copy holds
 * while work goes on. The last test runs a real worker thread against a polling caller, where the
 * state decides whether the text may be read.
 */
#include "FAsync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

TEST(FAsync, NewBlock)
{
    FAsync a;
    EXPECT_EQ(a.m_fProgress, 0.0);
    EXPECT_EQ(a.m_eState, FAsync::kStateIdle);
    EXPECT_EQ(a.m_eError, FAsync::kNoError);
    EXPECT_TRUE(a.m_sErrorStr.IsEmpty());
    EXPECT_FALSE(a.m_bCancel);
    // The windows compare the fields with plain numbers.
    EXPECT_TRUE(a.m_eState == 0);
    EXPECT_EQ(FAsync::kErrOutOfMemory, 13);
    EXPECT_EQ(FAsync::kErrOSError, 15);
}

TEST(FAsync, CopyTakesEveryField)
{
    FAsync a;
    a.m_fProgress = 0.25;
    a.m_bCancel = true;
    // Fail sets the state, the code and the text; progress and the cancel flag set above must
    // survive it and reach the copy.
    a.Fail(FAsync::kErrFileNotFound, FUnicodeStr("disk:///gone.k7r"));
    EXPECT_EQ(a.m_eState, FAsync::kStateFailed);

    FAsync copy(a);
    EXPECT_EQ(copy.m_fProgress, 0.25);
    EXPECT_EQ(copy.m_eState, FAsync::kStateFailed);
    EXPECT_EQ(copy.m_eError, FAsync::kErrFileNotFound);
    EXPECT_EQ(copy.m_sErrorStr, "disk:///gone.k7r");
    EXPECT_TRUE(copy.m_bCancel);

    FAsync assigned;
    assigned = a;
    EXPECT_EQ(assigned.m_sErrorStr, "disk:///gone.k7r");
    EXPECT_EQ(assigned.m_eError, FAsync::kErrFileNotFound);
    assigned = assigned;  // self-assignment keeps the fields
    EXPECT_EQ(assigned.m_sErrorStr, "disk:///gone.k7r");
    // Assigning a new block resets the text and the cancel flag too, so a block can be used again.
    assigned = FAsync();
    EXPECT_EQ(assigned.m_eState, FAsync::kStateIdle);
    EXPECT_TRUE(assigned.m_sErrorStr.IsEmpty());
    EXPECT_FALSE(assigned.m_bCancel);
}

// A refused write keeps its errno for the alert's reason, through copies;
// a full disk or quota has its own code, any other write its error code;
// a later failure of another kind leaves no errno behind.
TEST(FAsync, AFailedWriteKeepsItsErrno)
{
    const struct
    {
        int error;
        FAsync::ErrorCode code;
    } cases[] = {
        {ENOSPC, FAsync::kErrDiskFull}, {EDQUOT, FAsync::kErrDiskFull},       {EIO, FAsync::kErrFileWriteError},
        {EROFS, FAsync::kErrFileWriteError}, {ENAMETOOLONG, FAsync::kErrFileWriteError},
    };
    for (const auto& c : cases)
    {
        FAsync a;
        a.FailWrite(c.error, FUnicodeStr("out.tif"));
        const FAsync copy(a);
        EXPECT_EQ(copy.m_eState, FAsync::kStateFailed) << c.error;
        EXPECT_EQ(copy.m_eError, c.code) << c.error;
        EXPECT_EQ(copy.m_iWriteErrno, c.error);
        EXPECT_EQ(copy.m_sErrorStr, "out.tif");
        // The second failure is not a write, so the errno of the first must go back to 0.
        a.Fail(FAsync::kErrFileNotFound, FUnicodeStr("gone"));
        EXPECT_EQ(a.m_iWriteErrno, 0) << c.error;
    }
}

// While the state is working, the worker may still be writing the text, so a copy must not read
// it. The target's own "old" text has to go as well, or it would pass for the request's.
TEST(FAsync, CopyOfAWorkingBlockLeavesTheTextOut)
{
    FAsync working;
    working.m_sErrorStr = "being written";
    working.m_eState = FAsync::kStateWorking;
    working.m_fProgress = 0.5;
    FAsync copy;
    copy.m_sErrorStr = "old";
    copy = working;
    EXPECT_EQ(copy.m_eState, FAsync::kStateWorking);
    EXPECT_EQ(copy.m_fProgress, 0.5);
    EXPECT_TRUE(copy.m_sErrorStr.IsEmpty());
}

// A worker fails a request while the caller polls and copies its status.
TEST(FAsyncConcurrency, TextIsReadAfterTheFinalState)
{
    // Repeated because the order in which the threads meet differs from round to round.
    for (int round = 0; round < 200; ++round)
    {
        FAsync request;
        request.m_eState = FAsync::kStateWorking;
        std::thread worker([&] {
            for (int i = 1; i <= 10; ++i)
                request.m_fProgress = i / 10.0;
            request.Fail(FAsync::kErrInternalError, FUnicodeStr("FIPEngine2: stage failed"));
        });
        FAsync seen;
        // Ends with the first copy that shows the failed state. That same copy must already hold
        // the code and the text, so the checks below look at seen and not at request.
        while (seen.m_eState != FAsync::kStateFailed)
        {
            seen = request;
            EXPECT_FALSE(seen.m_bCancel);
        }
        // The worker uses request by reference, so it must end before the round destroys it.
        worker.join();
        EXPECT_EQ(seen.m_eError, FAsync::kErrInternalError);
        EXPECT_EQ(seen.m_sErrorStr, "FIPEngine2: stage failed");
    }
}
