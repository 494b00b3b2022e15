// How the windows make their engine managers: a private manager and the
// shared manager pool. One process-wide replaceable factory for each kind of
// window that owns managers (the main window with the windows beside it, the
// review windows and the print dialog), so that tests hand either kind managers of their own
// without touching the other; an empty member falls back to
// FIPManager::Create, FIPManager::Destroy and FIPManager::CreatePool.
#pragma once

#include <functional>

class FIPManager;

template <class Owner>
class ManagerFactory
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

    // A private manager and its end: Destroy frees a manager made by Create
    // and sets the pointer to null; a null pointer is left alone.
    static FIPManager* Create();
    static void Destroy(FIPManager*& manager);
    // The shared manager pool.
    static FIPManager* CreatePool();

private:
    static Factory& Installed();
};

struct MainWindowManagers;
struct ReviewWindowManagers;
struct PrintWindowManagers;
extern template class ManagerFactory<MainWindowManagers>;
extern template class ManagerFactory<ReviewWindowManagers>;
extern template class ManagerFactory<PrintWindowManagers>;

// The main window's, its panels' and the saving window's managers.
using MainManagerFactory = ManagerFactory<MainWindowManagers>;
// Each review window's manager and its loupe's pool.
using ReviewManagerFactory = ManagerFactory<ReviewWindowManagers>;
// The print dialog's manager.
using PrintManagerFactory = ManagerFactory<PrintWindowManagers>;
