/*
 * Gives access to a flag held in an FSyncObjectImplementation that the object owns; Wait does not
 * consume the flag, so it stays set for later waiters.
 */
#include "FSyncObject.h"

#include "FSyncObjectImplementation.h"

FSyncObject::FSyncObject(bool initiallySignalled) : m_pImp(new FSyncObjectImplementation(initiallySignalled))
{
}

FSyncObject::~FSyncObject()
{
    delete m_pImp;
}

bool FSyncObject::Wait(int timeoutMs)
{
    return m_pImp->WaitForFlag(timeoutMs, false);
}

int WaitForAnyObject(FSyncObject** objects, int count, int /*timeoutMs*/)
{
    if (objects == nullptr)
        return -1;
    for (int i = 0; i < count; ++i)
    {
        if (objects[i] != nullptr && objects[i]->m_pImp->Peek())
            return i;
    }
    return -1;
}
