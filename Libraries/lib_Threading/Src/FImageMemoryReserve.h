// The large blocks of image memory: whole mappings of their own, kept for
// reuse when freed.
//
// A pass over a large image writes every page of its buffers; a buffer
// fresh from the kernel is faulted in page by page as it is first written,
// and given back to the kernel when it is freed, so the next image or pass
// pays for every page again. Blocks of kLargeBlockBytes and more are
// therefore mapped on their own, starting on a 2 MiB boundary with the
// kernel asked to back them with huge pages where it allows, and a freed
// block is held for the next request of about its size instead of being
// unmapped, up to the hold limit (0 at start: nothing is held until the
// owner of the limit, the image cache, sets one).
//
// A request takes the smallest held block that is large enough; what it
// does not need beyond the next 2 MiB boundary stays held as a block of its
// own, and a freed block joins the held blocks next to it in the address
// space, so that the pieces of one mapping serve a larger request again.
// When no held block fits, the new mapping takes over the pages of held
// blocks, oldest first, as far as they reach (the kernel moves them into
// the new range, without touching them): holding memory never adds to the
// memory the process has in use at its peak, and a request that no single
// held block serves still finds pages that are already there.
//
// With the peak hold on, freed blocks are also held while the blocks in use
// and the held ones together stay within the most the process has had in
// use at once since the hold was turned on: the work of a save takes the
// blocks that the same work of the save before freed, and memory in use
// never rises above a peak that the process has already reached.
//
// Huge pages stay the choice although a fresh one can cost more to fault in
// than the same memory in small pages: on a virtual machine whose host takes
// back the memory its guest frees, a fresh huge page comes from that memory
// and the host fills it page by page (about 1 to 1.5 ms a MiB at first
// touch, against 0.4 to 0.95 for small pages, which the kernel takes from
// the pieces it still has). With all its blocks in small pages the first
// 20 MP save of a process took 100 to 250 ms less processor time, but each
// later one took up to a tenth more (address translation; about 4 %, some
// 100 ms, in the middle of four paired runs): over a batch of saves huge
// pages win.
//
// Blocks are not cleared: a reused block holds what its last user wrote.
// One instance serves the process; it is never destroyed, so that blocks
// freed during the exit of the program still find it. Any thread may call
// any function.
#pragma once

#include "FIMemoryAllocator.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class FImageMemoryReserve
{
public:
    // The smallest block that is mapped on its own.
    static constexpr std::size_t kLargeBlockBytes = FIMemoryAllocator::kLargeBlockBytes;
    // Huge pages, and the alignment and trimming grain of large mappings.
    static constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

    static FImageMemoryReserve& Instance();

    // A block of at least `size` bytes (kLargeBlockBytes or more); null when
    // the kernel refuses a mapping even after every held block went back.
    // `freshFrom`, when given, receives the offset from which the block's
    // first `size` bytes are fresh pages, never touched and all 0: 0 for a
    // new mapping, `size` for a held block, and for a new mapping that held
    // pages partly fill, the end of the last of them (below it the bytes
    // hold what earlier users wrote).
    void* Take(std::size_t size, std::size_t* freshFrom = nullptr);
    // Takes back a block of Take; false (and nothing done) when `p` is not
    // one.
    bool Give(void* p);

    void SetHoldLimit(std::size_t bytes);
    // Turns the peak hold on (its peak starting at the bytes in use now) or
    // off (held bytes then go back to within the hold limit at once).
    void SetPeakHold(bool on);
    std::size_t GetHoldLimit();
    std::size_t GetHeldBytes();
    // The mapped bytes of the held block that Take(size) would use, 0 when
    // none would.
    std::size_t GetReusableBytes(std::size_t size);
    // Gives held blocks back to the kernel, oldest first, until no more than
    // `keep` bytes are held besides the block that Take(spareFor) would use
    // (spareFor 0: none is spared).
    void ReleaseHeld(std::size_t keep, std::size_t spareFor = 0);

    // Counts since the start, for tests and benchmarks: mappings made, and
    // requests served from a held block or from held pages moved into a new
    // mapping.
    uint64_t GetMappingCount();
    uint64_t GetReuseCount();
    // The bytes of new mappings that no held pages filled: fresh pages,
    // faulted in when first touched.
    uint64_t GetFreshBytes();
    // The most mapped bytes of blocks handed out at once since the last
    // ResetMostInUse (since the start before the first): work that runs for
    // the first time in the process faults in at least that much afresh,
    // however well the blocks are reused.
    std::size_t GetMostInUseBytes();
    // The mapped bytes of each block handed out at that most, largest first:
    // what the work held at its peak.
    std::vector<std::size_t> GetMostInUseBlocks();
    // Starts that count again from the bytes handed out now.
    void ResetMostInUse();

    FImageMemoryReserve(const FImageMemoryReserve&) = delete;
    FImageMemoryReserve& operator=(const FImageMemoryReserve&) = delete;

private:
    struct Block
    {
        unsigned char* base;
        std::size_t length;      // mapped bytes
        unsigned char* mapping;  // where the mapping it is a piece of starts
    };

    FImageMemoryReserve() = default;

    // With the lock held: the index in m_Held of the block Take(size) would
    // use, or m_Held.size().
    std::size_t priBestFitLocked(std::size_t size) const;
    // With the lock held: under the peak hold, the bytes that the blocks in
    // use, with `coming` bytes more, leave below the peak (0 without it).
    std::size_t priPeakRoomLocked(std::size_t coming) const;
    // With the lock held: how many bytes may be held now.
    std::size_t priAllowanceLocked() const;
    // With the lock held: a block goes among the held ones, joined with the
    // held blocks right before and after it; the joined block is the newest.
    void priHoldLocked(Block block);
    // With the lock held: a block is handed out (before it joins m_Live)
    // or taken back.
    void priLiveLocked(std::size_t length);
    void priDeadLocked(std::size_t length);
    // With the lock held: moves held blocks into `doomed`, oldest first,
    // until at most `keep` bytes are held besides m_Held[spared] (none when
    // spared is m_Held.size()).
    void priShedLocked(std::size_t keep, std::size_t spared, std::vector<Block>& doomed);
    // Without the lock: the mappings go back to the kernel.
    static void priUnmap(const std::vector<Block>& doomed);
    // A new mapping for `size` bytes; a null base when the kernel refuses.
    static Block priMap(std::size_t size);

    std::mutex m_Lock;
    std::map<const void*, Block> m_Live;  // blocks handed out, by address
    std::vector<Block> m_Held;           // free blocks, oldest first
    std::size_t m_uiHeldBytes = 0;
    std::size_t m_uiHoldLimit = 0;
    std::size_t m_uiLiveBytes = 0;      // mapped bytes of the blocks handed out
    std::size_t m_uiPeakLiveBytes = 0;  // their most since the peak hold went on
    std::size_t m_uiMostLiveBytes = 0;  // their most since ResetMostInUse
    std::vector<std::size_t> m_MostLiveBlocks;  // the blocks' lengths at that most
    bool m_bPeakHold = false;
    uint64_t m_uiMappings = 0;
    uint64_t m_uiReuses = 0;
    uint64_t m_uiFreshBytes = 0;
};
