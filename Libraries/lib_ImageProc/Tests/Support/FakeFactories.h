// Save and preview factories for tests: while an object lives, the factory
// makes FakeManagers and records what it was given. The fake belongs to the
// manager that asked for it.
#pragma once

#include "FIPPreviewManager.h"
#include "FIPSaveManager.h"
#include "FakeManager.h"

// Installs a save factory for the life of the object; the fake it makes
// records its owner and stays with the manager that asked for it.
class FakeSaveFactory
{
public:
    explicit FakeSaveFactory(int idlesToFinish = 0)
    {
        m_Previous = FIPSaveManager::SetFactory([this, idlesToFinish](FIPManager* owner) {
            m_pOwner = owner;
            m_pFake = new FakeManager(idlesToFinish);
            return m_pFake;
        });
    }
    ~FakeSaveFactory() { FIPSaveManager::SetFactory(m_Previous); }

    FIPManager* m_pOwner = nullptr;
    FakeManager* m_pFake = nullptr;  // owned by the manager that made it

private:
    FIPSaveManager::Factory m_Previous;
};

class FakePreviewFactory
{
public:
    FakePreviewFactory()
    {
        m_Previous = FIPPreviewManager::SetFactory([this](FIPManager* owner, FIDataRetriever* retriever,
                                                          FIIPEngine2* engine) {
            m_pOwner = owner;
            m_pRetriever = retriever;
            m_pEngine = engine;
            m_pFake = new FakeManager();
            return m_pFake;
        });
    }
    ~FakePreviewFactory() { FIPPreviewManager::SetFactory(m_Previous); }

    FIPManager* m_pOwner = nullptr;
    FIDataRetriever* m_pRetriever = nullptr;
    FIIPEngine2* m_pEngine = nullptr;
    FakeManager* m_pFake = nullptr;

private:
    FIPPreviewManager::Factory m_Previous;
};
