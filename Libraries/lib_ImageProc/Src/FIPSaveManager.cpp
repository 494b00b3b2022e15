#include "FIPSaveManager.h"

#include "FIPManager.h"
#include "ReplaceableFactory.h"

namespace
{
// The save manager proper is not in this build yet: the built-in factory
// makes none, and save requests fail with the manager's "Unable to create"
// message.
FIPManager* CreateBuiltIn(FIPManager* owner)
{
    (void)owner;
    return nullptr;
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
