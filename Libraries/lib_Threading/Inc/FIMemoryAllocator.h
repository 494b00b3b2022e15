// The allocator of image memory. One instance exists per process at a time;
// every user (each FImage) holds one counted use from Create to Destroy.
//
// Blocks of kLargeBlockBytes and more are mappings of their own, aligned for
// huge pages, and a freed one is held for reuse by the next request of about
// its size instead of going back to the kernel, up to the hold limit: a pass
// over a large image then writes into pages that are already there instead
// of faulting in fresh ones. The held blocks belong to the process, not to
// an instance: they stay when the last user goes. The hold limit is 0 until
// its owner, the image cache, sets it; the cache counts the held bytes
// against its own limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class FIMemoryAllocator
{
public:
    // The smallest block that is mapped on its own and held when freed.
    static constexpr std::size_t kLargeBlockBytes = std::size_t{256} << 10;

    // A block of `size` bytes, not cleared (a reused block holds what its
    // last user wrote); std::bad_alloc when exhausted.
    virtual void* AllocMemory(std::size_t size) = 0;
    // A block of `size` bytes, every one 0; std::bad_alloc when exhausted.
    // The pages of a large block fresh from the kernel are not cleared here:
    // they are zero already, and only the part that held pages filled gets
    // a clearing loop on the calling thread.
    virtual void* AllocZeroedMemory(std::size_t size) = 0;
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

    // The held blocks of the process. Freed large blocks are held while the
    // held bytes stay within the limit (the oldest go first); lowering the
    // limit gives the excess back to the kernel at once.
    static void SetHoldLimit(std::size_t bytes);
    // The peak hold: freed large blocks are also held while the blocks in
    // use and the held ones stay within the most that has been in use at
    // once since it went on, so that a repeat of earlier work (the next
    // save) takes the blocks the last one freed instead of fresh pages,
    // and memory in use never rises above a peak the process already had.
    // Off at start; turning it off gives back what the hold limit does not
    // cover.
    static void SetPeakHold(bool on);
    static std::size_t GetHoldLimit();

    // Faults in the fresh pages of a block before it is handed out: called
    // with the part of a large block that no earlier user touched, when it
    // is kFaultInBytes or more. Whoever first writes a fresh page pays for
    // it (the kernel clears it, and on a virtual machine the host may have
    // to supply it): a block that one thread fills, such as a file read
    // into it, would fault in every page on that thread alone, while the
    // function set here can share the pages among the threads of the
    // pixel passes. Null (the start) leaves the pages to their first
    // writer. Blocks the process held or reused are never passed: a later
    // request of the same work finds its pages in place and pays nothing.
    using FreshPagesFunction = void (*)(void* p, std::size_t bytes);
    static constexpr std::size_t kFaultInBytes = std::size_t{4} << 20;
    static void SetFreshPagesFunction(FreshPagesFunction function);
    static FreshPagesFunction GetFreshPagesFunction();
    // Between DeferFreshPages and FaultInDeferredPages on a thread, the
    // fresh pages of the blocks that thread takes wait in a list instead of
    // going to the function at once; FaultInDeferredPages passes them on
    // (the function never writes them, so that the block's users may
    // already be at work). For a thread that takes blocks while it holds a
    // lock that others wait for: faulting in a large block takes tens of
    // milliseconds. The calls nest; the outermost FaultInDeferredPages
    // passes the list on.
    static void DeferFreshPages();
    static void FaultInDeferredPages();
    // As FaultInDeferredPages, but the outermost call passes the list to a
    // thread of the image memory's own, which hands each range to the
    // function in turn while the caller goes on: for a block that one
    // thread fills (a file read into it), whose pages then fault in beside
    // the filling instead of before it. A block freed before its range has
    // been through the function waits for it (or drops it, not begun).
    // Where that thread cannot be started, the caller passes the ranges on
    // itself.
    static void FaultInDeferredPagesBehind();
    // Waits until every range passed behind has been through the function.
    static void WaitForFreshPagesBehind();
    static std::size_t GetHeldBytes();
    // The bytes of the held block that AllocMemory(size) would take, 0 when
    // it would take none (a block of that size is not a large one, or none
    // held is large enough).
    static std::size_t GetReusableBytes(std::size_t size);
    // Gives held blocks back to the kernel, oldest first, until at most
    // `keep` bytes are held besides the block that AllocMemory(spareFor)
    // would take (spareFor 0: none is spared).
    static void ReleaseHeld(std::size_t keep, std::size_t spareFor = 0);
    // Large blocks mapped afresh, and served from held blocks, since the
    // process started.
    static uint64_t GetLargeBlockMappings();
    static uint64_t GetLargeBlockReuses();
    // The bytes of large blocks mapped afresh that no held pages filled
    // since the process started: fresh memory, faulted in as it is touched.
    static uint64_t GetLargeBlockFreshBytes();
    // The most bytes of large blocks in use at once (whole mappings) since
    // the last ResetLargeBlockMostInUse, or since the start: work that runs
    // for the first time in the process faults in at least that much fresh
    // memory, however well its blocks are reused.
    static std::size_t GetLargeBlockMostInUseBytes();
    // The mapped bytes of each large block in use at that most, largest
    // first: what the work held at its peak.
    static std::vector<std::size_t> GetLargeBlockMostInUseSizes();
    // Starts that count again from the bytes in use now.
    static void ResetLargeBlockMostInUse();

protected:
    // The fresh part of a large block just taken, `bytes` at `p` of the
    // block at `block`: to the fresh-pages function, now or, deferred,
    // later; nothing below kFaultInBytes.
    static void priFreshPages(void* block, void* p, std::size_t bytes);
    // Before a large block goes back: a range of it passed behind and not
    // begun is dropped, one in progress is waited for.
    static void priSettleFreshPages(void* block);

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
