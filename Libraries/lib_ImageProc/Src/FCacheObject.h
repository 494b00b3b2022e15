// The cache's object: its count, priority, label and handlers are guarded by
// the owning cache's list lock; size and memory are fixed while it is held.
#pragma once

#include "FICacheObject.h"

#include <mutex>

class FCache;
class FIMemoryAllocator;

class FCacheObject : public FICacheObject
{
public:
    // Takes over `memory` of `size` bytes from `allocator` (one use of it),
    // with count 1, priority 0 and no handlers.
    FCacheObject(FCache* cache, std::mutex* listLock, const FUnicodeStr& label, unsigned size, void* memory,
                 FIMemoryAllocator* allocator);
    // Frees the memory and releases the allocator use; the handlers are the
    // cache's business (FCache::priDestroy).
    ~FCacheObject() override;

    FCacheObject(const FCacheObject&) = delete;
    FCacheObject& operator=(const FCacheObject&) = delete;

    void AddRef() override;
    void RemoveRef() override;
    void* GetPtr() override;
    unsigned GetSize() override;
    void SetPriority(unsigned priority) override;
    FUnicodeStr GetLabel() override;
    void SetLabel(const unsigned short* label) override;
    void SetDiscardHandler(Handler handler) override;
    void SetMemoryMovedHandler(Handler handler) override;

    // With the list lock held: adds one reference, reactivating the memory
    // when the count was 0. Returns the memory-moved handler to call once the
    // lock is released, or null.
    Handler priAddRefLocked();
    // Without the list lock, on an object that nobody can reach any more:
    // reactivates the memory (moved handler when it moved) and calls the
    // discard handler.
    void priRunDiscardHandlers();

    unsigned m_uiRefCount;
    unsigned m_uiPriority;
    const unsigned m_uiSize;
    void* m_pMemory;
    FUnicodeStr m_usLabel;
    std::mutex* const m_pLock;
    FIMemoryAllocator* m_pAllocator;
    Handler m_pDiscardHandler;
    Handler m_pMemoryMovedHandler;
    FCache* const m_pCache;
};
