/*
 * Creates and destroys the main managers through replaceable functions, each falling back to
 * FIPManager when not installed. SetFactory returns the previous set, so a caller can put it back.
 */
#include "MainManagerFactory.h"

#include <utility>

#include "FIPManager.h"

namespace
{
// Built on first use, so it is ready even during static initialization.
MainManagerFactory::Factory& InstalledMain()
{
    static MainManagerFactory::Factory factory;
    return factory;
}
} // namespace

MainManagerFactory::Factory MainManagerFactory::SetFactory(Factory factory)
{
    return std::exchange(InstalledMain(), std::move(factory));
}

FIPManager* MainManagerFactory::Create()
{
    return InstalledMain().create ? InstalledMain().create() : FIPManager::Create();
}

void MainManagerFactory::Destroy(FIPManager*& manager)
{
    if (InstalledMain().destroy)
        InstalledMain().destroy(manager);
    else
        FIPManager::Destroy(manager);
}

FIPManager* MainManagerFactory::CreatePool()
{
    return InstalledMain().createPool ? InstalledMain().createPool() : FIPManager::CreatePool();
}
