/*
 * Makes and deletes save managers behind the FIPManager interface. A factory installed through
 * SetFactory takes precedence; without one, Create makes an IPSaveManager. Destroy also nulls the
 * caller's pointer.
 */
#include "FIPSaveManager.h"

#include "FIPManager.h"
#include "IPSaveManager.h"
#include "ReplaceableFactory.h"

namespace
{
FIPManager* CreateBuiltIn(FIPManager* owner)
{
    return new IPSaveManager(owner);
}

ReplaceableFactory<FIPManager*(FIPManager*)> gFactory;
}  // namespace

FIPManager* FIPSaveManager::Create(FIPManager* owner)
{
    const Factory factory = gFactory.Get();
    return factory ? factory(owner) : CreateBuiltIn(owner);
}

void FIPSaveManager::Destroy(FIPManager*& manager)
{
    delete manager;
    manager = nullptr;
}

FIPSaveManager::Factory FIPSaveManager::SetFactory(Factory factory)
{
    return gFactory.Set(std::move(factory));
}
