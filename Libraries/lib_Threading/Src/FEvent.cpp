/*
 * Turns set, clear, test and timed-wait calls into operations on one flag held behind m_pImp.
 */
#include "FEvent.h"

#include "FSyncObjectImplementation.h"

FEvent::FEvent() : FSyncObject(false)
{
}

void FEvent::Set()
{
    m_pImp->Signal();
}

void FEvent::Clear()
{
    m_pImp->Reset();
}

bool FEvent::IsSet() const
{
    return m_pImp->Peek();
}

bool FEvent::Wait(int timeoutMs)
{
    return m_pImp->WaitForFlag(timeoutMs, true);
}
