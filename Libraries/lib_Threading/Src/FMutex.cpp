#include "FMutex.h"

#include "FSyncObjectImplementation.h"

// The flag means "free"; a new mutex is free.
FMutex::FMutex() : FSyncObject(true)
{
}

FMutex::FMutex(const char* /*name*/) : FSyncObject(true)
{
}

bool FMutex::Lock(int timeoutMs)
{
    return m_pImp->WaitForFlag(timeoutMs, true);
}

bool FMutex::Unlock()
{
    m_pImp->Signal();
    return true;
}
