#include "FIMemoryAllocator.h"

#include "FDebug.h"
#include "FImageMemoryReserve.h"
#include "FMemoryAllocator.h"

#include <atomic>
#include <mutex>
#include <new>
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

// The thread's deferral of fresh pages: its depth and the waiting ranges.
struct DeferredFreshPages
{
    unsigned int depth = 0;
    std::vector<std::pair<void*, std::size_t>> ranges;
};
thread_local DeferredFreshPages tDeferred;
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
    std::vector<std::pair<void*, std::size_t>> ranges;
    ranges.swap(tDeferred.ranges);
    if (const FreshPagesFunction function = gFreshPagesFunction.load())
        for (const auto& [p, bytes] : ranges)
            function(p, bytes);
}

void FIMemoryAllocator::priFreshPages(void* p, std::size_t bytes)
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
        tDeferred.ranges.emplace_back(p, bytes);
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
