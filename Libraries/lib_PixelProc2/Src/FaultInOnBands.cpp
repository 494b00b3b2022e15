#include "FaultInOnBands.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "RowBands.h"

namespace FPixelProc2
{
namespace
{
constexpr std::size_t kPageBytes = 4096;
// The pieces the bands take: a huge page each, so that no huge page is
// shared by two threads.
constexpr std::size_t kPieceBytes = std::size_t{2} << 20;

// Faults in [begin, end) (not empty). The kernel does it in one call where
// it can; a kernel that does not know the request, or a range that does not
// start on a page, gets a written byte in each page instead (0, which a
// fresh page holds already). Any other refusal (memory short) leaves the
// pages to their first writer, who meets the shortage as it would have
// without this call.
void FaultIn(unsigned char* begin, unsigned char* end)
{
#if defined(MADV_POPULATE_WRITE)
    if (madvise(begin, static_cast<std::size_t>(end - begin), MADV_POPULATE_WRITE) == 0 || errno != EINVAL)
        return;
#endif
    for (volatile unsigned char* page = begin; page < end; page += kPageBytes)
        *page = 0;
    // The last page, which the steps skip when `begin` is not on a page.
    *static_cast<volatile unsigned char*>(end - 1) = 0;
}
} // namespace

void FaultInOnBands(void* p, std::size_t bytes)
{
    if (p == nullptr || bytes == 0 || InThreadedPixBand())
        return;
    auto* const begin = static_cast<unsigned char*>(p);
    unsigned char* const end = begin + bytes;
    // Piece i covers the i-th huge page from the one `begin` lies in, cut
    // to the block.
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(begin) / kPieceBytes * kPieceBytes;
    const std::size_t pieces = (reinterpret_cast<std::uintptr_t>(end) - base + kPieceBytes - 1) / kPieceBytes;
    const auto pieceBegin = [&](std::size_t i) {
        const std::uintptr_t at = base + i * kPieceBytes;
        return i == 0 ? begin : i >= pieces ? end : reinterpret_cast<unsigned char*>(at);
    };
    try
    {
        RunFineRowBands(static_cast<unsigned int>(pieces), [&](unsigned int first, unsigned int last) {
            FaultIn(pieceBegin(first), pieceBegin(std::size_t(last) + 1));
        });
    }
    catch (...)
    {
        // No band thread could be started: what is not faulted in yet
        // faults in when it is written.
    }
}
} // namespace FPixelProc2
