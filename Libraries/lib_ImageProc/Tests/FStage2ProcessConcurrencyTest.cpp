// One stage 2 at a time in the process: a stage-2 request waits for the turn
// that another run holds, looking at its cancel flag meanwhile.
#include "FStage2Process.h"

#include "FIPEngine2.h"
#include "FIPERequestStage2.h"
#include "Stage2Harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace lvtest
{
namespace
{
CamdataBuilder PlainConcurrencyCamdata()
{
    return Stage2Harness::PlainCalibration();
}

// Waits at most `seconds` for the end of a request handed to the engine.
FAsync::State WaitForEnd(FIPEngine2& engine, FIPERequest& r, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (r.m_Async.m_eState.load() == FAsync::kStateWorking && std::chrono::steady_clock::now() < end)
        engine.Idle();
    return r.m_Async.m_eState.load();
}
}  // namespace

TEST(FStage2ProcessConcurrency, OneStage2AtATime)
{
    // Declared so that the turn goes first and the requests last.
    Stage2Harness cancelled(16, 16, PlainConcurrencyCamdata());
    Stage2Harness waiting(16, 16, PlainConcurrencyCamdata());
    FIPEngine2 engine;
    std::optional<FStage2Process::Turn> turn(std::in_place);
    const std::atomic<bool> never{false};
    ASSERT_TRUE(turn->Wait(never));

    // While another run has the turn, a cancelled request ends cancelled
    // without running; one that is not cancelled waits for its turn.
    engine.Request(&cancelled.Request());
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * FStage2Process::kTurnPollMs));
    EXPECT_EQ(cancelled.Request().m_Async.m_eState.load(), FAsync::kStateWorking);
    cancelled.Request().m_Async.m_bCancel.store(true);
    EXPECT_EQ(WaitForEnd(engine, cancelled.Request(), 10.0), FAsync::kStateCancelled);
    EXPECT_EQ(cancelled.Request().m_StageResume[0], 0u);  // not started

    engine.Request(&waiting.Request());
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * FStage2Process::kTurnPollMs));
    EXPECT_EQ(waiting.Request().m_Async.m_eState.load(), FAsync::kStateWorking);
    turn.reset();
    EXPECT_EQ(WaitForEnd(engine, waiting.Request(), 10.0), FAsync::kStateDone);
}
}  // namespace lvtest
