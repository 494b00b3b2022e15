/*
 * Gives each owner type its own replaceable set of manager functions, with FIPManager as the
 * fallback for each function left unset.
 */
#include "ManagerFactory.h"

#include <utility>

#include "FIPManager.h"

template <class Owner>
typename ManagerFactory<Owner>::Factory& ManagerFactory<Owner>::Installed()
{
    // One static per instantiation, so a factory set for one owner leaves the others alone.
    static Factory factory;
    return factory;
}

template <class Owner>
typename ManagerFactory<Owner>::Factory ManagerFactory<Owner>::SetFactory(Factory factory)
{
    return std::exchange(Installed(), std::move(factory));
}

template <class Owner>
FIPManager* ManagerFactory<Owner>::Create()
{
    return Installed().create ? Installed().create() : FIPManager::Create();
}

template <class Owner>
void ManagerFactory<Owner>::Destroy(FIPManager*& manager)
{
    if (manager == nullptr)
        return;
    if (Installed().destroy)
    {
        Installed().destroy(manager);
        // Cleared here, so the caller's pointer ends null whatever the installed function does.
        manager = nullptr;
    }
    else
        FIPManager::Destroy(manager);
}

template <class Owner>
FIPManager* ManagerFactory<Owner>::CreatePool()
{
    return Installed().createPool ? Installed().createPool() : FIPManager::CreatePool();
}

// The member bodies are in this source file, so a new owner needs its own line here to link.
template class ManagerFactory<MainWindowManagers>;
template class ManagerFactory<ReviewWindowManagers>;
template class ManagerFactory<PrintWindowManagers>;
