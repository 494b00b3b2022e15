#include "FIPManager.h"

#include "FIPManagerPool.h"
#include "IPManager2.h"

FIPManager::~FIPManager() = default;

void FIPManager::IdleFor(FIPManagerRequest&)
{
    Idle();
}

FIPManager* FIPManager::Create()
{
    return new IPManager2();
}

void FIPManager::Destroy(FIPManager*& manager)
{
    // Only private managers are deleted here: the pool, shared by every
    // window, must survive any caller's Destroy.
    if (IPManager2* own = dynamic_cast<IPManager2*>(manager))
        delete own;
    manager = nullptr;
}

FIPManager* FIPManager::CreatePool()
{
    return FIPManagerPool::ProcessPool();
}
