// Band threading: the band split, every row run once, the band index a row
// range is given, the wait for the slowest band, the threads the usable cores allow, failures to start a
// thread and exceptions of band functions.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DoThreadedPix.h"
#include "FExceptionPixelProc2.h"
#include "RowBands.h"
#include "ThreadedPixStarter.h"

namespace
{
using FPixelProc2::DoThreadedPix;

// What one pass saw: the range of each band and the runs of each row.
struct PassLog
{
    std::mutex mutex;
    std::vector<std::pair<unsigned, unsigned>> bands;
    std::vector<std::atomic<int>> runs;

    explicit PassLog(unsigned rows) : runs(rows) {}
};

void LogBand(FThreadedPixBand* band)
{
    auto* log = static_cast<PassLog*>(band->m_pArg1);
    {
        std::lock_guard<std::mutex> lock(log->mutex);
        log->bands.emplace_back(band->m_uiFirstRow, band->m_uiLastRow);
    }
    for (unsigned row = band->m_uiFirstRow; row <= band->m_uiLastRow; ++row)
        log->runs[row]++;
}

struct SplitCase
{
    unsigned rows;
    unsigned threads;
    std::vector<std::pair<unsigned, unsigned>> bands;
};

class DoThreadedPixSplitTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(DoThreadedPixSplitTest, RunsEachBandAndEveryRowOnce)
{
    const SplitCase& c = GetParam();
    PassLog log(c.rows);
    DoThreadedPix(&LogBand, &log, nullptr, c.rows, nullptr, c.threads);

    std::sort(log.bands.begin(), log.bands.end());
    EXPECT_EQ(log.bands, c.bands);
    for (unsigned row = 0; row < c.rows; ++row)
        EXPECT_EQ(log.runs[row], 1) << "row " << row;

    // The published split names the same bands.
    ASSERT_EQ(FPixelProc2::CountThreadedPixBands(c.rows, c.threads), c.bands.size());
    for (unsigned i = 0; i < c.bands.size(); ++i)
    {
        unsigned first = 0, last = 0;
        FPixelProc2::GetThreadedPixBandRows(c.rows, c.threads, i, first, last);
        EXPECT_EQ(std::make_pair(first, last), c.bands[i]);
        // A band is found again by its first row.
        EXPECT_EQ(FPixelProc2::GetThreadedPixBandOf(c.rows, c.threads, first), i) << "band " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Splits, DoThreadedPixSplitTest,
    ::testing::Values(
        SplitCase{1000, 8, {{0, 124}, {125, 249}, {250, 374}, {375, 499}, {500, 624}, {625, 749}, {750, 874}, {875, 999}}},
        SplitCase{1003, 8, {{0, 124}, {125, 249}, {250, 374}, {375, 499}, {500, 624}, {625, 749}, {750, 874}, {875, 1002}}},
        SplitCase{5, 8, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        SplitCase{8, 8, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
        SplitCase{9, 8, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 8}}},
        // Fine bands are cut evenly, the longer ones first.
        SplitCase{100, FPixelProc2::kFineBands,
                  [] {
                      std::vector<std::pair<unsigned, unsigned>> bands;
                      for (unsigned i = 0, first = 0; i < FPixelProc2::kFineBands; ++i)
                      {
                          const unsigned height = i < 4 ? 3 : 2;
                          bands.emplace_back(first, first + height - 1);
                          first += height;
                      }
                      return bands;
                  }()},
        SplitCase{30, FPixelProc2::kFineBands, [] {
                      std::vector<std::pair<unsigned, unsigned>> bands;
                      for (unsigned i = 0; i < 30; ++i)
                          bands.emplace_back(i, i);
                      return bands;
                  }()},
        SplitCase{7, 1, {{0, 6}}},
        SplitCase{7, 0, {{0, 6}}},
        SplitCase{0, 8, {}}));

// The arguments reach every band unchanged.
void CheckArguments(FThreadedPixBand* band)
{
    auto* seen = static_cast<std::atomic<int>*>(band->m_pArg1);
    if (band->m_pArg2 == reinterpret_cast<void*>(0x1234) && band->m_pExtra == reinterpret_cast<void*>(0x5678) &&
        band->m_pFunction == &CheckArguments)
        seen->fetch_add(1);
}

TEST(DoThreadedPixTest, PassesTheArgumentsToEveryBand)
{
    std::atomic<int> seen{0};
    DoThreadedPix(&CheckArguments, &seen, reinterpret_cast<void*>(0x1234), 64, reinterpret_cast<void*>(0x5678), 8);
    EXPECT_EQ(seen, 8);
}

// Bands that finish at different times: the pass returns after the last.
void SlowBand(FThreadedPixBand* band)
{
    auto* done = static_cast<std::vector<std::atomic<bool>>*>(band->m_pArg1);
    const unsigned index = band->m_uiFirstRow / 10;
    std::this_thread::sleep_for(std::chrono::milliseconds(index % 2 == 0 ? 40 : 1));
    (*done)[index] = true;
}

TEST(DoThreadedPixTest, ReturnsOnlyAfterTheSlowestBand)
{
    std::vector<std::atomic<bool>> done(8);
    DoThreadedPix(&SlowBand, &done, nullptr, 80, nullptr, 8);
    for (unsigned i = 0; i < done.size(); ++i)
        EXPECT_TRUE(done[i]) << "band " << i;
}

// A starter that fails from the third thread on.
std::atomic<int> gStarts{0};
FIThread* FailThirdStart(int (*function)(void*), void* argument, FIThread::Priority priority)
{
    if (gStarts.fetch_add(1) >= 2)
        throw "no more threads";
    return FIThread::Create(function, argument, priority);
}

FIThread* RefuseStart(int (*)(void*), void*, FIThread::Priority)
{
    return nullptr;
}

// Counts finished bands after a delay, so a caller that did not wait for
// the started bands would see fewer.
void CountLate(FThreadedPixBand* band)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    static_cast<std::atomic<int>*>(band->m_pArg1)->fetch_add(1);
}

// Eight usable cores, whatever the machine has, so that every band has a
// thread of its own and the third start is made.
class DoThreadedPixStartTest : public ::testing::Test
{
protected:
    void SetUp() override { FPixelProc2::SetThreadedPixCores(8); }
    void TearDown() override
    {
        FPixelProc2::SetThreadedPixStarter(nullptr);
        FPixelProc2::SetThreadedPixCores(0);
    }
};

// Counts the bands begun, and finished after a delay.
struct BeganAndFinished
{
    std::atomic<int> began{0};
    std::atomic<int> finished{0};
};

void CountBeganAndFinished(FThreadedPixBand* band)
{
    auto* counts = static_cast<BeganAndFinished*>(band->m_pArg1);
    counts->began.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    counts->finished.fetch_add(1);
}

TEST_F(DoThreadedPixStartTest, AFailedStartWaitsForTheBandsBegunThenThrowsAndBeginsNoMore)
{
    gStarts = 0;
    FPixelProc2::SetThreadedPixStarter(&FailThirdStart);
    BeganAndFinished counts;
    EXPECT_THROW(DoThreadedPix(&CountBeganAndFinished, &counts, nullptr, 800, nullptr, 8), FExceptionPixelProc2);
    // Every band begun has finished, and none begins after the throw.
    const int began = counts.began.load();
    EXPECT_EQ(counts.finished.load(), began);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(counts.began.load(), began);
}

TEST_F(DoThreadedPixStartTest, ANullThreadCountsAsAFailedStart)
{
    FPixelProc2::SetThreadedPixStarter(&RefuseStart);
    std::atomic<int> finished{0};
    EXPECT_THROW(DoThreadedPix(&CountLate, &finished, nullptr, 800, nullptr, 8), FExceptionPixelProc2);
    EXPECT_EQ(finished, 0);
}

void ThrowInBand(FThreadedPixBand* band)
{
    static_cast<std::atomic<int>*>(band->m_pArg1)->fetch_add(1);
    if (band->m_uiLastRow >= 300)
        throw std::runtime_error("band " + std::to_string(band->m_uiFirstRow));
}

TEST(DoThreadedPixTest, ABandExceptionReachesTheCallerAfterEveryBand)
{
    for (unsigned threads : {1u, 8u})
    {
        std::atomic<int> ran{0};
        try
        {
            DoThreadedPix(&ThrowInBand, &ran, nullptr, 800, nullptr, threads);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& e)
        {
            // The first failing band in band order.
            EXPECT_STREQ(e.what(), threads == 1 ? "band 0" : "band 300") << threads;
        }
        EXPECT_EQ(ran, int(threads));
    }
}

// A crew cuts every pass as DoThreadedPix does, pass after pass on the same
// threads, whatever the passes' sizes.
TEST(FThreadedPixCrew, RunsEveryBandOfEachPassOnceOnThreadsItKeeps)
{
    FPixelProc2::FThreadedPixCrew crew;
    const SplitCase cases[] = {
        {1003, 8, {{0, 124}, {125, 249}, {250, 374}, {375, 499}, {500, 624}, {625, 749}, {750, 874}, {875, 1002}}},
        {5, 8, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {7, 1, {{0, 6}}},
        {0, 8, {}},
        {1000, 8, {{0, 124}, {125, 249}, {250, 374}, {375, 499}, {500, 624}, {625, 749}, {750, 874}, {875, 999}}},
    };
    unsigned started = 0;
    for (int round = 0; round < 3; ++round)
        for (const SplitCase& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.threads) + " threads");
            PassLog log(c.rows);
            crew.Run(&LogBand, &log, nullptr, c.rows, nullptr, c.threads);
            std::sort(log.bands.begin(), log.bands.end());
            EXPECT_EQ(log.bands, c.bands);
            for (unsigned row = 0; row < c.rows; ++row)
                EXPECT_EQ(log.runs[row], 1) << "row " << row;
            if (round == 0 && c.rows == 1003)
                started = crew.StartedThreads();
        }
    EXPECT_EQ(started, FPixelProc2::CountThreadedPixThreads(1003, 8) - 1);
    EXPECT_EQ(crew.StartedThreads(), started) << "no thread started after the first pass";
    std::atomic<int> seen{0};
    crew.Run(&CheckArguments, &seen, reinterpret_cast<void*>(0x1234), 80, reinterpret_cast<void*>(0x5678), 8);
    EXPECT_EQ(seen, 8);
}

TEST(FThreadedPixCrew, WaitsForTheSlowestBandAndPassesBandExceptionsOn)
{
    FPixelProc2::FThreadedPixCrew crew;
    std::atomic<int> finished{0};
    crew.Run(&CountLate, &finished, nullptr, 800, nullptr, 8);
    EXPECT_EQ(finished, 8);
    std::atomic<int> ran{0};
    try
    {
        crew.Run(&ThrowInBand, &ran, nullptr, 800, nullptr, 8);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "band 300");
    }
    EXPECT_EQ(ran, 8);
    // The crew goes on after a band's exception.
    finished = 0;
    crew.Run(&CountLate, &finished, nullptr, 800, nullptr, 8);
    EXPECT_EQ(finished, 8);
}

TEST_F(DoThreadedPixStartTest, ACrewThatCannotStartAThreadRunsNoBandAndThrowsThenGoesOnOnceItCan)
{
    gStarts = 0;
    FPixelProc2::SetThreadedPixStarter(&FailThirdStart);
    std::atomic<int> finished{0};
    {
        FPixelProc2::FThreadedPixCrew crew;
        EXPECT_THROW(crew.Run(&CountLate, &finished, nullptr, 800, nullptr, 8), FExceptionPixelProc2);
        EXPECT_EQ(finished, 0);
        EXPECT_EQ(crew.StartedThreads(), 2u);
        // Passes that need no more threads than it has run.
        crew.Run(&CountLate, &finished, nullptr, 800, nullptr, 3);
        EXPECT_EQ(finished, 3);
        FPixelProc2::SetThreadedPixStarter(nullptr);
        finished = 0;
        crew.Run(&CountLate, &finished, nullptr, 800, nullptr, 8);
        EXPECT_EQ(finished, 8);
        EXPECT_EQ(crew.StartedThreads(), 7u);
    }
    FPixelProc2::SetThreadedPixStarter(&RefuseStart);
    FPixelProc2::FThreadedPixCrew refused;
    EXPECT_THROW(refused.Run(&CountLate, &finished, nullptr, 800, nullptr, 8), FExceptionPixelProc2);
    EXPECT_EQ(refused.StartedThreads(), 0u);
}

TEST(DoThreadedPixTest, DoThreadRunsTheBandFunctionAndReturnsZero)
{
    PassLog log(10);
    FThreadedPixBand band;
    band.m_pFunction = &LogBand;
    band.m_pArg1 = &log;
    band.m_uiFirstRow = 3;
    band.m_uiLastRow = 5;
    EXPECT_EQ(FPixelProc2::DoThread(&band), 0);
    ASSERT_EQ(log.bands.size(), 1u);
    EXPECT_EQ(log.bands[0], std::make_pair(3u, 5u));
}

// A row range run on bands is told its own band, so that it may keep a
// slot per band (a sum, the extremes, line buffers): on every split the
// bands are numbered 0 .. count − 1, each once, with the rows of that band.
TEST(RowBandsTest, EachBandIsToldItsOwnIndex)
{
    for (const unsigned rows : {1u, 30u, 100u, 1003u})
        for (const unsigned threads : {1u, 3u, FPixelProc2::kThreadedPixBands, FPixelProc2::kFineBands})
        {
            std::mutex mutex;
            std::vector<std::pair<unsigned, std::pair<unsigned, unsigned>>> seen;
            auto rowRange = [&](unsigned band, int first, int last) {
                std::lock_guard<std::mutex> lock(mutex);
                seen.emplace_back(band, std::make_pair(unsigned(first), unsigned(last)));
            };
            FPixelProc2::RunRowBandsOn(int(rows), threads, rowRange);

            std::sort(seen.begin(), seen.end());
            const unsigned count = FPixelProc2::CountThreadedPixBands(rows, threads);
            ASSERT_EQ(seen.size(), count) << rows << " rows on " << threads;
            for (unsigned i = 0; i < count; ++i)
            {
                unsigned first = 0, last = 0;
                FPixelProc2::GetThreadedPixBandRows(rows, threads, i, first, last);
                EXPECT_EQ(seen[i].first, i) << rows << " rows on " << threads;
                EXPECT_EQ(seen[i].second, std::make_pair(first, last)) << rows << " rows on " << threads;
            }
        }
}
} // namespace

namespace
{
std::atomic<int> gCountedStarts{0};
FIThread* CountStart(int (*function)(void*), void* argument, FIThread::Priority priority)
{
    gCountedStarts.fetch_add(1);
    return FIThread::Create(function, argument, priority);
}

// Which thread ran each band, and how many bands ran at once at most.
struct ThreadLog
{
    std::mutex mutex;
    std::vector<std::pair<unsigned, unsigned>> bands;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
};

void LogThread(FThreadedPixBand* band)
{
    auto* log = static_cast<ThreadLog*>(band->m_pArg1);
    const int now = log->running.fetch_add(1) + 1;
    int most = log->mostAtOnce.load();
    while (now > most && !log->mostAtOnce.compare_exchange_weak(most, now))
    {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        std::lock_guard<std::mutex> lock(log->mutex);
        log->bands.emplace_back(band->m_uiFirstRow, band->m_uiLastRow);
        log->threads.insert(std::this_thread::get_id());
    }
    log->running.fetch_sub(1);
}
}  // namespace

TEST(DoThreadedPixConcurrency, BandsRunOnNoMoreThreadsThanTheUsableCores)
{
    // The mask of this thread is narrowed to one, two and three of its
    // cores (as far as it has them); threads started meanwhile inherit it.
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    const int available = CPU_COUNT(&original);
    EXPECT_EQ(FPixelProc2::UsableCores(), unsigned(available));
    FPixelProc2::SetThreadedPixStarter(&CountStart);
    for (int cores = 1; cores <= std::min(available, 3); ++cores)
    {
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
            if (CPU_ISSET(cpu, &original))
            {
                CPU_SET(cpu, &narrowed);
                ++taken;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
        EXPECT_EQ(FPixelProc2::UsableCores(), unsigned(cores));
        EXPECT_EQ(FPixelProc2::CountThreadedPixThreads(800, 8), unsigned(cores));
        EXPECT_EQ(FPixelProc2::CountThreadedPixThreads(2, 8), std::min(2u, unsigned(cores)));

        gCountedStarts = 0;
        ThreadLog log;
        DoThreadedPix(&LogThread, &log, nullptr, 800, nullptr, 8);
        // The same eight bands as on any machine, on `cores` threads, the
        // calling one among them.
        std::sort(log.bands.begin(), log.bands.end());
        std::vector<std::pair<unsigned, unsigned>> expected;
        for (unsigned band = 0; band < 8; ++band)
            expected.emplace_back(band * 100, band * 100 + 99);
        EXPECT_EQ(log.bands, expected) << cores;
        EXPECT_EQ(gCountedStarts.load(), cores - 1);
        // Each thread takes the next band while one is left: a thread that
        // starts late may find none.
        EXPECT_LE(log.threads.size(), std::size_t(cores));
        EXPECT_LE(log.mostAtOnce.load(), cores);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
    FPixelProc2::SetThreadedPixStarter(nullptr);
}
