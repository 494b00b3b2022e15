// A plain blocking lock without time-out, not recursive.
#pragma once

#include <pthread.h>

class FCriticalSection
{
public:
    FCriticalSection();
    ~FCriticalSection();

    void Lock();
    void Unlock();

    FCriticalSection(const FCriticalSection&) = delete;
    FCriticalSection& operator=(const FCriticalSection&) = delete;

private:
    pthread_mutex_t* m_pMutex;
};
