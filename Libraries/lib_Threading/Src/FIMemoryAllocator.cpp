#include "FIMemoryAllocator.h"

#include "FDebug.h"
#include "FImageMemoryReserve.h"
#include "FMemoryAllocator.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// The instance and its use count change together under one lock; images are
// made and released on many threads.
std::mutex gAllocatorLock;
FIMemoryAllocator* gAllocator = nullptr;
unsigned int gAllocatorUseCount = 0;

std::atomic<FNeedMemoryHandler> gNeedMemoryHandler{nullptr};
std::atomic<FIMemoryAllocator::FreshPagesFunction> gFreshPagesFunction{nullptr};

// A range of fresh pages: `bytes` at `p`, of the block at `block`.
struct FreshRange
{
    void* block;
    void* p;
    std::size_t bytes;
};

// The thread's deferral of fresh pages: its depth and the waiting ranges.
struct DeferredFreshPages
{
    unsigned int depth = 0;
    std::vector<FreshRange> ranges;
};
thread_local DeferredFreshPages tDeferred;

// The ranges passed behind and the thread that takes them, started with the
// first; never destroyed, so that blocks freed during the exit of the
// program still find it.
struct FreshPagesBehind
{
    std::mutex mutex;
    std::condition_variable wake;  // a range waits
    std::condition_variable done;  // a range has been through the function
    std::deque<FreshRange> waiting;
    void* busy = nullptr;       // the block of the range in progress
    bool started = false;
    // The ranges waiting or in progress; changed under the mutex, read
    // without it by the blocks that go back, which mostly find none.
    std::atomic<std::size_t> count{0};
};

FreshPagesBehind& Behind()
{
    static FreshPagesBehind* const behind = new FreshPagesBehind;
    return *behind;
}

void RunBehind(FreshPagesBehind* behind)
{
    std::unique_lock<std::mutex> lock(behind->mutex);
    for (;;)
    {
        behind->wake.wait(lock, [&] { return !behind->waiting.empty(); });
        const FreshRange range = behind->waiting.front();
        behind->waiting.pop_front();
        behind->busy = range.block;
        lock.unlock();
        try
        {
            if (const FIMemoryAllocator::FreshPagesFunction function = gFreshPagesFunction.load())
                function(range.p, range.bytes);
        }
        catch (...)
        {
            // Only a head start: the pages fault in when they are written.
        }
        lock.lock();
        behind->busy = nullptr;
        behind->count.fetch_sub(1);
        behind->done.notify_all();
    }
}

// Passes the ranges to the thread behind; false (and nothing passed) when it
// cannot be started or the list cannot grow.
bool PassBehind(const std::vector<FreshRange>& ranges)
{
    FreshPagesBehind& behind = Behind();
    try
    {
        std::lock_guard<std::mutex> lock(behind.mutex);
        if (!behind.started)
        {
            std::thread(&RunBehind, &behind).detach();
            behind.started = true;
        }
        behind.waiting.insert(behind.waiting.end(), ranges.begin(), ranges.end());
        behind.count.fetch_add(ranges.size());
    }
    catch (...)
    {
        return false;
    }
    behind.wake.notify_one();
    return true;
}
}  // namespace

FIMemoryAllocator::~FIMemoryAllocator() = default;

FIMemoryAllocator* FIMemoryAllocator::Create(bool (*/*needMemory*/)())
{
    std::lock_guard<std::mutex> lock(gAllocatorLock);
    if (gAllocator == nullptr)
        gAllocator = new FMemoryAllocator;
    ++gAllocatorUseCount;
    return gAllocator;
}

void FIMemoryAllocator::Destroy(FIMemoryAllocator*& allocator)
{
    FIMemoryAllocator* doomed = nullptr;
    {
        std::lock_guard<std::mutex> lock(gAllocatorLock);
        if (gAllocatorUseCount == 0)
        {
            AssertError(__FILE__, __LINE__, "staulMemoryAllocatorRefCount", 0, 0);
            return;
        }
        allocator = nullptr;
        if (--gAllocatorUseCount == 0)
        {
            doomed = gAllocator;
            gAllocator = nullptr;
        }
    }
    delete doomed;
}

unsigned int FIMemoryAllocator::GetUseCount()
{
    std::lock_guard<std::mutex> lock(gAllocatorLock);
    return gAllocatorUseCount;
}

void FIMemoryAllocator::SetHoldLimit(std::size_t bytes)
{
    FImageMemoryReserve::Instance().SetHoldLimit(bytes);
}

void FIMemoryAllocator::SetPeakHold(bool on)
{
    FImageMemoryReserve::Instance().SetPeakHold(on);
}

void FIMemoryAllocator::SetFreshPagesFunction(FreshPagesFunction function)
{
    gFreshPagesFunction.store(function);
}

FIMemoryAllocator::FreshPagesFunction FIMemoryAllocator::GetFreshPagesFunction()
{
    return gFreshPagesFunction.load();
}

void FIMemoryAllocator::DeferFreshPages()
{
    ++tDeferred.depth;
}

void FIMemoryAllocator::FaultInDeferredPages()
{
    if (tDeferred.depth == 0 || --tDeferred.depth != 0)
        return;
    std::vector<FreshRange> ranges;
    ranges.swap(tDeferred.ranges);
    if (const FreshPagesFunction function = gFreshPagesFunction.load())
        for (const FreshRange& range : ranges)
            function(range.p, range.bytes);
}

void FIMemoryAllocator::FaultInDeferredPagesBehind()
{
    if (tDeferred.depth == 0 || --tDeferred.depth != 0)
        return;
    std::vector<FreshRange> ranges;
    ranges.swap(tDeferred.ranges);
    if (ranges.empty() || PassBehind(ranges))
        return;
    if (const FreshPagesFunction function = gFreshPagesFunction.load())
        for (const FreshRange& range : ranges)
            function(range.p, range.bytes);
}

void FIMemoryAllocator::WaitForFreshPagesBehind()
{
    FreshPagesBehind& behind = Behind();
    std::unique_lock<std::mutex> lock(behind.mutex);
    behind.done.wait(lock, [&] { return behind.count.load() == 0; });
}

void FIMemoryAllocator::priSettleFreshPages(void* block)
{
    FreshPagesBehind& behind = Behind();
    if (behind.count.load() == 0)
        return;
    std::unique_lock<std::mutex> lock(behind.mutex);
    const std::size_t before = behind.waiting.size();
    std::erase_if(behind.waiting, [&](const FreshRange& range) { return range.block == block; });
    if (const std::size_t dropped = before - behind.waiting.size(); dropped != 0)
    {
        behind.count.fetch_sub(dropped);
        behind.done.notify_all();
    }
    behind.done.wait(lock, [&] { return behind.busy != block; });
}

void FIMemoryAllocator::priFreshPages(void* block, void* p, std::size_t bytes)
{
    if (bytes < kFaultInBytes)
        return;
    const FreshPagesFunction function = gFreshPagesFunction.load();
    if (function == nullptr)
        return;
    if (tDeferred.depth == 0)
    {
        function(p, bytes);
        return;
    }
    try
    {
        tDeferred.ranges.push_back(FreshRange{block, p, bytes});
    }
    catch (const std::bad_alloc&)
    {
        // Only a head start: the pages fault in when they are written.
    }
}

std::size_t FIMemoryAllocator::GetHoldLimit()
{
    return FImageMemoryReserve::Instance().GetHoldLimit();
}

std::size_t FIMemoryAllocator::GetHeldBytes()
{
    return FImageMemoryReserve::Instance().GetHeldBytes();
}

std::size_t FIMemoryAllocator::GetReusableBytes(std::size_t size)
{
    return size < kLargeBlockBytes ? 0 : FImageMemoryReserve::Instance().GetReusableBytes(size);
}

void FIMemoryAllocator::ReleaseHeld(std::size_t keep, std::size_t spareFor)
{
    FImageMemoryReserve::Instance().ReleaseHeld(keep, spareFor < kLargeBlockBytes ? 0 : spareFor);
}

uint64_t FIMemoryAllocator::GetLargeBlockMappings()
{
    return FImageMemoryReserve::Instance().GetMappingCount();
}

uint64_t FIMemoryAllocator::GetLargeBlockFreshBytes()
{
    return FImageMemoryReserve::Instance().GetFreshBytes();
}

std::size_t FIMemoryAllocator::GetLargeBlockMostInUseBytes()
{
    return FImageMemoryReserve::Instance().GetMostInUseBytes();
}

std::vector<std::size_t> FIMemoryAllocator::GetLargeBlockMostInUseSizes()
{
    return FImageMemoryReserve::Instance().GetMostInUseBlocks();
}

void FIMemoryAllocator::ResetLargeBlockMostInUse()
{
    FImageMemoryReserve::Instance().ResetMostInUse();
}

uint64_t FIMemoryAllocator::GetLargeBlockReuses()
{
    return FImageMemoryReserve::Instance().GetReuseCount();
}

void RegisterNeedMemoryHandler(FNeedMemoryHandler handler, bool)
{
    gNeedMemoryHandler.store(handler);
}

FNeedMemoryHandler GetNeedMemoryHandler()
{
    return gNeedMemoryHandler.load();
}
