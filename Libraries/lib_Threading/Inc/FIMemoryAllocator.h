// The allocator of image memory. One instance exists per process at a time;
// every user (each FImage) holds one counted use from Create to Destroy.
#pragma once

#include <cstddef>

class FIMemoryAllocator
{
public:
    // A block of `size` bytes from the heap; std::bad_alloc when exhausted.
    virtual void* AllocMemory(std::size_t size) = 0;
    // Frees a block from AllocMemory; null does nothing.
    virtual void FreeMemory(void* p) = 0;
    // Returns `p` unchanged: memory is always resident.
    virtual void* Activate(void* p) = 0;
    // Does nothing and returns 0.
    virtual int Deactivate() = 0;
    virtual ~FIMemoryAllocator();

    // Returns the process-wide allocator, creating it on first use, and counts
    // one more user. The handler is not used.
    static FIMemoryAllocator* Create(bool (*needMemory)());
    // Counts one user less, nulls `allocator` and deletes the instance when the
    // count reaches 0. With no users left it reports a failed assertion
    // (an FException) and changes nothing.
    static void Destroy(FIMemoryAllocator*& allocator);
    // The number of outstanding users.
    static unsigned int GetUseCount();

protected:
    FIMemoryAllocator() = default;
    FIMemoryAllocator(const FIMemoryAllocator&) = delete;
    FIMemoryAllocator& operator=(const FIMemoryAllocator&) = delete;
};

using FNeedMemoryHandler = bool (*)();

// Records a process-wide handler to be asked for memory when memory runs
// short. Nothing calls it back yet. The flag is accepted and not used.
void RegisterNeedMemoryHandler(FNeedMemoryHandler handler, bool = false);
// The handler last recorded, or null.
FNeedMemoryHandler GetNeedMemoryHandler();
