#include "FIPManagerPool.h"

#include "FDebug.h"
#include "FIPManagerRequest.h"

#include <cstdint>

FIPManager* gpIPManagerPool = nullptr;
uint32_t gpPoolMaxSize = 4;

FIPManager* FIPManagerPool::ProcessPool()
{
    static std::once_flag once;
    std::call_once(once, [] { gpIPManagerPool = new FIPManagerPool(); });
    return gpIPManagerPool;
}

FIPManagerPool::FIPManagerPool(ManagerFactory factory) : m_Factory(std::move(factory)), m_uiCursor(0)
{
    if (!m_Factory)
        m_Factory = [] { return FIPManager::Create(); };
}

FIPManagerPool::~FIPManagerPool()
{
    for (FIPManager*& manager : m_Managers)
        FIPManager::Destroy(manager);
    for (FIPManagerRequest* r : m_Queue)
    {
        FDebugPrintf("FIPManagerPool destroy: request 0x%llx never handled.\n",
                     static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(r)));
        r->m_Async.m_eError.store(FAsync::kErrBusy);
        r->m_Async.m_eState.store(FAsync::kStateFailed);
    }
}

bool FIPManagerPool::IsBusy()
{
    return false;
}

void FIPManagerPool::Request(FIPManagerRequest* r)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    priDropCancelled();
    if (r == nullptr)
        return;
    r->m_Async.m_eError.store(FAsync::kNoError);
    r->m_Async.m_eState.store(FAsync::kStateIdle);
    for (FIPManager* manager : m_Managers)
    {
        if (!manager->IsBusy())
        {
            priHandOver(manager, r);
            return;
        }
    }
    if (m_Managers.size() < gpPoolMaxSize)
    {
        if (FIPManager* manager = priMakeManager())
        {
            m_Managers.push_back(manager);
            priHandOver(manager, r);
            return;
        }
        if (m_Managers.empty())
        {
            // Nothing would ever take it from the queue.
            r->m_pOwner = nullptr;
            r->m_Async.Fail(FAsync::kErrInternalError, kNoManagerText);
            return;
        }
    }
    r->m_pOwner = nullptr;
    m_Queue.push_back(r);
    r->m_Async.m_eState.store(FAsync::kStateWorking);
}

void FIPManagerPool::Idle()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    priDropCancelled();
    while (m_uiCursor < m_Managers.size())
    {
        FIPManager* manager = m_Managers[m_uiCursor];
        const bool busy = manager->IsBusy();
        if (busy)
            manager->Idle();
        if (!m_Queue.empty() && !manager->IsBusy())
        {
            FIPManagerRequest* r = m_Queue.front();
            m_Queue.pop_front();
            priHandOver(manager, r);
        }
        ++m_uiCursor;
        if (busy)
            break;
    }
    if (m_uiCursor >= m_Managers.size())
        m_uiCursor = 0;
}

FIPManager* FIPManagerPool::priMakeManager()
{
    try
    {
        return m_Factory();
    }
    catch (...)
    {
        // A manager whose worker cannot start; the pool goes on with those
        // it has.
        return nullptr;
    }
}

void FIPManagerPool::priHandOver(FIPManager* manager, FIPManagerRequest* r)
{
    r->m_pOwner = manager;
    manager->Request(r);
}

void FIPManagerPool::priDropCancelled()
{
    for (auto it = m_Queue.begin(); it != m_Queue.end();)
    {
        if ((*it)->m_Async.m_bCancel.load())
        {
            (*it)->m_Async.m_eState.store(FAsync::kStateCancelled);
            it = m_Queue.erase(it);
        }
        else
        {
            ++it;
        }
    }
}
