#include "FIPManagerPool.h"

#include "FDebug.h"
#include "FIPManagerRequest.h"

#include <chrono>
#include <cstdint>

FIPManager* gpIPManagerPool = nullptr;
uint32_t gpPoolMaxSize = 4;

class FIPManagerPool::Turn
{
public:
    Turn(FIPManagerPool& pool, std::unique_lock<std::mutex>& lock, size_t index)
        : m_Pool(pool), m_Lock(lock), m_uiIndex(index), m_pManager(pool.m_Managers[index].manager)
    {
        m_Pool.m_Managers[m_uiIndex].driven = true;
        m_Lock.unlock();
    }
    ~Turn()
    {
        m_Lock.lock();
        m_Pool.m_Managers[m_uiIndex].driven = false;
        m_Pool.m_TurnEnded.notify_all();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    FIPManager* Manager() const { return m_pManager; }

private:
    FIPManagerPool& m_Pool;
    std::unique_lock<std::mutex>& m_Lock;
    size_t m_uiIndex;
    // Read while the lock is held: the list may grow during the turn.
    FIPManager* m_pManager;
};

FIPManager* FIPManagerPool::ProcessPool()
{
    static std::once_flag once;
    std::call_once(once, [] { gpIPManagerPool = new FIPManagerPool(); });
    return gpIPManagerPool;
}

FIPManagerPool::FIPManagerPool(ManagerFactory factory, double unattendedSeconds)
    : m_Factory(std::move(factory)),
      m_uiCursor(0),
      m_Unattended(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(unattendedSeconds)))
{
    if (!m_Factory)
        m_Factory = [] { return FIPManager::Create(); };
}

FIPManagerPool::~FIPManagerPool()
{
    for (Slot& slot : m_Managers)
        FIPManager::Destroy(slot.manager);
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
    std::unique_lock<std::mutex> lock(m_Mutex);
    priDropCancelled();
    if (r == nullptr)
        return;
    r->m_Async.m_eError.store(FAsync::kNoError);
    r->m_Async.m_eState.store(FAsync::kStateIdle);
    for (size_t i = 0; i < m_Managers.size(); ++i)
    {
        if (!m_Managers[i].driven && !m_Managers[i].manager->IsBusy())
        {
            priHandOver(lock, i, r);
            return;
        }
    }
    if (m_Managers.size() < gpPoolMaxSize)
    {
        if (FIPManager* manager = priMakeManager())
        {
            m_Managers.push_back(Slot{manager, false, Clock::now()});
            priHandOver(lock, m_Managers.size() - 1, r);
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
    std::unique_lock<std::mutex> lock(m_Mutex);
    priDropCancelled();
    // Once round the managers from the cursor, up to the first busy one that
    // no other thread drives.
    const size_t count = m_Managers.size();
    const size_t start = m_uiCursor;
    bool worked = false;
    bool passedTurn = false;
    for (size_t step = 0; step < count; ++step)
    {
        const size_t i = (start + step) % count;
        if (m_Managers[i].driven)
        {
            passedTurn = true;
            continue;
        }
        // The next call starts after this manager, and so does a call of
        // another thread while this one's turn runs.
        m_uiCursor = (i + 1) % count;
        FIPManager* manager = m_Managers[i].manager;
        const bool busy = manager->IsBusy();
        if (busy)
        {
            Turn turn(*this, lock, i);
            manager->Idle();
        }
        if (!m_Queue.empty() && !manager->IsBusy())
        {
            FIPManagerRequest* r = m_Queue.front();
            m_Queue.pop_front();
            priHandOver(lock, i, r);
            worked = true;
        }
        if (busy)
            return;
    }
    // Every busy manager is in another thread's turn: wait for one to end,
    // as a caller waited for the lock when turns held it.
    if (!worked && passedTurn)
        m_TurnEnded.wait_for(lock, std::chrono::duration<double>(kTurnWaitSeconds));
}

void FIPManagerPool::IdleFor(FIPManagerRequest& r)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    const size_t own = priSlotOf(r.m_pOwner);
    // A manager that no thread drives and that holds nothing cannot be
    // serving `r` (a request of another pool, or one already ended).
    if (own == kNoSlot || (!m_Managers[own].driven && !m_Managers[own].manager->IsBusy()))
    {
        // Queued: the end of any busy manager's request frees one for it.
        lock.unlock();
        Idle();
        return;
    }
    m_Managers[own].named = Clock::now();
    if (m_Managers[own].driven)
    {
        // Another thread is in a turn of this manager (a round of Idle, or
        // a hand-over): the end of that turn is awaited rather than a turn
        // taken of a manager that another waiter drives.
        m_TurnEnded.wait_for(lock, std::chrono::duration<double>(kTurnWaitSeconds));
    }
    else
    {
        Turn turn(*this, lock, own);
        turn.Manager()->Idle();
    }
    priDriveUnattended(lock);
}

void FIPManagerPool::priDriveUnattended(std::unique_lock<std::mutex>& lock)
{
    const Clock::time_point now = Clock::now();
    const size_t count = m_Managers.size();
    for (size_t step = 0; step < count; ++step)
    {
        const size_t i = (m_uiCursor + step) % count;
        if (m_Managers[i].driven || now - m_Managers[i].named < m_Unattended || !m_Managers[i].manager->IsBusy())
            continue;
        m_uiCursor = (i + 1) % count;
        Turn turn(*this, lock, i);
        turn.Manager()->Idle();
        return;
    }
}

size_t FIPManagerPool::priSlotOf(const FIPManager* manager) const
{
    if (manager == nullptr)
        return kNoSlot;
    for (size_t i = 0; i < m_Managers.size(); ++i)
        if (m_Managers[i].manager == manager)
            return i;
    return kNoSlot;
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

void FIPManagerPool::priHandOver(std::unique_lock<std::mutex>& lock, size_t index, FIPManagerRequest* r)
{
    r->m_pOwner = m_Managers[index].manager;
    // Its caller is about to wait for it.
    m_Managers[index].named = Clock::now();
    // A properties question is answered inside Request, reading the file:
    // other threads go on with the other managers meanwhile.
    Turn turn(*this, lock, index);
    turn.Manager()->Request(r);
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
