/*
 * Starts threads as FPosixThread objects handed out through FIThread, and converts sleep times to
 * whole microseconds.
 */
#include "FIThread.h"

#include "FDebug.h"
#include "FPosixThread.h"
#include "ThreadSleep.h"

#include <cmath>
#include <cstdint>

FIThread::~FIThread() = default;

FIThread* FIThread::Create(int (*fn)(void*), void* arg, Priority priority)
{
    FPosixThread* thread = new FPosixThread(fn, arg);
    const int rc = thread->Start();
    if (rc != 0)
    {
        FDebugPrintf("FPosixThread: pthread_create returned %d\n", rc);
        // Freed before the throw, which raises a string literal, so callers must catch const
        // char*.
        delete thread;
        throw "FPosixThread: pthread_create failed!";
    }
    thread->SetPriority(priority);
    return thread;
}

void FIThread::Destroy(FIThread*& thread)
{
    if (thread != nullptr)
    {
        delete thread;
        thread = nullptr;
    }
}

void FIThread::Sleep(double seconds)
{
    // Negative and not-a-number times sleep 0; the longest sleep is
    // 4294967295 microseconds.
    if (!(seconds > 0.0))
        return;
    const double us = std::floor(seconds * 1e6);
    // 5000 seconds give 5e9 microseconds, so the cap comes before the cast, which is undefined for
    // values out of range.
    SleepMicroseconds(us >= 4294967295.0 ? UINT32_MAX : static_cast<std::uint32_t>(us));
}

void FIThread::Yield()
{
}
