#include "FICache.h"

#include "FCache.h"

FICache::~FICache() = default;

namespace
{
FCache& TheCache()
{
    static FCache cache(true);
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
