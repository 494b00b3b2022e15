/*
 * Wraps a heap-allocated pthread mutex with default attributes, so a thread that holds it must not
 * lock it again.
 */
#include "FCriticalSection.h"

FCriticalSection::FCriticalSection() : m_pMutex(new pthread_mutex_t)
{
    pthread_mutex_init(m_pMutex, nullptr);
}

FCriticalSection::~FCriticalSection()
{
    pthread_mutex_destroy(m_pMutex);
    delete m_pMutex;
}

void FCriticalSection::Lock()
{
    pthread_mutex_lock(m_pMutex);
}

void FCriticalSection::Unlock()
{
    pthread_mutex_unlock(m_pMutex);
}
