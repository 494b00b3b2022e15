/*
 * Keeps one block of cache memory behind a reference count. Memory is reactivated through the
 * allocator when the count rises from 0, and since that can move it, a handler is told so the
 * owner can repair its pointers. Counting up happens under the shared list lock, while counting
 * down is left to the cache.
 */
#include "FCacheObject.h"

#include "FCache.h"
#include "FIMemoryAllocator.h"

FICacheObject::~FICacheObject() = default;

FCacheObject::FCacheObject(FCache* cache, std::mutex* listLock, const FUnicodeStr& label, unsigned size,
                           void* memory, FIMemoryAllocator* allocator)
    : m_uiRefCount(1),
      m_uiPriority(0),
      m_uiSize(size),
      m_pMemory(memory),
      m_usLabel(label),
      m_pLock(listLock),
      m_pAllocator(allocator),
      m_pDiscardHandler(nullptr),
      m_pMemoryMovedHandler(nullptr),
      m_pCache(cache)
{
}

// The memory goes back first, because the allocator is still needed for it; Destroy then gives up
// this object's use of the allocator.
FCacheObject::~FCacheObject()
{
    m_pAllocator->FreeMemory(m_pMemory);
    FIMemoryAllocator::Destroy(m_pAllocator);
}

FICacheObject::Handler FCacheObject::priAddRefLocked()
{
    Handler moved = nullptr;
    if (m_uiRefCount == 0)
    {
        // GetPtr hands out m_pMemory as it stands, so the new address must be stored before the
        // moved handler runs.
        void* const memory = m_pAllocator->Activate(m_pMemory);
        if (memory != m_pMemory)
        {
            m_pMemory = memory;
            moved = m_pMemoryMovedHandler;
        }
    }
    ++m_uiRefCount;
    return moved;
}

void FCacheObject::AddRef()
{
    Handler moved = nullptr;
    {
        std::lock_guard<std::mutex> lock(*m_pLock);
        moved = priAddRefLocked();
    }
    // The object is referenced now, so it cannot be discarded under the handler.
    if (moved != nullptr)
        moved(this);
}

void FCacheObject::RemoveRef()
{
    m_pCache->priRemoveRef(this);
}

void* FCacheObject::GetPtr()
{
    return m_pMemory;
}

unsigned FCacheObject::GetSize()
{
    return m_uiSize;
}

void FCacheObject::SetPriority(unsigned priority)
{
    std::lock_guard<std::mutex> lock(*m_pLock);
    m_uiPriority = priority;
}

FUnicodeStr FCacheObject::GetLabel()
{
    std::lock_guard<std::mutex> lock(*m_pLock);
    return m_usLabel;
}

void FCacheObject::SetLabel(const unsigned short* label)
{
    FUnicodeStr copy(label);
    std::lock_guard<std::mutex> lock(*m_pLock);
    m_usLabel = copy;
}

void FCacheObject::SetDiscardHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(*m_pLock);
    m_pDiscardHandler = handler;
}

void FCacheObject::SetMemoryMovedHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(*m_pLock);
    m_pMemoryMovedHandler = handler;
}

void FCacheObject::priRunDiscardHandlers()
{
    if (m_pDiscardHandler == nullptr)
        return;
    // Activated first so that the discard handler can read the contents through GetPtr.
    void* const memory = m_pAllocator->Activate(m_pMemory);
    if (memory != m_pMemory)
    {
        m_pMemory = memory;
        if (m_pMemoryMovedHandler != nullptr)
            m_pMemoryMovedHandler(this);
    }
    m_pDiscardHandler(this);
}
