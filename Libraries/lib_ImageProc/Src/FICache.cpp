#include "FICache.h"

#include "FCache.h"
#include "FIMemoryAllocator.h"

FICache::~FICache() = default;

namespace
{
// The process's image memory keeps the blocks of a save's work up to the
// most it had in use at once: the next save of the process takes them again
// instead of faulting in fresh pages.
FCache& MakeTheCache()
{
    static FCache cache(true);
    FIMemoryAllocator::SetPeakHold(true);
    return cache;
}

FCache& TheCache()
{
    static FCache& cache = MakeTheCache();
    return cache;
}

// Builds the process-wide cache during static initialisation, before main.
[[maybe_unused]] FICache* const gFCache = &TheCache();
}  // namespace

FICache* FICache::Create()
{
    return &TheCache();
}

void FICache::Destroy(FICache*& /*cache*/)
{
}

bool FCacheNeedMemoryHandler()
{
    return TheCache().DiscardOne();
}
