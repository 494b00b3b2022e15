// How review windows make their managers: the private manager of each window
// and the shared pool of its loupe. One process-wide replaceable factory, so
// that tests hand the windows managers of their own; an empty member falls
// back to FIPManager::Create, FIPManager::Destroy and FIPManager::CreatePool.
#pragma once

#include <functional>

class FIPManager;

class ReviewManagerFactory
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

    static FIPManager* Create();
    // Frees a manager made by Create and sets the pointer to null.
    static void Destroy(FIPManager*& manager);
    static FIPManager* CreatePool();
};
