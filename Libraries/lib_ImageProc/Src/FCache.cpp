#include "FCache.h"

#include "FCacheObject.h"
#include "FDebug.h"
#include "FIMemoryAllocator.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <string>

namespace
{
constexpr unsigned kNeverDiscarded = std::numeric_limits<unsigned>::max();
}  // namespace

FCache::FCache(bool holdsImageMemory) : m_bHoldsImageMemory(holdsImageMemory), m_uiMaxSize(kInitialMaxSize)
{
    RegisterNeedMemoryHandler(&FCacheNeedMemoryHandler, false);
    std::lock_guard<std::mutex> lock(m_ListLock);
    priUpdateHoldLimitLocked();
}

FCache::~FCache()
{
    m_uiMaxSize.store(0);
    while (DiscardOne(true))
    {
    }
    // Objects of the priority that discards never pick would otherwise never
    // give their memory back: unreferenced, they go now too.
    std::vector<FCacheObject*> rest;
    {
        std::lock_guard<std::mutex> lock(m_ListLock);
        auto unreferenced = [](const FCacheObject* o) { return o->m_uiRefCount == 0; };
        std::copy_if(m_Objects.begin(), m_Objects.end(), std::back_inserter(rest), unreferenced);
        std::erase_if(m_Objects, unreferenced);
    }
    for (FCacheObject* object : rest)
        priDestroy(object);
    if (m_bHoldsImageMemory)
        FIMemoryAllocator::SetHoldLimit(0);
}

void FCache::SetCacheMaxSize(unsigned size)
{
    m_uiMaxSize.store(size);
    {
        std::lock_guard<std::mutex> lock(m_ListLock);
        priUpdateHoldLimitLocked();
    }
    while (DiscardOne(true))
    {
    }
}

void FCache::priUpdateHoldLimitLocked()
{
    if (!m_bHoldsImageMemory)
        return;
    const std::size_t limit = m_uiMaxSize.load();
    const std::size_t total = priTotalLocked();
    FIMemoryAllocator::SetHoldLimit(limit > total ? limit - total : 0);
}

unsigned FCache::GetCacheMaxSize()
{
    return m_uiMaxSize.load();
}

FCacheObject* FCache::priFind(const FUnicodeStr& label, unsigned size) const
{
    if (label.IsEmpty())
        return nullptr;
    for (FCacheObject* object : m_Objects)
        if ((size == 0 || object->m_uiSize == size) && object->m_usLabel == label)
            return object;
    return nullptr;
}

std::size_t FCache::priTotalLocked() const
{
    std::size_t total = 0;
    for (const FCacheObject* object : m_Objects)
        total += std::size_t{object->m_uiSize} + kObjectOverhead;
    return total;
}

std::size_t FCache::GetTotalSize()
{
    std::lock_guard<std::mutex> lock(m_ListLock);
    return priTotalLocked();
}

bool FCache::Exists(const unsigned short* label, unsigned size)
{
    const FUnicodeStr key(label);
    std::lock_guard<std::mutex> lock(m_ListLock);
    return priFind(key, size) != nullptr;
}

FICacheObject* FCache::Alloc(const unsigned short* label, unsigned size)
{
    bool created = false;
    return priAlloc(FUnicodeStr(label), size, size, nullptr, created);
}

FICacheObject* FCache::FindOrAlloc(const unsigned short* label, unsigned size,
                                   const std::function<void(FICacheObject*)>& initialise, bool& created)
{
    return priAlloc(FUnicodeStr(label), 0, size, &initialise, created);
}

FICacheObject* FCache::priAlloc(const FUnicodeStr& key, unsigned findSize, unsigned size,
                                const std::function<void(FICacheObject*)>* initialise, bool& created)
{
    created = false;
    // The fresh pages of a new block fault in once the allocation lock is
    // let go (the guard ends after the lock): every lookup of the cache
    // waits for that lock, and faulting in a large block takes tens of
    // milliseconds. They fault in behind the caller, beside its filling of
    // the block: a file read into it runs on one thread while the others
    // fault its pages in.
    struct FreshPagesAfterTheLock
    {
        FreshPagesAfterTheLock() { FIMemoryAllocator::DeferFreshPages(); }
        ~FreshPagesAfterTheLock() { FIMemoryAllocator::FaultInDeferredPagesBehind(); }
        FreshPagesAfterTheLock(const FreshPagesAfterTheLock&) = delete;
        FreshPagesAfterTheLock& operator=(const FreshPagesAfterTheLock&) = delete;
    } freshPages;
    std::lock_guard<std::mutex> allocLock(m_AllocLock);

    FCacheObject* found = nullptr;
    FICacheObject::Handler moved = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_ListLock);
        found = priFind(key, findSize);
        if (found != nullptr)
            moved = found->priAddRefLocked();
    }
    if (found != nullptr)
    {
        m_uiFound.fetch_add(1);
        if (moved != nullptr)
            moved(found);
        return found;
    }
    if (size == 0)
        return nullptr;

    // Only Alloc adds objects and Alloc calls are serialised, so the room
    // made here stays free until the new object is appended.
    const std::size_t needed = std::size_t{size} + kObjectOverhead;
    const std::size_t limit = m_uiMaxSize.load();
    if (needed >= limit)
    {
        priReportFull(key, size);
        return nullptr;
    }
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(m_ListLock);
            if (priTotalLocked() <= limit - needed)
                break;
        }
        if (!DiscardOne())
        {
            priReportFull(key, size);
            return nullptr;
        }
    }
    if (m_bHoldsImageMemory)
    {
        // The memory held for reuse fits in what is left, the block that
        // the new object takes over aside.
        std::size_t total = 0;
        {
            std::lock_guard<std::mutex> lock(m_ListLock);
            total = priTotalLocked();
        }
        const std::size_t room = limit > total + needed ? limit - total - needed : 0;
        FIMemoryAllocator::ReleaseHeld(room, size);
    }

    FIMemoryAllocator* allocator = FIMemoryAllocator::Create(nullptr);
    void* memory = nullptr;
    try
    {
        memory = allocator->AllocMemory(size);
    }
    catch (const std::bad_alloc&)
    {
        FIMemoryAllocator::Destroy(allocator);
        return nullptr;
    }
    if (memory == nullptr)
    {
        FIMemoryAllocator::Destroy(allocator);
        return nullptr;
    }
    FCacheObject* object = nullptr;
    try
    {
        object = new FCacheObject(this, &m_ListLock, key, size, memory, allocator);
    }
    catch (const std::bad_alloc&)
    {
        allocator->FreeMemory(memory);
        FIMemoryAllocator::Destroy(allocator);
        return nullptr;
    }
    if (initialise != nullptr)
    {
        try
        {
            // Not listed yet: nobody else can find, reference or discard it.
            (*initialise)(object);
        }
        catch (...)
        {
            delete object;  // frees the memory and the allocator use
            throw;
        }
    }
    try
    {
        std::lock_guard<std::mutex> lock(m_ListLock);
        m_Objects.push_back(object);
        priUpdateHoldLimitLocked();
    }
    catch (const std::bad_alloc&)
    {
        // The handlers the initialiser installed undo its work.
        priDestroy(object);
        return nullptr;
    }
    created = true;
    m_uiCreated.fetch_add(1);
    return object;
}

bool FCache::DiscardOne(bool onlyAboveLimit)
{
    FCacheObject* victim = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_ListLock);
        if (onlyAboveLimit && priTotalLocked() <= m_uiMaxSize.load())
            return false;
        auto chosen = m_Objects.end();
        for (auto it = m_Objects.begin(); it != m_Objects.end(); ++it)
        {
            const FCacheObject* object = *it;
            if (object->m_uiRefCount != 0 || object->m_uiPriority == kNeverDiscarded)
                continue;
            if (chosen == m_Objects.end() || object->m_uiPriority < (*chosen)->m_uiPriority)
                chosen = it;
        }
        if (chosen == m_Objects.end())
            return false;
        victim = *chosen;
        m_Objects.erase(chosen);
        // The room it leaves may hold its memory.
        priUpdateHoldLimitLocked();
    }
    priDestroy(victim);
    return true;
}

void FCache::priDestroy(FCacheObject* object)
{
    object->priRunDiscardHandlers();
    delete object;
}

void FCache::priRemoveRef(FCacheObject* object)
{
    bool released = false;
    bool givenUp = false;
    {
        std::lock_guard<std::mutex> lock(m_ListLock);
        if (object->m_uiRefCount > 0)
            --object->m_uiRefCount;
        if (object->m_uiRefCount == 0)
        {
            released = true;
            // Without a label the object can never be found again, so its
            // memory is not kept for a later request; nor when the
            // allocator gave it up. Either way the object goes at once.
            if (object->m_usLabel.IsEmpty() || object->m_pAllocator->Deactivate() != 0)
            {
                m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), object));
                priUpdateHoldLimitLocked();
                givenUp = true;
            }
        }
    }
    if (!released)
        return;
    if (givenUp)
        priDestroy(object);
    while (DiscardOne(true))
    {
    }
}

FArray<FUnicodeStr> FCache::GetCacheLabelList()
{
    FArray<FUnicodeStr> labels;
    std::lock_guard<std::mutex> lock(m_ListLock);
    labels.m_Vector.reserve(m_Objects.size());
    for (const FCacheObject* object : m_Objects)
        labels.m_Vector.push_back(object->m_usLabel);
    return labels;
}

void FCache::PrintDebug()
{
    struct Entry
    {
        FUnicodeStr label;
        unsigned size;
        std::uintptr_t address;
        unsigned refCount;
        unsigned priority;
    };
    // Taken under the lock, printed after it: the debug sink may do anything.
    std::vector<Entry> entries;
    std::size_t total = 0;
    {
        std::lock_guard<std::mutex> lock(m_ListLock);
        total = priTotalLocked();
        entries.reserve(m_Objects.size());
        for (const FCacheObject* object : m_Objects)
            entries.push_back(Entry{object->m_usLabel, object->m_uiSize,
                                    reinterpret_cast<std::uintptr_t>(object->m_pMemory), object->m_uiRefCount,
                                    object->m_uiPriority});
    }
    FDebugPrintf("FCache debug dump:\nCache size: %u\nIn use: %zu\n=========================\n",
                 m_uiMaxSize.load(), total);
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const Entry& e = entries[i];
        FDebugPrintf("Entry %zu: '%s' size %u ptr 0x%08llX refcount %u priority %u\n", i,
                     e.label.GetASCIIString(), e.size, static_cast<unsigned long long>(e.address), e.refCount,
                     e.priority);
    }
    FDebugPrintf("=========================\n");
}

void FCache::priReportFull(const FUnicodeStr& label, unsigned size)
{
    FDebugPrintf("Cache is full! Label = '%s' Size Requested = %u\n", label.GetASCIIString(), size);
    PrintDebug();
}
