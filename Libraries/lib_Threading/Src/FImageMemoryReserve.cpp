#include "FImageMemoryReserve.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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
    const std::size_t length = MappedBytes(size);
    if (length < kHugePageBytes)
    {
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return Block{nullptr, 0};
        return Block{static_cast<unsigned char*>(p), length};
    }
    // A mapping larger by one huge page less a page holds a range of
    // `length` bytes that starts on a huge-page boundary; the rest goes.
    const std::size_t span = length + kHugePageBytes - kPageBytes;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return Block{nullptr, 0};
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
    return Block{base, length};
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

void* FImageMemoryReserve::Take(std::size_t size, bool* freshMapping)
{
    if (size > kMaxBlockBytes)
        return nullptr;
    Block block{nullptr, 0};
    std::vector<Block> doomed;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        const std::size_t fit = priBestFitLocked(size);
        if (fit < m_Held.size())
        {
            block = m_Held[fit];
            m_Held.erase(m_Held.begin() + static_cast<std::ptrdiff_t>(fit));
            m_uiHeldBytes -= block.length;
            ++m_uiReuses;
            // What the request does not need beyond the next boundary of the
            // block's grain goes back to the kernel.
            const std::size_t grain = block.length >= kHugePageBytes ? kHugePageBytes : kPageBytes;
            const std::size_t kept = std::min(block.length, RoundUp(MappedBytes(size), grain));
            if (kept < block.length)
            {
                doomed.push_back(Block{block.base + kept, block.length - kept});
                block.length = kept;
            }
        }
        else
        {
            // As many held bytes go as the new mapping takes.
            const std::size_t needed = MappedBytes(size);
            priShedLocked(m_uiHeldBytes > needed ? m_uiHeldBytes - needed : 0, m_Held.size(), doomed);
        }
    }
    priUnmap(doomed);
    const bool fresh = block.base == nullptr;
    if (fresh)
    {
        block = priMap(size);
        if (block.base == nullptr)
        {
            ReleaseHeld(0);
            block = priMap(size);
        }
        if (block.base == nullptr)
            return nullptr;
    }
    Unpoison(block.base, size);
    Poison(block.base + size, block.length - size);
    try
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Live.emplace(block.base, block);
        if (fresh)
            ++m_uiMappings;
    }
    catch (const std::bad_alloc&)
    {
        priUnmap({block});
        return nullptr;
    }
    if (freshMapping != nullptr)
        *freshMapping = fresh;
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
        Unscanned(block.base, block.length);
        Poison(block.base, block.length);
        if (block.length <= m_uiHoldLimit)
        {
            m_Held.push_back(block);
            m_uiHeldBytes += block.length;
            priShedLocked(m_uiHoldLimit, m_Held.size(), doomed);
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
        priShedLocked(bytes, m_Held.size(), doomed);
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
        priShedLocked(keep, spare ? priBestFitLocked(spareFor) : m_Held.size(), doomed);
    }
    priUnmap(doomed);
}

uint64_t FImageMemoryReserve::GetMappingCount()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_uiMappings;
}

uint64_t FImageMemoryReserve::GetReuseCount()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_uiReuses;
}
