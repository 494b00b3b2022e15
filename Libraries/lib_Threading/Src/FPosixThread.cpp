/*
 * Runs a plain function on a POSIX thread and publishes its result through atomics. Start creates
 * the thread, PThreadEntry calls the function and stores the outcome, and the destructor joins.
 * The object must stay in place while the thread runs, since the thread works on it through a raw
 * pointer.
 */
#include "FPosixThread.h"

#include <cstdint>

FPosixThread::FPosixThread(int (*fn)(void*), void* arg)
    : m_iExitValue(kExitValueRunning),
      m_bHasExited(false),
      m_thread(),
      m_bStarted(false),
      m_priority(0),
      m_pFunction(fn),
      m_pArgument(arg)
{
}

FPosixThread::~FPosixThread()
{
    // Without a successful Start, m_thread names no thread and must not be joined.
    if (m_bStarted)
        pthread_join(m_thread, nullptr);
}

int FPosixThread::Start()
{
    const int rc = pthread_create(&m_thread, nullptr, &FPosixThread::PThreadEntry, this);
    m_bStarted = (rc == 0);
    return rc;
}

void* FPosixThread::PThreadEntry(void* self)
{
    FPosixThread* thread = static_cast<FPosixThread*>(self);
    int result;
    try
    {
        result = thread->m_pFunction(thread->m_pArgument);
    }
    catch (...)
    {
        result = kExitValueException;
    }
    // The value goes in before the flag, so a caller that sees HasExited true also reads the final
    // value and not kExitValueRunning.
    thread->m_iExitValue.store(result, std::memory_order_release);
    thread->m_bHasExited.store(true, std::memory_order_release);
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(result));
}

bool FPosixThread::HasExited() const
{
    return m_bHasExited.load(std::memory_order_acquire);
}

int FPosixThread::GetExitValue() const
{
    return m_iExitValue.load(std::memory_order_acquire);
}

void FPosixThread::SetPriority(Priority priority)
{
    m_priority.store(priority, std::memory_order_relaxed);
}

FIThread::Priority FPosixThread::GetPriority() const
{
    return m_priority.load(std::memory_order_relaxed);
}
