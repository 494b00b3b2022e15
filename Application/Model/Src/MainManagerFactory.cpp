#include "MainManagerFactory.h"

#include <utility>

#include "FIPManager.h"

namespace
{
MainManagerFactory::Factory& Installed()
{
    static MainManagerFactory::Factory factory;
    return factory;
}
} // namespace

MainManagerFactory::Factory MainManagerFactory::SetFactory(Factory factory)
{
    return std::exchange(Installed(), std::move(factory));
}

FIPManager* MainManagerFactory::Create()
{
    return Installed().create ? Installed().create() : FIPManager::Create();
}

void MainManagerFactory::Destroy(FIPManager*& manager)
{
    if (Installed().destroy)
        Installed().destroy(manager);
    else
        FIPManager::Destroy(manager);
}

FIPManager* MainManagerFactory::CreatePool()
{
    return Installed().createPool ? Installed().createPool() : FIPManager::CreatePool();
}
