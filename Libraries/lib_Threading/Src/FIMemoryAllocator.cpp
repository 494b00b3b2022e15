#include "FIMemoryAllocator.h"

#include "FDebug.h"
#include "FMemoryAllocator.h"

#include <atomic>
#include <mutex>

namespace
{
// The instance and its use count change together under one lock; images are
// made and released on many threads.
std::mutex gAllocatorLock;
FIMemoryAllocator* gAllocator = nullptr;
unsigned int gAllocatorUseCount = 0;

std::atomic<FNeedMemoryHandler> gNeedMemoryHandler{nullptr};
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

void RegisterNeedMemoryHandler(FNeedMemoryHandler handler, bool)
{
    gNeedMemoryHandler.store(handler);
}

FNeedMemoryHandler GetNeedMemoryHandler()
{
    return gNeedMemoryHandler.load();
}
