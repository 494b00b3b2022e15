// How DoThreadedPix starts its band threads, and how many cores it counts
// on; tests put a starter of their own in place to make a start fail.
#pragma once

#include "FIThread.h"

namespace FPixelProc2
{
using FThreadStarter = FIThread* (*)(int (*function)(void*), void* argument, FIThread::Priority priority);

// Replaces the starter (null restores FIThread::Create) and returns the
// previous one. Not for use while passes run.
FThreadStarter SetThreadedPixStarter(FThreadStarter starter);

// Makes UsableCores answer `cores` instead of reading the affinity mask
// (0 reads it again) and returns the previous setting, so that a test of
// failed starts starts the same threads on any machine. Not for use while
// passes run.
unsigned int SetThreadedPixCores(unsigned int cores);
} // namespace FPixelProc2
