#include "FImageMemoryReserve.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace
{
constexpr std::size_t kPageBytes = 4096;

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer every block ends in a poisoned page, and held
// blocks are poisoned whole: writing past a block or into a freed one is
// reported as it is for heap blocks.
constexpr std::size_t kRedZoneBytes = kPageBytes;
void Poison(const void* p, std::size_t n)
{
    ASAN_POISON_MEMORY_REGION(p, n);
}
void Unpoison(const void* p, std::size_t n)
{
    ASAN_UNPOISON_MEMORY_REGION(p, n);
}
// The leak checker looks for pointers in the heap, not in mappings: a block
// handed out is one of the places it looks, so that what a kept image
// block points to (its lock, say) is not taken for a leak.
void Scanned(const void* p, std::size_t n)
{
    __lsan_register_root_region(p, n);
}
void Unscanned(const void* p, std::size_t n)
{
    __lsan_unregister_root_region(p, n);
}
#else
constexpr std::size_t kRedZoneBytes = 0;
void Poison(const void*, std::size_t)
{
}
void Unpoison(const void*, std::size_t)
{
}
void Scanned(const void*, std::size_t)
{
}
void Unscanned(const void*, std::size_t)
{
}
#endif

// Larger requests are refused at once: their sizes would wrap around.
constexpr std::size_t kMaxBlockBytes = SIZE_MAX / 4;

std::size_t RoundUp(std::size_t n, std::size_t grain)
{
    return (n + grain - 1) / grain * grain;
}

// The mapped bytes a block for `size` bytes needs.
std::size_t MappedBytes(std::size_t size)
{
    return RoundUp(size + kRedZoneBytes, kPageBytes);
}

constexpr std::size_t kHugeBytes = FImageMemoryReserve::kHugePageBytes;

// The mapped bytes of a block for `size` bytes: whole pages, and whole huge
// pages from one huge page on, so that such blocks and their pieces start
// and end on huge-page boundaries and the kernel can move their huge pages
// whole into another block.
std::size_t BlockBytes(std::size_t size)
{
    const std::size_t bytes = MappedBytes(size);
    return bytes >= kHugeBytes ? RoundUp(bytes, kHugeBytes) : bytes;
}

bool HugeAligned(const unsigned char* base, std::size_t length)
{
    return reinterpret_cast<std::uintptr_t>(base) % kHugeBytes == 0 && length % kHugeBytes == 0;
}
}  // namespace

FImageMemoryReserve& FImageMemoryReserve::Instance()
{
    // Never destroyed: the image cache, a static object itself, frees its
    // blocks during the exit of the program.
    static FImageMemoryReserve* const instance = new FImageMemoryReserve;
    return *instance;
}

FImageMemoryReserve::Block FImageMemoryReserve::priMap(std::size_t size)
{
    const std::size_t length = BlockBytes(size);
    if (length < kHugePageBytes)
    {
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return Block{nullptr, 0, nullptr};
        return Block{static_cast<unsigned char*>(p), length, static_cast<unsigned char*>(p)};
    }
    // A mapping larger by one huge page less a page holds a range of
    // `length` bytes that starts on a huge-page boundary; the rest goes.
    const std::size_t span = length + kHugePageBytes - kPageBytes;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return Block{nullptr, 0, nullptr};
    auto* const start = static_cast<unsigned char*>(p);
    auto* const base = reinterpret_cast<unsigned char*>(RoundUp(reinterpret_cast<std::uintptr_t>(start), kHugePageBytes));
    if (base > start)
        munmap(start, static_cast<std::size_t>(base - start));
    unsigned char* const end = base + length;
    if (end < start + span)
        munmap(end, static_cast<std::size_t>(start + span - end));
#if defined(MADV_HUGEPAGE)
    // Refused where the kernel has no transparent huge pages: small pages
    // serve then.
    madvise(base, length, MADV_HUGEPAGE);
#endif
    return Block{base, length, base};
}

void FImageMemoryReserve::priUnmap(const std::vector<Block>& doomed)
{
    for (const Block& block : doomed)
    {
        Unpoison(block.base, block.length);
        munmap(block.base, block.length);
    }
}

std::size_t FImageMemoryReserve::priBestFitLocked(std::size_t size) const
{
    const std::size_t needed = MappedBytes(size);
    std::size_t best = m_Held.size();
    for (std::size_t i = 0; i < m_Held.size(); ++i)
        // The smallest that is large enough; of equals the one freed last.
        if (m_Held[i].length >= needed && (best == m_Held.size() || m_Held[i].length <= m_Held[best].length))
            best = i;
    return best;
}

std::size_t FImageMemoryReserve::priPeakRoomLocked(std::size_t coming) const
{
    const std::size_t inUse = m_uiLiveBytes + coming;
    return m_bPeakHold && m_uiPeakLiveBytes > inUse ? m_uiPeakLiveBytes - inUse : 0;
}

std::size_t FImageMemoryReserve::priAllowanceLocked() const
{
    return std::max(m_uiHoldLimit, priPeakRoomLocked(0));
}

void FImageMemoryReserve::priHoldLocked(Block block)
{
    // A held piece of the same mapping right before or after the block
    // joins it (blocks of other mappings stay apart, each to go back to
    // the kernel in its turn).
    for (std::size_t i = 0; i < m_Held.size();)
    {
        const Block& held = m_Held[i];
        if (held.mapping == block.mapping &&
            (held.base + held.length == block.base || block.base + block.length == held.base))
        {
            block = Block{std::min(block.base, held.base), block.length + held.length, block.mapping};
            m_uiHeldBytes -= held.length;
            m_Held.erase(m_Held.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
        {
            ++i;
        }
    }
    m_Held.push_back(block);
    m_uiHeldBytes += block.length;
}

void FImageMemoryReserve::priLiveLocked(std::size_t length)
{
    m_uiLiveBytes += length;
    m_uiPeakLiveBytes = std::max(m_uiPeakLiveBytes, m_uiLiveBytes);
    if (m_uiLiveBytes > m_uiMostLiveBytes)
    {
        // A new most: the blocks in use, and the one being handed out. A new
        // most comes seldom once the work has reached its peak, and the
        // blocks in use are few.
        m_uiMostLiveBytes = m_uiLiveBytes;
        m_MostLiveBlocks.clear();
        try
        {
            for (const auto& [base, block] : m_Live)
                m_MostLiveBlocks.push_back(block.length);
            m_MostLiveBlocks.push_back(length);
        }
        catch (const std::bad_alloc&)
        {
            // Only a report: the block is handed out all the same.
            m_MostLiveBlocks.clear();
        }
    }
}

void FImageMemoryReserve::priDeadLocked(std::size_t length)
{
    m_uiLiveBytes -= std::min(m_uiLiveBytes, length);
}

void FImageMemoryReserve::priShedLocked(std::size_t keep, std::size_t spared, std::vector<Block>& doomed)
{
    const std::size_t sparedBytes = spared < m_Held.size() ? m_Held[spared].length : 0;
    if (m_uiHeldBytes - sparedBytes <= keep)
        return;
    std::vector<Block> kept;
    kept.reserve(m_Held.size());
    for (std::size_t i = 0; i < m_Held.size(); ++i)
    {
        if (i != spared && m_uiHeldBytes - sparedBytes > keep)
        {
            doomed.push_back(m_Held[i]);
            m_uiHeldBytes -= m_Held[i].length;
        }
        else
        {
            kept.push_back(m_Held[i]);
        }
    }
    m_Held.swap(kept);
}

void* FImageMemoryReserve::Take(std::size_t size, std::size_t* freshFrom)
{
    if (size > kMaxBlockBytes)
        return nullptr;
    Block block{nullptr, 0, nullptr};
    std::vector<Block> doomed;
    // The held pieces whose pages a new mapping takes over, in order.
    std::vector<Block> pieces;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        const std::size_t fit = priBestFitLocked(size);
        if (fit < m_Held.size())
        {
            block = m_Held[fit];
            m_Held.erase(m_Held.begin() + static_cast<std::ptrdiff_t>(fit));
            m_uiHeldBytes -= block.length;
            ++m_uiReuses;
            // What the request does not need stays held on its own, while
            // the allowance has room for it. Of a block of whole huge pages,
            // whole huge pages are taken, so that what stays held keeps to
            // huge-page boundaries too.
            const std::size_t wanted =
                HugeAligned(block.base, block.length) ? RoundUp(MappedBytes(size), kHugeBytes) : BlockBytes(size);
            const std::size_t kept = std::min(block.length, wanted);
            priLiveLocked(kept);
            if (kept < block.length)
            {
                const Block rest{block.base + kept, block.length - kept, block.mapping};
                block.length = kept;
                if (m_uiHeldBytes + rest.length <= priAllowanceLocked())
                    priHoldLocked(rest);
                else
                    doomed.push_back(rest);
            }
        }
        else
        {
            // No held block is large enough: a new mapping of whole huge
            // pages takes over the pages of the held blocks of whole huge
            // pages, oldest first, as far as they go, so that memory the
            // process already touched serves it instead of fresh pages (and
            // what is held never adds to what is in use). Their huge pages
            // move whole.
            const std::size_t needed = BlockBytes(size);
            std::size_t gathered = 0;
            for (std::size_t i = 0; i < m_Held.size() && gathered < needed && needed % kHugeBytes == 0;)
            {
                Block piece = m_Held[i];
                if (!HugeAligned(piece.base, piece.length))
                {
                    ++i;
                    continue;
                }
                m_uiHeldBytes -= piece.length;
                const std::size_t wanted = needed - gathered;
                if (piece.length > wanted)
                {
                    // The rest of the piece stays held, as old as it was.
                    m_Held[i] = Block{piece.base + wanted, piece.length - wanted, piece.mapping};
                    m_uiHeldBytes += piece.length - wanted;
                    piece.length = wanted;
                    ++i;
                }
                else
                {
                    m_Held.erase(m_Held.begin() + static_cast<std::ptrdiff_t>(i));
                }
                pieces.push_back(piece);
                gathered += piece.length;
            }
            // Fresh pages make up the rest: as many held bytes as they take
            // go back to the kernel (under the peak hold only what would
            // take the memory in use and held above the peak).
            const std::size_t freshBytes = needed - std::min(needed, gathered);
            const std::size_t keep = m_uiHeldBytes > freshBytes ? m_uiHeldBytes - freshBytes : 0;
            priShedLocked(std::max(keep, priPeakRoomLocked(needed)), m_Held.size(), doomed);
        }
    }
    priUnmap(doomed);
    // A new mapping, all zero unless held pages moved into it.
    const bool mapped = block.base == nullptr;
    bool fresh = mapped;
    std::size_t moved = 0;
    // Where the pages no held piece filled begin.
    std::size_t freshStart = mapped ? 0 : size;
    if (mapped)
    {
        block = priMap(size);
        if (block.base == nullptr)
        {
            priUnmap(pieces);
            pieces.clear();
            ReleaseHeld(0);
            block = priMap(size);
        }
        if (block.base == nullptr)
            return nullptr;
        // Each piece's pages move into the new range, over the untouched
        // pages the mapping had there; a piece that cannot move goes back
        // to the kernel and the mapping's own pages serve in its place.
        std::size_t offset = 0;
        for (const Block& piece : pieces)
        {
            Unpoison(piece.base, piece.length);
            if (mremap(piece.base, piece.length, piece.length, MREMAP_MAYMOVE | MREMAP_FIXED, block.base + offset) ==
                MAP_FAILED)
            {
                munmap(piece.base, piece.length);
            }
            else
            {
                fresh = false;
                moved += piece.length;
                freshStart = std::min(size, offset + piece.length);
            }
            offset += piece.length;
        }
    }
    Unpoison(block.base, size);
    Poison(block.base + size, block.length - size);
    try
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // A held block was counted in use when it was taken; a new mapping
        // is counted here, before it joins the blocks in use.
        if (mapped)
            priLiveLocked(block.length);
        m_Live.emplace(block.base, block);
        if (mapped)
        {
            ++m_uiMappings;
            if (!fresh)
                ++m_uiReuses;
            m_uiFreshBytes += block.length - std::min(block.length, moved);
        }
    }
    catch (const std::bad_alloc&)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        priDeadLocked(block.length);
        priUnmap({block});
        return nullptr;
    }
    if (freshFrom != nullptr)
        *freshFrom = freshStart;
    Scanned(block.base, block.length);
    return block.base;
}

bool FImageMemoryReserve::Give(void* p)
{
    std::vector<Block> doomed;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        const auto it = m_Live.find(p);
        if (it == m_Live.end())
            return false;
        const Block block = it->second;
        m_Live.erase(it);
        priDeadLocked(block.length);
        Unscanned(block.base, block.length);
        Poison(block.base, block.length);
        const std::size_t allowance = priAllowanceLocked();
        if (block.length <= allowance)
        {
            priHoldLocked(block);
            priShedLocked(allowance, m_Held.size(), doomed);
        }
        else
        {
            doomed.push_back(block);
        }
    }
    priUnmap(doomed);
    return true;
}

void FImageMemoryReserve::SetHoldLimit(std::size_t bytes)
{
    std::vector<Block> doomed;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_uiHoldLimit = bytes;
        priShedLocked(priAllowanceLocked(), m_Held.size(), doomed);
    }
    priUnmap(doomed);
}

void FImageMemoryReserve::SetPeakHold(bool on)
{
    std::vector<Block> doomed;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bPeakHold = on;
        m_uiPeakLiveBytes = m_uiLiveBytes;
        priShedLocked(priAllowanceLocked(), m_Held.size(), doomed);
    }
    priUnmap(doomed);
}

std::size_t FImageMemoryReserve::GetHoldLimit()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_uiHoldLimit;
}

std::size_t FImageMemoryReserve::GetHeldBytes()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_uiHeldBytes;
}

std::size_t FImageMemoryReserve::GetReusableBytes(std::size_t size)
{
    if (size > kMaxBlockBytes)
        return 0;
    std::lock_guard<std::mutex> lock(m_Lock);
    const std::size_t fit = priBestFitLocked(size);
    return fit < m_Held.size() ? m_Held[fit].length : 0;
}

void FImageMemoryReserve::ReleaseHeld(std::size_t keep, std::size_t spareFor)
{
    std::vector<Block> doomed;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        const bool spare = spareFor != 0 && spareFor <= kMaxBlockBytes;
        // Under the peak hold, what the request to come leaves of the peak
        // may stay held too.
        const std::size_t peakRoom = priPeakRoomLocked(spare ? MappedBytes(spareFor) : 0);
        priShedLocked(std::max(keep, peakRoom), spare ? priBestFitLocked(spareFor) : m_Held.size(), doomed);
    }
    priUnmap(doomed);
}

uint64_t FImageMemoryReserve::GetMappingCount()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_uiMappings;
}

uint64_t FImageMemoryReserve::GetFreshBytes()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_uiFreshBytes;
}

std::size_t FImageMemoryReserve::GetMostInUseBytes()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_uiMostLiveBytes;
}

std::vector<std::size_t> FImageMemoryReserve::GetMostInUseBlocks()
{
    std::vector<std::size_t> blocks;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        blocks = m_MostLiveBlocks;
    }
    std::sort(blocks.begin(), blocks.end(), std::greater<>());
    return blocks;
}

void FImageMemoryReserve::ResetMostInUse()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_uiMostLiveBytes = m_uiLiveBytes;
    m_MostLiveBlocks.clear();
    for (const auto& [base, block] : m_Live)
        m_MostLiveBlocks.push_back(block.length);
}

uint64_t FImageMemoryReserve::GetReuseCount()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_uiReuses;
}
