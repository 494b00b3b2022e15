#include "FaultInOnBands.h"

#include <sys/mman.h>

#include <cstdint>
#include <optional>

#include "FThreadedPixCrewScope.h"
#include "RowBands.h"

namespace FPixelProc2
{
namespace
{
constexpr std::size_t kPageBytes = 4096;
// The pieces the bands take: a huge page each, so that no huge page is
// shared by two threads.
constexpr std::size_t kPieceBytes = std::size_t{2} << 20;

// Faults in the pages of [begin, end) (not empty), from the page `begin`
// lies in. The kernel does it without writing: a page already in memory
// keeps what it holds, so that a caller's own writes may run beside it. A
// kernel that does not know the request, or refuses it (memory short),
// leaves the pages to their first writer.
void FaultIn(unsigned char* begin, unsigned char* end)
{
#if defined(MADV_POPULATE_WRITE)
    auto* const page =
        reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(begin) / kPageBytes * kPageBytes);
    madvise(page, static_cast<std::size_t>(end - page), MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)end;
#endif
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
        // A thread without kept band threads gets a crew for the call,
        // which starts every thread before any piece is taken: a thread
        // started while others fault pages in maps its stack, which waits
        // for the faults in progress, so that the threads of a plain pass
        // joined in one by one (a fresh 116 MiB block took about twice as
        // long).
        std::optional<FThreadedPixCrewScope> crew;
        if (!FThreadedPixCrewScope::IsInstalled())
            crew.emplace();
        // The bands take the pieces from the end of the block back: whoever
        // fills the block meanwhile starts at its front, and a huge page
        // that a writer and a band fault in at once is cleared by both (the
        // kernel keeps one), so the two meet once instead of at every piece.
        RunFineRowBands(static_cast<unsigned int>(pieces), [&](unsigned int first, unsigned int last) {
            FaultIn(pieceBegin(pieces - 1 - last), pieceBegin(pieces - first));
        });
    }
    catch (...)
    {
        // No band thread could be started: what is not faulted in yet
        // faults in when it is written.
    }
}
} // namespace FPixelProc2
