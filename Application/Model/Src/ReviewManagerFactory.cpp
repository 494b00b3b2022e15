/*
 * Routes the making and destroying of managers through replaceable hooks, with FIPManager's own
 * functions standing in for each hook left empty. A manager should be destroyed under the same
 * hooks that created it.
 */
#include "ReviewManagerFactory.h"

#include <utility>

#include "FIPManager.h"

namespace
{
ReviewManagerFactory::Factory& Installed()
{
    static ReviewManagerFactory::Factory factory;
    return factory;
}
} // namespace

// Returns the previous hooks, so a caller can put them back.
ReviewManagerFactory::Factory ReviewManagerFactory::SetFactory(Factory factory)
{
    return std::exchange(Installed(), std::move(factory));
}

FIPManager* ReviewManagerFactory::Create()
{
    return Installed().create ? Installed().create() : FIPManager::Create();
}

void ReviewManagerFactory::Destroy(FIPManager*& manager)
{
    if (manager == nullptr)
        return;
    if (Installed().destroy)
    {
        Installed().destroy(manager);
        manager = nullptr;
    }
    else
        FIPManager::Destroy(manager);
}

FIPManager* ReviewManagerFactory::CreatePool()
{
    return Installed().createPool ? Installed().createPool() : FIPManager::CreatePool();
}
