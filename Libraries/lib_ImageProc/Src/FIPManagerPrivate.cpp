/*
 * Passes calls on to one IPManager2, whose current request decides whether it is busy.
 */
#include "FIPManagerPrivate.h"

#include "IPManager2.h"

bool FIPManagerPrivate::IsBusy()
{
    return m_pManager->m_pCurrentRequest != nullptr;
}

void FIPManagerPrivate::Idle()
{
    m_pManager->Idle();
}

void FIPManagerPrivate::Request(FIPManagerRequest* r)
{
    m_pManager->priDispatch(r);
}
