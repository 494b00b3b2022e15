// How DoThreadedPix starts its band threads; tests put a starter of their
// own in place to make a start fail.
#pragma once

#include "FIThread.h"

namespace FPixelProc2
{
using FThreadStarter = FIThread* (*)(int (*function)(void*), void* argument, FIThread::Priority priority);

// Replaces the starter (null restores FIThread::Create) and returns the
// previous one. Not for use while passes run.
FThreadStarter SetThreadedPixStarter(FThreadStarter starter);
} // namespace FPixelProc2
