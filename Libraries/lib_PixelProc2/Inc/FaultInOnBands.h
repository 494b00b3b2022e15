// Fresh memory faulted in on the band threads.
//
// A page of fresh memory costs its first writer the kernel's clearing of it
// (on a virtual machine whose host takes freed memory back, also the host's
// supplying it): about 1 ms of processor time a MiB here. Where one thread
// fills a large fresh block (a file read into it, a copy), it pays for
// every page on its own while the other cores wait; the image memory hands
// each large fresh block to this function first (see
// FIMemoryAllocator::SetFreshPagesFunction), and the pass threads share
// its pages. The processor time stays the same; the wall time of the
// faults is divided among the cores.
#pragma once

#include <cstddef>

namespace FPixelProc2
{
// Faults in the pages of `bytes` bytes at `p` on the band threads, cut at
// huge-page boundaries, without writing a byte: what the pages hold stays,
// and other threads may write them meanwhile. A call from within a band
// does nothing: the band writes the block itself, its pages faulting in
// beside those of the other bands. A thread with kept band threads (an
// FThreadedPixCrewScope) faults pages in on those; any other starts all of
// its band threads before the first piece. Where the kernel cannot fault
// pages in without writing them (before Linux 5.14), or refuses, the pages
// are left to their first writer.
void FaultInOnBands(void* p, std::size_t bytes);
} // namespace FPixelProc2
