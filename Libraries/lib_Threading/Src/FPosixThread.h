// FIThread over a POSIX thread.
#pragma once

#include "FIThread.h"

#include <pthread.h>

#include <atomic>

class FPosixThread : public FIThread
{
public:
    FPosixThread(int (*fn)(void*), void* arg);
    // Joins the thread: waits until its function has returned.
    ~FPosixThread() override;

    // Starts the platform thread; returns the error number of
    // pthread_create (0 on success).
    int Start();

    bool HasExited() const override;
    int GetExitValue() const override;
    void SetPriority(Priority priority) override;
    Priority GetPriority() const override;

private:
    static void* PThreadEntry(void* self);

    std::atomic<int> m_iExitValue;
    std::atomic<bool> m_bHasExited;
    pthread_t m_thread;
    bool m_bStarted;
    std::atomic<Priority> m_priority;
    int (*m_pFunction)(void*);
    void* m_pArgument;
};
