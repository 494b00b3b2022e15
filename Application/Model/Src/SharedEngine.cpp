/*
 * Holds the main manager and publishes one engine as the current one through an atomic pointer;
 * makeCurrent and makeMainManager are separate steps.
 */
#include "SharedEngine.h"

#include <atomic>
#include <utility>

#include "ManagerFactory.h"

namespace
{
std::atomic<SharedEngine*> g_current{nullptr};
}

SharedEngine::~SharedEngine()
{
    SharedEngine* self = this;
    // Clears the pointer only if it still names this engine; a later current engine stays. The
    // exchange may overwrite self, hence the local copy.
    g_current.compare_exchange_strong(self, nullptr);
    if (m_madeManager != nullptr)
        MainManagerFactory::Destroy(m_madeManager);
    m_mainManager = nullptr;
}

SharedEngine* SharedEngine::Current()
{
    return g_current.load();
}

void SharedEngine::makeCurrent()
{
    g_current.store(this);
}

void SharedEngine::makeMainManager()
{
    if (m_madeManager != nullptr)
        return;
    m_madeManager = MainManagerFactory::Create();
    m_mainManager = m_madeManager;
}

FIPManager* SharedEngine::setMainManagerForTesting(FIPManager* manager)
{
    // Only the manager in use changes; the one made here is still destroyed by the destructor.
    return std::exchange(m_mainManager, manager);
}
