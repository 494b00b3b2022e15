// How the main window and the windows beside it make their engine managers:
// the main window's private managers and the shared manager pool. One
// process-wide replaceable factory, so that tests hand them managers of
// their own; an empty member falls back to FIPManager::Create,
// FIPManager::Destroy and FIPManager::CreatePool.
#pragma once

#include <functional>

class FIPManager;

class MainManagerFactory
{
public:
    struct Factory
    {
        std::function<FIPManager*()> create;
        std::function<void(FIPManager*&)> destroy;
        std::function<FIPManager*()> createPool;
    };
    // Installs `factory` and returns the one it replaces.
    static Factory SetFactory(Factory factory);

    // A private manager and its end.
    static FIPManager* Create();
    static void Destroy(FIPManager*& manager);
    // The shared manager pool.
    static FIPManager* CreatePool();
};
