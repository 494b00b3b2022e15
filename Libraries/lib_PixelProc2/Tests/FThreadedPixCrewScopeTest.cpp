// Kept band threads: the passes of a thread with a scope installed run on
// the scope's threads, the same ones pass after pass, and on the cores the
// thread may use now; a pass started from one of its bands, a band's
// exception and a failed start; threads without a scope start their own.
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

#include "ThreadCount.h"
#include "DoThreadedPix.h"
#include "FExceptionPixelProc2.h"
#include "FThreadedPixCrewScope.h"
#include "ThreadedPixStarter.h"

namespace
{
namespace crewscope
{
using FPixelProc2::DoThreadedPix;
using FPixelProc2::FThreadedPixCrewScope;

std::atomic<int> gStarts{0};
FIThread* CountStart(int (*function)(void*), void* argument, FIThread::Priority priority)
{
    gStarts.fetch_add(1);
    return FIThread::Create(function, argument, priority);
}

FIThread* RefuseStart(int (*)(void*), void*, FIThread::Priority)
{
    return nullptr;
}

// One pass whose bands each wait until `meet` bands have begun, so that
// every one of them runs on a thread of its own, the calling thread among
// them; each records its rows, its thread and that thread's cores, and
// may run a pass of its own.
struct MeetLog
{
    int meet;
    bool nest = false;
    std::atomic<int> arrived{0};
    std::atomic<int> nestedBands{0};
    std::mutex mutex;
    std::vector<std::pair<unsigned, unsigned>> bands;
    std::set<std::thread::id> threads;
    std::vector<cpu_set_t> cores;

    explicit MeetLog(int count) : meet(count) {}
};

void CountNested(FThreadedPixBand* band)
{
    static_cast<std::atomic<int>*>(band->m_pArg1)->fetch_add(1);
}

void MeetBand(FThreadedPixBand* band)
{
    auto* log = static_cast<MeetLog*>(band->m_pArg1);
    log->arrived.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (log->arrived.load() < log->meet && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    if (log->nest)
    {
        std::atomic<int> nested{0};
        DoThreadedPix(&CountNested, &nested, nullptr, 40, nullptr, 4);
        log->nestedBands.fetch_add(nested.load());
    }
    std::lock_guard<std::mutex> lock(log->mutex);
    log->bands.emplace_back(band->m_uiFirstRow, band->m_uiLastRow);
    log->threads.insert(std::this_thread::get_id());
    log->cores.push_back(cores);
}

// The eight bands of 800 rows.
std::vector<std::pair<unsigned, unsigned>> EightBands()
{
    std::vector<std::pair<unsigned, unsigned>> bands;
    for (unsigned band = 0; band < 8; ++band)
        bands.emplace_back(band * 100, band * 100 + 99);
    return bands;
}

// Counts the runs of each row.
void CountRows(FThreadedPixBand* band)
{
    auto* runs = static_cast<std::vector<std::atomic<int>>*>(band->m_pArg1);
    for (unsigned row = band->m_uiFirstRow; row <= band->m_uiLastRow; ++row)
        (*runs)[row]++;
}

void ThrowPastRow300(FThreadedPixBand* band)
{
    static_cast<std::atomic<int>*>(band->m_pArg1)->fetch_add(1);
    if (band->m_uiLastRow >= 300)
        throw std::runtime_error("band " + std::to_string(band->m_uiFirstRow));
}

// Eight usable cores whatever the machine has, so that a pass of eight
// bands takes eight threads; the starts are counted.
class FThreadedPixCrewScopeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FPixelProc2::SetThreadedPixCores(8);
        FPixelProc2::SetThreadedPixStarter(&CountStart);
        gStarts = 0;
    }
    void TearDown() override
    {
        FPixelProc2::SetThreadedPixStarter(nullptr);
        FPixelProc2::SetThreadedPixCores(0);
    }
};

TEST_F(FThreadedPixCrewScopeTest, PassesRunEveryBandOnceOnThreadsKeptAcrossPasses)
{
    const std::size_t before = lvtest::SettledThreadCount();
    gStarts = 0;
    {
        FThreadedPixCrewScope scope;
        std::set<std::thread::id> first;
        for (int pass = 0; pass < 3; ++pass)
        {
            MeetLog log(8);
            DoThreadedPix(&MeetBand, &log, nullptr, 800, nullptr, 8);
            std::sort(log.bands.begin(), log.bands.end());
            EXPECT_EQ(log.bands, EightBands()) << "pass " << pass;
            EXPECT_EQ(log.threads.size(), 8u) << "pass " << pass;
            EXPECT_EQ(log.threads.count(std::this_thread::get_id()), 1u) << "pass " << pass;
            if (pass == 0)
                first = log.threads;
            else
                EXPECT_EQ(log.threads, first) << "pass " << pass;
        }
        // Other splits run every row once on the same threads.
        for (const auto& [rows, threads] : {std::pair{1003u, FPixelProc2::kFineBands}, std::pair{5u, 8u},
                                            std::pair{7u, 1u}, std::pair{0u, 8u}})
        {
            std::vector<std::atomic<int>> runs(rows);
            DoThreadedPix(&CountRows, &runs, nullptr, rows, nullptr, threads);
            for (unsigned row = 0; row < rows; ++row)
                EXPECT_EQ(runs[row], 1) << rows << " rows on " << threads << ", row " << row;
        }
        EXPECT_EQ(gStarts.load(), 7);
        EXPECT_EQ(scope.StartedThreads(), 7u);
        EXPECT_EQ(lvtest::ThreadCount(), before + 7);
    }
    // The scope has joined its threads; passes start their own again.
    EXPECT_TRUE(lvtest::ThreadCountBecomes(before));
    gStarts = 0;
    for (int pass = 0; pass < 2; ++pass)
    {
        MeetLog log(8);
        DoThreadedPix(&MeetBand, &log, nullptr, 800, nullptr, 8);
        EXPECT_EQ(log.threads.size(), 8u);
    }
    EXPECT_EQ(gStarts.load(), 14);
}

TEST_F(FThreadedPixCrewScopeTest, APassStartedByABandOnTheInstallingThreadCompletes)
{
    FThreadedPixCrewScope scope;
    MeetLog log(8);
    log.nest = true;
    // Every band, the one on this thread among them, runs four bands of its
    // own on plain threads while the crew is busy with the eight.
    DoThreadedPix(&MeetBand, &log, nullptr, 800, nullptr, 8);
    EXPECT_EQ(log.threads.count(std::this_thread::get_id()), 1u);
    EXPECT_EQ(log.nestedBands.load(), 8 * 4);
    EXPECT_EQ(gStarts.load(), 7 + 8 * 3);
    // The scope is in place again: the next pass starts nothing.
    MeetLog next(8);
    DoThreadedPix(&MeetBand, &next, nullptr, 800, nullptr, 8);
    EXPECT_EQ(next.threads.size(), 8u);
    EXPECT_EQ(gStarts.load(), 7 + 8 * 3);
}

TEST_F(FThreadedPixCrewScopeTest, ABandExceptionPassesOnAndAFailedStartThrowsWithoutRunningABand)
{
    {
        FThreadedPixCrewScope scope;
        std::atomic<int> ran{0};
        try
        {
            DoThreadedPix(&ThrowPastRow300, &ran, nullptr, 800, nullptr, 8);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "band 300");
        }
        EXPECT_EQ(ran, 8);
        // The crew goes on.
        MeetLog log(8);
        DoThreadedPix(&MeetBand, &log, nullptr, 800, nullptr, 8);
        EXPECT_EQ(log.bands.size(), 8u);
        EXPECT_EQ(gStarts.load(), 7);
    }
    FPixelProc2::SetThreadedPixStarter(&RefuseStart);
    FThreadedPixCrewScope refused;
    std::atomic<int> ran{0};
    EXPECT_THROW(DoThreadedPix(&ThrowPastRow300, &ran, nullptr, 800, nullptr, 8), FExceptionPixelProc2);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(refused.StartedThreads(), 0u);
}

// A thread keeps the cores it was started with: after the installing
// thread's mask has changed, the bands run on threads with the new mask
// (a crew grown on one core would otherwise hold its bands there once the
// whole machine is allowed again).
TEST_F(FThreadedPixCrewScopeTest, BandsRunOnTheCoresTheInstallingThreadMayUseNow)
{
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    if (CPU_COUNT(&original) < 2)
        GTEST_SKIP() << "one core: no other mask to move to";
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &original))
        {
            CPU_SET(cpu, &one);
            break;
        }

    FThreadedPixCrewScope scope;
    for (const cpu_set_t* mask : {&one, &original, &original})
    {
        ASSERT_EQ(sched_setaffinity(0, sizeof *mask, mask), 0);
        MeetLog log(8);
        DoThreadedPix(&MeetBand, &log, nullptr, 800, nullptr, 8);
        ASSERT_EQ(log.cores.size(), 8u);
        for (const cpu_set_t& cores : log.cores)
            EXPECT_TRUE(CPU_EQUAL(&cores, mask)) << (mask == &one ? "one core" : "all cores");
    }
    // New threads for the new mask, none for the same mask again.
    EXPECT_EQ(gStarts.load(), 14);
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
}

// Each thread sums its own rows of a shared image into its own output,
// pass after pass, on a crew of its own, with passes started from bands.
struct SumJob
{
    const std::vector<int>* image;
    std::vector<long>* sums;
    unsigned cols;
};

void SumRowsNested(FThreadedPixBand* band)
{
    const auto* job = static_cast<const SumJob*>(band->m_pArg1);
    for (unsigned row = band->m_uiFirstRow; row <= band->m_uiLastRow; ++row)
    {
        long sum = 0;
        for (unsigned col = 0; col < job->cols; ++col)
            sum += (*job->image)[row * job->cols + col];
        (*job->sums)[row] = sum;
    }
    if (band->m_uiFirstRow == 0)
    {
        std::atomic<int> nested{0};
        DoThreadedPix(&CountNested, &nested, nullptr, 6, nullptr, 3);
        if (nested.load() != 3)
            (*job->sums)[0] = -1;
    }
}
} // namespace crewscope
} // namespace

TEST(FThreadedPixCrewScopeConcurrency, ThreadsRunPassesAtOnceEachOnACrewOfItsOwn)
{
    using namespace crewscope;
    constexpr unsigned kRows = 97;
    constexpr unsigned kCols = 31;
    std::vector<int> image(kRows * kCols);
    for (unsigned i = 0; i < image.size(); ++i)
        image[i] = int(i % 251);
    std::vector<long> expected(kRows);
    for (unsigned row = 0; row < kRows; ++row)
        for (unsigned col = 0; col < kCols; ++col)
            expected[row] += image[row * kCols + col];

    constexpr int kThreads = 3;
    std::vector<std::vector<long>> sums(kThreads, std::vector<long>(kRows));
    std::vector<int> wrong(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            FThreadedPixCrewScope scope;
            for (int pass = 0; pass < 20; ++pass)
            {
                std::fill(sums[t].begin(), sums[t].end(), 0);
                SumJob job{&image, &sums[t], kCols};
                DoThreadedPix(&SumRowsNested, &job, nullptr, kRows,
                              nullptr, pass % 2 == 0 ? FPixelProc2::kThreadedPixBands : FPixelProc2::kFineBands);
                if (sums[t] != expected)
                    ++wrong[t];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}
