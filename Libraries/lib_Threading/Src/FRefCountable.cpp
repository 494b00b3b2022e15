/*
 * Counts references under a lock; a new object starts at 1, the creator's own reference.
 */
#include "FRefCountable.h"

FRefCountable::FRefCountable() : m_iRefCount(1)
{
}

FRefCountable::~FRefCountable() = default;

int FRefCountable::AddRef()
{
    m_csRefCount.Lock();
    const int count = ++m_iRefCount;
    m_csRefCount.Unlock();
    return count;
}

int FRefCountable::RemoveRef()
{
    m_csRefCount.Lock();
    const int before = m_iRefCount--;
    const int count = m_iRefCount;
    m_csRefCount.Unlock();
    // Decided on the copy taken under the lock. The lock is a member, so it is released before the
    // delete.
    if (before == 1)
    {
        delete this;
        return 0;
    }
    return count;
}
