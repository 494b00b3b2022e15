// FICacheObject: one block of memory in the labelled cache (FICache). The
// holder of a reference may read and write the memory; an object whose count
// drops to 0 stays findable by its label until the cache needs its room.
#pragma once

#include "FUnicodeStr.h"

class FICacheObject
{
public:
    // Called by the cache with the object: before its memory is freed
    // (discard), or after the memory came back at another address (moved).
    using Handler = void (*)(FICacheObject* object);

    // One more reference. Reviving an object from count 0 reactivates its
    // memory first.
    virtual void AddRef() = 0;
    // One reference less (a count of 0 stays 0). At 0 the object becomes
    // discardable, and unreferenced objects are discarded while the cache is
    // above its limit (one without a label at once); the caller must not
    // use the object afterwards.
    virtual void RemoveRef() = 0;
    // The object's memory and the size asked for. No lock: only for holders.
    virtual void* GetPtr() = 0;
    virtual unsigned GetSize() = 0;
    // Discards take the lowest priority first; 4294967295 is never discarded.
    virtual void SetPriority(unsigned priority) = 0;
    // A copy of the label; an empty label means the object is never found.
    virtual FUnicodeStr GetLabel() = 0;
    virtual void SetLabel(const unsigned short* label) = 0;
    virtual void SetDiscardHandler(Handler handler) = 0;
    virtual void SetMemoryMovedHandler(Handler handler) = 0;

protected:
    // Objects are deleted by their cache only.
    virtual ~FICacheObject();
};
