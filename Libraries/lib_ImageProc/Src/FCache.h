// The labelled memory cache behind FICache. One instance serves the process
// (FICache::Create); tests make their own.
#pragma once

#include "FICache.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class FCacheObject;

class FCache : public FICache
{
public:
    // With `holdsImageMemory` (the process-wide cache), the cache owns the
    // image-memory allocator's hold limit: freed large blocks are held for
    // reuse only within the room its objects leave under its limit, and go
    // back to the kernel first when objects need that room or the limit is
    // lowered. Held memory never makes the cache discard an object.
    explicit FCache(bool holdsImageMemory = false);
    // Discards every unreferenced object, lowest priority first, and then
    // those of the priority that is never discarded; referenced objects are
    // left alone.
    ~FCache() override;

    FCache(const FCache&) = delete;
    FCache& operator=(const FCache&) = delete;

    void SetCacheMaxSize(unsigned size) override;
    unsigned GetCacheMaxSize() override;
    bool Exists(const unsigned short* label, unsigned size) override;
    FICacheObject* Alloc(const unsigned short* label, unsigned size) override;
    FICacheObject* FindOrAlloc(const unsigned short* label, unsigned size,
                               const std::function<void(FICacheObject*)>& initialise, bool& created) override;
    FArray<FUnicodeStr> GetCacheLabelList() override;
    void PrintDebug() override;

    // Discards the unreferenced object of lowest priority (the older among
    // equals; never priority 4294967295). With `onlyAboveLimit` it does so only
    // while the total exceeds the limit. Returns whether one was discarded.
    bool DiscardOne(bool onlyAboveLimit = false);
    // The sum of size + 56 over all objects.
    std::size_t GetTotalSize();

    // How many Alloc and FindOrAlloc calls found an object and how many made
    // one, since the cache was made (for the benchmarks' reports).
    uint64_t GetFoundCount() const { return m_uiFound.load(); }
    uint64_t GetCreatedCount() const { return m_uiCreated.load(); }

    // FCacheObject::RemoveRef.
    void priRemoveRef(FCacheObject* object);

private:
    // Alloc and FindOrAlloc: `findSize` is the size a found object must have
    // (0: any); a new object gets `size` and, before it is listed, the
    // initialiser when there is one.
    FICacheObject* priAlloc(const FUnicodeStr& key, unsigned findSize, unsigned size,
                            const std::function<void(FICacheObject*)>* initialise, bool& created);
    // With the list lock held.
    FCacheObject* priFind(const FUnicodeStr& label, unsigned size) const;
    std::size_t priTotalLocked() const;
    // Without the list lock, on an object already removed from the list.
    static void priDestroy(FCacheObject* object);
    // With the list lock held: when the cache holds image memory, the
    // allocator may hold what the objects leave of the limit.
    void priUpdateHoldLimitLocked();
    void priReportFull(const FUnicodeStr& label, unsigned size);

    const bool m_bHoldsImageMemory;
    std::atomic<unsigned> m_uiMaxSize;
    std::vector<FCacheObject*> m_Objects;  // in order of creation
    std::mutex m_ListLock;
    std::mutex m_AllocLock;
    std::atomic<uint64_t> m_uiFound{0};
    std::atomic<uint64_t> m_uiCreated{0};
};

// The low-memory handler the cache registers: discards one object of the
// process-wide cache and reports whether it did.
bool FCacheNeedMemoryHandler();
