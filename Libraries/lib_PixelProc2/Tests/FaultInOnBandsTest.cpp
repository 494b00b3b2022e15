// Fresh memory faulted in on the band threads: every page of the range is
// in memory afterwards and reads 0, what its first and last pages hold
// beside it stays, the pages around it are left alone, and a call from
// within a band leaves the pages to the band. A call from a thread without
// kept band threads starts every band thread before the first page faults
// in, and a thread with kept band threads faults pages in on those.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include "DoThreadedPix.h"
#include "FThreadedPixCrewScope.h"
#include "FaultInOnBands.h"
#include "RowBands.h"
#include "ThreadedPixStarter.h"

namespace
{
constexpr std::size_t kPage = 4096;
constexpr std::size_t kMiB = std::size_t{1} << 20;

// A fresh mapping of small pages, never touched, unmapped at the end.
class FreshMapping
{
public:
    explicit FreshMapping(std::size_t bytes) : m_uiBytes(bytes)
    {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_pBase = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
#if defined(MADV_NOHUGEPAGE)
        // Small pages: a page next to the range must stay out.
        if (m_pBase != nullptr)
            madvise(m_pBase, bytes, MADV_NOHUGEPAGE);
#endif
    }
    ~FreshMapping()
    {
        if (m_pBase != nullptr)
            munmap(m_pBase, m_uiBytes);
    }
    FreshMapping(const FreshMapping&) = delete;
    FreshMapping& operator=(const FreshMapping&) = delete;

    unsigned char* Base() const { return m_pBase; }
    // Whether each page of the mapping is in memory.
    std::vector<bool> Resident() const
    {
        std::vector<unsigned char> pages((m_uiBytes + kPage - 1) / kPage);
        std::vector<bool> resident(pages.size(), false);
        if (mincore(m_pBase, m_uiBytes, pages.data()) == 0)
            for (std::size_t i = 0; i < pages.size(); ++i)
                resident[i] = (pages[i] & 1) != 0;
        return resident;
    }

private:
    unsigned char* m_pBase = nullptr;
    std::size_t m_uiBytes;
};

struct RangeCase
{
    const char* name;
    std::size_t offset;  // from the start of the mapping
    std::size_t bytes;
};

class FaultInOnBandsRange : public ::testing::TestWithParam<RangeCase>
{
};

TEST_P(FaultInOnBandsRange, FaultsInEveryPageOfTheRangeAndNoOther)
{
    const RangeCase& c = GetParam();
    // Room for a page on either side, and for the range to cross several
    // huge-page boundaries wherever the mapping lies.
    FreshMapping mapping(c.offset + c.bytes + 2 * kPage + 4 * kMiB);
    ASSERT_NE(mapping.Base(), nullptr);
    unsigned char* const begin = mapping.Base() + kPage + c.offset;
    ASSERT_TRUE(mapping.Resident() == std::vector<bool>(mapping.Resident().size(), false)) << "fresh to begin with";
    // What the first and last pages hold beside the range stays.
    unsigned char* const firstPage = mapping.Base() + (kPage + c.offset) / kPage * kPage;
    unsigned char* const end = begin + c.bytes;
    unsigned char* const lastPageEnd = mapping.Base() + (kPage + c.offset + c.bytes + kPage - 1) / kPage * kPage;
    std::fill(firstPage, begin, 0xA7);
    std::fill(end, lastPageEnd, 0xB8);

    FPixelProc2::FaultInOnBands(begin, c.bytes);

    const std::vector<bool> resident = mapping.Resident();
    const std::size_t first = (kPage + c.offset) / kPage;
    const std::size_t last = (kPage + c.offset + c.bytes - 1) / kPage;
    std::size_t missing = 0, outside = 0;
    for (std::size_t i = 0; i < resident.size(); ++i)
    {
        if (i >= first && i <= last)
            missing += !resident[i];
        else
            outside += resident[i];
    }
    EXPECT_EQ(missing, 0u) << "pages of the range not in memory";
    EXPECT_EQ(outside, 0u) << "pages outside the range faulted in";
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < c.bytes; ++i)
        nonZero += begin[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    EXPECT_EQ(std::count(firstPage, begin, 0xA7), begin - firstPage);
    EXPECT_EQ(std::count(end, lastPageEnd, 0xB8), lastPageEnd - end);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, FaultInOnBandsRange,
    ::testing::Values(
        // A page-aligned range, as the image memory passes: the kernel faults
        // the pieces in, several huge pages and a ragged end.
        RangeCase{"PagesAcrossHugePages", 0, 9 * kMiB + 3 * kPage},
        // Not on a page: from the page it starts in, the bytes before it
        // and after its end kept.
        RangeCase{"OffPage", 100, 5 * kMiB + 50},
        RangeCase{"OffPageInTwoPages", kPage - 10, 20},
        RangeCase{"OnePage", 0, kPage}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST(FaultInOnBandsConcurrency, ACallFromABandLeavesThePagesToTheBand)
{
    EXPECT_FALSE(FPixelProc2::InThreadedPixBand());
    FreshMapping mapping(6 * kMiB);
    ASSERT_NE(mapping.Base(), nullptr);
    std::vector<char> inBand(8, 0);
    FPixelProc2::RunRowBandsIn(8, 8, [&](unsigned int first, unsigned int last) {
        for (unsigned int band = first; band <= last; ++band)
            inBand[band] = FPixelProc2::InThreadedPixBand();
        if (first == 0)
            FPixelProc2::FaultInOnBands(mapping.Base(), 6 * kMiB);
    });
    EXPECT_EQ(inBand, std::vector<char>(8, 1));
    EXPECT_FALSE(FPixelProc2::InThreadedPixBand()) << "the caller's bands have ended";
    const std::vector<bool> resident = mapping.Resident();
    EXPECT_EQ(resident, std::vector<bool>(resident.size(), false));

    // Outside a band the same call faults them in.
    FPixelProc2::FaultInOnBands(mapping.Base(), 6 * kMiB);
    EXPECT_EQ(mapping.Resident(), std::vector<bool>(resident.size(), true));
}

// The mapping the starter below looks at, and what it saw: the band threads
// it started and how many found pages of the mapping faulted in already.
const FreshMapping* gFaultInWatched = nullptr;
std::atomic<int> gFaultInStarts{0};
std::atomic<int> gFaultInStartsAfterFaults{0};

// Starts a band thread as usual, after looking whether a page of the watched
// mapping is in memory, then gives the threads started so far time to take
// their bands.
FIThread* FaultInWatchingStart(int (*function)(void*), void* argument, FIThread::Priority priority)
{
    const std::vector<bool> resident = gFaultInWatched->Resident();
    if (std::find(resident.begin(), resident.end(), true) != resident.end())
        ++gFaultInStartsAfterFaults;
    ++gFaultInStarts;
    FIThread* thread = FIThread::Create(function, argument, priority);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return thread;
}

TEST(FaultInOnBandsConcurrency, EveryBandThreadStartsBeforeThePagesFaultIn)
{
    // Starting a thread maps its stack, which waits for every fault-in in
    // progress in the process: threads started while the first ones fault
    // pages in would start one by one, each behind the others' pieces.
    FreshMapping mapping(12 * kMiB);
    ASSERT_NE(mapping.Base(), nullptr);
    gFaultInWatched = &mapping;
    gFaultInStarts = 0;
    gFaultInStartsAfterFaults = 0;
    const unsigned int cores = FPixelProc2::SetThreadedPixCores(4);
    const FPixelProc2::FThreadStarter starter = FPixelProc2::SetThreadedPixStarter(&FaultInWatchingStart);
    FPixelProc2::FaultInOnBands(mapping.Base(), 12 * kMiB);
    FPixelProc2::SetThreadedPixStarter(starter);
    FPixelProc2::SetThreadedPixCores(cores);
    gFaultInWatched = nullptr;
    EXPECT_EQ(gFaultInStarts.load(), 3) << "the calling thread and three band threads";
    EXPECT_EQ(gFaultInStartsAfterFaults.load(), 0) << "band threads started after pages faulted in";
    const std::vector<bool> resident = mapping.Resident();
    EXPECT_EQ(resident, std::vector<bool>(resident.size(), true));
}

TEST(FaultInOnBandsConcurrency, AThreadWithKeptBandThreadsFaultsInOnThem)
{
    FreshMapping mapping(8 * kMiB);
    ASSERT_NE(mapping.Base(), nullptr);
    gFaultInWatched = &mapping;
    const unsigned int cores = FPixelProc2::SetThreadedPixCores(4);
    {
        FPixelProc2::FThreadedPixCrewScope scope;
        FPixelProc2::RunFineRowBands(64, [](unsigned int, unsigned int) {});
        EXPECT_EQ(scope.StartedThreads(), 3u);
        gFaultInStarts = 0;
        const FPixelProc2::FThreadStarter starter = FPixelProc2::SetThreadedPixStarter(&FaultInWatchingStart);
        FPixelProc2::FaultInOnBands(mapping.Base(), 8 * kMiB);
        FPixelProc2::SetThreadedPixStarter(starter);
        EXPECT_EQ(gFaultInStarts.load(), 0) << "threads started beside the kept ones";
    }
    FPixelProc2::SetThreadedPixCores(cores);
    gFaultInWatched = nullptr;
    const std::vector<bool> resident = mapping.Resident();
    EXPECT_EQ(resident, std::vector<bool>(resident.size(), true));
}
} // namespace
